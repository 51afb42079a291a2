// Start-up: window placement, icon path, what the process sets for itself, and the built program
// started as a subprocess with chosen libraries beside it.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/exe_main.h"
#include "tests/app/temp_dir.h"
#include "tests/support/failing_disk.h"
#include "tests/support/paths/test_paths.h"
#include "tests/support/poll.h"
#include "tests/support/task_limit.h"

extern char **environ;

namespace calvex::test
{
namespace
{

TEST(Startup, WindowIsCentredForA1000By800Window)
{
    struct Case {
        QRect desktop;
        QPoint topLeft;
    };
    const Case cases[] = {
        {QRect(0, 0, 1920, 1080), QPoint(460, 140)},
        {QRect(0, 0, 1000, 800), QPoint(0, 0)},
        {QRect(0, 0, 1367, 769), QPoint(183, -15)}, // truncated toward zero
        {QRect(0, 0, 800, 600), QPoint(-100, -100)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.topLeft, startupTopLeft(c.desktop)) << c.desktop.width();
}

TEST(Startup, IconAndConstants)
{
    EXPECT_EQ("/a/b/app.png", startupIconPath("/a/b/app").toStdString());
    EXPECT_EQ(320, DpiScale(320));
    EXPECT_STREQ("VORTELIS", get__APP_NAME());
    EXPECT_STREQ("calvexcam", get__LIB_WEXOCAM());
    EXPECT_STREQ("calvexnam", get__LIB_WEXONAM());
}

TEST(Startup, ProgramLinksNeitherLibrary)
{
    QProcess readelf;
    readelf.start("readelf", {"-d", QString(CALVEX_OUT_DIR) + "/vortelis"});
    ASSERT_TRUE(readelf.waitForFinished(10000));
    ASSERT_EQ(0, readelf.exitCode());
    const QString dynamic = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    EXPECT_TRUE(dynamic.contains("NEEDED"));
    EXPECT_FALSE(dynamic.contains("calvexcam"));
    EXPECT_FALSE(dynamic.contains("calvexnam"));
}

// A child that starts as the program does, with the system's default for SIGXFSZ (which ends
// the process at the limit) and a file-size limit of 4096 bytes as `ulimit -f 4` sets it: a
// write of 8192 bytes fills the file to the limit and then fails with EFBIG, and the child
// lives on to tell.
TEST(Startup, AWritePastAFileSizeLimitFailsInsteadOfEndingTheProgram)
{
    AppTempDir dir;
    const QByteArray path = QFile::encodeName(dir.file("limited"));
    struct Outcome {
        bool limited;
        int written; // bytes the writes took
        int cause;   // errno of the write that failed, 0 when none did
    };
    const std::optional<Outcome> o = inChild<Outcome>([&](Outcome &out) {
        std::signal(SIGXFSZ, SIG_DFL);
        prepareProcess();
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
            return;
        limit.rlim_cur = 4096;
        out.limited = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string bytes(8192, 'x');
        while (out.limited && fd >= 0 && out.written < int(bytes.size())) {
            const ssize_t n = ::write(fd, bytes.data() + out.written, bytes.size() - out.written);
            if (n <= 0) {
                out.cause = n < 0 ? errno : 0;
                break;
            }
            out.written += int(n);
        }
        ::close(fd);
    });
    ASSERT_TRUE(o.has_value()) << "the child did not live past the limit";
    ASSERT_TRUE(o->limited);
    EXPECT_EQ(4096, o->written);
    EXPECT_EQ(EFBIG, o->cause) << std::strerror(o->cause);
}

// The C library's heaps (arenas) in this process, by its own account.
int heapsOfThisProcess()
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = ::open_memstream(&text, &size);
    if (!out)
        return -1;
    ::malloc_info(0, out);
    std::fclose(out);
    int heaps = 0;
    for (const char *at = text; (at = std::strstr(at, "<heap nr=")); ++at)
        ++heaps;
    std::free(text);
    return heaps;
}

// Eight threads that allocate at the same time, in a process that has set itself up as the
// program does (a fresh one: the heaps a process has made stay), share the heaps the program
// allows: each heap reserves 64 MiB of address space, which an address-space limit counts.
TEST(Startup, ThreadsThatAllocateAtOnceShareAFewHeaps)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator has no heaps of the C library's";
#endif
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    prepareProcess();
    std::mutex mutex;
    std::condition_variable cv;
    int allocated = 0;
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            void *p = std::malloc(64);
            std::unique_lock<std::mutex> lock(mutex);
            ++allocated;
            cv.notify_all();
            // Alive until every one has allocated, so that none hands its heap on.
            cv.wait(lock, [&] { return allocated == kThreads; });
            lock.unlock();
            std::free(p);
        });
    for (std::thread &t : threads)
        t.join();
    const int heaps = heapsOfThisProcess();
    EXPECT_GE(heaps, 1);
    EXPECT_LE(heaps, kHeapsAtMost);
}

