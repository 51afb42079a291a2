#pragma once
// Real failing disks for the tests of file writers:
//  - SmallDisk: a tmpfs of a few pages mounted in a mount namespace private to the test
//    process (the real ENOSPC once it is full, the real EROFS after a read-only remount);
//  - FileSizeLimit and inChildWithFileSizeLimit: a file-size limit that makes every write past
//    it fail with EFBIG (SIGXFSZ ignored, as a program that wants the error does), in this
//    process or in a forked child;
//  - inChild: any test body in a forked child that owns such a limit or such a mount.
// /dev/full, the third kind, needs no helper.
//
// Plain C++ and the C library only: the camera library's tests link it as the application's do.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace calvex::test
{

class SmallDisk
{
public:
    // Mounts a tmpfs of sizeBytes (rounded up to pages by the kernel) at a new, empty folder. On
    // failure (not root, no mount namespaces) ok() is false and reason() says why, for the test
    // to skip with it.
    //
    // The first disk takes the process out of the host's mount namespace, once: the namespace
    // belongs to the thread that made that disk and to the threads it starts afterwards, so
    // make and use the disks from the test's thread, before the writer's threads start.
    explicit SmallDisk(uint64_t sizeBytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool ok() const { return reason_.empty(); }
    const std::string &reason() const { return reason_; }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

    // The bytes a writer can still have; -1 when the disk cannot say.
    int64_t freeBytes() const;
    // Takes space with a hidden filler file (".filler") until at most bytes stay free (in whole
    // pages, the unit tmpfs counts); 0 leaves no free byte. Grows an earlier filling, never shrinks
    // it. False when the disk could not be filled so (a negative bytes among the reasons).
    bool fillTo(int64_t bytes);
    bool fill() { return fillTo(0); }
    // Gives the filling back: the whole disk is free again but for what the test wrote.
    void unfill();
    // Remounts the disk read-only or writable again.
    bool remount(bool readOnly);

    // The names of the files on the disk, by name, hidden ones too (a writer's staging file
    // counts); the filling and folders are left out.
    std::vector<std::string> files() const;

private:
    std::string path_;
    std::string reason_;
    bool mounted_ = false;
};

// From its making to its end, every file this process writes may grow to bytes, no further:
// writes past it fail with EFBIG, SIGXFSZ ignored. The earlier limit and handler come back.
// A limit on the whole process: threads writing files of their own meet it too.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool ok() const { return ok_; }

private:
    uint64_t oldCur_ = 0;
    uint64_t oldMax_ = 0;
    void (*oldHandler_)(int) = nullptr; // SIG_DFL is null too: saved_ tells
    bool saved_ = false;
    bool ok_ = false;
};

// Runs body in a forked child and copies the child's bytes at result, as body left them, back
// into the parent's; false when the child did not end normally (a crash, a sanitizer's report)
// or sent less. inChild is the typed way.
bool runInChild(void *result, size_t bytes, const std::function<void()> &body);

// Runs body(result) in a forked child, from a value-initialised T, and gives back what it left
// in result; nothing when the child did not end normally. The child has only the thread that
// forked, and it ends without running destructors or exit handlers: what body makes, body
// ends (a SmallDisk made in body is unmounted when body returns).
template <typename T> std::optional<T> inChild(const std::function<void(T &)> &body)
{
    static_assert(std::is_trivially_copyable_v<T>, "the result crosses a pipe byte by byte");
    T result{};
    if (!runInChild(&result, sizeof result, [&] { body(result); }))
        return std::nullopt;
    return result;
}

// Runs fn in a forked child whose file-size limit is limitBytes (FileSizeLimit) and returns
// what fn returned; nothing when the limit could not be set or the child did not end normally.
std::optional<int32_t> inChildWithFileSizeLimit(uint64_t limitBytes,
                                                const std::function<int32_t()> &fn);

} // namespace calvex::test
