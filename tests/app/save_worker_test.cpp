// The save worker: a job runs on a thread of its own while this thread goes on with its events,
// jobs started meanwhile run one after another and before the queued writes that have not
// started, what the job throws comes back, what waits for the worker runs once it is idle, a
// read that does not return holds neither other reads nor the program's end, a finished job's
// hand-back is not lost without memory, and a program asked to close while a still is written
// closes once the still is whole, without asking about it.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/mainwindow.h"
#include "app/save_worker.h"
#include "app/views/wximageview.h"
#include "app/wxtabwidget.h"
#include "tests/app/support/message_box_script.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/main_window_fixture.h"
#include "tests/support/app/queued_saves.h"

namespace calvex::test
{
namespace
{
namespace save_worker_test
{

// The order in which jobs ran on the writing thread, as they noted it.
class RunOrder
{
public:
    void note(const std::string &what)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ran_.push_back(what);
    }
    std::vector<std::string> ran()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ran_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> ran_;
};

TEST(SaveWorker, AJobRunsOnItsOwnThreadWhileThisThreadHandlesItsEvents)
{
    const std::thread::id here = std::this_thread::get_id();
    std::atomic<bool> timerFired{false};
    std::thread::id jobThread;
    // The job ends only once this thread has handled a timer: it would never end if this
    // thread waited for it.
    QTimer::singleShot(0, [&] { timerFired = true; });
    EXPECT_FALSE(SaveWorker::busy());
    bool busyMeanwhile = false;
    QTimer::singleShot(0, [&] { busyMeanwhile = SaveWorker::busy(); });
    const bool answer = SaveWorker::run([&] {
        jobThread = std::this_thread::get_id();
        return waitOnJob([&] { return timerFired.load(); });
    });
    EXPECT_TRUE(answer) << "this thread handled no event while the job ran";
    EXPECT_NE(here, jobThread);
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_FALSE(SaveWorker::busy());
    EXPECT_FALSE(SaveWorker::run([] { return false; })) << "the job's answer";
}

// A second save started while one runs (from an event the wait handled) waits for the first on
// its own thread; each gets its own answer, in the order they were started.
TEST(SaveWorker, JobsStartedWhileOneRunsRunOneAfterAnother)
{
    std::mutex mutex;
    std::vector<std::string> order;
    const auto note = [&](const char *what) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(what);
    };
    std::atomic<bool> secondStarted{false}, secondRan{false};
    bool secondAnswer = true;
    QTimer::singleShot(0, [&] {
        secondStarted = true;
        secondAnswer = SaveWorker::run([&] {
            note("second runs");
            secondRan = true;
            return false;
        });
        note("second returned");
    });
    const bool firstAnswer = SaveWorker::run([&] {
        note("first runs");
        EXPECT_TRUE(waitOnJob([&] { return secondStarted.load(); }));
        // Would the second run now, beside this one, it would within this time.
        QElapsedTimer t;
        t.start();
        while (!secondRan && t.elapsed() < 300)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        note("first ends");
        return true;
    });
    note("first returned");
    EXPECT_TRUE(firstAnswer);
    EXPECT_FALSE(secondAnswer);
    // The first wait ends only after the second's: the second was started inside it.
    EXPECT_EQ((std::vector<std::string>{"first runs", "first ends", "second runs",
                                        "second returned", "first returned"}),
              order);
}

TEST(SaveWorker, WhatTheJobThrowsComesOutAndWhatWaitsRunsOnceIdle)
{
    QObject context;
    std::vector<std::string> order;
    std::atomic<bool> asked{false};
    QTimer::singleShot(0, [&] {
        SaveWorker::whenIdle(&context, [&] { order.push_back("after the job"); });
        order.push_back("asked while busy");
        asked = true;
    });
    EXPECT_THROW(SaveWorker::run([&]() -> bool {
                     EXPECT_TRUE(waitOnJob([&] { return asked.load(); }));
                     throw std::runtime_error("no room");
                 }),
                 std::runtime_error);
    EXPECT_FALSE(SaveWorker::busy());
    // tryRun takes what the job throws as a failed save with its cause.
    QString why;
    EXPECT_FALSE(SaveWorker::tryRun([]() -> bool { throw std::bad_alloc(); }, why));
    EXPECT_EQ(std::strerror(ENOMEM), why.toStdString());
    EXPECT_TRUE(SaveWorker::tryRun([] { return true; }, why));
    ASSERT_TRUE(waitFor([&] { return order.size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"asked while busy", "after the job"}), order);

    // Idle: queued, not called at once; nothing for a context that is gone by then.
    bool called = false;
    SaveWorker::whenIdle(&context, [&] { called = true; });
    EXPECT_FALSE(called);
    auto *gone = new QObject;
    bool calledGone = false;
    SaveWorker::whenIdle(gone, [&] { calledGone = true; });
    delete gone;
    ASSERT_TRUE(waitFor([&] { return called; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(calledGone);
}

// The queued road: the caller goes on at once, the queued writes run in order, a job of run()
// started meanwhile runs as soon as the write that runs has ended, and each write tells its end
// here, on this thread.
TEST(SaveWorker, QueuedWritesRunInOrderAndTellTheirEndHere)
{
    const std::thread::id here = std::this_thread::get_id();
    QObject context;
    RunOrder order;
    const auto note = [&order](const std::string &what) { order.note(what); };
    Gate first;
    std::atomic<bool> firstStarted{false};
    std::vector<std::string> told; // here
    std::vector<std::thread::id> toldOn;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "write " + std::to_string(i);
        ASSERT_TRUE(SaveWorker::queue(
            &context, QString::fromStdString("/nowhere/" + name), 10,
            [&, i, name](QString &) {
                if (i == 0) {
                    firstStarted = true;
                    EXPECT_TRUE(first.wait());
                }
                note(name);
                return true;
            },
            [&, name](bool written, const QString &why) {
                EXPECT_TRUE(written);
                EXPECT_TRUE(why.isEmpty());
                toldOn.push_back(std::this_thread::get_id());
                told.push_back(name);
            }));
    }
    EXPECT_FALSE(SaveWorker::busy()) << "nobody waits for a queued write";
    EXPECT_EQ(3, SaveWorker::pending());
    note("queued");
    // A save the user waits for, started while the first write runs, runs once it has ended.
    ASSERT_TRUE(waitOnJob([&] { return firstStarted.load(); }));
    QTimer::singleShot(0, [&] { first.open(); });
    EXPECT_TRUE(SaveWorker::run([&] {
        note("waited job");
        return true;
    }));
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_EQ(0, SaveWorker::pending());
    EXPECT_EQ((std::vector<std::string>{"queued", "write 0", "waited job", "write 1", "write 2"}),
              order.ran());
    // Told in the order written, on this thread.
    EXPECT_EQ((std::vector<std::string>{"write 0", "write 1", "write 2"}), told);
    EXPECT_EQ(std::vector<std::thread::id>(3, here), toldOn);
}

// Saves the user waits for go before every queued write that has not started: with a full queue
// of shots behind a held one, they wait for that one only, and in the order they were started
// (the second from an event the first's wait handled). The shots keep their order and hold
// their names, their count and their bytes until each has told its end; a cancel after the
// saves drops the shots that have not started, and no save.
TEST(SaveWorker, WaitedJobsGoBeforeTheQueuedWritesThatHaveNotStarted)
{
    constexpr int kShots = 6;
    struct Limit {
        Limit() { SaveWorker::setQueueLimit(10 * kShots); }
        ~Limit() { SaveWorker::setQueueLimit(0); }
    } limit;
    QObject context;
    RunOrder order;
    const auto note = [&order](const std::string &what) { order.note(what); };
    Gate first, second;
    std::atomic<int> started{0};
    std::vector<std::pair<int, bool>> told; // here: shot, written
    const auto path = [](int i) { return QString("/nowhere/shot%1.png").arg(i); };
    for (int i = 0; i < kShots; ++i)
        ASSERT_TRUE(SaveWorker::queue(
            &context, path(i), 10,
            [&, i](QString &) {
                started = i + 1;
                if (i == 0) {
                    EXPECT_TRUE(first.wait());
                }
                if (i == 1) {
                    EXPECT_TRUE(second.wait());
                }
                note("shot " + std::to_string(i));
                return true;
            },
            [&, i](bool written, const QString &) { told.emplace_back(i, written); }));
    ASSERT_TRUE(waitOnJob([&] { return started.load() == 1; }));
    EXPECT_EQ(kShots, SaveWorker::writesLeft());

    // What each save finds as it runs: the shots still to be written, and whether shot 1 began.
    int leftAtFirst = -1, leftAtSecond = -1;
    bool secondAnswer = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] { first.open(); });
        secondAnswer = SaveWorker::run([&] {
            note("save 2");
            leftAtSecond = SaveWorker::writesLeft();
            return true;
        });
    });
    EXPECT_TRUE(SaveWorker::run([&] {
        note("save 1");
        leftAtFirst = SaveWorker::writesLeft();
        return true;
    }));
    EXPECT_TRUE(secondAnswer);
    EXPECT_EQ(kShots - 1, leftAtFirst) << "only shot 0 was written before the first save";
    EXPECT_EQ(kShots - 1, leftAtSecond) << "a shot ran between the two saves";
    EXPECT_EQ((std::vector<std::string>{"shot 0", "save 1", "save 2"}), order.ran());

    // The shots not yet written still hold what they held; shot 0 gives its own back once told.
    ASSERT_TRUE(waitFor([&] { return told.size() == 1; }));
    ASSERT_TRUE(waitOnJob([&] { return started.load() == 2; }));
    EXPECT_EQ(kShots - 1, SaveWorker::pending());
    EXPECT_EQ(kShots - 1, SaveWorker::writesLeft());
    EXPECT_FALSE(SaveWorker::nameTaken(path(0)));
    for (int i = 1; i < kShots; ++i)
        EXPECT_TRUE(SaveWorker::nameTaken(path(i))) << i;
    EXPECT_EQ((QStringList{"shot1.png", "shot2.png", "shot3.png", "shot4.png", "shot5.png"}), [] {
        QStringList names = SaveWorker::claimedIn("/nowhere");
        names.sort();
        return names;
    }());
    EXPECT_TRUE(SaveWorker::hasRoom(10));
    EXPECT_FALSE(SaveWorker::hasRoom(11)) << "the shots' bytes are counted until they are told";

    // Shot 1 runs; the shots behind it are cancelled.
    EXPECT_EQ(kShots - 2, SaveWorker::cancelWaiting());
    EXPECT_EQ(1, SaveWorker::writesLeft());
    second.open();
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_EQ(0, SaveWorker::writesLeft());
    EXPECT_EQ(0, SaveWorker::pending());
    EXPECT_TRUE(SaveWorker::claimedIn("/nowhere").isEmpty());
    EXPECT_EQ((std::vector<std::string>{"shot 0", "save 1", "save 2", "shot 1"}), order.ran());
    ASSERT_EQ(size_t(kShots), told.size());
    for (int i = 0; i < kShots; ++i) {
        EXPECT_EQ(i, told[size_t(i)].first) << "told out of order";
        EXPECT_EQ(i < 2, told[size_t(i)].second) << i;
    }
}

