// The stitching view: the shown region of the growing panorama, what a stitch report rebuilds,
// the live frame with its outline, sharpness bar and growth notice, and the cropped result at
// the end of a run.

#include "app/views/wxstitchview.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/views/wxstitchwidget.h"
#include "imagepro/livestitch/wxprocessor.h"
#include "tests/app/support/message_box_script.h"
#include "tests/app/support/string_table_fixture.h"
#include "tests/app/temp_dir.h"
#include "tests/support/app/fits_reader.h"
#include "tests/support/app/stitch_view_access.h"
#include "tests/support/app/test_segment_shape.h"
#include "tests/support/task_limit.h"

// The engine's canvas and its mask of painted pixels, to paint part of a panorama directly.
struct CWxBlendTestAccess {
    static cv::Mat &canvas(CWxBlend &b) { return b.canvas_; }
    static cv::Mat &storage(CWxBlend &b) { return b.storage_; }
    static cv::Mat &mask(CWxBlend &b) { return b.mask_; }
    static std::mutex &mutex(CWxBlend &b) { return b.mutex_; }
    // The bounding rectangle of the painted frames (no growth: canvas coordinates).
    static void setPainted(CWxBlend &b, const cv::Rect &r)
    {
        std::lock_guard<std::mutex> lock(b.mutex_);
        b.painted_ = r;
    }
    // Paints rectangle r of the canvas in colour, as a painted frame would.
    static void paint(CWxBlend &b, const cv::Rect &r, const cv::Scalar &colour)
    {
        std::lock_guard<std::mutex> lock(b.mutex_);
        b.canvas_(r).setTo(colour);
        b.mask_(r).setTo(255);
        b.painted_ = b.painted_.empty() ? r : (b.painted_ | r);
    }
};

