#include "app/writer_reserve.h"

#include <sys/mman.h>

#include <mutex>
#include <new>

namespace
{

// The reserve the current thread holds, null when none.
thread_local WriterReserve *t_held = nullptr;
std::new_handler g_previous = nullptr;
std::once_flag g_installed;

} // namespace

WriterReserve::WriterReserve(size_t bytes)
{
    std::call_once(g_installed,
                   [] { g_previous = std::set_new_handler(&WriterReserve::giveBack); });
    if (t_held) // a second reserve on one thread: this save runs without one
        return;
    void *p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return;
    at_ = p;
    bytes_ = bytes;
    t_held = this;
}

WriterReserve::~WriterReserve()
{
    if (t_held != this)
        return;
    if (at_)
        ::munmap(at_, bytes_);
    t_held = nullptr;
}

void WriterReserve::giveBack()
{
    // Runs inside a failed allocation: it allocates nothing and takes no lock.
    WriterReserve *mine = t_held;
    if (mine && mine->at_) {
        ::munmap(mine->at_, mine->bytes_);
        mine->at_ = nullptr;
        mine->givenBack_ = true;
        return;
    }
    if (g_previous)
        g_previous();
    else
        throw std::bad_alloc();
}
