// The image canvas: mapping widget points to pixels, live frames copied in place, mouse
// routing between ROI rectangles and the measurement manager, measurement messages, painting
// and saving.

#include "app/views/wxpresentwidget.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

#include "app/measure/wxshape.h"
#include "app/views/cfits.h"
#include "app/views/wxvideoview.h"
#include "tests/app/temp_dir.h"
#include "tests/support/app/fits_reader.h"
#include "tests/support/app/test_segment_shape.h"
#include "tests/support/app/view_test_access.h"

namespace calvex::test
{
namespace
{

// The centre of the widget, (800 / 2, 600 / 2) = (400, 300), lies on image pixel (639 / 2, 479 /
// 2) = (319, 239) in whole numbers. Other points add their distance from it divided by the scale:
// at scale 2, widget (0, 0) gives 319 - 200 = 119 and 239 - 150 = 89. At scale 1, x = 800 would
// give 719 and is held at 640, and x = 0 would give -81 and is held at 0.
TEST(Canvas, MapToImageCoord)
{
    WxPresentWidget w(false);
    w.resize(801, 601);
    w.setInitSize(640, 480);
    w.setScale(2.0);
    struct Case {
        double scale;
        QPointF widget;
        QPointF image;
    };
    const Case cases[] = {
        {2.0, {400, 300}, {319, 239}},   {2.0, {0, 0}, {119, 89}},
        {2.0, {401, 301}, {320, 240}},   {2.0, {400.9, 300}, {319, 239}}, // (0.9 / 2) rounds down
        {2.0, {401.2, 300}, {320, 239}},                                  // 0.6 rounds up
        {1.0, {800, 300}, {640, 239}}, // right of the image: the frame width, not width - 1
        {1.0, {0, 0}, {0, 0}},         // left of and above it: 0
    };
    for (const Case &c : cases) {
        w.setScale(c.scale);
        EXPECT_EQ(c.image, w.mapToImageCoord(c.widget)) << c.widget.x() << "," << c.widget.y();
    }
}

// The shape extent is set by both kinds of canvas, but the limits and scale of the auxiliary
// rectangles only by a live one. A still must leave them alone, or it would change the rectangles
// of a live view.
TEST(Canvas, InitSizeAndScaleReachTheSharedValues)
{
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live);
        // These are static members, so values from the previous round or another test would hide
        // whether this canvas wrote them.
        WxAuxRect::m_iMaxW = WxAuxRect::m_iMaxH = 0;
        WxAuxRect::m_fScale = 1.0;
        WxPresentWidget w(live);
        // The offsets start away from zero so that the (0, 0) expected below shows that
        // setInitSize() resets them.
        w.setXOffset(30);
        w.setYOffset(-20);
        w.setInitSize(7, 4);
        // The grey reads as grey before and after it is made, and outside it as black.
        for (int made = 0; made < 2; ++made) {
            // (6, 3) is the last pixel of a 7 x 4 image; (7, 0) is one past its right edge and (0,
            // -1) one row above it.
            EXPECT_EQ(qRgb(171, 171, 171), w.getImageValue(6, 3)) << made;
            EXPECT_EQ(qRgb(0, 0, 0), w.getImageValue(7, 0)) << made;
            EXPECT_EQ(qRgb(0, 0, 0), w.getImageValue(0, -1)) << made;
            w.image();
        }
        EXPECT_EQ(QImage::Format_RGB888, w.image().format());
        EXPECT_EQ(QSize(7, 4), w.image().size());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(qRgb(171, 171, 171), w.image().pixel(x, y));
        EXPECT_EQ(QSize(7, 4), w.frameSize());
        EXPECT_EQ(QPoint(0, 0), w.getOffsetPt());
        // The centre is taken in whole numbers: (7 - 1) / 2 = 3 and (4 - 1) / 2 = 1, not 1.5.
        EXPECT_EQ(QPointF(3, 1), w.centerToImageCrood());
        EXPECT_EQ(7.0, WxShape::m_fW);
        EXPECT_EQ(4.0, WxShape::m_fH);
        EXPECT_EQ(live ? 7 : 0, WxAuxRect::m_iMaxW);
        EXPECT_EQ(live ? 4 : 0, WxAuxRect::m_iMaxH);
        w.setScale(0.5);
        EXPECT_EQ(0.5, w.getScale());
        EXPECT_EQ(live ? 0.5 : 1.0, WxAuxRect::m_fScale);
    }
    // The live round leaves its size and scale in the static members; they are put back for the
    // tests that follow.
    WxAuxRect::m_iMaxW = WxAuxRect::m_iMaxH = 0;
    WxAuxRect::m_fScale = 1.0;
}

