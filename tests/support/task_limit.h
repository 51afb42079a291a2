#pragma once
// Tests of what happens when the system gives no further thread: a real per-user task limit
// (RLIMIT_NPROC, as `ulimit -u` sets it), in a child process that runs one test alone.
//
// A test marks itself with CALVEX_RUN_IN_TASK_LIMITED_CHILD() as its first statement. In the
// test program's own process the macro runs the test program again, with only this test
// selected, waits for it (bounded) and passes when the child passed: a child that aborts
// (std::terminate, SIGABRT), crashes, hangs or fails an assertion fails the test, with the
// child's output. In the child the macro does nothing and the test runs as written; from a
// NoNewTasks scope on, every thread and process the child tries to start is refused with
// EAGAIN, as under a low `ulimit -u`.
//
// The limit counts every task of the user. A child started as root (whose tasks the kernel
// does not limit) takes an unprivileged user id of its own before main, so that its count is
// its own tasks and nothing else; the files it makes belong to that id. A child that cannot
// be limited ends with a reason, and the test is skipped with it.
//
// Memory-limited children work the same way, for a limit of the address space instead (see
// LittleMemory).
//
// Plain C++ and the C library, with the test framework for the macro.

#include <cstddef>
#include <string>

namespace calvex::test
{

// What the limit scopes share: the soft limit of one resource lowered for the scope's life and
// put back at its end, and why the scope does not hold.
class LoweredLimit
{
public:
    bool ok() const { return reason_.empty(); }
    const std::string &reason() const { return reason_; }

protected:
    explicit LoweredLimit(int resource) : resource_(resource) {}
    ~LoweredLimit();
    LoweredLimit(const LoweredLimit &) = delete;
    LoweredLimit &operator=(const LoweredLimit &) = delete;

    // Lowers the soft limit to soft, keeping the hard one; false, with the reason, when that
    // cannot be done.
    bool lower(unsigned long soft);

    std::string reason_;

private:
    int resource_;
    unsigned long oldSoft_ = 0;
    unsigned long oldHard_ = 0;
    bool set_ = false;
};

class NoNewTasks : public LoweredLimit
{
public:
    // From here until the destructor no new thread or process can be made, or, with more > 0,
    // that many more: an operation that starts several threads then gets the first of them and
    // is refused the next one, as under a limit that is nearly used up. ok() false (and
    // reason() why) when the limit could not be set or did not hold.
    //
    // more > 0 counts the tasks alive under the user id: only a child with a user id of its
    // own (started as root) can be given it, and only while no thread of the process is ending
    // on its own, so the test must be quiet when it makes the object.
    explicit NoNewTasks(unsigned more = 0);
};

// Tests of what happens when memory runs out: a real limit of the address space (RLIMIT_AS,
// as `ulimit -v` sets it), in a child that runs one test alone. Such a test marks itself with
// CALVEX_RUN_IN_MEMORY_LIMITED_CHILD(), which works as the task-limited child above; its child
// allocates from one heap that keeps no large block for reuse (large blocks are mapped and
// unmapped one by one), so that what the limit leaves is what can be had.
class LittleMemory : public LoweredLimit
{
public:
    // From here until the destructor the process can map at most room more bytes than it has
    // mapped now: a larger allocation fails as it does when memory runs out (malloc answers
    // null, new throws std::bad_alloc, a QImage is null, OpenCV throws its out-of-memory
    // cv::Exception), and so does every new thread (its stack). ok() false (and reason()
    // why) outside such a child, under a sanitizer (whose allocator needs far more address
    // space than any limit leaves) or when the limit did not hold.
    explicit LittleMemory(size_t room);
};

// True in the child that runs a task-limited test.
bool inTaskLimitedChild();

// The parent's side of the macro: runs the current test in a child and reports its end as
// this test's result (a failure, or a skip when the child could not be limited). With
// littleMemory the child's allocator is the one LittleMemory needs.
void runCurrentTestInTaskLimitedChild(bool littleMemory = false);

} // namespace calvex::test

// The first statement of a test that must run in a task-limited child.
#define CALVEX_RUN_IN_TASK_LIMITED_CHILD()                                                         \
    do {                                                                                           \
        if (!::calvex::test::inTaskLimitedChild()) {                                               \
            ::calvex::test::runCurrentTestInTaskLimitedChild();                                    \
            return;                                                                                \
        }                                                                                          \
    } while (0)

// In the child: a NoNewTasks scope named `name`, or a skip of the test when it cannot hold.
#define CALVEX_NO_NEW_TASKS(name)                                                                  \
    ::calvex::test::NoNewTasks name;                                                               \
    if (!name.ok())                                                                                \
    GTEST_SKIP() << name.reason()

// The same with `more` further tasks allowed.
#define CALVEX_FEW_NEW_TASKS(name, more)                                                           \
    ::calvex::test::NoNewTasks name(more);                                                         \
    if (!name.ok())                                                                                \
    GTEST_SKIP() << name.reason()

// The first statement of a test that must run in a memory-limited child.
#define CALVEX_RUN_IN_MEMORY_LIMITED_CHILD()                                                       \
    do {                                                                                           \
        if (!::calvex::test::inTaskLimitedChild()) {                                               \
            ::calvex::test::runCurrentTestInTaskLimitedChild(true);                                \
            return;                                                                                \
        }                                                                                          \
    } while (0)

// In the child: a LittleMemory scope named `name`, or a skip of the test when it cannot hold.
#define CALVEX_LITTLE_MEMORY(name, room)                                                           \
    ::calvex::test::LittleMemory name(room);                                                       \
    if (!name.ok())                                                                                \
    GTEST_SKIP() << name.reason()
