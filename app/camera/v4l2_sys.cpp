/*
 * Passes device calls straight to the kernel, with one atomic pointer that can redirect them.
 * v4l2Sys() reads the pointer on each call and falls back to the static real object while it is
 * null, so code that keeps the returned pointer does not notice a later setV4l2Sys(). The real
 * object has no data members.
 */
#include "app/camera/v4l2_sys.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

namespace
{

class RealV4l2Sys : public V4l2Sys
{
public:
    QStringList nodes() override
    {
        const QDir dir(watchDir());
        QList<QPair<int, QString>> found;
        for (const QString &name : dir.entryList({"video*"}, QDir::System | QDir::Files)) {
            bool ok = false;
            // The rest of the name must be a whole number: "video10" gives 10, while "video" and
            // "video1a" are skipped.
            const int n = name.mid(5).toInt(&ok);
            if (!ok || n < 0)
                continue;
            const QString path = dir.filePath(name);
            struct stat st;
            // A plain file that happens to be called video3 is dropped here.
            if (::stat(path.toLocal8Bit().constData(), &st) != 0 || !S_ISCHR(st.st_mode))
                continue;
            found.append({n, path});
        }
        // Sorted by number, because by name video10 would come before video2.
        std::sort(found.begin(), found.end(),
                  [](const QPair<int, QString> &a, const QPair<int, QString> &b) {
                      return a.first < b.first;
                  });
        QStringList out;
        for (const auto &f : found)
            out << f.second;
        return out;
    }
    QString watchDir() override { return QStringLiteral("/dev"); }
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process executes.
    int open(const char *path, int flags) override { return ::open(path, flags | O_CLOEXEC); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void *arg) override
    {
        int r;
        do {
            r = ::ioctl(fd, request, arg);
        } while (r == -1 && errno == EINTR);
        return r;
    }
    void *mmap(size_t length, int prot, int flags, int fd, off_t offset) override
    {
        return ::mmap(nullptr, length, prot, flags, fd, offset);
    }
    int munmap(void *addr, size_t length) override { return ::munmap(addr, length); }
    int poll(struct pollfd *fds, nfds_t count, int timeoutMs) override
    {
        return ::poll(fds, count, timeoutMs);
    }
};

RealV4l2Sys g_real;
std::atomic<V4l2Sys *> g_sys{nullptr};

} // namespace

V4l2Sys *v4l2Sys()
{
    V4l2Sys *s = g_sys.load();
    return s ? s : &g_real;
}

void setV4l2Sys(V4l2Sys *sys)
{
    g_sys.store(sys);
}
