// The main window's settings: what a store holds becomes the members, and what an accepted close
// writes back.

#include <cerrno>
#include <cstring>
#include <functional>

#include <unistd.h>

#include <QComboBox>
#include <QDir>

#include "app/map_loader.h"
#include "app/measure/wxmeasurebar.h"
#include "app/settings_access.h"
#include "app/shape_vocabulary.h"
#include "tests/app/support/message_box_script.h"
#include "tests/support/app/fake_view.h"
#include "tests/support/app/main_window_fixture.h"
#include "tests/support/app/small_disk.h"

namespace calvex::test
{
namespace
{

class MainWindowSettings : public MainWindowFixture
{
protected:
    void put(const QString &key, const QVariant &value)
    {
        QSettings s(get__APP_ORG_NAME(), get__CFG_NAME());
        s.setValue(key, value);
    }
    QVariant get(const QString &key)
    {
        QSettings s(get__APP_ORG_NAME(), get__CFG_NAME());
        return s.value(key);
    }
    QStringList keys()
    {
        QSettings s(get__APP_ORG_NAME(), get__CFG_NAME());
        return s.allKeys();
    }
};

TEST_F(MainWindowSettings, NothingStoredGivesTheDefaults)
{
    MainWindow w;
    EXPECT_EQ(home(), w.workDir);
    EXPECT_EQ("*.jpg", w.imgFmt.toStdString());
    EXPECT_EQ(0, w.triggerShowMode);
    EXPECT_EQ(1, w.calibrationIndex);
    EXPECT_TRUE(w.withLayer);
    EXPECT_EQ(320, w.panelWidth);

    const SSParam &p = w.saveParams;
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), p.imagePath);
    EXPECT_TRUE(p.imagePath.startsWith(home())) << p.imagePath.toStdString();
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation), p.videoPath);
    EXPECT_TRUE(p.videoPath.startsWith(home()));
    EXPECT_EQ(std::make_tuple(0, QString(""), 4, 0),
              std::make_tuple(p.imageSubPath, p.imagePrefix, p.imageRule, p.imageType));
    EXPECT_EQ(std::make_tuple(0, QString(""), 4, 0),
              std::make_tuple(p.videoSubPath, p.videoPrefix, p.videoRule, p.videoType));
    const qint32 *io = &w.ioParam.lineSelect;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(0, io[i]) << i;

    EXPECT_EQ(19, w.measureStates.size());
    EXPECT_FALSE(w.measureStates.contains(false));
    ASSERT_EQ(25, w.shapeProps.size());
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(i, w.shapeProps[i].type);
        EXPECT_EQ(getDefColor(eShapeType(i)), w.shapeProps[i].color) << i;
        EXPECT_EQ(0, w.shapeProps[i].width);
        EXPECT_EQ(0, w.shapeProps[i].style);
    }
    EXPECT_TRUE(w.calibrations.isEmpty());
}

TEST_F(MainWindowSettings, StoredValuesAreCheckedOnReading)
{
    struct Case {
        int stored;
        int width;
    };
    for (const Case c : {Case{1000, 640}, Case{100, 320}, Case{500, 500}}) {
        put("PanelWidth", c.stored);
        MainWindow w;
        EXPECT_EQ(c.width, w.panelWidth) << c.stored;
    }

    // Three stored pens still give 25; the stored ones are read, a non-colour is invalid.
    {
        QSettings s(get__APP_ORG_NAME(), get__CFG_NAME());
        s.beginWriteArray("Default_Property");
        for (int i = 0; i < 3; ++i) {
            s.setArrayIndex(i);
            s.setValue("DefaultColor",
                       i == 1 ? QVariant("not a colour") : QVariant(QColor(1, 2, 3)));
            s.setValue("DefaultWidth", 5);
            s.setValue("DefaultStyle", 2);
        }
        s.endArray();
    }
    // The seven IO keys land in their fields.
    const std::pair<const char *, int> io[] = {{"DebouncerTime_ISO", 5}, {"DebouncerTime_G0", 6},
                                               {"TriggerDelay", 7},      {"StrobeDelayTime", 10},
                                               {"StrobeDuration", 11},   {"CounterValue", 14},
                                               {"UserValue", 12}};
    for (const auto &k : io)
        put(k.first, 100 + k.second);
    put("SettingLang", "xx");

    MainWindow w;
    ASSERT_EQ(25, w.shapeProps.size());
    EXPECT_EQ(QColor(1, 2, 3), w.shapeProps[0].color);
    EXPECT_FALSE(w.shapeProps[1].color.isValid());
    EXPECT_EQ(5, w.shapeProps[2].width);
    EXPECT_EQ(2, w.shapeProps[2].style);
    for (int i = 3; i < 25; ++i) {
        EXPECT_EQ(getDefColor(eShapeType(i)), w.shapeProps[i].color) << i;
        EXPECT_EQ(0, w.shapeProps[i].width) << i;
    }
    const qint32 *fields = &w.ioParam.lineSelect;
    for (int i = 0; i < 16; ++i) {
        int expected = 0;
        for (const auto &k : io)
            expected = k.second == i ? 100 + i : expected;
        EXPECT_EQ(expected, fields[i]) << "field " << i;
    }

    // "xx" is no language: the table chose one, and the close writes that choice.
    EXPECT_NE("def", w.language.toStdString());
    const QString chosen = w.language;
    w.show();
    ASSERT_TRUE(w.close());
    EXPECT_EQ(chosen, get("SettingLang").toString());
}

