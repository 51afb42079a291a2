#pragma once
// A file written beside its final name and moved into place only when whole: a write that
// fails (full disk, file-size limit, read-only folder) leaves no partial file under the
// final name, and a file that already had that name stays as it was.
//
// The bytes go to a temporary in the same folder, which is synced, closed and renamed over
// the final name; the temporary is removed on every failure. A final name that is not a
// regular file (a device such as /dev/null, a pipe, a socket), named directly or through
// symbolic links, is not replaced: the open fails with EINVAL (EISDIR for a folder) and the
// node is left as it was. A symbolic link to a regular file is followed: the file it names
// is replaced, the link stays; a link that names nothing is replaced by the file, as a
// missing name is created. A replaced file keeps its permission bits.

#include <cstddef>
#include <string>

namespace calvex
{

class ReplacingFile
{
public:
    explicit ReplacingFile(std::string path);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // Creates the temporary; 0 or the errno (EINVAL or EISDIR for a final name that is not a
    // regular file).
    int open();
    // Appends size bytes; false from the first failure on (the errno kept in error()), when
    // later calls do nothing.
    bool write(const void *data, size_t size);
    // Syncs and closes the temporary and moves it over the final name; 0 or the errno. The
    // temporary is gone afterwards either way. The final name is checked again just before
    // the move: a node that is no regular file put there since open is refused as open
    // refuses it (EINVAL, EISDIR) and left as it is.
    int commit();
    // The errno of the first failure, 0 while none.
    int error() const { return error_; }

private:
    void discard();

    std::string path_; // the final name (a link's target when the name is a link)
    std::string temp_; // the temporary, empty while there is none
    int fd_ = -1;
    int error_ = 0;
    bool hasMode_ = false;
    unsigned mode_ = 0; // permission bits of the file being replaced
};

// Writes size bytes as the whole content of path the same way; 0 or the errno. openFailed,
// when given, tells whether the failure came before any byte could be written (the file or
// its temporary could not be created).
int replaceFileContents(const std::string &path, const void *data, size_t size,
                        bool *openFailed = nullptr);

} // namespace calvex