TEST(Canvas, LiveFramesAreCopiedInPlace)
{
    WxPresentWidget w(true);
    w.setInitSize(5, 3); // rows of 15 bytes padded to 16
    // Only the address is kept. Holding a QImage copy would share the buffer, and the next write
    // would then detach and move the pixels, failing the test for the wrong reason.
    const uchar *bits = w.image().constBits();
    std::vector<uchar> frame(16 * 3);
    for (int n = 0; n < 100; ++n) {
        // Adding n changes every byte from one frame to the next, so a frame that was skipped
        // cannot pass for the new one.
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uchar(i + n);
        w.present(frame.data(), 5, 3);
        ASSERT_EQ(bits, w.image().constBits()) << n;
        ASSERT_EQ(0, std::memcmp(frame.data(), w.image().constBits(), frame.size())) << n;
    }
    // Another size is dropped.
    std::vector<uchar> other(16 * 4, 9);
    // One frame is a row too high, the other a pixel too narrow. The buffer of 64 bytes is large
    // enough for both, so reading it would be valid and only the size check keeps the old pixels.
    w.present(other.data(), 5, 4);
    w.present(other.data(), 4, 3);
    EXPECT_EQ(QSize(5, 3), w.image().size());
    EXPECT_EQ(0, std::memcmp(frame.data(), w.image().constBits(), frame.size()));
}

// The still has the size of the coming frame but another format. Comparing sizes alone would keep
// its 20-byte rows and copy 2 x 20 = 40 bytes from a frame of 2 x 16 = 32.
TEST(Canvas, LiveFrameAfterAStillNeverReadsPastTheFrame)
{
    WxPresentWidget w(true);
    QImage still(5, 2, QImage::Format_ARGB32); // 20 bytes per row
    still.fill(Qt::blue);
    w.present(still);
    ASSERT_EQ(QImage::Format_ARGB32, w.image().format());

    // A camera frame of 2 rows of 16 bytes ends exactly at an inaccessible page: reading the
    // 40 bytes the still's rows would take faults.
    const long page = sysconf(_SC_PAGESIZE);
    // Protection works on whole pages, so two are mapped: the first holds the frame, the second is
    // made inaccessible as a fence.
    auto *mem = static_cast<uchar *>(mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, static_cast<void *>(mem));
    ASSERT_EQ(0, mprotect(mem + page, size_t(page), PROT_NONE));
    // The frame fills the last 32 bytes of the first page; one byte more is already behind the
    // fence.
    uchar *frame = mem + page - 32;
    for (int i = 0; i < 32; ++i)
        frame[i] = uchar(i);
    w.present(frame, 5, 2);
    // The canvas replaces the ARGB image by an RGB one of the same size instead of dropping the
    // frame.
    EXPECT_EQ(QImage::Format_RGB888, w.image().format());
    EXPECT_EQ(0, std::memcmp(frame, w.image().constBits(), 32));
    munmap(mem, size_t(2 * page));
}