// A save whose file is one a queued shot is still to write (a name the user typed) comes after
// that shot, so that the file ends as the user's save; under any other name it goes first.
TEST(SaveWorker, AWaitedSaveOfAQueuedShotsNameRunsAfterTheShot)
{
    struct Case {
        const char *name;
        QString writes; // the file the save names
        bool afterShot;
    };
    const Case cases[] = {
        {"the shot's name", "/nowhere/shot1.png", true},
        {"the shot's name, spelt otherwise", "/nowhere//./shot1.png", true},
        {"another name", "/nowhere/mine.png", false},
        {"no name", QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QObject context;
        RunOrder order;
        const auto note = [&order](const std::string &what) { order.note(what); };
        Gate held;
        std::atomic<bool> started{false};
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(SaveWorker::queue(&context, QString("/nowhere/shot%1.png").arg(i), 10,
                                          [&, i](QString &) {
                                              if (i == 0) {
                                                  started = true;
                                                  EXPECT_TRUE(held.wait());
                                              }
                                              note("shot " + std::to_string(i));
                                              return true;
                                          },
                                          {}));
        ASSERT_TRUE(waitOnJob([&] { return started.load(); }));
        QTimer::singleShot(0, [&] { held.open(); });
        EXPECT_TRUE(SaveWorker::run(
            [&] {
                note("save");
                return true;
            },
            nullptr, c.writes));
        ASSERT_TRUE(queuedSavesDone());
        const std::vector<std::string> expected =
            c.afterShot ? std::vector<std::string>{"shot 0", "shot 1", "save"}
                        : std::vector<std::string>{"shot 0", "save", "shot 1"};
        EXPECT_EQ(expected, order.ran());
    }
}

// The queue holds a bounded amount of image memory: a write that does not fit is refused at
// once, with nothing to come; one of any size fits an empty queue; what a write holds counts
// until it has told its end.
TEST(SaveWorker, AFullQueueRefusesAWriteAtOnce)
{
    struct Limit {
        Limit() { SaveWorker::setQueueLimit(100); }
        ~Limit() { SaveWorker::setQueueLimit(0); }
    } limit;
    QObject context;
    Gate hold;
    int told = 0;
    const auto write = [&](int64_t bytes, bool held) {
        return SaveWorker::queue(
            &context, "/nowhere/x", bytes,
            [&hold, held](QString &) { return !held || hold.wait(); },
            [&](bool, const QString &) { ++told; });
    };
    EXPECT_TRUE(SaveWorker::hasRoom(100));
    ASSERT_TRUE(write(60, true));
    EXPECT_FALSE(SaveWorker::hasRoom(41));
    EXPECT_FALSE(write(41, false)) << "past the limit";
    EXPECT_TRUE(write(40, false)) << "up to the limit";
    EXPECT_FALSE(write(1, false));
    EXPECT_EQ(2, SaveWorker::pending());
    hold.open();
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_EQ(2, told) << "a refused write tells nothing";
    // Empty again: a write larger than the whole limit still goes.
    EXPECT_TRUE(SaveWorker::hasRoom(1000));
    ASSERT_TRUE(write(1000, false));
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_EQ(3, told);
    EXPECT_EQ(int64_t(256) << 20, (SaveWorker::setQueueLimit(0), SaveWorker::queueLimit()));
}

// A name handed to a queued write is taken before its file is there, so that no later still
// gets it too; once the write has told its end the file itself (or its absence) says.
TEST(SaveWorker, AQueuedNameIsTakenUntilItsWriteHasToldItsEnd)
{
    AppTempDir dir;
    QObject context;
    Gate hold;
    const QString good = dir.file("good.png"), bad = dir.file("bad.png");
    for (const QString &path : {good, bad})
        ASSERT_TRUE(SaveWorker::queue(&context, path, 10,
                                      [&hold, path, good](QString &why) {
                                          EXPECT_TRUE(hold.wait());
                                          if (path != good) {
                                              why = "refused";
                                              return false;
                                          }
                                          QFile f(path);
                                          return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
                                      },
                                      {}));
    EXPECT_FALSE(QFileInfo::exists(good));
    EXPECT_TRUE(SaveWorker::nameTaken(good));
    EXPECT_TRUE(SaveWorker::nameTaken(bad));
    EXPECT_FALSE(SaveWorker::nameTaken(dir.file("other.png")));
    hold.open();
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_TRUE(SaveWorker::nameTaken(good)) << "the file is there";
    EXPECT_FALSE(SaveWorker::nameTaken(bad)) << "the failed write gave its name back";
}

// A queued name is the file it names however its path is spelled: with doubled or trailing
// slashes, "." and "..", through a link to its folder, and whether its folder exists yet or is
// made while the write waits.
TEST(SaveWorker, AQueuedNameIsTakenUnderEverySpellingOfItsPath)
{
    AppTempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("d")));
    ASSERT_TRUE(QFile::link(dir.file("d"), dir.file("link")));
    struct Case {
        const char *claimed;       // as the write was queued
        const char *makeMeanwhile; // a folder made while the write waits (or null)
        std::vector<const char *> taken;
        std::vector<const char *> free;
    };
    const Case cases[] = {
        {"d/x.png",
         nullptr,
         {"d/x.png", "d//x.png", "d/./x.png", "d/sub/../x.png", "link/x.png", "link//./x.png"},
         {"d/y.png", "dx.png", "d/x.png/x.png", "link/d/x.png"}},
        {"d//./x.png", nullptr, {"d/x.png", "link/x.png"}, {"x.png"}},
        {"link/x.png", nullptr, {"d/x.png", "link/x.png"}, {"link.png"}},
        // The folder is not there when the name is claimed, nor when it is asked.
        {"new//x.png", nullptr, {"new/x.png", "new/./x.png", "./new/x.png"}, {"new/y.png"}},
        // It is made meanwhile, as the save panel makes a run's folder.
        {"new/./x.png", "new", {"new/x.png", "new//x.png"}, {"new/y.png"}},
        {"link/sub/x.png", "d/sub", {"d/sub/x.png", "link/sub//x.png"}, {"d/x.png"}},
    };
    QObject context;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.claimed);
        Gate hold;
        // Held, then failed: no file is ever there, only the claim answers.
        ASSERT_TRUE(SaveWorker::queue(&context, dir.file(c.claimed), 10,
                                      [&hold](QString &why) {
                                          EXPECT_TRUE(hold.wait());
                                          why = "held";
                                          return false;
                                      },
                                      {}));
        if (c.makeMeanwhile) {
            ASSERT_TRUE(QDir().mkpath(dir.file(c.makeMeanwhile)));
        }
        for (const char *path : c.taken)
            EXPECT_TRUE(SaveWorker::nameTaken(dir.file(path))) << path;
        for (const char *path : c.free)
            EXPECT_FALSE(SaveWorker::nameTaken(dir.file(path))) << path;
        hold.open();
        ASSERT_TRUE(queuedSavesDone());
        for (const char *path : c.taken)
            EXPECT_FALSE(SaveWorker::nameTaken(dir.file(path))) << path << " is free again";
        if (c.makeMeanwhile)
            QDir(dir.file(c.makeMeanwhile)).removeRecursively();
    }
}

