// The save panel's names: counter and date rules, sub-folders, duplicates, the shared counter,
// file types, the still-only panel and a base folder that cannot be made.

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "app/appclock.h"
#include "app/panels/wxsavepanel.h"
#include "tests/app/support/string_table_fixture.h"
#include "tests/app/temp_dir.h"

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

TEST_F(SavePanel, CounterNamesAndDuplicates)
{
    WxSavePanel panel(false);
    panel.setParams(params());
    EXPECT_EQ("data/P0001.jpg", rel(panel.getFileName(false)).toStdString());
    EXPECT_EQ("data/P0002.jpg", rel(panel.getFileName(false)).toStdString());
    EXPECT_EQ("data/P0003.jpg", rel(example(panel)->text()).toStdString()) << "the next name";

    WxSavePanel second(false);
    second.setParams(params());
    dir.write("data/P0001.jpg", "x");
    EXPECT_EQ("data/P0001(1).jpg", rel(second.getFileName(false)).toStdString());
    dir.write("data/P0002.jpg", "x");
    dir.write("data/P0002(1).jpg", "x");
    EXPECT_EQ("data/P0002(2).jpg", rel(second.getFileName(false)).toStdString());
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
    EXPECT_EQ("data/P0004(1).jpg", shown());
    EXPECT_EQ("data/P0004(1).jpg", rel(panel.getFileName(false)).toStdString());
    panel.resetNameCounter();
    EXPECT_EQ("data/P0001(1).jpg", shown());
    EXPECT_EQ("data/P0001(1).jpg", rel(panel.getFileName(false)).toStdString());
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