// sendEvent() delivers at once, so the effects can be checked as soon as this returns. Moves carry
// no held buttons, which means that a drag in these tests cannot depend on buttons().
void send(QWidget *w, QEvent::Type type, QPointF at, Qt::MouseButton button)
{
    QMouseEvent e(type, at, button, type == QEvent::MouseMove ? Qt::NoButton : button,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A live view whose canvas maps widget point (x + 81, y + 61) to image point (x, y), with the
// exposure rectangle shown over image pixels (200, 150) .. (400, 350) and a logging manager.
struct Rig {
    // At scale 1 the widget centre (400, 300) lies on image pixel (319, 239), which gives the
    // offsets 400 - 319 = 81 and 300 - 239 = 61 used by at(). Changing either size here means
    // changing at() too. The current shape serves as a marker: whether the manager still points to
    // it tells if a press has cleared the selection.
    Rig()
    {
        c = view.canvas();
        c->resize(801, 601);
        c->setInitSize(640, 480);
        c->setAuxRect(eAuxAE, QRect(QPoint(200, 150), QPoint(400, 350)));
        c->hideAuxRect(eAuxAE, false);
        manager = new LoggingManager(&log);
        WxWidgetTestAccess::adoptManager(*c, manager);
        manager->setCurShape(&shape);
    }
    static QPointF at(int x, int y) { return QPointF(x + 81, y + 61); }

    // Declared before the view so that it is destroyed after it, since the view's manager points
    // to this shape.
    TestSegmentShape shape;
    WxVideoView view;
    WxPresentWidget *c = nullptr;
    QStringList log;
    LoggingManager *manager = nullptr;
};

class Routing : public ::testing::Test, protected Rig
{
protected:
    // The live canvas of the rig writes its 640 x 480 into these static limits, which would
    // otherwise reach the tests that follow.
    void TearDown() override { WxAuxRect::m_iMaxW = WxAuxRect::m_iMaxH = 0; }
};

TEST_F(Routing, MouseGoesToTheRectangleOrTheManager)
{
    using T = QEvent::Type;
    struct Step {
        T type;
        QPoint image;
        Qt::MouseButton button;
    };
    struct Case {
        const char *name;
        int pointState;
        std::vector<Step> steps;
        QStringList log;
        bool dragging;
        bool curShapeCleared;
    };
    // Image point (300, 250) is the middle of the exposure rectangle, (50, 40) and (60, 40) lie
    // outside it. A drag needs a move over the rectangle before the left press; a press alone
    // finds the rectangle, which keeps the event from the manager, but starts nothing. With point
    // state 1 the manager gets the events even over the rectangle.
    const Case cases[] = {
        {"placing a shape gets everything",
         1,
         {{T::MouseMove, {300, 250}, Qt::NoButton},
          {T::MouseButtonPress, {300, 250}, Qt::LeftButton}},
         {"move 300,250", "press 300,250"},
         false,
         false},
        {"hover then left press drags",
         0,
         {{T::MouseMove, {300, 250}, Qt::NoButton},
          {T::MouseButtonPress, {300, 250}, Qt::LeftButton}},
         {},
         true,
         true},
        {"press without hover only finds the rectangle",
         0,
         {{T::MouseButtonPress, {300, 250}, Qt::LeftButton}},
         {},
         false,
         false},
        {"right press over a hovered rectangle reaches neither",
         0,
         {{T::MouseMove, {300, 250}, Qt::NoButton},
          {T::MouseButtonPress, {300, 250}, Qt::RightButton}},
         {},
         false,
         false},
        {"away from the rectangles the manager gets it",
         0,
         {{T::MouseMove, {50, 40}, Qt::NoButton},
          {T::MouseButtonPress, {50, 40}, Qt::LeftButton},
          {T::MouseButtonPress, {60, 40}, Qt::RightButton}},
         {"move 50,40", "press 50,40", "press 60,40"},
         false,
         false},
        {"double click",
         0,
         {{T::MouseButtonDblClick, {10, 20}, Qt::LeftButton}},
         {"double 10,20"},
         false,
         false},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        // Each case gets a rig of its own, as the hovered rectangle, a running drag and the log
        // would carry over from the case before. The static at() fits it too, because the sizes
        // are the same.
        Rig r;
        // Starting from no mode makes the switch to eMModeSelect visible, which comes together
        // with clearing the current shape when a drag begins.
        r.manager->setMeasureMode(eMModeNone);
        WxMeasureManagerTestAccess::setPointState(*r.manager, cs.pointState);
        for (const Step &s : cs.steps)
            send(r.c, s.type, at(s.image.x(), s.image.y()), s.button);
        EXPECT_EQ(cs.log, r.log) << r.log.join("; ").toStdString();
        EXPECT_EQ(cs.dragging, WxPresentWidgetTestAccess::dragging(*r.c));
        EXPECT_EQ(cs.curShapeCleared ? nullptr : &r.shape, r.manager->getCurShape());
        EXPECT_EQ(cs.curShapeCleared ? eMModeSelect : eMModeNone, r.manager->getMeasureMode());
    }
}

// The move from (300, 250) to (310, 245) shifts the rectangle by (10, -5): corner (200, 150) goes
// to (210, 145) and (400, 350) to (410, 345). The size stays, because the press was in the middle
// and not on a handle.
TEST_F(Routing, DragMovesTheRectangleAndReleaseReachesTheView)
{
    QSignalSpy changed(&view, &WxVideoView::auxRectChanged);
    QSignalSpy fini(&view, &WxVideoView::auxRectChangedFini);
    send(c, QEvent::MouseMove, at(300, 250), Qt::NoButton);
    send(c, QEvent::MouseButtonPress, at(300, 250), Qt::LeftButton);
    send(c, QEvent::MouseMove, at(310, 245), Qt::LeftButton);
    ASSERT_EQ(1, changed.count());
    EXPECT_EQ(QRect(QPoint(210, 145), QPoint(410, 345)), changed[0][0].toRect());
    EXPECT_EQ(eAuxAE, changed[0][1].value<eAuxRectType>());
    // Hover, press and drag all stay with the rectangle, so the manager has seen nothing so far.
    EXPECT_TRUE(log.isEmpty()) << log.join("; ").toStdString();
    send(c, QEvent::MouseButtonRelease, at(310, 245), Qt::LeftButton);
    ASSERT_EQ(1, fini.count());
    EXPECT_EQ(QRect(QPoint(210, 145), QPoint(410, 345)), fini[0][0].toRect());
    // Unlike the press and the moves, the release goes both ways: it finishes the rectangle and
    // also reaches the manager.
    EXPECT_EQ(QStringList{"release 310,245"}, log);
    EXPECT_FALSE(WxPresentWidgetTestAccess::dragging(*c));
}

TEST_F(Routing, HoverCursor)
{
    // The entry for position pos is at index pos + 1, since positions start at -1 for no hit.
    // Position 0 moves the whole rectangle; 1 to 8 are handles, where opposite ones share a
    // cursor: 1 and 8, 2 and 7, 3 and 6, 4 and 5.
    const Qt::CursorShape shapes[] = {Qt::ArrowCursor,    Qt::SizeAllCursor,   Qt::SizeFDiagCursor,
                                      Qt::SizeVerCursor,  Qt::SizeBDiagCursor, Qt::SizeHorCursor,
                                      Qt::SizeHorCursor,  Qt::SizeBDiagCursor, Qt::SizeVerCursor,
                                      Qt::SizeFDiagCursor};
    for (int pos = -1; pos <= 8; ++pos) {
        c->updateCursor(ePOS(pos));
        EXPECT_EQ(shapes[pos + 1], c->cursor().shape()) << pos;
    }
    // A position past the last handle falls back to the arrow instead of keeping the resize cursor
    // set in the last round.
    c->updateCursor(ePOS(9));
    EXPECT_EQ(Qt::ArrowCursor, c->cursor().shape());
    // Hovering a corner of the rectangle shows its resize cursor.
    send(c, QEvent::MouseMove, at(400, 350), Qt::NoButton);
    EXPECT_EQ(Qt::SizeFDiagCursor, c->cursor().shape());
}

// For cursor messages the first value selects how the second is read: with 1 it picks one of the
// canvas's own cursors, with 2 it is a Qt::CursorShape. These messages end at the canvas; the
// others, apart from eMMsgNone, are passed on through postCustomMsg.
TEST(Canvas, MeasureMessages)
{
    WxPresentWidget w(false);
    QSignalSpy forwarded(&w, &WxWidget::postCustomMsg);
    w.onRecvMeasureMsg(eMMsgCursor, 1, 4);
    EXPECT_EQ(Qt::BitmapCursor, w.cursor().shape());
    EXPECT_EQ(QPoint(12, 10), w.cursor().hotSpot());
    w.onRecvMeasureMsg(eMMsgCursor, 1, 5);
    const QPixmap label(":/images/labelMoveCursor.png");
    // Had the resource not been loaded, width and height would be 0 and the hot spot check below
    // would compare against nothing useful.
    ASSERT_FALSE(label.isNull());
    EXPECT_EQ(QPoint(label.width() / 2, label.height() / 2), w.cursor().hotSpot());
    w.onRecvMeasureMsg(eMMsgCursor, 1, 3);
    EXPECT_EQ(Qt::ArrowCursor, w.cursor().shape());
    w.onRecvMeasureMsg(eMMsgCursor, 2, int(Qt::CrossCursor));
    EXPECT_EQ(Qt::CrossCursor, w.cursor().shape());
    w.onRecvMeasureMsg(eMMsgCursor, 3, int(Qt::WaitCursor)); // other v1: nothing
    EXPECT_EQ(Qt::CrossCursor, w.cursor().shape());
    EXPECT_EQ(0, forwarded.count());

    w.onRecvMeasureMsg(eMMsgNone, 5, 6);
    EXPECT_EQ(0, forwarded.count());
    for (const int msg : {1, 3, 4, 5, 6, 7, 8}) {
        // Clearing the spy first makes the count of 1 apply to this message alone. The value 40 +
        // msg differs from one message to the next, so an argument left over from an earlier one
        // would be noticed.
        forwarded.clear();
        w.onRecvMeasureMsg(eMMsg(msg), 40 + msg, 99);
        ASSERT_EQ(1, forwarded.count()) << msg;
        EXPECT_EQ(msg, forwarded[0][0].value<eMMsg>());
        EXPECT_EQ(40 + msg, forwarded[0][1].toInt());
    }
}

// The image must be centred on the widget, not on the exposed region. Centred on the region, its
// middle would land near (49, 37) instead of (99, 74), and repainting a part would draw a second,
// shifted image.
TEST(Canvas, PartialRepaintDrawsWhereAFullOneDoes)
{
    WxPresentWidget w(false);
    w.resize(200, 150);
    QImage img(100, 80, QImage::Format_RGB888);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            img.setPixel(x, y, qRgb(x * 2, y * 3, 60));
    w.present(img);
    // Both sides need the same format, because QImage compares images of different formats as
    // unequal.
    const QImage full = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Only the top-left quarter is exposed: the image must not move into it.
    QImage part(200, 150, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before anything is rendered into it.
    part.fill(Qt::black);
    w.render(&part, QPoint(), QRegion(0, 0, 100, 75));
    EXPECT_EQ(full.copy(0, 0, 100, 75), part.copy(0, 0, 100, 75));
}

// Records the shape offset the canvas set when its shapes are painted.
class OffsetManager : public WxMeasureManager
{
public:
    // The offset is a static member shared by all canvases, so it is read during the paint, while
    // it belongs to this canvas. Nothing is drawn, which leaves the pixels checked in the test
    // untouched.
    void paint(QPainter &) override { seen.append(WxShape::m_offset); }
    QList<QPointF> seen;
};

// The margins accept blended edges of lines and letters, yet leave out the grey background (171 in
// each channel) and the red image, whose red channel is too high.
bool isGreen(QRgb p)
{
    return qGreen(p) > 150 && qRed(p) < 100 && qBlue(p) < 100;
}

// In whole numbers the widget centre is (199 / 2, 149 / 2) = (99, 74) and the image centre (99 /
// 2, 79 / 2) = (49, 39). The image therefore starts at widget point (50, 35), and (49, 34) is
// still background.
TEST(Canvas, Paint)
{
    WxPresentWidget w(true);
    w.resize(200, 150);
    QImage red(100, 80, QImage::Format_RGB888);
    red.fill(Qt::red);
    w.present(red);
    auto *manager = new OffsetManager;
    WxWidgetTestAccess::adoptManager(w, manager);

    QImage shot = w.grab().toImage();
    EXPECT_EQ(qRgb(171, 171, 171), shot.pixel(0, 0));
    EXPECT_EQ(qRgb(171, 171, 171), shot.pixel(199, 149));
    EXPECT_EQ(qRgb(255, 0, 0), shot.pixel(99, 74));
    EXPECT_EQ(qRgb(255, 0, 0), shot.pixel(99 - 49, 74 - 39)); // the image's top-left pixel
    EXPECT_EQ(qRgb(171, 171, 171), shot.pixel(99 - 50, 74 - 40));
    ASSERT_FALSE(manager->seen.isEmpty());
    // The offset is relative to the widget centre: adding (-49, -39) to (99, 74) gives the image's
    // top-left pixel at (50, 35).
    EXPECT_EQ(QPointF(-49, -39), manager->seen.last());

    // The exposure rectangle in green, its title above it.
    w.setAuxRect(eAuxAE, QRect(QPoint(20, 40), QPoint(80, 70)));
    // Counts in rows 0 to rowsBelow - 1; the limit itself is not included.
    auto countGreen = [](const QImage &img, int rowsBelow) {
        int n = 0;
        for (int y = 0; y < rowsBelow; ++y)
            for (int x = 0; x < img.width(); ++x)
                n += isGreen(img.pixel(x, y));
        return n;
    };
    EXPECT_EQ(0, countGreen(w.grab().toImage(), 150)); // still hidden
    w.hideAuxRect(eAuxAE, false);
    shot = w.grab().toImage();
    // The box's top edge is widget row 74 - 39 + 40 = 75; the handles reach 5 rows above.
    EXPECT_GT(countGreen(shot, 150), 100);
    // The handles reach up to row 75 - 5 = 70 and the count stops at row 68, so green found here
    // can only belong to the title.
    EXPECT_GT(countGreen(shot, 69), 0) << "the title";
}

// Image and widget have the same size, so the quarter of the widget checked here is also that of
// the image.
TEST(Canvas, WatermarkLiesInTheBottomRightQuarter)
{
    WxPresentWidget w(false);
    w.resize(400, 300);
    w.setInitSize(400, 300);
    const QImage plain = w.grab().toImage();
    w.setWatermark("WATERMARK");
    const QImage shot = w.grab().toImage();
    int inside = 0, outside = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            if (!isGreen(shot.pixel(x, y)))
                continue;
            (x > 200 && y > 150 ? inside : outside) += 1;
        }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(0, outside);
    // The same canvas without a watermark has no green at all, so whatever was counted above comes
    // from the text.
    EXPECT_EQ(0, [&] {
        int n = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                n += isGreen(plain.pixel(x, y));
        return n;
    }());
}

TEST(Canvas, NoticeDimsTheLastFrameUntilTheNextOne)
{
    WxPresentWidget w(true);
    w.resize(400, 300);
    w.setInitSize(200, 100);
    // Rows are rounded up to a multiple of 4 bytes: 3 * 200 = 600 already is one, so the buffer
    // has 600 * 100 bytes and no padding.
    std::vector<uchar> frame(size_t(((3 * 200 + 3) & ~3) * 100), 0);
    for (size_t i = 0; i + 2 < frame.size(); i += 3)
        frame[i] = 240; // red rows (the padding is a multiple of 3 bytes here)
    w.present(frame.data(), 200, 100);
    const QImage live = w.grab().toImage();
    // The 200 x 100 image covers widget x 100..299 and y 100..199, so (110, 110) lies just inside
    // it and (5, 5) on the grey around it.
    const QPoint imageCorner(110, 110), outside(5, 5), middle(200, 150);
    ASSERT_EQ(qRgb(240, 0, 0), live.pixel(imageCorner));

    w.setNotice("Camera gone");
    EXPECT_EQ("Camera gone", WxPresentWidgetTestAccess::notice(w).toStdString());
    const QImage marked = w.grab().toImage();
    // Everything is darker, the frame too, so it cannot pass for live.
    for (const QPoint &p : {imageCorner, outside}) {
        // The extra 1 allows for rounding when the brightness is halved: 240 may become at most
        // 120, and the grey 171 at most 85.
        EXPECT_LT(qRed(marked.pixel(p)), qRed(live.pixel(p)) / 2 + 1) << p.x() << "," << p.y();
        EXPECT_LT(qGray(marked.pixel(p)), qGray(live.pixel(p))) << p.x() << "," << p.y();
    }
    // White text in a dark band across the middle, nothing of it near the edges.
    auto whiteIn = [&](const QRect &r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGray(marked.pixel(x, y)) > 200;
        return n;
    };
    EXPECT_GT(whiteIn(QRect(0, middle.y() - 20, 400, 40)), 20);
    EXPECT_EQ(0, whiteIn(QRect(0, 0, 400, 60)));
    EXPECT_EQ(0, whiteIn(QRect(0, 240, 400, 60)));
    // The image under it is kept.
    EXPECT_EQ(qRgb(240, 0, 0), w.image().pixel(10, 10));

    // The next frame takes the notice away.
    w.present(frame.data(), 200, 100);
    EXPECT_TRUE(WxPresentWidgetTestAccess::notice(w).isEmpty());
    // The same frame is presented again, so the picture must equal the first one in every pixel;
    // any dimming or text left behind would show.
    EXPECT_EQ(live, w.grab().toImage());
}

} // namespace
} // namespace calvex::test
