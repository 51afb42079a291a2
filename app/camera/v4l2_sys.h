#pragma once
// The operating-system calls the Video4Linux2 camera kind makes, behind one small interface so
// that tests can put a simulated device in place of the kernel's.

#include <cstddef>

#include <poll.h>
#include <sys/types.h>

#include <QString>
#include <QStringList>

class V4l2Sys
{
public:
    virtual ~V4l2Sys() = default;

    // The Video4Linux2 capture nodes (/dev/video<N> character devices), ascending N.
    virtual QStringList nodes() = 0;
    // The directory whose changes mean a node may have come or gone.
    virtual QString watchDir() = 0;
    // The calls below behave as the system calls of the same name: -1 (MAP_FAILED for mmap)
    // and errno on failure.
    virtual int open(const char *path, int flags) = 0;
    virtual int close(int fd) = 0;
    // Retried while interrupted by a signal.
    virtual int ioctl(int fd, unsigned long request, void *arg) = 0;
    virtual void *mmap(size_t length, int prot, int flags, int fd, off_t offset) = 0;
    virtual int munmap(void *addr, size_t length) = 0;
    virtual int poll(struct pollfd *fds, nfds_t count, int timeoutMs) = 0;
};

// The process-wide instance: the real system unless a test installed its own.
V4l2Sys *v4l2Sys();
// Installs sys (not owned) in place of the real system; null restores the real one.
void setV4l2Sys(V4l2Sys *sys);
