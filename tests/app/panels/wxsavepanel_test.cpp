// The save panel's names: counter and date rules, sub-folders, duplicates, the shared counter
// and the numbers a folder already holds, file types, the still-only panel and a base folder
// that cannot be made.

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QRadioButton>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/appclock.h"
#include "app/panels/wxsavepanel.h"
#include "app/save_worker.h"
#include "tests/app/support/string_table_fixture.h"
#include "tests/app/temp_dir.h"
#include "tests/support/app/queued_saves.h"

namespace calvex::test
{
namespace
{

class SavePanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        identityStrings({"IDD_AUTO.dir", "IDD_AUTO.base", "IDD_AUTO.sub", "IDD_AUTO.for",
                         "IDD_AUTO.pre", "ids_ftype", "ids_file", "ids_none", "ids_date",
                         "ids_year", "ids_month", "ids_day", "ids_nameformatnnnn",
                         "ids_quicksave", "ids_record"});
        AppClock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    }
    void TearDown() override { AppClock::setFixed(QDateTime()); }
    SSParam params(int rule = 4)
    {
        SSParam p;
        p.imagePath = dir.file("data");
        p.imagePrefix = "P";
        p.imageRule = rule;
        p.videoPath = dir.file("videos");
        p.videoRule = rule;
        return p;
    }
    QString rel(const QString &path) const
    {
        return QDir(dir.path()).relativeFilePath(QDir::fromNativeSeparators(path));
    }
    static QLabel *example(WxSavePanel &p)
    {
        for (QLabel *l : p.findChildren<QLabel *>())
            if (l->alignment() == (Qt::AlignRight | Qt::AlignVCenter))
                return l;
        return nullptr;
    }
    static QComboBox *typeBox(WxSavePanel &p) { return p.findChildren<QComboBox *>().at(2); }

    AppTempDir dir;
};

// Counts the opens of a folder itself, to read its names (the kernel reports an open at once,
// so nothing has to be waited for; it folds opens in a row with nothing between them into one).
class SavePanelFolderReads
{
public:
    explicit SavePanelFolderReads(const QString &folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0)
            inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~SavePanelFolderReads()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    SavePanelFolderReads(const SavePanelFolderReads &) = delete;
    SavePanelFolderReads &operator=(const SavePanelFolderReads &) = delete;
    bool ok() const { return fd_ >= 0; }
    // Opens of the folder since the last call (opens of the files in it do not count).
    int take()
    {
        int n = 0;
        alignas(inotify_event) char buf[4096];
        for (ssize_t got; (got = read(fd_, buf, sizeof buf)) > 0;)
            for (char *p = buf; p < buf + got;) {
                const auto *e = reinterpret_cast<const inotify_event *>(p);
                if ((e->mask & IN_OPEN) && e->len == 0)
                    ++n;
                p += sizeof(inotify_event) + e->len;
            }
        return n;
    }

private:
    int fd_;
};

TEST_F(SavePanel, CounterNamesAndDuplicates)
{
    WxSavePanel panel(false);
    panel.setParams(params());
    EXPECT_EQ("data/P0001.jpg", rel(panel.getFileName(false)).toStdString());
    EXPECT_EQ("data/P0002.jpg", rel(panel.getFileName(false)).toStdString());
    EXPECT_EQ("data/P0003.jpg", rel(example(panel)->text()).toStdString()) << "the next name";

    // A date name taken within the same second gets the first free "(n)".
    WxSavePanel second(false);
    second.setParams(params(0));
    dir.write("data/P240305140709.jpg", "x");
    EXPECT_EQ("data/P240305140709(1).jpg", rel(second.getFileName(false)).toStdString());
    dir.write("data/P240305140709(1).jpg", "x");
    EXPECT_EQ("data/P240305140709(2).jpg", rel(second.getFileName(false)).toStdString());
}

