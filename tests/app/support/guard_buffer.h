#pragma once
// Bytes that end exactly where a readable page ends, followed by a page that cannot be read:
// any read past the end faults at once, in the plain build too.

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <QByteArray>

namespace calvex::test
{

class GuardBuffer
{
public:
    explicit GuardBuffer(const QByteArray &bytes)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        dataPages_ = (size_t(bytes.size()) + page - 1) / page;
        if (dataPages_ == 0)
            dataPages_ = 1;
        total_ = (dataPages_ + 1) * page;
        void *m = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        base_ = static_cast<char *>(m);
        mprotect(base_ + dataPages_ * page, page, PROT_NONE);
        data_ = base_ + dataPages_ * page - size_t(bytes.size());
        std::memcpy(data_, bytes.constData(), size_t(bytes.size()));
        size_ = int(bytes.size());
    }
    ~GuardBuffer() { munmap(base_, total_); }
    GuardBuffer(const GuardBuffer &) = delete;
    GuardBuffer &operator=(const GuardBuffer &) = delete;

    const char *data() const { return data_; }
    int size() const { return size_; }

private:
    char *base_ = nullptr;
    char *data_ = nullptr;
    size_t total_ = 0;
    size_t dataPages_ = 0;
    int size_ = 0;
};

} // namespace calvex::test