// What a queued write throws is a failed write with the exception's cause; a write whose
// context has gone by its end is written all the same and tells nobody.
TEST(SaveWorker, AQueuedWriteThatThrowsFailsWithItsCauseAndAGoneContextHearsNothing)
{
    struct Case {
        const char *name;
        std::function<bool(QString &)> job;
        QString cause;
    };
    const Case cases[] = {
        {"no memory", [](QString &) -> bool { throw std::bad_alloc(); },
         QString::fromLocal8Bit(std::strerror(ENOMEM))},
        {"a standard exception", [](QString &) -> bool { throw std::runtime_error("no room"); },
         "no room"},
        {"its own words", [](QString &why) { return why = "short write", false; }, "short write"},
    };
    QObject context;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool told = false, written = true;
        QString why;
        ASSERT_TRUE(
            SaveWorker::queue(&context, "/nowhere/x", 10, c.job, [&](bool w, const QString &y) {
                told = true;
                written = w;
                why = y;
            }));
        ASSERT_TRUE(queuedSavesDone());
        EXPECT_TRUE(told);
        EXPECT_FALSE(written);
        EXPECT_EQ(c.cause.toStdString(), why.toStdString());
    }

    auto *gone = new QObject;
    Gate hold;
    std::atomic<bool> ran{false};
    bool told = false;
    ASSERT_TRUE(SaveWorker::queue(
        gone, "/nowhere/y", 10,
        [&](QString &) {
            EXPECT_TRUE(hold.wait());
            ran = true;
            return true;
        },
        [&](bool, const QString &) { told = true; }));
    delete gone;
    hold.open();
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_TRUE(ran);
    EXPECT_FALSE(told);
}

