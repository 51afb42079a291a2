// Clamped settings reads against a real settings file in a temporary folder, the telling of a
// store that cannot be written, and the probe that finds why: what it leaves (nothing), what it
// touches (nothing but a file of its own), and what a kill in its middle leaves.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/settings_access.h"
#include "tests/app/temp_dir.h"
#include "tests/support/app/small_disk.h"

namespace calvex::test
{
namespace
{
namespace settings_access_test
{

class SettingsAccess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        cfgSetFailureTeller(
            [this](const QString &path, const QString &cause) { told << path + ": " + cause; });
    }
    void TearDown() override { cfgSetFailureTeller(nullptr); }
    // Stores a raw value the way another writer (or a hand-edited file) would.
    void store(const char *key, const QVariant &v)
    {
        QSettings s(get__APP_ORG_NAME(), get__CFG_NAME());
        s.setValue(QString("G/") + key, v);
    }
    AppTempDir dir;
    QStringList told;
};

TEST_F(SettingsAccess, ReadsAreClampedToTheRange)
{
    struct Case {
        const char *key;
        QVariant stored; // invalid: key missing
        qint64 def, min, max, expect;
    };
    const Case cases[] = {
        {"above", 5, 1, 0, 1, 1},
        {"below", -3, 1, 0, 1, 0},
        {"text", "abc", 1, 0, 1, 0},
        {"missing", QVariant(), 1, 0, 1, 1},
        {"missing default outside", QVariant(), 9, 0, 5, 5},
        {"inside", 3, 1, 0, 5, 3},
        {"64-bit", qint64(1) << 40, 0, 0, qint64(1) << 41, qint64(1) << 40},
        // With min above max the upper bound is tested first.
        {"swapped, above both", 20, 0, 10, 5, 5},
        {"swapped, below both", 2, 0, 10, 5, 10},
        {"swapped, between", 7, 0, 10, 5, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        if (c.stored.isValid())
            store(c.key, c.stored);
        EXPECT_EQ(c.expect, cfgRead("G", c.key, c.def, c.min, c.max));
    }
}

TEST_F(SettingsAccess, WriteReachesTheStoreAndRecordFormUsesItsRange)
{
    cfgWrite("Cam", "Gain", 250);
    {
        QSettings s(get__APP_ORG_NAME(), get__CFG_NAME());
        EXPECT_EQ(250, s.value("Cam/Gain").toLongLong());
    }
    stParam p{100, 0, 200, true};
    EXPECT_EQ(200, cfgRead("Cam", "Gain", &p));
    EXPECT_EQ(100, p.value); // the record itself is not changed
    stParam missing{42, 0, 200, false};
    EXPECT_EQ(42, cfgRead("Cam", "Other", &missing));
}

// A store that cannot be written is told once for a run of writes, when the outermost run
// ends, with its file and the cause; a write outside a run is told at once, and after a last
// run nothing is.
TEST_F(SettingsAccess, FailedWritesAreToldOncePerRun)
{
    const QString file = QSettings(get__APP_ORG_NAME(), get__CFG_NAME()).fileName();
    const QString folder = QFileInfo(file).absolutePath();
    ASSERT_FALSE(QFileInfo::exists(folder));
    dir.write(QDir(dir.path()).relativeFilePath(folder), "not a folder");
    const QString expected = file + ": " + QString::fromLocal8Bit(std::strerror(ENOTDIR));

    {
        CfgWriteRun outer;
        {
            CfgWriteRun inner;
            EXPECT_FALSE(cfgWrite("G", "a", 1));
            EXPECT_FALSE(cfgWrite("G", "b", 2));
        }
        cfgNoteFailure(file);
        EXPECT_TRUE(told.isEmpty()) << "nothing is told while the run lasts";
    }
    EXPECT_EQ(QStringList{expected}, told);

    told.clear();
    EXPECT_FALSE(cfgWrite("G", "a", 1));
    EXPECT_FALSE(cfgWrite("G", "b", 2));
    EXPECT_EQ((QStringList{expected, expected}), told) << "each bare write is a run";

    // A run that wrote well tells nothing.
    told.clear();
    QFile::remove(folder);
    {
        CfgWriteRun run;
        EXPECT_TRUE(cfgWrite("G", "a", 1));
    }
    EXPECT_TRUE(told.isEmpty());

    // The last run tells what failed in it, then nothing more is told.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    dir.write(QDir(dir.path()).relativeFilePath(folder), "not a folder");
    {
        CfgWriteRun run;
        EXPECT_FALSE(cfgWrite("G", "a", 1));
        run.finish(true);
        EXPECT_EQ(QStringList{expected}, told);
        EXPECT_FALSE(cfgWrite("G", "b", 2));
    }
    EXPECT_FALSE(cfgWrite("G", "c", 3));
    EXPECT_EQ(QStringList{expected}, told);
}

// Every entry of a folder, hidden ones and links that lead nowhere too.
QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The cause is looked for when the outermost run ends, not at the failed write: the close of a
// camera ends its recording inside its run, and the probe's filler must not compete with it for
// the room left on a disk they share. What is told is the state at the run's end.
TEST_F(SettingsAccess, TheCauseIsLookedForWhenTheRunEnds)
{
    const QString folder = dir.file("store");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/s.conf";
    {
        CfgWriteRun run;
        cfgNoteFailure(file); // the folder could take a file now
        ASSERT_TRUE(QDir(folder).removeRecursively());
        dir.write("store", "not a folder");
    }
    EXPECT_EQ(QStringList{file + ": " + QString::fromLocal8Bit(std::strerror(ENOTDIR))}, told);
}

// The probe's names are its own: whatever is at the name the probe once used
// (<store>.<pid>.probe) stays as it was, and so does what a link there names, whichever way the
// probe ends: with room (no cause), at a file size limit (its filler fails midway), on a full
// disk (not written at all) or a read-only one. It leaves no file of its own. The probe runs in
// a child, as the program runs it, and plants at the name of the child's pid.
TEST_F(SettingsAccess, TheCauseProbeTouchesNoFileButItsOwn)
{
    std::string whyNot;
    auto disk = QtSmallDisk::make(1 << 20, whyNot);
    if (!disk)
        std::cout << "[ SKIPPED  ] the rows on a small disk: " << whyNot << "\n";
    enum class State { Room, SizeLimit, Full, ReadOnly };
    struct Row {
        const char *name;
        State state;
        int err; // the cause told, 0 for none
    };
    const Row rows[] = {
        {"room", State::Room, 0},
        {"file size limit", State::SizeLimit, EFBIG},
        {"full disk", State::Full, ENOSPC},
        {"read-only disk", State::ReadOnly, EROFS},
    };
    enum class Plant { LinkToAFile, DanglingLink, File, Fifo };
    struct Planted {
        const char *name;
        Plant plant;
    };
    const Planted plants[] = {
        {"a link to a file elsewhere", Plant::LinkToAFile},
        {"a link to no file", Plant::DanglingLink},
        {"a file", Plant::File},
        {"a FIFO", Plant::Fifo},
    };
    const QByteArray precious = "the file a planted link names";
    for (const Row &row : rows) {
        const bool onDisk = row.state == State::Full || row.state == State::ReadOnly;
        if (onDisk && !disk)
            continue;
        for (const Planted &p : plants) {
            SCOPED_TRACE(std::string(row.name) + ", " + p.name);
            AppTempDir elsewhere; // another file system than the small disk's
            const QString target = elsewhere.file("target");
            if (p.plant == Plant::LinkToAFile)
                elsewhere.write("target", precious);
            QString folder = dir.file("store");
            if (onDisk) {
                disk->setReadOnly(false);
                disk->unfill();
                folder = disk->file("store");
            }
            ASSERT_TRUE(QDir(folder).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString file = folder + "/s.conf";

            struct Result {
                pid_t pid;
                bool planted;
                bool told;
                char cause[200];
            };
            const std::optional<Result> r = inChild<Result>([&](Result &out) {
                // Bounded: a probe that opens a planted FIFO would wait for a reader for good.
                ::alarm(20);
                out.pid = ::getpid();
                const QByteArray name =
                    QFile::encodeName(file) + '.' + QByteArray::number(out.pid) + ".probe";
                const QByteArray to = QFile::encodeName(target);
                switch (p.plant) {
                case Plant::LinkToAFile:
                case Plant::DanglingLink:
                    out.planted = ::symlink(to.constData(), name.constData()) == 0;
                    break;
                case Plant::File: {
                    QFile f(QFile::decodeName(name));
                    out.planted = f.open(QIODevice::WriteOnly) && f.write(precious) > 0;
                    break;
                }
                case Plant::Fifo:
                    out.planted = ::mkfifo(name.constData(), 0600) == 0;
                    break;
                }
                if (row.state == State::Full)
                    disk->fillTo(0);
                if (row.state == State::ReadOnly)
                    disk->setReadOnly(true);
                std::optional<FileSizeLimit> limit;
                if (row.state == State::SizeLimit)
                    limit.emplace(64 << 10);
                cfgSetFailureTeller([&](const QString &, const QString &cause) {
                    out.told = true;
                    const QByteArray text = cause.toUtf8().left(int(sizeof out.cause) - 1);
                    std::memcpy(out.cause, text.constData(), size_t(text.size()));
                });
                cfgNoteFailure(file);
                limit.reset();
                if (row.state == State::ReadOnly)
                    disk->setReadOnly(false);
            });
            if (!r) {
                ADD_FAILURE() << "the probe did not end";
                continue;
            }
            ASSERT_TRUE(r->planted);
            EXPECT_TRUE(r->told);
            EXPECT_EQ(row.err ? std::strerror(row.err) : "", std::string(r->cause));

            const QString name = file + '.' + QString::number(r->pid) + ".probe";
            switch (p.plant) {
            case Plant::LinkToAFile:
                EXPECT_EQ(target, QFileInfo(name).symLinkTarget()) << "the link stays";
                EXPECT_EQ(precious, contents(target)) << "what it names is unchanged";
                break;
            case Plant::DanglingLink:
                EXPECT_EQ(target, QFileInfo(name).symLinkTarget()) << "the link stays";
                EXPECT_FALSE(QFileInfo::exists(target)) << "and names no file still";
                break;
            case Plant::File:
                EXPECT_EQ(precious, contents(name));
                break;
            case Plant::Fifo: {
                struct stat st;
                ASSERT_EQ(0, ::lstat(QFile::encodeName(name).constData(), &st));
                EXPECT_TRUE(S_ISFIFO(st.st_mode));
                break;
            }
            }
            EXPECT_EQ(QStringList{QFileInfo(name).fileName()}, entries(folder))
                << "nothing but the planted name is left";
            if (p.plant == Plant::LinkToAFile) {
                EXPECT_EQ(QStringList{"target"}, entries(elsewhere.path()));
            }
        }
    }
    if (disk) {
        disk->setReadOnly(false);
        disk->unfill();
    }
}

// Whether process pid holds a file of folder open (its descriptors, as /proc shows them).
bool holdsAFileIn(pid_t pid, const QString &folder)
{
    const QByteArray fds = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *d = ::opendir(fds.constData());
    if (!d)
        return false;
    bool holds = false;
    const QByteArray prefix = QFile::encodeName(folder) + '/';
    while (dirent *e = ::readdir(d)) {
        char link[4096];
        const QByteArray at = fds + '/' + QByteArray(e->d_name);
        const ssize_t n = ::readlink(at.constData(), link, sizeof link - 1);
        holds = holds || (n > 0 && QByteArray(link, int(n)).startsWith(prefix));
    }
    ::closedir(d);
    return holds;
}

// A probe killed in its middle (SIGKILL while it holds its file, filled or being filled)
// leaves nothing in the store's folder. The child probes without end; it is stopped until it
// is seen holding the probe's file, and killed there.
TEST_F(SettingsAccess, AKilledProbeLeavesNoFile)
{
    const QString folder = dir.file("store");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/s.conf";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        cfgSetFailureTeller([](const QString &, const QString &) {});
        for (;;)
            cfgNoteFailure(file);
    }
    bool caught = false;
    int tries = 0;
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    while (!caught && waited.elapsed() < 20000) {
        ASSERT_EQ(0, ::kill(pid, SIGSTOP));
        ASSERT_EQ(pid, ::waitpid(pid, &status, WUNTRACED));
        ASSERT_TRUE(WIFSTOPPED(status));
        caught = holdsAFileIn(pid, folder);
        ++tries;
        if (!caught) {
            ASSERT_EQ(0, ::kill(pid, SIGCONT));
            // The child runs a while before the next look, stopped elsewhere in its loop each
            // time; how long does not matter, only that it moves on.
            ::usleep(useconds_t(50 + 37 * (tries % 11)));
        }
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(caught) << "the probe was never seen in its middle";
    EXPECT_EQ(QStringList(), entries(folder));
}

} // namespace settings_access_test
} // namespace
} // namespace calvex::test
