#pragma once
// A file written beside its final name and moved into place only when it is whole: every file
// the program writes for the user (stills of every type, the measurement table's CSV) goes
// through here, so a full disk, a file size limit or a read-only folder leaves either the
// whole new file or, under the final name, what was there before (nothing, or the earlier file
// untouched), and no staging file behind. A final name that is a symbolic link is followed:
// the file at the end of its links gets the new contents and the links stay. Only a regular
// file is ever replaced: a device node, a FIFO or a socket at the name (or at the end of its
// links) fails the save ("Operation not supported"; a folder, "Is a directory") and stays as
// it was. The failure is kept in the system's words ("No space left on device") for the
// message that reports it. One object, one file, one thread.

#include <functional>

#include <QFile>
#include <QString>

class StagedFile
{
public:
    // finalPath: where the file goes once whole; when it is a symbolic link (or a chain of
    // them), the file the last link names, existing or not. With replace false a file already
    // there (also one a link names) is never replaced: commit fails ("File exists") and leaves
    // it as it was.
    explicit StagedFile(QString finalPath, bool replace = true);
    // A staging file that was not committed is removed.
    ~StagedFile();
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    // Creates the staging file (a name no file has, in the folder of the file the final name
    // leads to: a link's target's) and opens it for writing through device(). False when it
    // cannot be made (a read-only or missing folder) or when the name leads to something that
    // is no regular file, with the reason in errorString().
    bool open();
    // The open staging file, for writers that take a device (Qt's image writers, QTextStream).
    QIODevice *device() { return &file_; }
    // Flushes and closes the device; after it, a writer that works by file name may rewrite
    // the staging file (the maker note step). False when a write failed, with the reason.
    bool closeDevice();

    // Only chooses the staging name, creating nothing, for a writer that creates the file
    // itself and refuses an existing one (cfitsio). The file made there is removed unless it
    // is committed. Fails as open does on a name that leads to no regular file.
    bool reserve();
    // Where the staging file is (empty before open or reserve).
    const QString &stagingPath() const { return staging_; }

    // Runs a writer that works by file name on stagingPath() (after reserve, or after
    // closeDevice). When it returns false the failure is kept in the system's words of the
    // error it met, or as why when it met none; the file is not committed then. A file it
    // leaves at the process's file-size limit fails as "File too large": such a writer may
    // have lost its last bytes at the limit without saying so.
    bool writeByName(const std::function<bool(const QString &path)> &writer, const QString &why);
    // Closes the device, makes the staging file durable and moves it to the final name (the
    // permissions of a file it replaces are kept). False, with the reason, when any write,
    // the flush to disk or the move failed, when the name has come to hold something that is
    // no regular file since open or reserve, or when an earlier step failed; the staging file
    // is removed then and the final name is as it was.
    bool commit();

    // The name as given, links unresolved: the path the user chose, for messages.
    const QString &finalPath() const { return final_; }
    // The first failure in the system's words; empty while nothing failed (and for a failure
    // that came without words).
    const QString &errorString() const { return error_; }

private:
    // Finds the file the final name leads to and opens its folder; false (with the reason)
    // when the folder cannot be opened or the name holds what may not be replaced.
    bool findPlace();
    void failWith(int err);
    void failWith(const QString &why);
    void discard();

    // The staging file, unbuffered, remembering its first failed write: a writer that seeks
    // after a failure (libtiff goes back to its header) clears the file's own error, and some
    // writers report success whatever their device said.
    class Device : public QFile
    {
    public:
        QString firstError;

    protected:
        qint64 writeData(const char *data, qint64 len) override;
    };

    QString final_;
    QString target_;  // final_, or the file its links lead to (found by open or reserve)
    int folder_ = -1; // target_'s folder (O_PATH), where the staging file is and the move is made
    QString staging_;
    Device file_;
    QString error_;
    bool replace_;
    bool failed_ = false;
    bool committed_ = false;
};

// An error number in the system's words ("No space left on device"), as failures are told.
QString systemErrorText(int err);

// Why a file of mode (st_mode) is no file to save to or to open: 0 for a regular file, EISDIR
// for a folder, ENOTSUP for a device node, a FIFO or a socket.
int noRegularFileError(unsigned mode);

// The user's message for a file that could not be saved: "The file <path> could not be saved."
// (ids_savefilefail2, the path in native separators) followed by the reason on its own line.
QString saveFailureText(const QString &path, const QString &reason);
