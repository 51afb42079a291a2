// A still's shapes go into its file through the view's layer save and come back in the tab of
// the opened file.

#include <QFileInfo>
#include <QImage>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "app/mainwindow.h"
#include "app/measure/shape_factory.h"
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

TEST_F(MainRoad, SavedShapesComeBackWithTheOpenedFile)
{
    MainWindow w;
    WxImageView *still = w.createImageView(true);
    QImage img(640, 480, QImage::Format_RGB888);
    img.fill(Qt::white);
    still->present(img);
    w.addViewTab(still, "still", 640, 480, 2e6, true);
    WxMeasureManager *m = still->getMManager();
    WxShape *rect = WxShapeFactory::createShape(eRect);
    rect->setPts({{10, 10}, {60, 45}});
    m->addShape(rect);
    WxShape *text = WxShapeFactory::createShape(eText);
    text->setPts({{100, 100}, {180, 140}});
    text->setText("note");
    m->addShape(text);

    const QString path = dir.file("still.png");
    ASSERT_TRUE(still->canvas()->saveImage(path, true));

    const int tabs = w.tabWidget->count();
    w.onShowImage(QFileInfo(path));
    ASSERT_EQ(tabs + 1, w.tabWidget->count());
    auto *opened = qobject_cast<WxImageView *>(w.tabWidget->widget(tabs));
    ASSERT_NE(nullptr, opened);
    const QList<WxShape *> back = opened->getMManager()->getShapeListRef();
    ASSERT_EQ(2, back.size());
    EXPECT_EQ(QList<QPointF>({{10, 10}, {60, 45}}), back[0]->getPts());
    EXPECT_EQ(QList<QPointF>({{100, 100}, {180, 140}}), back[1]->getPts());
    EXPECT_EQ("note", back[1]->getText().toStdString());
    EXPECT_EQ(2e6, opened->getMManager()->getResolution());
}

} // namespace
} // namespace calvex::test
