// Pictures of the measurement table, its tool bar's drop-down, the property and text dialogs
// and the two option pages, on a virtual X display (build/screenshots/measure/). They are
// looked at by people, not compared: each must have the widget's size and show some colour.

#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include "app/mainwindow.h"
#include "app/measure/infodialog.h"
#include "app/measure/shape_factory.h"
#include "app/measure/texteditdialog.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"
#include "app/panels/wxoptionpanel.h"
#include "app/panels/wxshapesetpanel.h"
#include "app/views/wximageview.h"
#include "tests/app/support/measure_strings.h"
#include "tests/app/support/measure_test_access.h"
#include "tests/support/app/main_window_fixture.h"
#include "tests/support/paths/test_paths.h"

namespace calvex::test
{
namespace
{

// Builds real widgets, fills them with made-up shapes and settings, and writes a PNG of each into
// one directory that SetUp creates. Single widgets go through shoot, which shows them, waits until
// they are exposed and grabs them; the main window with its open menu is read from the screen
// instead. Both paths end in save, which checks the size, counts colours and writes the file even
// when one of those checks has failed, so a bad picture can still be looked at.
class MeasureScreenshots : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        // Skipping returns before the base class's SetUp, and googletest then leaves out the test
        // body, so no window is built on another platform.
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "screenshots need the virtual X display";
        MainWindowFixture::SetUp();
        measureStrings();
        out = QDir(QString(CALVEX_OUT_DIR) + "/..").absoluteFilePath("screenshots/measure");
        QDir().mkpath(out);
    }
    void save(const QImage &img, const QSize &size, const char *name)
    {
        EXPECT_EQ(size, img.size()) << name;
        QSet<QRgb> colours;
        // Samples every second pixel of every second row and stops at eight distinct colours; a
        // widget that painted only its background gives one and fails.
        for (int y = 0; y < img.height() && colours.size() < 8; y += 2)
            for (int x = 0; x < img.width() && colours.size() < 8; x += 2)
                colours.insert(img.pixel(x, y));
        EXPECT_GE(colours.size(), 8) << name;
        EXPECT_TRUE(img.save(out + "/" + name)) << name;
    }
    void shoot(QWidget *w, const char *name)
    {
        w->show();
        // A failed ASSERT leaves only shoot, not the calling test, so the remaining pictures are
        // still taken.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        save(w->grab().toImage(), w->size(), name);
    }
    QString out;
};

TEST_F(MeasureScreenshots, MainWindowWithRowsAndTheCircleDropDown)
{
    MainWindow w;
    w.resize(1400, 900);
    WxImageView *still = w.createImageView(true);
    QImage img(1000, 800, QImage::Format_RGB888);
    img.fill(QColor(235, 240, 245));
    still->present(img);
    w.addViewTab(still, "still", 1000, 800, 2e6, true);
    WxMeasureManager *m = still->getMManager();
    const eShapeType kinds[5] = {eRect, eLine, eCircle, eAngle3P, eText};
    for (int i = 0; i < 5; ++i) {
        WxShape *s = WxShapeFactory::createShape(kinds[i]);
        // The shapes stand 150 apart and are 100 wide: the last starts at 700 and ends at 800,
        // inside the 1000 pixel image.
        const double x = 100 + 150 * i;
        s->setPts({QPointF(x, 200), QPointF(x + 100, 300), QPointF(x + 50, 380)});
        if (kinds[i] == eText)
            s->setText("note");
        m->addShape(s);
    }
    w.setInfoWidgetHidden(false);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The index depends on the order of the bar's tools; inserting a tool before this one makes
    // the test open another menu.
    WxAction *circle = WxMeasureBarTestAccess::tools(*w.measureBar)[11];
    QWidget *button = w.measureBar->widgetForAction(circle);
    ASSERT_NE(nullptr, button);
    // popup returns at once, where exec would block until the menu closed.
    circle->menu()->popup(button->mapToGlobal(button->rect().bottomLeft()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(circle->menu()));
    circle->menu()->repaint(); // painted now, before the screen is read
    QCoreApplication::processEvents();
    // The menu is a window of its own, so grabbing the main window would miss it; the same
    // rectangle is cut from the screen.
    const QRect area(w.mapToGlobal(QPoint(0, 0)), w.size());
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage();
    circle->menu()->hide();
    save(shot, w.size(), "mainwindow_table_dropdown.png");
}

TEST_F(MeasureScreenshots, DialogsAndOptionPages)
{
    InfoDialog info(nullptr);
    tagShapeItem r;
    r.type = 14;
    r.name = "C1";
    r.visible = true;
    r.penColor = QColor("gold");
    r.penWidth = 2;
    r.labels = {0x80 | 0x10};
    r.showLabels = {0x80};
    r.center = QPointF(120.5, 88.25);
    r.diameter = 42.5;
    // Perimeter and area agree with the diameter: 42.5 x pi is 133.52, and 21.25 squared x pi is
    // 1418.63.
    r.perimeter = 133.52;
    r.area = 1418.63;
    r.angle = r.distance = r.width = -1;
    info.setShapeItem(r);
    shoot(&info, "infodialog.png");

    TextEditDialog text("a note\nover two lines", nullptr);
    shoot(&text, "texteditdialog.png");

    WxOptionPanel columns;
    columns.resize(320, 480);
    shoot(&columns, "optionpanel.png");

    WxShapeSetPanel pens;
    QList<tagShapeProperty> props;
    // The remainders vary the rows: row 7 gets 3 and 2, and a pair first repeats at row 20.
    for (int i = 0; i < 25; ++i)
        props << tagShapeProperty{i, i % 4, i % 5, getDefColor(eShapeType(i))};
    pens.setProps(props);
    pens.resize(360, 560);
    shoot(&pens, "shapesetpanel.png");
}

} // namespace
} // namespace calvex::test