// The counter never hands out a number the folder already holds under the prefix: a new panel
// (the time-lapse's beside the quick save's, or after a restart) goes on after the highest.
TEST_F(SavePanel, CounterGoesOnAfterTheHighestNumberOfTheFolder)
{
    struct Case {
        const char *what;
        std::vector<const char *> files;
        const char *next;
    } cases[] = {
        {"an empty folder", {}, "data/P0001.jpg"},
        {"another panel's quick save", {"data/P0002.jpg"}, "data/P0003.jpg"},
        {"a taken name's (n) and other types",
         {"data/P0001.jpg", "data/P0007(1).png", "data/P0003.tif", "data/P0005.fits"},
         "data/P0008.jpg"},
        {"a recording in the same folder", {"data/P0004.mp4"}, "data/P0005.jpg"},
        {"beyond 9999", {"data/P12345.jpg"}, "data/P12346.jpg"},
        {"names that are not the counter's",
         {"data/Q0009.jpg", "data/P12.jpg", "data/P0006.txt", "data/P240305140709.jpg",
          "data/PP0009.jpg", "data/P0009.jpg.bak", "data/sub/P0009.jpg"},
         "data/P0001.jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AppTempDir folder;
        SSParam p = params();
        p.imagePath = folder.file("data");
        QDir().mkpath(p.imagePath);
        for (const char *f : c.files)
            folder.write(f, "x");
        WxSavePanel panel(true);
        panel.setParams(p);
        auto relative = [&](const QString &path) {
            return QDir(folder.path()).relativeFilePath(QDir::fromNativeSeparators(path));
        };
        EXPECT_EQ(c.next, relative(example(panel)->text()).toStdString()) << "the preview";
        const QString name = panel.getFileName(false);
        EXPECT_EQ(c.next, relative(name).toStdString()) << "the name written";
        folder.write(relative(name), "x");
        // The file just written counts like any other: the next one goes on after it.
        const QString after = relative(panel.getFileName(false));
        EXPECT_GT(after, relative(name)) << after.toStdString();
        EXPECT_FALSE(after.contains('(')) << after.toStdString();
    }
}

// A quick save wrote 0002.jpg; a three-shot time-lapse from a panel of its own then writes
// 0003.jpg to 0005.jpg as its preview promised, and a panel made after a restart goes on at
// 0006.jpg.
TEST_F(SavePanel, TimeLapseAfterAQuickSaveAndAfterARestart)
{
    SSParam p = params();
    p.imagePrefix.clear();
    WxSavePanel quick(true);
    quick.setParams(p);
    quick.getFileName(false);
    dir.write(rel(quick.getFileName(false)), "x");
    ASSERT_TRUE(QFile::exists(dir.file("data/0002.jpg")));

    WxSavePanel lapse(false);
    lapse.setParams(p);
    EXPECT_EQ("data/0003.jpg", rel(example(lapse)->text()).toStdString());
    QStringList written;
    for (int i = 0; i < 3; ++i) {
        written << rel(lapse.getFileName(false));
        dir.write(written.back(), "x");
    }
    EXPECT_EQ("data/0003.jpg,data/0004.jpg,data/0005.jpg", written.join(",").toStdString());
    lapse.resetNameCounter(); // the time-lapse ended
    EXPECT_EQ("data/0006.jpg", rel(example(lapse)->text()).toStdString());

    WxSavePanel restarted(true);
    restarted.setParams(p);
    EXPECT_EQ("data/0006.jpg", rel(example(restarted)->text()).toStdString());
    EXPECT_EQ("data/0006.jpg", rel(restarted.getFileName(false)).toStdString());
}

// The example names the file the next still gets: after recordings took counter values, with a
// taken name's "(n)", and after the counter starts again.
TEST_F(SavePanel, ExampleNamesTheNextStill)
{
    WxSavePanel panel(true);
    panel.setParams(params());
    auto shown = [&] { return rel(example(panel)->text()).toStdString(); };
    EXPECT_EQ("data/P0001.jpg", shown());
    dir.write(rel(panel.getFileName(false)), "x");
    EXPECT_EQ("data/P0002.jpg", shown());
    EXPECT_EQ("videos/0002.mp4", rel(panel.getFileName(true)).toStdString());
    EXPECT_EQ("videos/0003.mp4", rel(panel.getFileName(true)).toStdString());
    EXPECT_EQ("data/P0004.jpg", shown()) << "the recordings took 0002 and 0003";
    dir.write("data/P0004.jpg", "x");
    panel.updateExampleLabel(); // as the dialog does when it opens
    EXPECT_EQ("data/P0005.jpg", shown()) << "past the file that took 0004 meanwhile";
    EXPECT_EQ("data/P0005.jpg", rel(panel.getFileName(false)).toStdString());
    panel.resetNameCounter();
    EXPECT_EQ("data/P0005.jpg", shown()) << "after the highest number the folder holds";
    EXPECT_EQ("data/P0005.jpg", rel(panel.getFileName(false)).toStdString());
}

// A time-lapse with interval 0 asks for a name at every frame: the folder (it may hold many
// thousands of files) is read when the run starts and the counter goes on from there. A file
// that took the next number meanwhile, the other panel's, is still never given a second
// file: the folder is read again and the name skips past it.
TEST_F(SavePanel, ARunReadsItsFolderOnceAndCountsOn)
{
    QDir().mkpath(dir.file("data"));
    for (int i = 1; i <= 300; ++i)
        dir.write(QString::asprintf("data/P%04d.jpg", i), "x");
    SavePanelFolderReads reads(dir.file("data"));
    ASSERT_TRUE(reads.ok());
    WxSavePanel lapse(false);
    lapse.setParams(params()); // the run starts
    EXPECT_EQ("data/P0301.jpg", rel(example(lapse)->text()).toStdString());
    EXPECT_EQ(1, reads.take()) << "read when the run starts";

    QStringList written;
    for (int i = 0; i < 20; ++i) {
        written << rel(lapse.getFileName(false));
        dir.write(written.back(), "x");
    }
    EXPECT_EQ("data/P0301.jpg", written.front().toStdString());
    EXPECT_EQ("data/P0320.jpg", written.back().toStdString());
    EXPECT_EQ(0, reads.take()) << "twenty shots count on without reading the folder";

    dir.write("data/P0321.jpg", "x"); // another panel's quick save
    EXPECT_EQ("data/P0322.jpg", rel(lapse.getFileName(false)).toStdString());
    EXPECT_EQ(1, reads.take()) << "read again for the number taken meanwhile";
    dir.write("data/P0323.png", "x"); // the other panel saves another type
    EXPECT_EQ("data/P0324.jpg", rel(lapse.getFileName(false)).toStdString());
    EXPECT_EQ(1, reads.take()) << "a number is taken by a file of any type";

    // The run ends; the next one starts from what the folder holds then.
    lapse.resetNameCounter();
    EXPECT_EQ(1, reads.take());
    dir.write("data/P0400.png", "x");
    lapse.setParams(params());
    EXPECT_EQ("data/P0401.jpg", rel(lapse.getFileName(false)).toStdString());
    EXPECT_EQ(1, reads.take());
}

TEST_F(SavePanel, DateRulesAndSubFolders)
{
    struct Case {
        int sub;
        int rule;
        const char *name;
    } cases[] = {
        {2, 4, "data/24/03/05/P0001.jpg"},
        {1, 4, "data/240305/P0001.jpg"},
        {0, 3, "data/P2024-03-05-14-07-09.jpg"},
        {0, 0, "data/P240305140709.jpg"},
        {0, 1, "data/P20240305140709.jpg"},
        {0, 2, "data/P24-03-05-14-07-09.jpg"},
        {7, 9, "data/P.jpg"},
    };
    for (const Case &c : cases) {
        WxSavePanel panel(false);
        SSParam p = params(c.rule);
        p.imageSubPath = c.sub;
        panel.setParams(p);
        const QString name = panel.getFileName(false);
        EXPECT_EQ(c.name, rel(name).toStdString()) << c.sub << "/" << c.rule;
        EXPECT_TRUE(QFileInfo(QFileInfo(name).path()).isDir()) << c.name;
    }
}

TEST_F(SavePanel, OneCounterAndTheTypes)
{
    WxSavePanel panel(true);
    SSParam p = params();
    p.videoType = 1;
    p.imageType = 3;
    panel.setParams(p);
    EXPECT_EQ("data/P0001.fits", rel(panel.getFileName(false)).toStdString());
    EXPECT_EQ("videos/0002.ser", rel(panel.getFileName(true)).toStdString());
    EXPECT_EQ("data/P0003.fits", rel(panel.getFileName(false)).toStdString());
    EXPECT_EQ(4, typeBox(panel)->count());
    EXPECT_TRUE(typeBox(panel)->isEnabled());

    // Record mode: the type box offers mp4 alone and is disabled; the video half stays .ser.
    QRadioButton *record = panel.findChildren<QRadioButton *>().at(1);
    record->click();
    EXPECT_EQ(QStringList{"mp4"}, QStringList{typeBox(panel)->itemText(0)});
    EXPECT_EQ(1, typeBox(panel)->count());
    EXPECT_FALSE(typeBox(panel)->isEnabled());
    EXPECT_TRUE(rel(panel.getFileName(true)).endsWith(".ser"));
    panel.resetNameCounter();
    EXPECT_EQ("data/P0001.fits", rel(panel.getFileName(false)).toStdString());
}

TEST_F(SavePanel, StillOnlyPanelPassesTheVideoHalfThrough)
{
    WxSavePanel panel(false);
    SSParam p = params();
    p.videoPrefix = "V";
    p.videoSubPath = 2;
    p.videoRule = 1;
    p.videoType = 5;
    panel.setParams(p);
    typeBox(panel)->setCurrentIndex(1);
    const SSParam back = panel.getParams();
    EXPECT_EQ(1, back.imageType);
    EXPECT_EQ(p.videoPath, back.videoPath);
    EXPECT_EQ("V", back.videoPrefix.toStdString());
    EXPECT_EQ(2, back.videoSubPath);
    EXPECT_EQ(1, back.videoRule);
    EXPECT_EQ(5, back.videoType);
}

// Stills queued to be written hold their names before their files are there: the counter goes
// on after the numbers they took and a date name they took gets its "(n)", however the queued
// path and the panel's folder spell one folder, and whether the folder exists yet or not.
TEST_F(SavePanel, QueuedStillsHoldTheirNamesUnderEverySpellingOfTheFolder)
{
    struct Case {
        const char *queuedIn; // the folder as the queued stills' names spell it
        const char *panelIn;  // the folder as the panel's base folder spells it
        bool exists;          // whether the folder is there while the stills wait
    } cases[] = {
        {"data", "data", true},      {"data", "data/", true},    {"data/", "data", true},
        {"data//", "./data/.", true}, {"link", "data", true},    {"data", "link/", true},
        {"data", "data", false},     {"data/", "data//", false}, {"sub/../data", "data", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.queuedIn) + " / " + c.panelIn + (c.exists ? "" : " (not made)"));
        AppTempDir folder;
        if (c.exists) {
            folder.write("data/P0001.jpg", "x"); // an earlier run's file
            ASSERT_TRUE(QFile::link(folder.file("data"), folder.file("link")));
        }
        // The last run's stills, queued behind a slow disk: 0002 to 0004 and a date name.
        std::atomic<bool> open{false};
        QObject context;
        struct Open {
            std::atomic<bool> &flag;
            ~Open()
            {
                flag = true;
                EXPECT_TRUE(queuedSavesDone());
            }
        } opening{open};
        const QString queued = folder.path() + "/" + c.queuedIn + "/";
        for (const char *name : {"P0002.jpg", "P0003.jpg", "P0004.jpg", "P240305140709.jpg"})
            ASSERT_TRUE(SaveWorker::queue(&context, queued + name, 10,
                                          [&open](QString &why) {
                                              while (!open)
                                                  std::this_thread::sleep_for(
                                                      std::chrono::milliseconds(1));
                                              why = "held";
                                              return false;
                                          },
                                          {}));
        SSParam p = params();
        p.imagePath = folder.path() + "/" + c.panelIn;
        // The panel's names are in its own spelling of the folder.
        auto named = [](const QString &path) {
            return QFileInfo(QDir::fromNativeSeparators(path)).fileName().toStdString();
        };
        WxSavePanel counter(false);
        counter.setParams(p); // the next run starts
        EXPECT_EQ("P0005.jpg", named(example(counter)->text()));
        EXPECT_EQ("P0005.jpg", named(counter.getFileName(false)));
        EXPECT_EQ("P0006.jpg", named(counter.getFileName(false)));
        p.imageRule = 0;
        WxSavePanel dated(false);
        dated.setParams(p);
        EXPECT_EQ("P240305140709(1).jpg", named(dated.getFileName(false)));
    }
}

TEST_F(SavePanel, NoFolderNoNameNoStep)
{
    WxSavePanel panel(false);
    SSParam p = params();
    p.imagePath.clear();
    panel.setParams(p);
    EXPECT_EQ("", panel.getFileName(false).toStdString());
    p.imagePath = dir.file("data");
    panel.setParams(p);
    EXPECT_EQ("data/P0001.jpg", rel(panel.getFileName(false)).toStdString());
}

} // namespace
} // namespace calvex::test