// A queued write that fails with nobody left to hear of it (its context went before its end) is
// kept, with its file and cause, for whoever ends the program; one told to its context is not.
// Cancelled, the writes that have not started end unwritten as cancelled (their jobs never run,
// and they are no failure to tell), the one that runs finishes, and the count of writes left
// drops at once to that one.
TEST(SaveWorker, AFailureToldToNobodyIsKeptAndACancelDropsTheWritesNotStarted)
{
    const size_t before = SaveWorker::untoldFailures().size();
    const auto failing = [](const char *cause) {
        return [cause](QString &why) { return why = cause, false; };
    };
    QObject context;
    bool toldHere = false;
    ASSERT_TRUE(SaveWorker::queue(&context, "/nowhere/told", 10, failing("refused"),
                                  [&](bool, const QString &) { toldHere = true; }));
    auto *gone = new QObject;
    Gate hold;
    ASSERT_TRUE(SaveWorker::queue(
        gone, "/nowhere/untold", 10,
        [&](QString &why) {
            EXPECT_TRUE(hold.wait());
            why = "No space left on device";
            return false;
        },
        [](bool, const QString &) { ADD_FAILURE() << "told to a context that went"; }));
    ASSERT_TRUE(SaveWorker::queue(gone, "/nowhere/fine", 10, [](QString &) { return true; }, {}));
    delete gone;
    hold.open();
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_TRUE(toldHere);
    std::vector<SaveWorker::Failure> kept = SaveWorker::untoldFailures();
    ASSERT_EQ(before + 1, kept.size());
    EXPECT_EQ("/nowhere/untold", kept.back().path.toStdString());
    EXPECT_EQ("No space left on device", kept.back().why.toStdString());

    Gate running;
    std::atomic<bool> started{false};
    std::atomic<int> ran{0};
    std::vector<std::pair<bool, QString>> told;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(SaveWorker::queue(
            &context, QString("/nowhere/%1").arg(i), 10,
            [&, i](QString &) {
                if (i == 0) {
                    started = true;
                    EXPECT_TRUE(running.wait());
                }
                ++ran;
                return true;
            },
            [&](bool written, const QString &why) { told.emplace_back(written, why); }));
    EXPECT_EQ(4, SaveWorker::writesLeft());
    ASSERT_TRUE(waitOnJob([&] { return started.load(); }));
    EXPECT_EQ(3, SaveWorker::cancelWaiting());
    EXPECT_EQ(1, SaveWorker::writesLeft()) << "the one that runs";
    EXPECT_EQ(0, SaveWorker::cancelWaiting()) << "nothing left to cancel";
    running.open();
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_EQ(0, SaveWorker::writesLeft());
    EXPECT_EQ(1, ran.load());
    const QString cancelled = QString::fromLocal8Bit(std::strerror(ECANCELED));
    ASSERT_EQ(4u, told.size());
    EXPECT_TRUE(told[0].first);
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(told[size_t(i)].first);
        EXPECT_EQ(cancelled.toStdString(), told[size_t(i)].second.toStdString());
    }
    EXPECT_EQ(before + 1, SaveWorker::untoldFailures().size()) << "a cancelled write is no failure";
}