// Whether the process pid ignores sig, from the kernel's account of it.
bool ignores(qint64 pid, int sig)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigIgn:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

// A copy of the program in a fresh directory with the chosen libraries beside it, run
// headless with its settings inside that directory.
class InstalledCopy
{
public:
    InstalledCopy(const QString &cam, const QString &nam, bool strings)
    {
        QFile::copy(QString(CALVEX_OUT_DIR) + "/vortelis", dir_.file("vortelis"));
        QFile(dir_.file("vortelis")).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        if (!cam.isEmpty())
            QFile::link(cam, dir_.file("libcalvexcam.so"));
        if (!nam.isEmpty())
            QFile::link(nam, dir_.file("libcalvexnam.so"));
        if (strings)
            QFile::link(QString(CALVEX_OUT_DIR) + "/i18n", dir_.file("i18n"));
    }

    QString file(const QString &name) const { return dir_.file(name); }

    void start(const QProcessEnvironment &extra = QProcessEnvironment())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", dir_.path());
        env.insert("XDG_CONFIG_HOME", dir_.file(".config"));
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        process_.setProcessEnvironment(env);
        process_.setProgram(dir_.file("vortelis"));
        process_.start();
    }

    QProcess &process() { return process_; }

private:
    AppTempDir dir_;
    QProcess process_;
};

const QString kRealCam = QString(CALVEX_OUT_DIR) + "/libcalvexcam.so";
const QString kRealNam = QString(CALVEX_OUT_DIR) + "/libcalvexnam.so";

// How long a run of the program may take to end on its own: a bound against a hang, not an
// expectation of speed (a sanitizer build on a busy machine takes tens of seconds).
constexpr int kProgramEndMs = 120000;

QString fakeLib(const char *variant, const char *file)
{
    return QString(CALVEX_FAKE_LIB_DIR) + "/" + variant + "/" + file;
}

