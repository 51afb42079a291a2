#pragma once
// Real failing disks for the tests of file writers:
//  - SmallDisk: a tmpfs of a few pages mounted in a mount namespace private to the test
//    process (the real ENOSPC once it is full, the real EROFS after a read-only remount);
//  - inChildWithFileSizeLimit: a forked child whose file-size limit makes every write past
//    it fail with EFBIG (SIGXFSZ ignored, as a program that wants the error does).
// /dev/full, the third kind, needs no helper.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace calvex::test
{

class SmallDisk
{
public:
    // Mounts a tmpfs of sizeBytes (rounded up to pages by the kernel) at a new folder. On
    // failure (not root, no mount namespaces) ok() is false and reason() says why.
    explicit SmallDisk(uint64_t sizeBytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool ok() const { return reason_.empty(); }
    const std::string &reason() const { return reason_; }
    const std::string &path() const { return path_; }

    // Takes every free byte with a filler file (fill) or gives them back (unfill).
    bool fill();
    void unfill();
    // Remounts the disk read-only or writable again.
    bool remount(bool readOnly);

private:
    std::string path_;
    std::string reason_;
    bool mounted_ = false;
};

// Runs fn in a forked child whose RLIMIT_FSIZE is limitBytes, with SIGXFSZ ignored, and
// returns what fn returned; nothing when the child did not end normally. fn must not start
// threads (the child has only the thread that forked).
std::optional<int32_t> inChildWithFileSizeLimit(uint64_t limitBytes,
                                                const std::function<int32_t()> &fn);

} // namespace calvex::test