// A write that does not end (its file on a mount that stopped answering) does not hold the end:
// the bounded end waits for the writes before it, then gives up once no write has started or
// ended for the bound, with writing() naming the write it left. The writes cancelled behind it
// are named once the thread has passed them; with nothing stuck the bounded end waits for all.
TEST(SaveWorker, TheBoundedEndGivesUpOnAWriteThatDoesNotEnd)
{
    QObject context;
    Gate stuck;
    std::atomic<int> ran{0};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(SaveWorker::queue(&context, QString("/nowhere/stuck%1").arg(i), 10,
                                      [&, i](QString &) {
                                          if (i == 2) {
                                              EXPECT_TRUE(stuck.wait());
                                          }
                                          ++ran;
                                          return true;
                                      },
                                      {}));
    EXPECT_FALSE(SaveWorker::finishUnlessStalled(300));
    EXPECT_EQ(2, ran.load()) << "the writes before it were waited for";
    EXPECT_EQ("/nowhere/stuck2", SaveWorker::writing().toStdString());
    EXPECT_EQ(1, SaveWorker::cancelWaiting());
    stuck.open();
    EXPECT_TRUE(SaveWorker::finishUnlessStalled(20000));
    EXPECT_EQ(3, ran.load());
    EXPECT_TRUE(SaveWorker::writing().isEmpty());
    const std::vector<QString> cancelled = SaveWorker::cancelledFiles();
    ASSERT_FALSE(cancelled.empty());
    EXPECT_EQ("/nowhere/stuck3", cancelled.back().toStdString());
    ASSERT_TRUE(queuedSavesDone());
}

