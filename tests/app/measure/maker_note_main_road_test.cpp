// A still's shapes go into its file through the view's layer save and come back in the tab of
// the opened file, with every field the measurement table shows and the same CSV export.

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "app/filedialogs.h"
#include "app/mainwindow.h"
#include "app/measure/shape_factory.h"
#include "app/measure/shape_item.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"
#include "app/views/wximageview.h"
#include "app/views/wxpresentwidget.h"
#include "app/wxtabwidget.h"
#include "tests/support/app/main_window_fixture.h"

namespace calvex::test
{
namespace
{

using MainRoad = MainWindowFixture;

// A calibrated white 640 x 480 still in a tab of its own, ready for shapes.
WxImageView *whiteStill(MainWindow &w)
{
    WxImageView *still = w.createImageView(true);
    QImage img(640, 480, QImage::Format_RGB888);
    img.fill(Qt::white);
    still->present(img);
    w.addViewTab(still, "still", 640, 480, 2e6, true);
    return still;
}

// Saves the still with its shapes to path and opens the file again: the new tab's view, or
// null when the save or the open failed.
WxImageView *saveAndReopen(MainWindow &w, WxImageView *still, const QString &path)
{
    if (!still->canvas()->saveImage(path, true))
        return nullptr;
    const int tabs = w.tabWidget->count();
    w.onShowImage(QFileInfo(path));
    if (!queuedSavesDone() || w.tabWidget->count() != tabs + 1) // read on its thread
        return nullptr;
    return qobject_cast<WxImageView *>(w.tabWidget->widget(tabs));
}

TEST_F(MainRoad, SavedShapesComeBackWithTheOpenedFile)
{
    MainWindow w;
    WxImageView *still = whiteStill(w);
    WxMeasureManager *m = still->getMManager();
    WxShape *rect = WxShapeFactory::createShape(eRect);
    rect->setPts({{10, 10}, {60, 45}});
    m->addShape(rect);
    WxShape *text = WxShapeFactory::createShape(eText);
    text->setPts({{100, 100}, {180, 140}});
    text->setText("note");
    m->addShape(text);

    WxImageView *opened = saveAndReopen(w, still, dir.file("still.png"));
    ASSERT_NE(nullptr, opened);
    const QList<WxShape *> back = opened->getMManager()->getShapeListRef();
    ASSERT_EQ(2, back.size());
    EXPECT_EQ(QList<QPointF>({{10, 10}, {60, 45}}), back[0]->getPts());
    EXPECT_EQ(QList<QPointF>({{100, 100}, {180, 140}}), back[1]->getPts());
    EXPECT_EQ("note", back[1]->getText().toStdString());
    EXPECT_EQ(2e6, opened->getMManager()->getResolution());
}

// The measurement table exported from the current tab.
QByteArray exportedCsv(MainWindow &w, const QString &path)
{
    FileDialogs::queueAnswer(path);
    w.onExportClicked();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(MainRoad, ATiffStillGivesBackEveryTableFieldAndTheSameCsv)
{
    MainWindow w;
    WxImageView *still = whiteStill(w);
    WxMeasureManager *m = still->getMManager();
    const std::pair<int, QList<QPointF>> drawn[] = {
        {eLine, {{10, 20}, {200, 120}}},
        {eRect, {{30, 40}, {130, 90}}},
        {eCircle, {{300, 200}, {340, 230}}},
        {eAngle3P, {{400, 300}, {450, 300}, {420, 360}}},
    };
    for (const auto &[type, pts] : drawn) {
        WxShape *s = WxShapeFactory::createShape(type);
        s->setPts(pts);
        m->addShape(s);
    }
    const QList<WxShape *> &saved = m->getShapeListRef();
    ASSERT_EQ(4, saved.size());
    // What the user may change in the table besides the geometry.
    m->_setName(saved[1], "R1 (die)");
    saved[2]->setPenStyle(2);
    saved[3]->setLocked(true);
    m->updateAll(); // the table shows every row anew
    QList<tagShapeItem> before;
    for (int i = 0; i < saved.size(); ++i) {
        tagShapeItem item;
        saved[i]->getInfo(i, &item);
        before << item;
    }
    EXPECT_EQ((QStringList{"L1", "R1 (die)", "C1", "A1"}),
              (QStringList{before[0].name, before[1].name, before[2].name, before[3].name}));
    const QByteArray csvBefore = exportedCsv(w, dir.file("before.csv"));
    ASSERT_FALSE(csvBefore.isEmpty());

    WxImageView *opened = saveAndReopen(w, still, dir.file("measured.tif"));
    ASSERT_NE(nullptr, opened);
    ASSERT_EQ(opened, w.tabWidget->currentWidget());
    const QList<WxShape *> back = opened->getMManager()->getShapeListRef();
    ASSERT_EQ(before.size(), back.size());
    for (int i = 0; i < back.size(); ++i) {
        tagShapeItem item;
        back[i]->getInfo(i, &item);
        EXPECT_EQ(before[i].name, item.name) << i;
        EXPECT_EQ(before[i].lock, item.lock) << i;
        EXPECT_EQ(before[i].penStyle, item.penStyle) << i;
        EXPECT_EQ(before[i].showLabels, item.showLabels) << i;
        EXPECT_TRUE(before[i] == item) << i << " " << before[i].name.toStdString();
    }
    EXPECT_EQ(csvBefore.toStdString(), exportedCsv(w, dir.file("after.csv")).toStdString());
}

} // namespace
} // namespace calvex::test
