// The view base's zoom steps and fitting, and the save procedure's results.

#include <algorithm>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/mainwindow.h"
#include "app/views/wxview.h"
#include "tests/app/support/message_box_script.h"
#include "tests/support/app/fake_view.h"
#include "tests/support/app/main_window_fixture.h"

namespace calvex::test
{
namespace
{

using ViewWithWindow = MainWindowFixture;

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

// A view with the base's own file dialog.
class PlainView : public WxView
{
public:
    eViewType type() const override { return eImageView; }
    void present(void *, int, int) override {}
};

TEST_F(ViewWithWindow, SavePathAsksAboutUnknownExtensions)
{
    MainWindow w;
    w.workDir = dir.path();
    w.imgFmt = "*.png";
    PlainView v;
    struct Case {
        const char *answer;
        std::vector<unsigned> box; // answers of the format question
        const char *again;         // second dialog answer after "reselect"
        const char *path;
        const char *filter;
    };
    const Case cases[] = {
        {"/p/a.jpg", {}, "", "/p/a.jpg", "*.png"},
        {"", {}, "", "", "*.png"},
        {"/p/a.bmp", {16}, "", "/p/a.bmp", "*.bmp"},
        {"/p/a.bmp", {64}, "", "", "*.png"},
        {"/p/a.JPG", {MessageBoxScript::kEscape}, "", "", "*.png"},
        {"/p/a.bmp", {32}, "/p/b.png", "/p/b.png", "*.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        w.imgFmt = "*.png";
        FileDialogs::clearAnswers();
        FileDialogs::queueAnswer(c.answer);
        if (*c.again)
            FileDialogs::queueAnswer(c.again);
        MessageBoxScript answers(c.box);
        EXPECT_EQ(c.path, v.getSavePath().toStdString());
        EXPECT_EQ(c.filter, w.imgFmt.toStdString());
        EXPECT_EQ(c.box.size(), answers.seen.size());
        if (!answers.seen.empty()) {
            EXPECT_EQ((std::vector<unsigned>{16, 32, 64}), [&] {
                auto ids = answers.seen[0].ids;
                std::sort(ids.begin(), ids.end());
                return ids;
            }());
        }
        ASSERT_FALSE(FileDialogs::calls().isEmpty());
        EXPECT_TRUE(FileDialogs::calls()[0].startsWith("save " + dir.path() +
                                                       " *.png;;*.jpg;;*.tif;;*.tiff;;*.fits;;"))
            << FileDialogs::calls()[0].toStdString();
    }
}

} // namespace
} // namespace calvex::test