// A file is read on a thread of its own: a read completes while a write is held on the save
// worker, and tells its end here.
TEST(SaveWorker, AReadDoesNotWaitBehindQueuedWrites)
{
    QObject context;
    Gate hold;
    ASSERT_TRUE(
        SaveWorker::queue(&context, "/nowhere/x", 10, [&](QString &) { return hold.wait(); }, {}));
    const std::thread::id here = std::this_thread::get_id();
    std::thread::id readOn, toldOn;
    bool told = false;
    ASSERT_TRUE(SaveWorker::read(
        &context, [&] { readOn = std::this_thread::get_id(); },
        [&] {
            toldOn = std::this_thread::get_id();
            told = true;
        }));
    EXPECT_TRUE(waitFor([&] { return told; })) << "the read waited for the held write";
    EXPECT_NE(here, readOn);
    EXPECT_EQ(here, toldOn);
    hold.open();
    ASSERT_TRUE(queuedSavesDone());
}

// A read that does not return (a file on a mount that stopped answering) holds only itself: a
// read started after it completes meanwhile, and the program's end (finish) waits for writes
// only.
TEST(SaveWorker, AReadThatDoesNotReturnHoldsNoOtherReadNorTheEnd)
{
    QObject context;
    Gate hold;
    std::atomic<bool> firstRead{false};
    bool firstTold = false, secondTold = false;
    ASSERT_TRUE(SaveWorker::read(
        &context,
        [&] {
            EXPECT_TRUE(hold.wait());
            firstRead = true;
        },
        [&] { firstTold = true; }));
    ASSERT_TRUE(SaveWorker::read(
        &context, [] {}, [&] { secondTold = true; }));
    EXPECT_TRUE(waitFor([&] { return secondTold; })) << "the second read waited for the first";
    EXPECT_FALSE(firstRead);

    std::atomic<bool> finished{false};
    std::thread ending([&] {
        SaveWorker::finish();
        finished = true;
    });
    EXPECT_TRUE(waitOnJob([&] { return finished.load(); })) << "the end waited for a read";
    hold.open(); // whatever happened, the threads go on
    ending.join();
    ASSERT_TRUE(waitFor([&] { return firstTold; }));
    EXPECT_TRUE(firstRead);
    EXPECT_EQ(0, SaveWorker::pending());
}

// The hand-back of a finished job is not lost when the wake-up it posts to this thread gets no
// memory: a waited job returns with its answer, a queued write is uncounted, gives its name and
// its bytes back and tells its end (a good one or a failure with its cause), and a read tells
// its end.
TEST(SaveWorker, AHandBackWhoseWakeUpFailsIsNotLost)
{
    struct Reset {
        ~Reset() { SaveWorker::setHandBackHook(nullptr); }
    } reset;
    struct Limit {
        Limit() { SaveWorker::setQueueLimit(100); }
        ~Limit() { SaveWorker::setQueueLimit(0); }
    } limit;
    SaveWorker::setHandBackHook([] { throw std::bad_alloc(); });
    QObject context;

    struct Case {
        const char *name;
        std::function<bool(QString &)> job;
        bool written;
        QString why;
    };
    const Case cases[] = {
        {"written", [](QString &) { return true; }, true, QString()},
        {"failed", [](QString &why) { return why = "short write", false; }, false, "short write"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool told = false, written = !c.written;
        QString why;
        ASSERT_TRUE(
            SaveWorker::queue(&context, "/nowhere/h", 100, c.job, [&](bool w, const QString &y) {
                told = true;
                written = w;
                why = y;
            }));
        EXPECT_FALSE(SaveWorker::hasRoom(1));
        EXPECT_TRUE(waitFor([&] { return told; })) << "the end of the write was not told";
        EXPECT_EQ(c.written, written);
        EXPECT_EQ(c.why.toStdString(), why.toStdString());
        EXPECT_EQ(0, SaveWorker::pending());
        EXPECT_FALSE(SaveWorker::nameTaken("/nowhere/h"));
        EXPECT_TRUE(SaveWorker::hasRoom(100)) << "the bytes of the write are still counted";
    }

    bool readTold = false;
    ASSERT_TRUE(SaveWorker::read(
        &context, [] {}, [&] { readTold = true; }));
    EXPECT_TRUE(waitFor([&] { return readTold; })) << "the end of the read was not told";
    EXPECT_EQ(0, SaveWorker::pending());
    if (::testing::Test::HasFailure())
        return; // a waited job would wait for ever

    // A waited job, whatever its answer; the one of a job that throws comes out as well.
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "waited, true" : "waited, false");
        std::atomic<bool> ran{false};
        EXPECT_EQ(answer, SaveWorker::run([&] {
                      ran = true;
                      return answer;
                  }));
        EXPECT_TRUE(ran);
        EXPECT_FALSE(SaveWorker::busy());
    }
    EXPECT_THROW(SaveWorker::run([]() -> bool { throw std::runtime_error("broken"); }),
                 std::runtime_error);
}

