// Clamped settings reads against a real settings file in a temporary folder.

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/settings_access.h"
#include "tests/app/temp_dir.h"

namespace calvex::test
{
namespace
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

} // namespace
} // namespace calvex::test
