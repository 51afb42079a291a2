#pragma once
// Whether the system lets the program start the threads it needs, checked at start-up before
// Qt starts any. Qt's X11 platform starts a thread that reads the display's events and the
// session's D-Bus connection starts one of its own; when the system refuses either (a low
// `ulimit -u`, or the user already runs as many tasks as the limit allows), Qt only warns and
// the program waits for ever for a thread that never runs. Checked first, the program says why
// it cannot start and ends instead.
// Plain C++ and the C library: nothing of Qt runs yet.

#include <string>

// The threads Qt starts at start-up and cannot do without, running at the same time: the
// display's event reader and the D-Bus connection's. The threads the program starts later (the
// image loops' pool, the writers, the camera library's) are each refused with their cause.
constexpr int kThreadsAtStart = 2;

// Starts count threads that run at the same time, ends and joins them, and waits (bounded)
// until the system no longer counts them against the limit, so that the threads started next
// find the room this check found. 0 when every one started, else the errno of the refusal.
int startThreads(int count);

// The line (without its newline) that tells that the program cannot start because the system
// refused a thread with err.
std::string noThreadsLine(int err);

// The check at start-up: true when kThreadsAtStart threads can run; otherwise the reason goes
// to stderr and false comes back (the program then ends with status 1).
bool threadsCanStart();