TEST(Startup, ExitsWithMinusOneWhenTheLibrariesCannotBeBound)
{
    struct Case {
        const char *what;
        QString cam, nam;
    };
    const Case cases[] = {
        {"no libraries", "", ""},
        {"camera library only", kRealCam, ""},
        {"network library only", "", kRealNam},
        {"camera library without DllPrefix", fakeLib("cam_no_prefix", "libcalvexcam.so"), kRealNam},
        {"network library without DllPrefix", kRealCam,
         fakeLib("nam_no_prefix", "libcalvexnam.so")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstalledCopy copy(c.cam, c.nam, true);
        copy.start();
        ASSERT_TRUE(copy.process().waitForFinished(kProgramEndMs));
        EXPECT_EQ(QProcess::NormalExit, copy.process().exitStatus());
        EXPECT_EQ(255, copy.process().exitCode());
    }
}

TEST(Startup, RunsWithBothLibrariesAndTheStringTables)
{
    InstalledCopy copy(kRealCam, kRealNam, true);
    copy.start();
    ASSERT_TRUE(copy.process().waitForStarted(10000));
    // Still running after three seconds: it got past binding and into the event loop.
    EXPECT_FALSE(copy.process().waitForFinished(3000))
        << copy.process().readAllStandardError().toStdString();
    EXPECT_EQ(QProcess::Running, copy.process().state());
    // Set at start-up, and left so by both libraries, which the program has loaded by now.
    EXPECT_TRUE(ignores(copy.process().processId(), SIGXFSZ)) << "SIGXFSZ is not ignored";
    copy.process().kill();
    copy.process().waitForFinished(10000);
}

TEST(Startup, EndOfTheEventLoopWithdrawsTheHotPlugCallback)
{
    // The stand-in camera library ends the event loop as soon as it runs and records the
    // hot-plug calls; callbacks on library threads must not outlive the window.
    InstalledCopy copy(fakeLib("cam_exit_trace", "libcalvexcam.so"), kRealNam, true);
    QProcessEnvironment extra;
    extra.insert("CALVEX_FAKE_TRACE", copy.file("trace.txt"));
    copy.start(extra);
    ASSERT_TRUE(copy.process().waitForFinished(kProgramEndMs));
    EXPECT_EQ(QProcess::NormalExit, copy.process().exitStatus());
    EXPECT_EQ(0, copy.process().exitCode()) << copy.process().readAllStandardError().toStdString();
    QFile trace(copy.file("trace.txt"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly)) << "the program never withdrew its callback";
    // Registered by the window while it was built, withdrawn once the loop had ended.
    EXPECT_EQ("HotPlug(set, set)\nHotPlug(null, null)\n", trace.readAll().toStdString());
}

// The built program, started under a task limit that leaves it no thread (allowed 1: the
// program's own process is the one further task) or one thread fewer than Qt starts at once:
// it says why it cannot start and ends with status 1, within a bound, instead of waiting for
// ever for a thread Qt could not start.
TEST(Startup, UnderATaskLimitTheProgramSaysItCannotStartAndEnds)
{
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    AppTempDir dir;
    const QByteArray exe = QFile::encodeName(QString(CALVEX_OUT_DIR) + "/vortelis");
    const QByteArray errPath = QFile::encodeName(dir.file("stderr.txt"));
    std::vector<QByteArray> env{"QT_QPA_PLATFORM=offscreen",
                                "LANG=C",
                                "LC_ALL=C",
                                "HOME=" + QFile::encodeName(dir.path()),
                                "XDG_CONFIG_HOME=" + QFile::encodeName(dir.file(".config")),
                                "XDG_RUNTIME_DIR=" + QFile::encodeName(dir.path())};
    // The leak check at a sanitized program's exit needs a task of its own, which the limit
    // refuses.
    if (const char *asan = std::getenv("ASAN_OPTIONS"))
        env.push_back(QByteArray("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 && std::strncmp(*e, "QT_", 3) != 0 &&
            std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG=", 5) != 0 &&
            std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "XDG_", 4) != 0)
            env.emplace_back(*e);
    std::vector<char *> envp;
    for (QByteArray &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(exe.constData()), nullptr};

    for (const unsigned allowed : {1u, 2u}) {
        SCOPED_TRACE(allowed);
        int status = 0;
        bool ended = false;
        {
            {
                CALVEX_NO_NEW_TASKS(none);
            }
            CALVEX_FEW_NEW_TASKS(few, allowed);
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0) {
                const int fd = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ::dup2(fd, STDERR_FILENO);
                ::execve(argv[0], argv, envp.data());
                ::_exit(127);
            }
            ASSERT_GT(pid, 0) << std::strerror(errno);
            // A bound against a hang: the program ends at once.
            ended = childEnded(pid, status, kProgramEndMs);
        }
        const QByteArray said = fileContents(dir.file("stderr.txt"));
        ASSERT_TRUE(ended) << "the program did not end; its stderr:\n" << said.toStdString();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(1, WEXITSTATUS(status));
        EXPECT_EQ("vortelis cannot start: the system gives it no more threads (Resource "
                  "temporarily unavailable)\n",
                  said.toStdString());
    }
}

} // namespace
} // namespace calvex::test