TEST_F(MainWindowSettings, LanguageOutsideTheTableFollowsTheSystem)
{
    struct Case {
        const char *stored;
        bool kept; // true: the stored code itself is used
    };
    const Case cases[] = {{"ko", true}, {"ptbr", true}, {"zz", false}, {"KO", false}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        put("SettingLang", c.stored);
        MainWindow w;
        EXPECT_EQ(&w, g_mw);
        if (c.kept) {
            EXPECT_EQ(c.stored, w.language.toStdString());
        } else {
            // "def" was chosen and the string table wrote the system's code back.
            bool known = false;
            for (const LangEntry &row : g_langarr)
                known = known || w.language == QLatin1String(row.code);
            EXPECT_TRUE(known) << w.language.toStdString();
            EXPECT_NE("def", w.language.toStdString());
            EXPECT_NE(c.stored, w.language.toStdString());
        }
    }
}

TEST_F(MainWindowSettings, CloseWritesOnceAndOnlyWhenAccepted)
{
    {
        QSettings s(get__APP_ORG_NAME(), get__CFG_NAME());
        s.beginWriteArray("Calibration");
        for (int i = 0; i < 5; ++i) {
            s.setArrayIndex(i);
            s.setValue("Magnification", QString("x%1").arg(i));
            s.setValue("Resolution", 1000.0 * (i + 1));
            s.setValue("Unit", i);
        }
        s.endArray();
    }
    put("CalibrationIndex", 1);
    {
        MainWindow w;
        ASSERT_EQ(5, w.calibrations.size());
        EXPECT_EQ("x3", w.calibrations[3].magnification.toStdString());
        EXPECT_EQ(4000.0, w.calibrations[3].resolution);
        EXPECT_EQ(3, w.calibrations[3].unit);
        w.calibrations = {w.calibrations[0], w.calibrations[4]};
        w.measureBar->addCalibrations(w.calibrations);
        w.measureBar->setMagnifyIndex(2);
        w.calibrationIndex = 7; // not what is written: the tool bar's choice is
        // One column too many: no column state may be written.
        w.measureStates.append(false);
        w.measureStates[0] = false;
        w.show();
        ASSERT_TRUE(w.close());
        // Written once: nothing more reaches the store after the close, also not when the
        // window goes.
        put("DefaultImgFmt", "*.bmp");
    }
    EXPECT_EQ("*.bmp", get("DefaultImgFmt").toString().toStdString());
    {
        QSettings s(get__APP_ORG_NAME(), get__CFG_NAME());
        EXPECT_EQ(2, s.beginReadArray("Calibration"));
        s.setArrayIndex(1);
        EXPECT_EQ("x4", s.value("Magnification").toString().toStdString());
        s.endArray();
        EXPECT_TRUE(s.childGroups().contains("Calibration"));
        s.beginGroup("Calibration");
        EXPECT_FALSE(s.childGroups().contains("3")) << "old entries must go";
        s.endGroup();
    }
    EXPECT_EQ(2, get("CalibrationIndex").toInt());
    for (const QString &k : keys())
        EXPECT_FALSE(k.startsWith("MeasureState_")) << k.toStdString();

    // A close refused at a save question writes nothing.
    put("DefaultImgFmt", "*.png");
    {
        MainWindow w;
        w.imgFmt = "*.tif";
        QStringList log;
        auto *view = new FakeView(eImageView, &log);
        view->saveEnabled_ = true;
        w.addViewTab(view, "a.png", 4, 4, 0, true);
        w.show();
        const int finis = libCalls().finis;
        MessageBoxScript answers({64}); // cancel at the question about the unsaved tab
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(answers.faults.isEmpty()) << answers.faults.join("; ").toStdString();
        ASSERT_EQ(1u, answers.seen.size());
        EXPECT_EQ("*.png", get("DefaultImgFmt").toString().toStdString());
        EXPECT_EQ(finis, libCalls().finis);
        view->saveEnabled_ = false; // let the window go without asking again
    }
}

