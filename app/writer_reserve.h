#pragma once
// Memory held back while a still is encoded, for the writers' own small allocations. Qt's image
// writers are built without exceptions: an allocation that throws inside one skips its clean-up
// (a lock it holds stays taken, and a later save waits for ever; state it half made is used
// later, and the program crashes). While a reserve is held, an allocation on its thread that
// fails gives it back to the system and is tried again, so that the writer gets its row buffer
// and ends its work itself; once it is given back the allocation throws, as it would without
// it.
//
// The reserve is its thread's alone: an allocation that fails on another thread (the window's
// repaint, a reader) goes on as it would without any reserve, and leaves the writer's whole.
// The new-handler is the process's, installed with the first reserve; on a thread without a
// reserve it calls the one it replaced (or throws std::bad_alloc when there was none).
//
// Threads: any; one reserve a thread at a time.

#include <cstddef>

class WriterReserve
{
public:
    explicit WriterReserve(size_t bytes);
    ~WriterReserve();
    WriterReserve(const WriterReserve &) = delete;
    WriterReserve &operator=(const WriterReserve &) = delete;

    // Whether the reserve was had: without it the still gets no memory to be encoded with.
    bool ok() const { return at_ != nullptr || givenBack_; }

private:
    static void giveBack();

    void *at_ = nullptr; // null once given back (or never had)
    size_t bytes_ = 0;
    bool givenBack_ = false;
};