namespace calvex::test
{
namespace
{
namespace wxstitchview_test
{

using Access = WxStitchWidgetTestAccess;

void noReport(void *, void *, int, int, int, int, int, int, int, int, eImageproStitchQuality,
              float, int, int)
{
}

// An engine that is never started: the canvas only reads its panorama and crop.
// With its canvas built (the blend thread builds it), so that it can be painted directly.
std::unique_ptr<CWxProcessor> idleEngine(int w = 64, int h = 48)
{
    auto engine = std::make_unique<CWxProcessor>(w, h, 2L * w, 2L * h, 0, &noReport, nullptr,
                                                 nullptr, IMAGEPRO_FORMAT_RGB24);
    for (int i = 0; i < 1000 && !engine->blender.canvasReady(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(engine->blender.canvasReady());
    return engine;
}

char g_canvasBytes[4];

struct Stitch {
    int outW, outH, curW, curH, x, y, quality;
    float sharpness;
    int bupdate, bsize;
};

void report(WxStitchWidget &w, const Stitch &s, void *data = g_canvasBytes)
{
    w.present(data, s.outW, s.outH, s.curW, s.curH, s.x, s.y, s.quality, s.sharpness, s.bupdate,
              s.bsize);
}

TEST(StitchCanvasView, RegionAroundTheNewestFrame)
{
    auto engine = idleEngine();
    struct Case {
        const char *name;
        Stitch s;
        QRect region;
        QPoint scroll;
    } cases[] = {
        {"tracking in a large canvas",
         {10240, 7680, 640, 480, 4000, 3000, 1, 0.5f, 0, 1},
         QRect(QPoint(3520, 2640), QPoint(5119, 3839)),
         {(4319 - 5119) / 10, (3239 - 3839) / 10}},
        {"canvas narrower than the view",
         {1000, 5000, 640, 480, 200, 4000, 1, 0.5f, 0, 1},
         QRect(QPoint(0, 3640), QPoint(999, 4839)),
         {(499 - 499) / 10, (4239 - 2499) / 10}},
        {"narrower, clamped at the bottom",
         {1000, 5000, 640, 480, 200, 4600, 1, 0.5f, 0, 1},
         QRect(QPoint(0, 3800), QPoint(999, 4999)),
         {0, (4399 - 2499) / 10}},
    };
    for (const Case &c : cases) {
        WxStitchWidget w;
        w.resize(800, 600);
        w.setTrack(true);
        w.setScale(0.5);
        w.installProcessor(engine.get());
        QSignalSpy hor(&w, &WxStitchWidget::changeHorScrollValue);
        QSignalSpy ver(&w, &WxStitchWidget::changeVerScrollValue);
        report(w, c.s);
        EXPECT_EQ(c.region, Access::region(w)) << c.name;
        EXPECT_EQ(QSize(int(c.region.width() * 0.5), int(c.region.height() * 0.5)),
                  Access::viewImage(w).size())
            << c.name;
        ASSERT_EQ(1, hor.count()) << c.name;
        EXPECT_EQ(c.scroll.x(), hor.at(0).at(0).toInt()) << c.name;
        EXPECT_EQ(c.scroll.y(), ver.at(0).at(0).toInt()) << c.name;
    }
}

TEST(StitchCanvasView, WhatAReportRebuilds)
{
    auto engine = idleEngine();
    WxStitchWidget w;
    w.resize(400, 300);
    w.setTrack(true);
    const Stitch s{1000, 800, 100, 80, 300, 200, 1, 0.5f, 0, 0};

    report(w, s); // no engine installed
    EXPECT_FALSE(Access::active(w));
    EXPECT_EQ(QSize(-1, -1), w.frameSize());
    w.installProcessor(engine.get());
    report(w, s, nullptr); // the end of a run
    EXPECT_FALSE(Access::active(w));

    QSignalSpy sized(&w, &WxStitchWidget::canvasSizeChanged);
    report(w, s);
    EXPECT_TRUE(Access::active(w));
    EXPECT_EQ(QSize(1000, 800), w.frameSize());
    EXPECT_EQ(1, sized.count()) << "a new canvas size";
    const qint64 key = Access::viewImage(w).cacheKey();

    report(w, {1000, 800, 100, 80, 0, 0, 1, 0.5f, 1, 0});
    EXPECT_EQ(key, Access::viewImage(w).cacheKey()) << "a frame at (0, 0) rebuilds nothing";
    EXPECT_EQ(1, sized.count());

    // The engine's canvas grew (same size reported here): sizes re-read, offsets recentred.
    w.setXOffset(-1234);
    report(w, {1000, 800, 100, 80, 300, 200, 1, 0.5f, 0, 1});
    EXPECT_EQ(2, sized.count());
    EXPECT_EQ(QRect(300, 200, 100, 80), Access::frameRect(w));
    EXPECT_NE(key, Access::viewImage(w).cacheKey());
}

int countColour(const QImage &shot, QColor c)
{
    const QImage img = shot.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixelColor(x, y) == c;
    return n;
}

int countReddish(const QImage &shot)
{
    const QImage img = shot.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    return n;
}

// A widget of 400 x 300 at scale 1 with a blue 100 x 80 live frame at (300, 200) of a
// 1000 x 800 canvas: tracked, the frame spans x 151..250 and y 111..190 of the widget.
struct Shown {
    std::unique_ptr<CWxProcessor> engine = idleEngine();
    WxStitchWidget w;
    std::vector<uchar> blue = std::vector<uchar>(100 * 3 * 80);

    explicit Shown(int quality, float sharpness)
    {
        identityStrings({"ids_stitchexpand"});
        for (size_t i = 0; i < blue.size(); i += 3)
            blue[i + 2] = 255;
        w.resize(400, 300);
        w.setTrack(true);
        w.installProcessor(engine.get());
        report(w, {1000, 800, 100, 80, 300, 200, quality, sharpness, 0, 1});
        w.present(blue.data(), 100, 80);
    }
    QImage shot() { return w.grab().toImage(); }
};

TEST(StitchCanvasView, OutlineColourFollowsTheGrade)
{
    const QColor green(0, 255, 0), yellow(255, 255, 0), red(255, 0, 0);
    struct Case {
        int quality;
        QColor colour;
    } cases[] = {{1, green}, {2, yellow}, {3, red}, {4, green}};
    for (const Case &c : cases) {
        Shown s(c.quality, 0.5f);
        const QImage shot = s.shot();
        EXPECT_EQ(QColor(0, 0, 255), shot.pixelColor(200, 150)) << "the live frame";
        EXPECT_EQ(c.colour, shot.pixelColor(148, 150)) << c.quality;
        EXPECT_GT(countColour(shot, c.colour), 1000) << c.quality;
        for (QColor other : {green, yellow, red}) {
            if (other != c.colour) {
                EXPECT_EQ(0, countColour(shot, other)) << c.quality;
            }
        }
    }
}

TEST(StitchCanvasView, SharpnessBarAndGrowthNotice)
{
    const QColor bar(98, 98, 98);
    {
        Shown s(1, 0.01f);
        EXPECT_EQ(0, countColour(s.shot(), bar)) << "no bar at 0.01";
    }
    Shown s(1, 0.5f);
    QImage shot = s.shot();
    // The bar spans x 149..252 and y 76..99; half of it is filled.
    EXPECT_EQ(bar, shot.pixelColor(175, 88));
    EXPECT_EQ(QColor(171, 171, 171), shot.pixelColor(227, 88));
    EXPECT_EQ(bar, shot.pixelColor(252, 88)) << "the outline of the whole bar";
    EXPECT_EQ(0, countReddish(shot));

    s.w.m_bExpanding = true;
    shot = s.shot();
    EXPECT_GT(countReddish(shot), 20) << "the growth notice";
}

TEST(StitchCanvasView, LiveFramesOfAnotherSizeGetTheirOwnImage)
{
    Shown s(1, 0.5f);
    EXPECT_EQ(QSize(100, 80), Access::liveImage(s.w).size());
    for (QSize size : {QSize(640, 480), QSize(800, 600), QSize(64, 48)}) {
        std::vector<uchar> frame(size_t(size.width()) * 3 * size_t(size.height()), 7);
        frame.back() = 99;
        s.w.present(frame.data(), size.width(), size.height());
        const QImage &live = Access::liveImage(s.w);
        ASSERT_EQ(size, live.size());
        EXPECT_EQ(99, live.constScanLine(size.height() - 1)[size.width() * 3 - 1]);
    }
}

TEST(StitchCanvasView, DoubleClickOffAShapeTogglesTracking)
{
    WxStitchWidget w;
    w.resize(200, 100);
    w.setInitSize(200, 100);
    w.setTrack(true);
    QSignalSpy spy(&w, &WxStitchWidget::trackModeChanged);
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(50, 50), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &click);
    EXPECT_FALSE(w.track());
    QApplication::sendEvent(&w, &click);
    EXPECT_TRUE(w.track());
    ASSERT_EQ(2, spy.count());
    EXPECT_FALSE(spy.at(0).at(0).toBool());
}

TEST(StitchView, QuarterFrameWhileProcessing)
{
    WxStitchView v;
    struct Case {
        int canvas, quarter;
    } cases[] = {{10240, 2560}, {1001, 250}, {1002, 251}, {7680, 1920}};
    for (const Case &c : cases) {
        v.m_bProcessing = true;
        v.setInitSize(c.canvas, c.canvas + 1);
        EXPECT_EQ(QSize(c.quarter, int((c.canvas + 1) * 0.25 + 0.5)), v.getFrameSize())
            << c.canvas;
        v.m_bProcessing = false;
        EXPECT_EQ(QSize(c.canvas, c.canvas + 1), v.getFrameSize()) << c.canvas;
    }
}

// The result is the painted part of the canvas, not every place a frame was reported at: a
// frame painted at (3000, 2000), another reported far off and never painted.
TEST(StitchView, EndKeepsTheCroppedPanorama)
{
    auto engine = idleEngine(3000, 2000);
    CWxBlendTestAccess::paint(engine->blender, {3000, 2000, 3000, 2000}, {10, 200, 30});
    int far = 2000, farY = -900;
    bool isFar = false, outside = false;
    engine->blender.offsetToView(far, farY, isFar, outside);
    WxStitchView v;
    auto bars = v.findChildren<QScrollBar *>();
    ASSERT_EQ(2, bars.size());
    for (QScrollBar *b : bars)
        EXPECT_FALSE(b->isEnabled()) << "tracking from the start";
    v.installProcessor(engine.get());
    v.setProcessing(true);
    v.present(g_canvasBytes, 6000, 4000, 3000, 2000, 3000, 2000, 1, 0.5f, 1, 1);
    v.getMManager()->addExifShapes({new TestSegmentShape});
    ASSERT_EQ(1, v.getMManager()->getShapeListRef().size());
    v.getMManager()->undoStack()->push(new QUndoCommand("edit"));
    ASSERT_TRUE(v.saveEnabled());
    QSignalSpy sized(v.canvas(), &WxStitchWidget::canvasSizeChanged);

    v.setProcessing(false);
    EXPECT_EQ(QSize(3000, 2000), v.getFrameSize());
    EXPECT_EQ(QSize(3000, 2000), v.getCanvasSize());
    EXPECT_EQ(QPoint(0, 0), v.getOffsetPt());
    EXPECT_EQ(1, sized.count());
    EXPECT_FALSE(v.canvas()->track());
    for (QScrollBar *b : bars)
        EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(v.getMManager()->getShapeListRef().isEmpty());
    EXPECT_FALSE(v.getMManager()->undoStack()->canUndo());
    EXPECT_EQ(nullptr, v.processor());
    EXPECT_TRUE(v.saveEnabled()) << "never saved";
    EXPECT_TRUE(v.hasResult());
    const QImage &img = v.canvas()->image();
    ASSERT_EQ(QSize(3000, 2000), img.size());
    EXPECT_EQ(QImage::Format_RGB888, img.format());
    for (const QPoint p : {QPoint(0, 0), QPoint(2999, 1999), QPoint(1500, 1000)})
        EXPECT_EQ(QColor(10, 200, 30), img.pixelColor(p)) << p.x() << "," << p.y();
}

// A run stopped before any frame was painted (a report came, the canvas holds nothing) ends
// like any other but leaves no result: no image, nothing to save, no size change, and no
// message.
TEST(StitchView, EndWithNothingPaintedLeavesNoResult)
{
    auto engine = idleEngine(320, 240);
    WxStitchView v;
    v.installProcessor(engine.get());
    v.setProcessing(true);
    v.present(g_canvasBytes, 640, 480, 320, 240, 320, 240, 1, 0.5f, 1, 1);
    ASSERT_FALSE(v.hasResult()) << "running";
    QSignalSpy sized(v.canvas(), &WxStitchWidget::canvasSizeChanged);
    MessageBoxScript answers({});
    v.setProcessing(false);
    EXPECT_TRUE(answers.seen.empty());
    EXPECT_FALSE(v.hasResult());
    EXPECT_TRUE(v.canvas()->image().isNull());
    EXPECT_EQ(0, sized.count());
    EXPECT_EQ(nullptr, v.processor());
    EXPECT_FALSE(Access::active(*v.canvas()));
    cv::Mat image, painted;
    EXPECT_EQ(CWxProcessor::Result::None, engine->takeResult(image, painted)) << "once only";
}

// What the stitch view shows at the moment its result image is made.
WxStitchWidget *g_shownWidget = nullptr;
QImage g_shownWhileEnding;

// Stopping a run keeps the last mosaic on screen until the result replaces it, and the result
// is the crop cut out of the engine's canvas where it lies: no second crop beside a canvas at
// its memory budget (which took the program from 2.3 to 3.1 GB and showed black meanwhile).
TEST(StitchView, EndingKeepsTheMosaicAndCutsTheResultInPlace)
{
    auto engine = idleEngine(64, 48);
    const QColor painted(10, 200, 30);
    {
        std::lock_guard<std::mutex> lock(CWxBlendTestAccess::mutex(engine->blender));
        CWxBlendTestAccess::canvas(engine->blender).setTo(cv::Scalar(10, 200, 30));
        CWxBlendTestAccess::mask(engine->blender).setTo(255);
    }
    CWxBlendTestAccess::setPainted(engine->blender, {64, 48, 64, 48});
    const uchar *canvasMemory = CWxBlendTestAccess::storage(engine->blender).data;
    WxStitchView v;
    v.resize(400, 300);
    v.installProcessor(engine.get());
    v.setProcessing(true);
    v.present(g_canvasBytes, 128, 96, 64, 48, 64, 48, 1, 0.5f, 1, 1);
    ASSERT_FALSE(Access::viewImage(*v.canvas()).isNull()) << "the mosaic is shown";
    g_shownWidget = v.canvas();
    g_shownWhileEnding = QImage();
    Access::makeResultsWith(*v.canvas(), [](const cv::Mat &pixels) {
        g_shownWhileEnding = g_shownWidget->grab().toImage();
        return Access::result(pixels);
    });

    v.setProcessing(false);
    ASSERT_FALSE(g_shownWhileEnding.isNull());
    const QPoint centre = g_shownWhileEnding.rect().center();
    EXPECT_EQ(painted, g_shownWhileEnding.pixelColor(centre)) << "the mosaic, not a blank view";
    const QImage &result = v.canvas()->image();
    ASSERT_EQ(QSize(64, 48), result.size());
    EXPECT_EQ(canvasMemory, result.constBits()) << "cut where it lay";
    EXPECT_EQ(painted, result.pixelColor(0, 0));
    EXPECT_EQ(painted, result.pixelColor(63, 47));
    engine.reset();
    EXPECT_EQ(painted, v.canvas()->image().pixelColor(30, 20)) << "the result outlives the engine";
    const QImage shown = v.canvas()->grab().toImage();
    EXPECT_EQ(painted, shown.pixelColor(shown.rect().center())) << "the result is shown";
}

TEST(StitchView, FailedResultAllocationIsReported)
{
    identityStrings({"ids_stitchfail"});
    auto engine = idleEngine(320, 240);
    CWxBlendTestAccess::paint(engine->blender, {320, 240, 320, 240}, {1, 2, 3});
    WxStitchView v;
    v.installProcessor(engine.get());
    v.setProcessing(true);
    v.present(g_canvasBytes, 640, 480, 320, 240, 320, 240, 1, 0.5f, 1, 1);
    Access::failAllocations(*v.canvas());
    MessageBoxScript answers({128});
    v.setProcessing(false);
    ASSERT_TRUE(answers.settle());
    ASSERT_EQ(1u, answers.seen.size());
    EXPECT_EQ("ids_stitchfail", answers.seen[0].text.toStdString());
    EXPECT_TRUE(answers.faults.isEmpty()) << answers.faults.join("; ").toStdString();
    EXPECT_TRUE(v.canvas()->image().isNull()) << "no result kept";
    EXPECT_EQ(nullptr, v.processor());
}

TEST(StitchView, SavedMosaicsHoldEmptyCanvasAsBlackOrTransparent)
{
    AppTempDir dir;
    // Frames were painted over (64, 48, 64, 48) of an idle 64 x 48 engine's canvas, but only
    // the left half of that holds content.
    auto engine = idleEngine(64, 48);
    const QColor painted(10, 200, 30);
    {
        std::lock_guard<std::mutex> lock(CWxBlendTestAccess::mutex(engine->blender));
        const cv::Rect left(64, 48, 32, 48);
        CWxBlendTestAccess::canvas(engine->blender)(left).setTo(cv::Scalar(10, 200, 30));
        CWxBlendTestAccess::mask(engine->blender)(left).setTo(255);
    }
    CWxBlendTestAccess::setPainted(engine->blender, {64, 48, 64, 48});
    WxStitchView v;
    v.installProcessor(engine.get());
    v.setProcessing(true);
    v.setProcessing(false);
    const QImage screen = v.canvas()->image();
    ASSERT_EQ(QSize(64, 48), screen.size());
    EXPECT_EQ(painted, screen.pixelColor(10, 10));
    // The screen keeps the checkerboard: the empty half is light, not black.
    EXPECT_GT(qGray(screen.pixel(50, 10)), 150);

    enum Empty { Transparent, Black, NearBlack };
    struct Case {
        const char *name;
        Empty empty;
    };
    const Case cases[] = {
        {"m.png", Transparent}, {"m.TIF", Transparent}, {"m.bmp", Black},
        {"m.jpg", NearBlack},   {"m.fits", Black},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(c.name);
        ASSERT_TRUE(v.saveWithFilePath(path, true));
        QImage back;
        if (QString(c.name).endsWith("fits")) {
            const FitsImage r = readFits(path);
            ASSERT_EQ(0, r.status);
            back = QImage(64, 48, QImage::Format_RGB888);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    const size_t i = size_t(y) * 64 + size_t(x), n = 64 * 48;
                    back.setPixel(
                        x, y,
                        qRgb(int(r.pixels[i]), int(r.pixels[n + i]), int(r.pixels[2 * n + i])));
                }
        } else {
            back = QImage(path);
        }
        ASSERT_EQ(QSize(64, 48), back.size());
        for (const QPoint p : {QPoint(0, 0), QPoint(24, 40), QPoint(10, 20)}) {
            const QColor got = back.pixelColor(p);
            EXPECT_NEAR(painted.red(), got.red(), 6);
            EXPECT_NEAR(painted.green(), got.green(), 6);
            EXPECT_EQ(255, got.alpha());
        }
        for (const QPoint p : {QPoint(40, 0), QPoint(63, 47), QPoint(50, 10)}) {
            const QColor got = back.pixelColor(p);
            SCOPED_TRACE(p.x());
            switch (c.empty) {
            case Transparent:
                EXPECT_TRUE(back.hasAlphaChannel());
                EXPECT_EQ(0, got.alpha());
                break;
            case Black:
                EXPECT_EQ(qRgb(0, 0, 0), got.rgba());
                break;
            case NearBlack:
                EXPECT_LT(got.red() + got.green() + got.blue(), 24);
                break;
            }
        }
    }
    EXPECT_EQ(screen, v.canvas()->image()) << "saving leaves the screen as it was";

    // Shapes burned across the empty canvas are content, in this file and in later ones.
    auto *line = new TestSegmentShape;
    line->setPts({QPointF(1, 24), QPointF(62, 24)});
    line->setColor(Qt::green);
    line->setPenWidth(3);
    v.getMManager()->addExifShapes({line});
    for (const char *name : {"burned.png", "again.png"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(v.saveWithFilePath(dir.file(name), false));
        const QImage back(dir.file(name));
        EXPECT_EQ(qRgba(0, 255, 0, 255), back.pixel(50, 24));
        EXPECT_EQ(0, qAlpha(back.pixel(50, 10)));
    }
    EXPECT_TRUE(v.getMManager()->getShapeListRef().isEmpty()) << "burned in the first save";
    EXPECT_EQ(qRgb(0, 255, 0), v.canvas()->image().pixel(50, 24));
    EXPECT_EQ(screen.pixel(50, 10), v.canvas()->image().pixel(50, 10));
}

// A mosaic saved from its tab while memory runs out: the file's copy of it (its empty canvas
// made black) or the copy the tab keeps gets no memory. The save fails with that cause and
// writes nothing, and the tab keeps its mosaic. The file's copy is made from the tab's own
// image, which the save shares: the first room leaves no memory for it, the second for it
// and not for the tab's copy, the third for both.
TEST(StitchView, AMosaicSavedWithoutMemoryFailsWithThatCauseAndKeepsIt)
{
    CALVEX_RUN_IN_MEMORY_LIMITED_CHILD();
    const QString noMemory = QString::fromLocal8Bit(std::strerror(ENOMEM));
    AppTempDir dir;
    // A 2048 x 1534 mosaic (9.4 MB), painted over its left half.
    constexpr int kW = 2048, kH = 1534;
    auto engine = idleEngine(kW, kH);
    CWxBlendTestAccess::paint(engine->blender, {kW, kH, kW / 2, kH}, {10, 200, 30});
    CWxBlendTestAccess::setPainted(engine->blender, {kW, kH, kW, kH});
    WxStitchView v;
    v.installProcessor(engine.get());
    v.setProcessing(true);
    v.setProcessing(false);
    ASSERT_EQ(QSize(kW, kH), v.canvas()->image().size());
    // The writer is loaded and the save worker's stack kept for reuse before the limit.
    ASSERT_TRUE(v.saveWithFilePath(dir.file("warm.jpg"), false));
    ASSERT_TRUE(QFile::remove(dir.file("warm.jpg")));
    const QImage mosaic = v.canvas()->image().copy();
    struct Case {
        const char *what;
        size_t room;
    } cases[] = {{"the file's copy", size_t(4) << 20}, {"the tab's copy", size_t(11) << 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool saved = true;
        QString why;
        {
            CALVEX_LITTLE_MEMORY(little, c.room);
            EXPECT_NO_THROW(saved = v.saveWithFilePath(dir.file("m.jpg"), false, &why));
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(noMemory.toStdString(), why.toStdString());
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_TRUE(v.canvas()->image() == mosaic) << "the tab lost its mosaic";
    }

    // With room for those two copies the save goes through. Shapes are drawn into both; the
    // file's copy is the save's alone, so drawing into it takes no third copy.
    auto *line = new TestSegmentShape;
    line->setPts({QPointF(1, 24), QPointF(kW - 2, 24)});
    line->setColor(Qt::green);
    line->setPenWidth(3);
    v.getMManager()->addExifShapes({line});
    bool saved = false;
    QString why;
    {
        CALVEX_LITTLE_MEMORY(little, size_t(22) << 20);
        EXPECT_NO_THROW(saved = v.saveWithFilePath(dir.file("m.jpg"), false, &why));
    }
    ASSERT_TRUE(saved) << why.toStdString();
    const QImage back(dir.file("m.jpg"));
    ASSERT_EQ(QSize(kW, kH), back.size());
    // The line crosses the empty canvas, which the file holds as black.
    EXPECT_GT(qGreen(back.pixel(3 * kW / 4, 24)), 150);
    EXPECT_LT(qGray(back.pixel(3 * kW / 4, kH / 2)), 30);
}

}  // namespace wxstitchview_test
} // namespace
} // namespace calvex::test
