// The measurement host: the default answers without a window, and the main window's host
// forwarding to the window and its current view while the window exists.

#include <typeinfo>

#include <gtest/gtest.h>

#include "app/measure/measure_host.h"
#include "app/measure/shape_factory.h"
#include "app/measure/wxshape.h"
#include "tests/support/app/fake_view.h"
#include "tests/support/app/main_window_fixture.h"

namespace calvex::test
{
namespace
{

// Checks which MeasureHost the shapes get their defaults, zoom and units from.
// MeasureHost::current() gives a plain host with neutral answers while no window exists, and a
// MainWindowMeasureHost during a MainWindow's lifetime. That one reads the window's property rows
// and asks the view for the zoom, so changes made there show up in shapes and handles.
TEST(MeasureHost, DefaultAnswersWithoutAWindow)
{
    MeasureHost *host = MeasureHost::current();
    ASSERT_NE(nullptr, host);
    EXPECT_EQ(0, host->resolution());
    EXPECT_EQ(0, host->unit());
    EXPECT_FALSE(host->hasView());
    const tagShapeProperty row = host->defaultProperty(14);
    EXPECT_EQ(QColor("green"), row.color);
    EXPECT_EQ(0, row.width);
    EXPECT_EQ(0, row.style);
}

using MainWindowHost = MainWindowFixture;

TEST_F(MainWindowHost, WindowInstallsItsHostForItsLifetime)
{
    {
        MainWindow w;
        MeasureHost *host = MeasureHost::current();
        const MeasureHost &ref = *host;
        EXPECT_EQ(typeid(MainWindowMeasureHost), typeid(ref));
        ASSERT_EQ(25, w.shapeProps.size());
        // The row is changed before the circle is made, because a new shape takes its pen width
        // and colour from the row of its type.
        w.shapeProps[14].width = 4;
        w.shapeProps[14].color = QColor(1, 2, 3);
        std::unique_ptr<WxShape> circle(WxShapeFactory::createShape(14));
        EXPECT_EQ(4, circle->getPenWidth());
        EXPECT_EQ(QColor(1, 2, 3), circle->getColor());

        EXPECT_FALSE(host->hasView());
        QStringList log;
        auto *v = new FakeView(eImageView, &log);
        w.addViewTab(v, "b", 640, 480, 2e6, true);
        v->scale_ = 0.5;
        EXPECT_TRUE(host->hasView());
        EXPECT_EQ(0.5, host->zoom());
        EXPECT_EQ(w.getResolution(), host->resolution());
        EXPECT_EQ(2e6, host->resolution());
        EXPECT_EQ(w.getUnit(), host->unit());
        // The circle is older than the view, so the zoom is read at the call: 8 screen pixels at
        // zoom 0.5 are 8 / 0.5 = 16 image pixels.
        EXPECT_EQ(16, circle->handleRect({0, 0}).width());
    }
    // The host has to be fetched again, since the pointer taken inside the block belonged to the
    // window's lifetime.
    const MeasureHost &after = *MeasureHost::current();
    EXPECT_EQ(typeid(MeasureHost), typeid(after));
}

} // namespace
} // namespace calvex::test
