#pragma once
// A small file system for tests of writers on a failing disk: a tmpfs of a given size mounted
// on a fresh folder in a mount namespace of the test's own (so nothing outside the test sees
// it), which can be filled to a given free space (ENOSPC for the next writes) and remounted
// read-only (EROFS). Needs root (CAP_SYS_ADMIN); make() says why it cannot where it cannot, for
// the test to skip with that reason. The namespace belongs to the calling thread: use the disk
// from the thread that made it.

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>

namespace calvex::test
{

class SmallDisk
{
public:
    // A tmpfs of bytes (rounded up to pages by the kernel), empty. Null with whyNot set when
    // no mount namespace or tmpfs can be had here.
    static std::unique_ptr<SmallDisk> make(long long bytes, std::string &whyNot)
    {
        if (!ownNamespace(whyNot))
            return nullptr;
        char folder[] = "/tmp/calvex-disk-XXXXXX";
        if (!::mkdtemp(folder)) {
            whyNot = std::string("mkdtemp: ") + std::strerror(errno);
            return nullptr;
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("calvex-test", folder, "tmpfs", 0, options.c_str()) != 0) {
            whyNot = std::string("mount tmpfs: ") + std::strerror(errno);
            ::rmdir(folder);
            return nullptr;
        }
        return std::unique_ptr<SmallDisk>(new SmallDisk(folder));
    }

    ~SmallDisk()
    {
        ::umount2(root_.c_str(), MNT_DETACH);
        ::rmdir(root_.c_str());
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    QString path() const { return QString::fromStdString(root_); }
    QString file(const QString &name) const { return path() + "/" + name; }

    long long freeBytes() const
    {
        struct statvfs st;
        if (::statvfs(root_.c_str(), &st) != 0)
            return -1;
        return (long long)st.f_bavail * (long long)st.f_frsize;
    }

    // Takes space in a hidden folder of the disk until at most bytes stay free (in whole pages,
    // the unit tmpfs counts); bytes 0 leaves none. Grows the earlier filling; never shrinks it.
    bool fillTo(long long bytes)
    {
        const long long take = freeBytes() - bytes;
        if (take <= 0)
            return true;
        const std::string folder = root_ + "/.fill";
        ::mkdir(folder.c_str(), 0755);
        const std::string name = folder + "/" + std::to_string(fills_++);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const int rc = ::posix_fallocate(fd, 0, off_t(take));
        ::close(fd);
        return rc == 0;
    }
    // Gives the filling back: the whole disk is free again but for what the test wrote.
    void unfill()
    {
        for (int i = 0; i < fills_; ++i)
            ::unlink((root_ + "/.fill/" + std::to_string(i)).c_str());
        fills_ = 0;
    }

    bool setReadOnly(bool on)
    {
        return ::mount(nullptr, root_.c_str(), nullptr, MS_REMOUNT | (on ? MS_RDONLY : 0),
                       nullptr) == 0;
    }

    // The files the test sees on the disk (the filling's folder left out), hidden ones too: a
    // writer's staging file counts.
    QStringList files() const
    {
        return QDir(path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

private:
    explicit SmallDisk(std::string root) : root_(std::move(root)) {}

    static bool ownNamespace(std::string &whyNot)
    {
        static int state = 0; // 0 not tried, 1 made, -1 failed
        static std::string failure;
        if (state == 0) {
            if (::unshare(CLONE_NEWNS) != 0) {
                failure =
                    std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno) + " (needs root)";
                state = -1;
            } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                failure = std::string("making / private: ") + std::strerror(errno);
                state = -1;
            } else {
                state = 1;
            }
        }
        whyNot = failure;
        return state == 1;
    }

    std::string root_;
    int fills_ = 0;
};

} // namespace calvex::test