// Settings that cannot be written (the store's folder read-only, its disk full) are said at
// the save, with the store's file and the cause; the file is left as it was, with the
// calibrations of before.
TEST_F(MainWindowSettings, AStoreThatCannotBeWrittenIsSaid)
{
    g_ml->insert("ids_savefilefail2", "The file %s could not be saved.", false);
    std::string whyNot;
    auto disk = QtSmallDisk::make(1 << 20, whyNot);
    if (!disk)
        GTEST_SKIP() << "no small file system to fill: " << whyNot;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, disk->path());
    MainWindow w;
    w.calibrations = {Calibration{"x1", 1000, 2}};
    {
        MessageBoxScript noBoxes({});
        w.saveSettings();
        ASSERT_TRUE(noBoxes.settle());
        EXPECT_TRUE(noBoxes.seen.empty());
    }
    const QString file = QSettings(get__APP_ORG_NAME(), get__CFG_NAME()).fileName();
    ASSERT_TRUE(file.startsWith(disk->path())) << file.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    ASSERT_TRUE(before.contains("x1"));

    // Many calibrations: a store larger than the room left.
    w.calibrations.clear();
    for (int i = 0; i < 400; ++i)
        w.calibrations.append(Calibration{QString("x%1 ").arg(i) + QString(40, 'm'), 1.0 * i, 2});
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "full");
        disk->unfill();
        if (readOnly) {
            ASSERT_TRUE(disk->setReadOnly(true));
        } else {
            ASSERT_TRUE(disk->fillTo(4096));
        }
        MessageBoxScript boxes({0x80});
        w.saveSettings();
        ASSERT_TRUE(boxes.settle());
        ASSERT_EQ(1u, boxes.seen.size());
        EXPECT_EQ(("The file " + QDir::toNativeSeparators(file) + " could not be saved.\n" +
                   QString::fromLocal8Bit(std::strerror(readOnly ? EROFS : ENOSPC)))
                      .toStdString(),
                  boxes.seen[0].text.toStdString());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(before, f.readAll());
        f.close();
        disk->setReadOnly(false);
    }

    // A store whose folder is gone, on a disk where it cannot be made again.
    disk->unfill();
    ASSERT_TRUE(QDir(QFileInfo(file).absolutePath()).removeRecursively());
    ASSERT_TRUE(disk->setReadOnly(true));
    MessageBoxScript boxes({0x80});
    w.saveSettings();
    ASSERT_TRUE(boxes.settle());
    ASSERT_EQ(1u, boxes.seen.size());
    EXPECT_EQ(("The file " + QDir::toNativeSeparators(file) + " could not be saved.\n" +
               QString::fromLocal8Bit(std::strerror(EROFS)))
                  .toStdString(),
              boxes.seen[0].text.toStdString());
    disk->setReadOnly(false);
}

// A close whose store cannot be written says so in one box, with the store's file and the cause
// the system gives for that state; what is written after the close opens no box.
TEST_F(MainWindowSettings, ACloseSaysOnceWhyTheStoreCannotBeWritten)
{
    g_ml->insert("ids_savefilefail2", "The file %s could not be saved.", false);
    const QString file = QSettings(get__APP_ORG_NAME(), get__CFG_NAME()).fileName();
    const QString folder = QFileInfo(file).absolutePath();
    struct Case {
        const char *name;
        int err;
        std::function<void()> make; // with the folder there and empty
    };
    const Case cases[] = {
        {"the folder is a file", ENOTDIR,
         [&] {
             QDir(folder).removeRecursively();
             dir.write(QDir(dir.path()).relativeFilePath(folder), "not a folder");
         }},
        {"the store is a folder", EISDIR, [&] { QDir().mkpath(file); }},
        // Permission bits stop everyone but the superuser.
        {"the folder is not writable", ::geteuid() == 0 ? 0 : EACCES,
         [&] { QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.err == 0)
            continue;
        QDir(dir.file("config")).removeRecursively();
        QFile::remove(dir.file("config"));
        QDir().mkpath(folder);
        MainWindow w;
        c.make();
        w.show();
        MessageBoxScript boxes({0x80});
        EXPECT_TRUE(w.close());
        EXPECT_TRUE(boxes.faults.isEmpty()) << boxes.faults.join("; ").toStdString();
        // Read before the close returns: no notice would open once the program has ended.
        ASSERT_EQ(1u, boxes.seen.size());
        EXPECT_EQ(("The file " + QDir::toNativeSeparators(file) + " could not be saved.\n" +
                   QString::fromLocal8Bit(std::strerror(c.err)))
                      .toStdString(),
                  boxes.seen[0].text.toStdString());
        EXPECT_FALSE(cfgWrite("After", "Close", 1));
        ASSERT_TRUE(boxes.settle());
        EXPECT_EQ(1u, boxes.seen.size()) << "told once, at the close";
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

} // namespace
} // namespace calvex::test