// What the end of the program does with a read still held on its file, in a process of its own
// (the application object goes): the end does not wait for it, and once the read returns its
// completion is dropped, touching nothing of the program that has gone. The child's exit code
// says what it found; an alarm ends a child that hangs.
void endWhileAReadIsHeld()
{
    ::alarm(20);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        std::_Exit(10);
    static std::atomic<bool> jobReturned{false}, told{false}, completionFreed{false};
    struct Sentinel {
        ~Sentinel() { completionFreed = true; }
    };
    auto sentinel = std::make_shared<Sentinel>();
    auto *context = new QObject; // alive throughout: not why the completion is dropped
    const int readEnd = pipeFds[0];
    if (!SaveWorker::read(
            context,
            [readEnd] {
                char c;
                while (::read(readEnd, &c, 1) < 0 && errno == EINTR) {
                }
                jobReturned = true;
            },
            [sentinel] { told = true; }))
        std::_Exit(11);
    sentinel.reset();
    // As the program ends: the writes are waited for after the event loop, then the
    // application object goes.
    SaveWorker::finish();
    static_cast<QApplication *>(QCoreApplication::instance())->~QApplication();
    if (::write(pipeFds[1], "x", 1) != 1)
        std::_Exit(12);
    if (!waitOnJob([] { return completionFreed.load(); }))
        std::_Exit(13);
    delete context;
    std::exit(told || !jobReturned ? 14 : 0);
}

TEST(SaveWorkerEnd, TheEndDoesNotWaitForAHeldReadAndDropsItsCompletion)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endWhileAReadIsHeld(), ::testing::ExitedWithCode(0), "");
}

