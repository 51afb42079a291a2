// The stitch/EDF bar's states, the save panel's names and the dock bar's panel actions.

#include <QAction>
#include <QIcon>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/panels/wxadvbar.h"
#include "app/panels/wxdockbar.h"
#include "app/panels/wxpanel.h"
#include "app/panels/wxsavepanel.h"
#include "tests/app/support/string_table_fixture.h"

namespace calvex::test
{
namespace
{

// Each trigger sends one request and switches its mode on or off; while one mode runs, the other
// action is disabled. reset() sends the request of the running mode once more, which ends it, and
// sends nothing when idle.
TEST(WxAdvBar, OneModeAtATimeAndResetStopsIt)
{
    identityStrings({});
    WxAdvBar bar;
    EXPECT_FALSE(bar.stitchAction()->isEnabled()) << "disabled until a camera opens";
    bar.enableAdv(true);
    QSignalSpy requests(&bar, &WxAdvBar::process);

    bar.stitchAction()->trigger();
    EXPECT_TRUE(bar.isStitching());
    EXPECT_FALSE(bar.edfAction()->isEnabled());
    bar.stitchAction()->trigger();
    EXPECT_FALSE(bar.isStitching());
    EXPECT_TRUE(bar.edfAction()->isEnabled());
    // One request for the start and one for the stop.
    EXPECT_EQ(2, requests.count());

    bar.edfAction()->trigger();
    EXPECT_FALSE(bar.stitchAction()->isEnabled());
    requests.clear();
    bar.reset();
    ASSERT_EQ(1, requests.count());
    // The request names the mode being stopped, so the receiver can tell which one to end.
    EXPECT_EQ(eAdvEdf, requests[0][0].value<eAdvMode>());
    EXPECT_FALSE(bar.isEdf());
    bar.reset(); // idle: nothing
    EXPECT_EQ(1, requests.count());
}

bool sameIcon(const QIcon &icon, const char *path)
{
    // Icons cannot be compared directly, so both are rendered at 22x22, the bar's icon size.
    return icon.pixmap(22, 22).toImage() == QIcon(path).pixmap(22, 22).toImage();
}

TEST(WxAdvBar, Construction)
{
    identityStrings({"ids_stitch", "ids_edf"});
    WxAdvBar bar;
    ASSERT_EQ(2, bar.actions().size());
    // The order of the actions is the order on the bar: stitching first, then EDF.
    EXPECT_EQ(bar.stitchAction(), bar.actions()[0]);
    EXPECT_EQ(bar.edfAction(), bar.actions()[1]);
    struct Case {
        QAction *action;
        const char *icon, *text;
        QKeySequence key;
    } cases[] = {
        {bar.stitchAction(), ":/images/evf.svg", "ids_stitch", QKeySequence("Ctrl+T")},
        {bar.edfAction(), ":/images/edf.svg", "ids_edf", QKeySequence("Ctrl+F")},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(c.action->isEnabled()) << c.text;
        // A missing resource would make both renderings empty and the next check pass for nothing.
        EXPECT_FALSE(QIcon(c.icon).isNull()) << c.icon;
        EXPECT_TRUE(sameIcon(c.action->icon(), c.icon)) << c.text;
        EXPECT_EQ(c.text, c.action->text().toStdString());
        EXPECT_EQ(c.key, c.action->shortcut()) << c.text;
        EXPECT_EQ(&bar, c.action->parent());
    }
    EXPECT_EQ(QSize(22, 22), bar.iconSize());
    EXPECT_EQ(Qt::TopToolBarArea, bar.allowedAreas());
    EXPECT_FALSE(bar.isFloatable());
    EXPECT_EQ(";", bar.styleSheet().toStdString());
    EXPECT_FALSE(bar.isStitching());
    EXPECT_FALSE(bar.isEdf());
}

TEST(WxAdvBar, ResetStopsWhatRunsEvenWhenDisabled)
{
    identityStrings({});
    WxAdvBar bar;
    bar.enableAdv(true);
    QSignalSpy requests(&bar, &WxAdvBar::process);
    bar.reset();
    EXPECT_EQ(0, requests.count()) << "idle";

    bar.stitchAction()->trigger();
    bar.reset();
    ASSERT_EQ(2, requests.count());
    // Index 0 is the start, index 1 the stop sent by reset().
    EXPECT_EQ(eAdvStitch, requests[1][0].value<eAdvMode>());
    EXPECT_FALSE(bar.isStitching());

    // A closed camera disables the bar while a run is believed on: the flag stays.
    bar.stitchAction()->trigger();
    bar.enableAdv(false);
    EXPECT_FALSE(bar.stitchAction()->isEnabled());
    EXPECT_FALSE(bar.edfAction()->isEnabled());
    EXPECT_TRUE(bar.isStitching());
    bar.reset();
    // Start, stop, start and stop: the last one is sent although the actions are disabled, because
    // reset() goes by the running flag.
    ASSERT_EQ(4, requests.count());
    EXPECT_EQ(eAdvStitch, requests[3][0].value<eAdvMode>());
    EXPECT_FALSE(bar.stitchAction()->isEnabled()) << "reset leaves the enabling alone";
}

// Stills and videos draw on one counter: the first still takes 0001, the video 0002. The failed
// name takes no number, so the next still is 0003.
TEST(WxSavePanel, NamesCountUpAndNeedTheirFolder)
{
    QTemporaryDir tmp;
    WxSavePanel panel(true);
    SSParam p;
    // None of these nested folders exists yet; asking for a name has to create them.
    p.imagePath = tmp.filePath("stills/a/b");
    p.imagePrefix = "img_";
    p.imageType = 1;
    p.videoPath = tmp.filePath("videos");
    p.videoType = 1;
    panel.setParams(p);
    EXPECT_EQ(p.imagePath + "/img_0001.png", panel.getFileName(false));
    EXPECT_TRUE(QDir(p.imagePath).exists());
    EXPECT_EQ(p.videoPath + "/0002.ser", panel.getFileName(true));
    p.imageType = 9; // not in the table: ".jpg"
    // No folder can be created under /proc, so the name must come back empty.
    p.imagePath = "/proc/none/here";
    panel.setParams(p);
    EXPECT_EQ("", panel.getFileName(false).toStdString());
    p.imagePath = tmp.filePath("stills");
    panel.setParams(p);
    EXPECT_EQ(p.imagePath + "/img_0003.jpg", panel.getFileName(false))
        << "a failed name does not advance the counter";
    EXPECT_EQ(p.imagePath, panel.getParams().imagePath);
}

TEST(WxDockBar, OneActionPerPanelInOrder)
{
    WxDockBar bar;
    WxPanel a, b;
    a.title = "A";
    b.title = "B";
    // The bar has actions of its own, so the panels are counted on top of them.
    const int before = bar.actions().size();
    bar.addItem(&a);
    // A null panel must add neither an action nor an entry in panels().
    bar.addItem(nullptr);
    bar.addItem(&b);
    ASSERT_EQ(before + 2, bar.actions().size());
    QStringList titles;
    // The bar's own actions have no text, so skipping empty texts leaves the panel titles in their
    // order.
    for (QAction *act : bar.actions())
        if (!act->text().isEmpty())
            titles << act->text();
    EXPECT_EQ("A,B", titles.join(",").toStdString());
    EXPECT_EQ(2, bar.panels().size());
    bar.resetBar();
    // resetBar() removes the panel actions and keeps the bar's own, so actions()[0] below is still
    // there.
    EXPECT_EQ(before, bar.actions().size());
    EXPECT_TRUE(bar.panels().isEmpty());

    QSignalSpy hidden(&bar, &WxDockBar::sideBarHidden);
    // The first of the bar's own actions; triggering it must report false through sideBarHidden.
    bar.actions()[0]->trigger();
    ASSERT_EQ(1, hidden.count());
    EXPECT_FALSE(hidden[0][0].toBool());
}

} // namespace
} // namespace calvex::test
