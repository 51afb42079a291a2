// The depth-of-field view: the live inset's size and corner, dragging it between corners with
// the shaded region, results and live frames reaching the canvas and the inset, the end of a
// run and saving.

#include "app/views/wxedfview.h"

#include <vector>

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

#include "app/measure/wxmeasuremanager.h"
#include "app/views/wxadditionwidget.h"
#include "app/views/wxedfwidget.h"
#include "tests/app/temp_dir.h"
#include "tests/support/app/edf_view_test_access.h"

namespace calvex::test
{
namespace
{
namespace wxedfview_test
{

using Canvas = WxEdfWidgetTestAccess;
using View = WxEdfViewTestAccess;

// Packed RGB rows padded to 4 bytes, every pixel (r, g, b) + (x, y, 0).
std::vector<uchar> frame(int w, int h, QColor c)
{
    const int stride = ((24 * w + 31) / 32) * 4;
    std::vector<uchar> b(size_t(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uchar *p = &b[size_t(y) * stride + 3 * x];
            p[0] = uchar(c.red() + x);
            p[1] = uchar(c.green() + y);
            p[2] = uchar(c.blue());
        }
    return b;
}

// A move (button held) or release of the inset at a point given in canvas pixels.
void mouseAt(WxAdditionWidget *inset, QEvent::Type type, QPoint canvasPoint)
{
    const QPoint local = canvasPoint - inset->pos();
    QMouseEvent e(type, local, inset->mapToGlobal(local),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(inset, &e);
}

// A canvas of that size, shown, its inset 300 wide and high as a 4:3 frame gives it.
struct ShownCanvas {
    explicit ShownCanvas(QSize size, ePOS pos = ePosBottomLeft) : canvas(nullptr, pos)
    {
        canvas.resize(size);
        canvas.setInitSize(size.width(), size.height());
        const std::vector<uchar> live = frame(1280, 960, Qt::blue);
        canvas.presentAddtionWidget(const_cast<uchar *>(live.data()), 1280, 960);
        canvas.show();
        settle();
    }
    void settle()
    {
        canvas.layout()->activate();
        QApplication::processEvents();
    }
    WxEdfWidget canvas;
};

TEST(EdfView, InsetKeepsTheFrameAspectAtItsWidth)
{
    struct Case {
        int w, h;
        int insetH;
    } cases[] = {{1280, 960, 225}, {1920, 1080, 168}, {640, 480, 225}, {300, 301, 301}};
    WxEdfView view(nullptr, ePosBottomLeft);
    view.setInitSize(64, 48);
    WxAdditionWidget *inset = Canvas::inset(View::canvas(view));
    EXPECT_EQ(300, inset->width());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        const std::vector<uchar> live = frame(c.w, c.h, QColor(10, 20, 30));
        view.present(const_cast<uchar *>(live.data()), c.w, c.h);
        EXPECT_EQ(300, inset->width());
        EXPECT_EQ(c.insetH, inset->height());
        // The inset takes every size; its rows are the camera's padded rows.
        const QImage &img = WxAdditionWidgetTestAccess::image(*inset);
        ASSERT_EQ(QSize(c.w, c.h), img.size());
        EXPECT_EQ(QColor((10 + c.w - 1) & 255, (20 + c.h - 1) & 255, 30),
                  img.pixelColor(c.w - 1, c.h - 1));
    }
    // The canvas kept its grey fill.
    EXPECT_EQ(qRgb(171, 171, 171), View::canvas(view)->image().pixel(10, 10));
}

TEST(EdfView, CornerOfTheInset)
{
    struct Case {
        int pos;
        Qt::Alignment align;
        QPoint topLeft; // in an 800 x 600 canvas, inset 300 x 225
    } cases[] = {
        {1, Qt::AlignTop | Qt::AlignLeft, {0, 0}},
        {3, Qt::AlignTop | Qt::AlignRight, {500, 0}},
        {8, Qt::AlignBottom | Qt::AlignRight, {500, 375}},
        {6, Qt::AlignBottom | Qt::AlignLeft, {0, 375}},
        {-1, Qt::AlignBottom | Qt::AlignLeft, {0, 375}},
        {0, Qt::AlignBottom | Qt::AlignLeft, {0, 375}},
        {5, Qt::AlignBottom | Qt::AlignLeft, {0, 375}},
    };
    ShownCanvas shown(QSize(800, 600), ePosTopRight);
    WxAdditionWidget *inset = Canvas::inset(&shown.canvas);
    EXPECT_EQ(QPoint(500, 0), inset->pos()); // the starting corner
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pos);
        shown.canvas.setAdditionPos(ePOS(c.pos));
        shown.settle();
        EXPECT_EQ(c.align, Canvas::layout(&shown.canvas)->itemAt(0)->alignment());
        EXPECT_EQ(QRect(c.topLeft, QSize(300, 225)), inset->geometry());
    }
}

TEST(EdfView, DraggingTheInsetShadesAndMovesIt)
{
    ShownCanvas shown(QSize(800, 600));
    WxEdfWidget &canvas = shown.canvas;
    WxAdditionWidget *inset = Canvas::inset(&canvas);
    ASSERT_EQ(QPoint(0, 375), inset->pos());
    // An image under the shading, at scale 1 filling the canvas.
    const std::vector<uchar> result(size_t(800 * 3) * 600, 200);
    canvas.WxPresentWidget::present(const_cast<uchar *>(result.data()), 800, 600);
    QSignalSpy will(inset, &WxAdditionWidget::regionWillChange);
    std::vector<ePOS> did;
    QObject::connect(inset, &WxAdditionWidget::regionDidChange, [&](ePOS p) { did.push_back(p); });

    // Over the top-left region: exactly (0, 0) to (inset right - left, inset bottom - top).
    mouseAt(inset, QEvent::MouseMove, QPoint(20, 30));
    const QRect topLeft(QPoint(0, 0), QPoint(299, 224));
    EXPECT_EQ(topLeft, Canvas::highlight(canvas));
    ASSERT_EQ(1, will.count());
    EXPECT_EQ(topLeft, will[0][0].toRect());
    const QImage shot = canvas.grab().toImage();
    // 102 over 200 at alpha 120 / 255.
    const int shaded = int(102 * 120 / 255.0 + 200 * (1 - 120 / 255.0) + 0.5);
    for (QPoint p : {QPoint(0, 0), QPoint(299, 224), QPoint(150, 100)}) {
        const QColor c = shot.pixelColor(p);
        EXPECT_NEAR(shaded, c.red(), 2) << p.x() << "," << p.y();
        EXPECT_NEAR(shaded, c.blue(), 2) << p.x() << "," << p.y();
    }
    for (QPoint p : {QPoint(300, 100), QPoint(150, 225), QPoint(700, 50)})
        EXPECT_EQ(QColor(200, 200, 200), shot.pixelColor(p)) << p.x() << "," << p.y();

    // Released over the middle: nothing is emitted and the inset stays.
    mouseAt(inset, QEvent::MouseMove, QPoint(400, 300));
    EXPECT_EQ(1, will.count());
    mouseAt(inset, QEvent::MouseButtonRelease, QPoint(400, 300));
    EXPECT_TRUE(did.empty());
    shown.settle();
    EXPECT_EQ(QPoint(0, 375), inset->pos());

    // Released over the top-right region: the inset moves there and the shading goes.
    mouseAt(inset, QEvent::MouseMove, QPoint(790, 10));
    EXPECT_EQ(QRect(QPoint(500, 0), QPoint(799, 224)), Canvas::highlight(canvas));
    mouseAt(inset, QEvent::MouseButtonRelease, QPoint(790, 10));
    EXPECT_EQ(std::vector<ePOS>{ePosTopRight}, did);
    EXPECT_TRUE(Canvas::highlight(canvas).isNull());
    shown.settle();
    EXPECT_EQ(QPoint(500, 0), inset->pos());
    EXPECT_EQ(QColor(200, 200, 200), canvas.grab().toImage().pixelColor(150, 100));
}

TEST(EdfView, OverlappingCornersOnASmallCanvas)
{
    // A 400 x 300 canvas, less than twice the 300 x 225 inset: the regions overlap.
    struct Case {
        QPoint at;
        int pos; // -1: none
    } cases[] = {
        {{150, 150}, 6}, // in all four: bottom-left first
        {{150, 50}, 1},  // top-left and top-right
        {{350, 100}, 3}, // top-right and bottom-right
        {{350, 280}, 8}, {{10, 10}, 1},
    };
    ShownCanvas shown(QSize(400, 300));
    WxAdditionWidget *inset = Canvas::inset(&shown.canvas);
    std::vector<ePOS> did;
    QObject::connect(inset, &WxAdditionWidget::regionDidChange, [&](ePOS p) { did.push_back(p); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pos);
        did.clear();
        mouseAt(inset, QEvent::MouseMove, c.at);
        mouseAt(inset, QEvent::MouseButtonRelease, c.at);
        EXPECT_EQ(std::vector<ePOS>{ePOS(c.pos)}, did);
        shown.settle();
    }
}

TEST(EdfView, ResultsGoToTheCanvasAtItsFrameSize)
{
    WxEdfView view(nullptr, ePosBottomLeft);
    view.setInitSize(6, 4);
    const WxEdfWidget *canvas = View::canvas(view);
    const std::vector<uchar> result = frame(6, 4, QColor(40, 50, 60));
    view.presentResult(const_cast<uchar *>(result.data()), 6, 4);
    EXPECT_EQ(QColor(45, 53, 60), canvas->image().pixelColor(5, 3));
    EXPECT_EQ(QSize(6, 4), view.getCanvasSize());
    // Another size is dropped.
    const std::vector<uchar> other = frame(5, 4, QColor(0, 0, 0));
    view.presentResult(const_cast<uchar *>(other.data()), 5, 4);
    EXPECT_EQ(QSize(6, 4), canvas->image().size());
    EXPECT_EQ(QColor(45, 53, 60), canvas->image().pixelColor(5, 3));
    // Live frames go to the inset, never to the canvas.
    view.present(const_cast<uchar *>(other.data()), 5, 4);
    EXPECT_EQ(QColor(45, 53, 60), canvas->image().pixelColor(5, 3));
    EXPECT_EQ(QSize(5, 4),
              WxAdditionWidgetTestAccess::image(*Canvas::inset(const_cast<WxEdfWidget *>(canvas)))
                  .size());
}

TEST(EdfView, EndOfARunAndSaving)
{
    AppTempDir dir;
    WxEdfView view(nullptr, ePosBottomLeft);
    view.setInitSize(6, 4);
    view.show();
    WxAdditionWidget *inset = Canvas::inset(View::canvas(view));
    QUndoStack *undo = view.getMManager()->undoStack();
    QSignalSpy canUndo(&view, &WxView::canUndoChanged);

    view.setProcessing(true);
    EXPECT_TRUE(view.m_bProcessing);
    EXPECT_TRUE(inset->isVisible());
    undo->push(new QUndoCommand("x"));
    EXPECT_EQ(1, canUndo.count());
    view.setProcessing(false);
    EXPECT_FALSE(view.m_bProcessing);
    EXPECT_FALSE(inset->isVisible());
    EXPECT_FALSE(undo->canUndo());

    // Unsaved until a save succeeds.
    EXPECT_TRUE(view.saveEnabled());
    EXPECT_FALSE(view.saveWithFilePath("/proc/no/such/r.png", false));
    EXPECT_TRUE(view.saveEnabled());
    EXPECT_TRUE(view.saveWithFilePath(dir.file("r.png"), false));
    EXPECT_FALSE(view.saveEnabled());
    EXPECT_EQ(QSize(6, 4), QImage(dir.file("r.png")).size());
    undo->push(new QUndoCommand("y"));
    EXPECT_TRUE(view.saveEnabled());
}

}  // namespace wxedfview_test
} // namespace
} // namespace calvex::test