// Each step of setting a job up may fail (no memory for the wait's record or loop, for the
// queue's entry or for the thread; an override cursor that throws). A waited job then fails
// with the cause and does not run, a queued one tells the failure, and the worker is left as it
// was: nothing busy or pending, no busy cursor, no name taken, and the next save works. Without
// a thread to be had (the system refuses one), a job still runs, on this thread.
TEST(SaveWorker, ASetUpThatFailsLeavesTheWorkerAsItWas)
{
    struct Reset {
        ~Reset() { SaveWorker::setSetUpHook(nullptr); }
    } reset;
    const QString noMemory = QString::fromLocal8Bit(std::strerror(ENOMEM));
    struct Thrown {
        const char *name;
        std::function<void()> raise;
        QString cause;
    };
    const Thrown kinds[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, noMemory},
        {"runtime_error", [] { throw std::runtime_error("broken"); }, "broken"},
    };
    QObject context;
    for (const char *step : {"cursor", "record", "loop", "queue", "handback", "thread"}) {
        for (const Thrown &kind : kinds) {
            for (const bool nested : {false, true}) {
                // A job started while another runs finds the thread running: it starts none.
                if (nested && std::string(step) == "thread")
                    continue;
                SCOPED_TRACE(std::string(step) + ", " + kind.name + (nested ? ", nested" : ""));
                SaveWorker::finish(); // the thread of the last job has ended
                // Nested: the failing job is started while another one runs, from an event
                // its wait handles.
                bool ran = false;
                bool answer = true;
                QString why;
                const auto failing = [&] {
                    SaveWorker::setSetUpHook([&](const char *at) {
                        if (std::string(at) == step)
                            kind.raise();
                    });
                    answer = SaveWorker::run(
                        [&] {
                            ran = true;
                            return true;
                        },
                        &why);
                    SaveWorker::setSetUpHook(nullptr);
                };
                if (nested) {
                    std::atomic<bool> done{false};
                    QTimer::singleShot(0, [&] {
                        failing();
                        done = true;
                    });
                    EXPECT_TRUE(
                        SaveWorker::run([&] { return waitOnJob([&] { return done.load(); }); }));
                } else {
                    failing();
                }
                EXPECT_FALSE(answer);
                EXPECT_FALSE(ran);
                EXPECT_EQ(kind.cause.toStdString(), why.toStdString());
                EXPECT_FALSE(SaveWorker::busy());
                EXPECT_EQ(nullptr, QApplication::overrideCursor());
                EXPECT_TRUE(SaveWorker::run([] { return true; })) << "the next save";

                // The queued road, where it has the step.
                if (std::string(step) == "queue" || std::string(step) == "handback" ||
                    std::string(step) == "thread") {
                    SaveWorker::finish();
                    SaveWorker::setSetUpHook([&](const char *at) {
                        if (std::string(at) == step)
                            kind.raise();
                    });
                    bool told = false, written = true;
                    std::atomic<bool> wrote{false};
                    ASSERT_TRUE(SaveWorker::queue(
                        &context, "/nowhere/q", 10, [&](QString &) { return wrote = true; },
                        [&](bool w, const QString &y) {
                            told = true;
                            written = w;
                            why = y;
                        }));
                    SaveWorker::setSetUpHook(nullptr);
                    EXPECT_FALSE(SaveWorker::nameTaken("/nowhere/q"));
                    ASSERT_TRUE(waitFor([&] { return told; }));
                    EXPECT_FALSE(written);
                    EXPECT_FALSE(wrote);
                    EXPECT_EQ(kind.cause.toStdString(), why.toStdString());
                    EXPECT_EQ(0, SaveWorker::pending());

                    // A read that cannot be set up says so at once and tells nothing later.
                    SaveWorker::finish();
                    SaveWorker::setSetUpHook([&](const char *at) {
                        if (std::string(at) == step)
                            kind.raise();
                    });
                    bool readRan = false, readTold = false;
                    EXPECT_FALSE(SaveWorker::read(
                        &context, [&] { readRan = true; }, [&] { readTold = true; }));
                    SaveWorker::setSetUpHook(nullptr);
                    QCoreApplication::processEvents();
                    EXPECT_FALSE(readRan);
                    EXPECT_FALSE(readTold);
                    EXPECT_EQ(0, SaveWorker::pending());
                }
            }
        }
    }
    // No thread to be had: the job runs here, the queued write too; a read is refused with the
    // cause, since it might never return.
    SaveWorker::finish();
    SaveWorker::setSetUpHook([](const char *at) {
        if (std::string(at) == "thread")
            throw std::system_error(EAGAIN, std::generic_category());
    });
    const std::thread::id here = std::this_thread::get_id();
    std::thread::id ranOn;
    EXPECT_TRUE(SaveWorker::run([&] {
        ranOn = std::this_thread::get_id();
        return true;
    }));
    EXPECT_EQ(here, ranOn);
    SaveWorker::finish();
    bool written = false;
    ASSERT_TRUE(SaveWorker::queue(
        &context, "/nowhere/r", 10,
        [&](QString &) {
            ranOn = std::this_thread::get_id();
            return true;
        },
        [&](bool w, const QString &) { written = w; }));
    bool readRan = false, readTold = false;
    QString why;
    EXPECT_FALSE(SaveWorker::read(
        &context, [&] { readRan = true; }, [&] { readTold = true; }, &why));
    SaveWorker::setSetUpHook(nullptr);
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_TRUE(written);
    EXPECT_EQ(here, ranOn);
    EXPECT_FALSE(SaveWorker::busy());
    EXPECT_FALSE(readRan);
    EXPECT_FALSE(readTold);
    EXPECT_EQ(std::strerror(EAGAIN), why.toStdString());
}

class CloseWhileSaving : public MainWindowFixture
{
};

// The window is closed while a still of its only tab is written: the close waits, the still is
// written whole, and then the window closes, the tab saved and not asked about.
TEST_F(CloseWhileSaving, TheCloseComesOnceTheStillIsWhole)
{
    MainWindow w;
    QImage image(900, 600, QImage::Format_RGB888);
    image.fill(QColor(20, 140, 220));
    WxImageView *view = w.createImageView(true);
    w.addViewTab(view, QString(), image.width(), image.height(), 0.0, true);
    view->present(image);
    ASSERT_TRUE(view->saveEnabled());

    std::atomic<bool> closeTried{false};
    bool closedDuringSave = true;
    SaveWorker::setJobHook([&] { waitOnJob([&] { return closeTried.load(); }); });
    QTimer::singleShot(0, [&] {
        closedDuringSave = w.close();
        closeTried = true;
    });
    MessageBoxScript boxes({});
    const QString path = dir.file("still.png");
    const bool saved = view->saveWithFilePath(path, true);
    SaveWorker::setJobHook(nullptr);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(closeTried);
    EXPECT_FALSE(closedDuringSave) << "the window closed while its still was written";
    EXPECT_EQ(1, w.tabWidget->count());
    EXPECT_EQ(image, QImage(path).convertToFormat(QImage::Format_RGB888));
    // Once the save has returned the close comes again, and the saved tab is not asked about.
    ASSERT_TRUE(waitFor([&] { return w.tabWidget->count() == 0; }));
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().text.toStdString();
}

} // namespace save_worker_test
} // namespace
} // namespace calvex::test
