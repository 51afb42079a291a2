// The view base's zoom steps and fitting, and the save procedure's results.

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/views/wxview.h"
#include "tests/support/app/fake_view.h"

namespace calvex::test
{
namespace
{

TEST(WxView, ScaleIndexAndFit)
{
    g_zoomcnt = 13;
    QStringList log;
    FakeView v(eImageView, &log);
    struct Case {
        double scale;
        int index;
    };
    for (const Case c : {Case{0.333, 4}, Case{1.25, 8}, Case{4.0, 12}, Case{0.1, 0}}) {
        v.scale_ = c.scale;
        EXPECT_EQ(c.index, v.getScaleIndex()) << c.scale;
    }
    for (int i = 0; i < g_zoomcnt; ++i) {
        v.updateScale(g_zoom[i]);
        EXPECT_EQ(i, v.getScaleIndex()) << g_zoom[i];
    }
    v.scale_ = 0.5;
    v.updateScale(0);
    v.updateScale(-10);
    EXPECT_EQ(0.5, v.scale_);

    // 400 x 300 frame in a 200 x 150 view: ratio 50, the step strictly below is 33 %.
    QSignalSpy steps(&v, &WxView::scaleIndexChanged);
    v.fitWindow();
    EXPECT_TRUE(v.m_bFitted);
    ASSERT_EQ(1, steps.count());
    EXPECT_EQ(4, steps[0][0].toInt());
    EXPECT_EQ(0.33, v.scale_);
}

TEST(WxView, SaveImageReturnsTheFileNameOnlyOnSuccess)
{
    QStringList log;
    FakeView v(eImageView, &log);
    v.savePath_ = "";
    EXPECT_EQ("", v.saveImage(false, true).toStdString());
    EXPECT_TRUE(log.filter("saveWithFilePath").isEmpty());
    struct Case {
        const char *path;
        const char *shown;
    };
    for (const Case c : {Case{"/tmp/x/a.png", "a.png"}, Case{"/a.png", "/a.png"}}) {
        v.savePath_ = c.path;
        EXPECT_EQ(c.shown, v.saveImage(false, false).toStdString());
    }
}

} // namespace
} // namespace calvex::test
