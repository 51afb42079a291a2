#include "app/start_threads.h"

#include <dirent.h>
#include <pthread.h>
#include <time.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app_globals.h"

namespace
{

// Holds the check's threads alive until every one has been started.
struct Gate {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t open = PTHREAD_COND_INITIALIZER;
    bool opened = false;
};

void *waitAtGate(void *arg)
{
    Gate &gate = *static_cast<Gate *>(arg);
    pthread_mutex_lock(&gate.mutex);
    while (!gate.opened)
        pthread_cond_wait(&gate.open, &gate.mutex);
    pthread_mutex_unlock(&gate.mutex);
    return nullptr;
}

// The threads of this process the system still lists, -1 when it cannot be read.
int listedThreads()
{
    DIR *d = ::opendir("/proc/self/task");
    if (!d)
        return -1;
    int n = 0;
    while (const dirent *e = ::readdir(d))
        n += e->d_name[0] != '.';
    ::closedir(d);
    return n;
}

} // namespace

int startThreads(int count)
{
    const int before = listedThreads();
    Gate gate;
    std::vector<pthread_t> threads;
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        pthread_t t;
        const int rc = ::pthread_create(&t, nullptr, &waitAtGate, &gate);
        if (rc != 0) {
            refused = rc;
            break;
        }
        threads.push_back(t);
    }
    pthread_mutex_lock(&gate.mutex);
    gate.opened = true;
    pthread_cond_broadcast(&gate.open);
    pthread_mutex_unlock(&gate.mutex);
    for (pthread_t t : threads)
        ::pthread_join(t, nullptr);
    // A joined thread still counts against the task limit until the kernel has released it,
    // a moment after the join returns; it is listed until then. Bounded: 2 s.
    if (!threads.empty() && before > 0) {
        const timespec step{0, 1000000};
        for (int i = 0; i < 2000 && listedThreads() > before; ++i)
            ::nanosleep(&step, nullptr);
    }
    return refused;
}

std::string noThreadsLine(int err)
{
    std::string name = get__APP_NAME();
    for (char &c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return name + " cannot start: the system gives it no more threads (" + std::strerror(err) + ")";
}

bool threadsCanStart()
{
    const int refused = startThreads(kThreadsAtStart);
    if (refused == 0)
        return true;
    std::fprintf(stderr, "%s\n", noThreadsLine(refused).c_str());
    std::fflush(stderr);
    return false;
}
