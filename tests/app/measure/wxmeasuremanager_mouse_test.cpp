// The manager's mouse half through a still view's canvas at 100 %: placing every sort of shape,
// undo while placing, selecting, dragging bodies and labels, double clicks; then the cursor
// for each hover and the eight-handle resize.

#include "app/measure/wxmeasuremanager.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

#include "app/measure/shape_factory.h"
#include "app/measure/shape_item.h"
#include "app/measure/wxshape.h"
#include "app/views/wximageview.h"
#include "app/views/wxpresentwidget.h"
#include "tests/app/measure/shape_test_util.h"
#include "tests/support/app/view_test_access.h"
#include "tests/support/paths/test_paths.h"

namespace calvex::test
{
namespace
{

// Mouse events go to the canvas and the results are read from the manager. Both pointers are
// borrowed from the view, which lives as long as the test, so nothing here deletes them.
class Mouse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        labelIds();
        c = view.canvas();
        // A canvas of 801 by 601 around an image of 640 by 480 leaves 161 and 121 pixels over.
        // Half of that is 80.5 and 60.5, and the helper at() adds the rounded 81 and 61; these
        // sizes and those two numbers must change together.
        c->resize(801, 601);
        c->setInitSize(640, 480);
        // The offset is static and would otherwise carry over from a test that ran before.
        WxShape::m_offset = QPointF();
        m = view.getMManager();
    }
    void TearDown() override { g_iMulti = 0; }

    // The widget point that the canvas maps to image pixel (x, y) at 100 %.
    static QPointF at(double x, double y) { return QPointF(x + 81, y + 61); }
    // sendEvent returns after the handler has run, so a test can check the result on the next
    // line. The event carries no keyboard modifier: multiple choice comes from g_iMulti.
    void send(QEvent::Type type, QPointF image, Qt::MouseButton button,
              Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, at(image.x(), image.y()), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(c, &e);
    }
    void press(QPointF p, Qt::MouseButton b = Qt::LeftButton)
    {
        send(QEvent::MouseButtonPress, p, b, b);
    }
    // A drag and a hover are the same move event and differ in the held buttons. Qt has no single
    // button to name for a move, so that argument is NoButton in both.
    void drag(QPointF p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void hover(QPointF p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
    void release(QPointF p) { send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    void dclick(QPointF p)
    {
        send(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    }
    QList<WxShape *> shapes() const { return m->getShapeListRef(); }
    // An image point on the shape's label and not on its body or handles.
    static QPointF labelPoint(WxShape *s)
    {
        // Searches line by line from the top left, with a margin of two pixels around the label's
        // area. Points on the body or a handle are passed over because a press there could start
        // another action. If none is left the result is (-1, -1), which callers must check for.
        const QRect area = s->getLabelUpdateRect().toAlignedRect().adjusted(-2, -2, 2, 2);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QPointF p(x, y);
                if (s->isLabelMoved(p) && !s->isMoved(p) && !s->isResized(p))
                    return p;
            }
        return QPointF(-1, -1);
    }
    // Puts a shape in place without the mouse. Tests that count undo steps read the count after
    // this call, so whatever it adds to the stack does not matter to them.
    WxShape *add(int type, const QList<QPointF> &pts)
    {
        WxShape *s = WxShapeFactory::createShape(type);
        for (int i = 0; i < pts.size(); ++i)
            s->setPt(i, pts[i]);
        m->addShape(s);
        return s;
    }

    // Declared before the view, so the host exists before the view is built and outlives it.
    FakeMeasureHost host;
    WxImageView view{false};
    WxPresentWidget *c = nullptr;
    WxMeasureManager *m = nullptr;
};

// The first press sets one corner and the second press the other; the move between them only
// previews. The result therefore ends at (60, 45) and not at the dragged (50, 40), and one undo
// takes the whole shape away.
TEST_F(Mouse, RectangleIsPlacedInOneStep)
{
    m->setMeasureMode(eMModeRect);
    press({10, 10});
    drag({50, 40});
    press({60, 45});
    ASSERT_EQ(1, shapes().size());
    WxShape *r = shapes()[0];
    EXPECT_EQ(QList<QPointF>({{10, 10}, {60, 45}}), r->getPts());
    EXPECT_EQ("R1", r->getName().toStdString());
    EXPECT_EQ(r, m->getCurShape());
    EXPECT_EQ(0, m->getPointState());
    EXPECT_EQ(1, m->undoStack()->count());
    m->undoStack()->undo();
    EXPECT_TRUE(shapes().isEmpty());
}

// The right button works in two stages: with a shape half placed it drops the shape and keeps the
// tool, and with nothing in progress it goes back to selecting.
TEST_F(Mouse, RightPressAbandonsThenLeavesTheTool)
{
    QSignalSpy msgs(m, &WxMeasureManager::postMeasureMsg);
    m->setMeasureMode(eMModeRect);
    press({10, 10});
    drag({50, 40});
    press({50, 40}, Qt::RightButton);
    EXPECT_TRUE(shapes().isEmpty());
    EXPECT_EQ(eMModeRect, m->getMeasureMode());
    // Clears what the first press posted, so the message found below belongs to the second one.
    // Others may be posted with it, hence the search instead of a look at one position.
    msgs.clear();
    press({50, 40}, Qt::RightButton);
    EXPECT_EQ(eMModeSelect, m->getMeasureMode());
    bool selectMsg = false;
    for (const QList<QVariant> &e : msgs)
        selectMsg |= e[0].value<eMMsg>() == eMMsgSelectMode;
    EXPECT_TRUE(selectMsg);
}

// While placing, an extra point follows the mouse. The right press ends the polygon with the three
// clicked points and drops the following one at (30, 90); the tool stays active for the next
// polygon.
TEST_F(Mouse, PolygonEndsOnRightPressWithoutTheFollowingPoint)
{
    m->setMeasureMode(eMModePolygon);
    press({10, 10});
    press({100, 10});
    press({100, 80});
    drag({30, 90});
    press({30, 90}, Qt::RightButton);
    ASSERT_EQ(1, shapes().size());
    EXPECT_EQ(QList<QPointF>({{10, 10}, {100, 10}, {100, 80}}), shapes()[0]->getPts());
    EXPECT_EQ(eMModePolygon, m->getMeasureMode());
    EXPECT_EQ(0, m->getPointState());
}

TEST_F(Mouse, ShapesCompleteAfterTheirPointCount)
{
    struct Case {
        eMMode mode;
        int presses;
    };
    for (const Case cs : {Case{eMModeTwoParallels, 8}, Case{eMModeTwoCircles3P, 6},
                          Case{eMModeAngle3P, 3}, Case{eMModeCircle3P, 3}}) {
        m->rmAllObjects();
        m->setMeasureMode(cs.mode);
        // The shorter cases use the front of this list. The threes that define a circle do not lie
        // on one line, since such points have no circle through them.
        const QList<QPointF> pts = {{100, 100}, {200, 110}, {150, 200}, {300, 120},
                                    {320, 300}, {260, 350}, {400, 200}, {420, 260}};
        for (int i = 0; i < cs.presses; ++i) {
            // The point state is 0 before the first press, 1 while points are still wanted and 0
            // again after the last. A shape that finished too early would show up here, at the
            // press where it happened.
            EXPECT_EQ(i == 0 ? 0 : 1, m->getPointState()) << cs.mode << " press " << i;
            press(pts[i]);
        }
        EXPECT_EQ(0, m->getPointState()) << cs.mode;
        ASSERT_EQ(1, shapes().size()) << cs.mode;
        EXPECT_EQ(cs.presses, shapes()[0]->getPts().size()) << cs.mode;
    }
}

TEST_F(Mouse, TextAsksForItsText)
{
    m->setMeasureMode(eMModeText);
    // A null string stands for a rejected dialog. The box is already complete when the text is
    // asked for, so a rejection has to remove the shape and also end the placement.
    host.textAnswers_ = QStringList{QString()}; // rejected
    press({10, 10});
    press({80, 40});
    EXPECT_EQ(1, host.textDialogs_);
    EXPECT_TRUE(shapes().isEmpty());
    EXPECT_EQ(0, m->getPointState());

    host.textAnswers_ = QStringList{"note"};
    press({10, 10});
    press({80, 40});
    ASSERT_EQ(1, shapes().size());
    EXPECT_EQ("note", shapes()[0]->getText().toStdString());
    EXPECT_EQ(0, m->getPointState());
}

// A text is seen wherever its box was placed: a second press on the first corner (how a user
// who means to drag a box starts) gives the box the size of the text as drawn; a box with room
// keeps its corners. The canvas is shot with the text selected and not.
TEST_F(Mouse, EnteredTextIsDrawnInsideItsBox)
{
    // On a white image the red pixels counted below can come only from what the shape draws.
    QImage white(640, 480, QImage::Format_RGB888);
    white.fill(Qt::white);
    view.present(white);
    host.hasView_ = true; // 100 %: labels at 20 points
    // Shown as in a window: the view lays its canvas out, which then centres the image.
    view.resize(900, 700);
    // Grabbing makes Qt lay out and paint the canvas, and this gives it its final size. The
    // mapping below would be wrong if it were read before that.
    c->grab();
    ASSERT_GT(c->width(), 640);
    ASSERT_GT(c->height(), 480);
    // The canvas has a new size here, so the fixed offsets of at() do not hold. At 100 % widget
    // and image points differ by a plain shift, and one known pair, the middle and its image
    // point, gives it.
    const QPointF middle(c->rect().right() / 2, c->rect().bottom() / 2);
    const QPointF shown = c->mapToImageCoord(middle);
    const auto toWidget = [&](QPointF p) { return p - shown + middle; };
    const auto pressAt = [&](QPointF p, QEvent::Type type, Qt::MouseButton b) {
        QMouseEvent e(type, toWidget(p), b, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c, &e);
    };
    const QString out =
        QDir(QString(CALVEX_OUT_DIR) + "/..").absoluteFilePath("screenshots/measure");
    QDir().mkpath(out);
    // The flag tells which boxes are too small for the text: equal corners, and corners three
    // pixels apart. These must grow to the text's size, while the box of 200 by 60 must keep its
    // corners.
    struct Case {
        const char *what;
        QPointF first, second;
        bool fitted;
    } cases[] = {
        {"on the first corner", {345, 256}, {345, 256}, true},
        {"within the corner's handle", {345, 256}, {348, 253}, true},
        {"an ordinary box", {100, 100}, {300, 160}, false},
    };
    int shot = 0;
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        m->rmAllObjects();
        m->setMeasureMode(eMModeText);
        host.textAnswers_ = QStringList{"Sample A"};
        pressAt(cs.first, QEvent::MouseButtonPress, Qt::LeftButton);
        pressAt(cs.second, QEvent::MouseMove, Qt::NoButton);
        pressAt(cs.second, QEvent::MouseButtonPress, Qt::LeftButton);
        ASSERT_EQ(1, shapes().size());
        WxShape *t = shapes()[0];
        EXPECT_EQ("Sample A", t->getText().toStdString());
        const QRectF box = t->getDrawRect();
        if (cs.fitted) {
            // A fitted box grows from the first corner, so the text starts where the user pressed.
            // The sizes are lower bounds, since the exact ones depend on the font.
            EXPECT_EQ(cs.first, box.topLeft());
            EXPECT_GT(box.width(), 60);
            EXPECT_GT(box.height(), 15);
        } else {
            EXPECT_EQ(QList<QPointF>({cs.first, cs.second}), t->getPts());
        }
        const QRect inside = QRectF(toWidget(box.topLeft()), box.size()).toAlignedRect();
        // The shape is drawn in both states because selection changes what is painted. The current
        // shape and the focus are set apart, so both have to be switched.
        for (bool selected : {true, false}) {
            m->setCurShape(selected ? t : nullptr);
            t->setFocused(selected);
            const QImage img = c->grab().toImage().convertToFormat(QImage::Format_RGB32);
            int red = 0;
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    const QColor px = img.pixelColor(x, y);
                    // A pixel counts as red with some slack for smoothed edges, and the comparison
                    // adds 1 or 0. More than 40 such pixels have to lie inside the box.
                    red += px.red() > 150 && px.green() < 120 && px.blue() < 120;
                }
            EXPECT_GT(red, 40) << (selected ? "selected" : "not selected");
            img.save(out + QString("/text_box_%1.png").arg(shot++));
        }
    }
}

// The press gives the first point and the five moves one each, which makes 6. The release comes at
// the last move's place and ends the curve without adding a seventh.
TEST_F(Mouse, CurveFollowsTheDragAndEndsOnRelease)
{
    m->setMeasureMode(eMModeCurve);
    press({10, 10});
    for (int i = 1; i <= 5; ++i)
        drag({10.0 + 10 * i, 10.0 + 3 * i});
    release({60, 25});
    ASSERT_EQ(1, shapes().size());
    EXPECT_EQ(6, shapes()[0]->getPts().size());
    EXPECT_EQ(0, m->getPointState());
}

// (0, 0) is also what an empty QPointF holds, so this guards against taking the origin for a point
// that is not set, both as a single point and as a first corner.
TEST_F(Mouse, PointsAtTheImageOriginArePlaced)
{
    m->setMeasureMode(eMModePoint);
    press({0, 0});
    ASSERT_EQ(1, shapes().size());
    EXPECT_EQ(QList<QPointF>({{0, 0}}), shapes()[0]->getPts());

    m->setMeasureMode(eMModeRect);
    press({0, 0});
    press({30, 20});
    ASSERT_EQ(2, shapes().size());
    EXPECT_EQ(QList<QPointF>({{0, 0}, {30, 20}}), shapes()[1]->getPts());
}

// Undo in the middle of a placement drops the half-made rectangle and leaves the finished line
// alone. The next press then starts a new rectangle at (100, 100) instead of closing the old one
// from (10, 10).
TEST_F(Mouse, UndoWhilePlacingEndsThePlacement)
{
    WxShape *line = add(eLine, {{300, 300}, {400, 400}});
    const QList<QPointF> linePts = line->getPts();
    m->setMeasureMode(eMModeRect);
    press({10, 10});
    drag({50, 40});
    WxWidgetTestAccess::undoAction(*c)->trigger();
    press({100, 100});
    drag({120, 120});
    press({150, 150});
    ASSERT_EQ(2, shapes().size());
    EXPECT_EQ(linePts, line->getPts());
    EXPECT_EQ(QList<QPointF>({{100, 100}, {150, 150}}), shapes()[1]->getPts());
}

TEST_F(Mouse, DraggingMovesEveryFocusedShapeInOneStep)
{
    WxShape *a = add(eRect, {{10, 10}, {60, 40}});
    WxShape *b = add(eRect, {{100, 100}, {160, 140}});
    m->choseShape(0, 1);
    ASSERT_EQ(b, m->getCurShape());
    // Read after the setup, so it is also the position of the next command on the stack, which is
    // how the text is looked up further down.
    const int steps = m->undoStack()->count();
    press({100, 117}); // on b's left side, away from its handles
    drag({110, 122});
    drag({120, 127});
    release({120, 127});
    // The drag covers (20, 10) in two moves. Both shapes shift by the sum although the mouse
    // touched just the second, and the moves become one undo step that brings both back.
    EXPECT_EQ(QList<QPointF>({{30, 20}, {80, 50}}), a->getPts());
    EXPECT_EQ(QList<QPointF>({{120, 110}, {180, 150}}), b->getPts());
    ASSERT_EQ(steps + 1, m->undoStack()->count());
    EXPECT_EQ("update pts", m->undoStack()->text(steps).toStdString());
    m->undoStack()->undo();
    EXPECT_EQ(QList<QPointF>({{10, 10}, {60, 40}}), a->getPts());
    EXPECT_EQ(QList<QPointF>({{100, 100}, {160, 140}}), b->getPts());
}

// The label's place is an offset kept apart from the points. The drag adds (7, 5) to it and leaves
// the outline as it was, and undo restores the offset alone.
TEST_F(Mouse, DraggingALabelMovesOnlyTheLabel)
{
    WxShape *r = add(eRect, {{100, 200}, {300, 300}});
    // A point on the label, away from the outline.
    const QPointF on = labelPoint(r);
    ASSERT_GE(on.x(), 0) << "no label found";
    const QList<QPointF> pts = r->getPts();
    const QPointF before = r->labelOffset_;
    press(on);
    drag(on + QPointF(7, 5));
    release(on + QPointF(7, 5));
    EXPECT_EQ(pts, r->getPts());
    EXPECT_EQ(before + QPointF(7, 5), r->labelOffset_);
    m->undoStack()->undo();
    EXPECT_EQ(before, r->labelOffset_);
    EXPECT_EQ(pts, r->getPts());
}

TEST_F(Mouse, SelectionByClicks)
{
    WxShape *a = add(eRect, {{10, 10}, {60, 40}});
    WxShape *b = add(eRect, {{100, 100}, {160, 140}});
    m->choseShape(0, false);
    ASSERT_EQ(a, m->getCurShape());

    QSignalSpy msgs(m, &WxMeasureManager::postMeasureMsg);
    // Sets the bit that a held ctrl key gives, so the click adds the second shape to the choice
    // instead of replacing the first. The message carries 1, the position of the added shape.
    g_iMulti = 1;
    press({100, 117});
    release({100, 117});
    EXPECT_TRUE(a->isFocused());
    EXPECT_TRUE(b->isFocused());
    bool appended = false;
    for (const QList<QVariant> &e : msgs)
        appended |= e[0].value<eMMsg>() == eMMsgAppended && e[1].toInt() == 1;
    EXPECT_TRUE(appended);
    g_iMulti = 0;

    // With no modifier a click on empty ground gives up the whole choice and the current shape.
    // The right button does the same for the focus, tried below with the two shapes chosen anew.
    press({400, 400});
    release({400, 400});
    EXPECT_FALSE(a->isFocused() || b->isFocused());
    EXPECT_EQ(nullptr, m->getCurShape());

    m->choseShape(0, 1);
    press({400, 400}, Qt::RightButton);
    EXPECT_FALSE(a->isFocused() || b->isFocused());
}

TEST_F(Mouse, DoubleClickOpensTheProperties)
{
    WxShape *r = add(eRect, {{10, 10}, {60, 40}});
    WxShape *locked = add(eRect, {{100, 100}, {160, 140}});
    locked->setLocked(true);
    // Plays a user who changes the name in the dialog and accepts it.
    host.infoEdit_ = [](tagShapeItem *item) { item->name = "renamed"; };
    const int steps = m->undoStack()->count();
    // The point lies on the left side of the first rectangle. The accepted dialog leads to one
    // undo step, so the rename can be taken back.
    dclick({10, 25});
    EXPECT_EQ(1, host.infoDialogs_);
    EXPECT_EQ("renamed", r->getName().toStdString());
    ASSERT_EQ(steps + 1, m->undoStack()->count());
    EXPECT_EQ("update info", m->undoStack()->text(steps).toStdString());
    // Called directly to see the return value: true when the double click led to the dialog, false
    // for the locked shape and while calibrating. The dialog count is read after this call and
    // must not grow any more.
    EXPECT_TRUE(m->mouseDoubleClick(nullptr, {10, 25}));

    const int dialogs = host.infoDialogs_;
    EXPECT_FALSE(m->mouseDoubleClick(nullptr, {100, 117}));
    host.hasView_ = true;
    host.visibleWidth_ = 200;
    host.visibleCentre_ = QPointF(320, 300);
    m->enableCalibration(true);
    EXPECT_FALSE(m->mouseDoubleClick(nullptr, {320, 300}));
    EXPECT_EQ(dialogs, host.infoDialogs_);
}

TEST_F(Mouse, CursorForEachHover)
{
    QSignalSpy msgs(m, &WxMeasureManager::postMeasureMsg);
    auto cursorAt = [&](QPointF p) {
        // Takes the last message and reads its two values. The manager must therefore post on each
        // call, also when the cursor stays the same; after the clear an empty list would have no
        // last entry.
        msgs.clear();
        m->setMeasureCursor(p);
        return std::make_pair(msgs.last()[1].toInt(), msgs.last()[2].toInt());
    };
    using P = std::pair<int, int>;
    m->setMeasureMode(eMModeRect);
    EXPECT_EQ(P(2, 2), cursorAt({5, 5}));
    m->setMeasureMode(eMModeSelect);

    struct Case {
        QList<QPointF> pts;
        QList<int> handles;
        int cursor;
    };
    // Opposite handles share a cursor: 0 and 7 one diagonal, 2 and 5 the other. The last case has
    // its first corner at the top right, so handle 0 now lies on the other diagonal and its cursor
    // changes from 8 to 7. The choice goes by where the handle is, not by its number.
    const Case cases[] = {
        {{{10, 10}, {50, 30}}, {0, 7}, 8}, {{{10, 10}, {50, 30}}, {2, 5}, 7},
        {{{10, 10}, {50, 30}}, {1, 6}, 6}, {{{10, 10}, {50, 30}}, {3, 4}, 5},
        {{{50, 10}, {10, 30}}, {0, 7}, 7},
    };
    for (const Case &cs : cases) {
        m->rmAllObjects();
        WxShape *r = add(eRect, cs.pts);
        const QList<QRectF> handles = r->getResizeRects();
        for (int h : cs.handles)
            EXPECT_EQ(P(2, cs.cursor), cursorAt(handles[h].center())) << h;
    }

    m->rmAllObjects();
    WxShape *circle = add(eCircle, {{200, 200}, {240, 200}});
    const QList<QRectF> ch = circle->getResizeRects();
    ASSERT_FALSE(ch.isEmpty());
    EXPECT_EQ(P(2, 9), cursorAt(ch.last().center()));

    m->rmAllObjects();
    WxShape *r = add(eRect, {{100, 200}, {300, 300}});
    // With no current shape the hover is judged by label, body and empty ground, which give 5, 4
    // and 3.
    m->setCurShape(nullptr);
    const QPointF label = labelPoint(r);
    ASSERT_GE(label.x(), 0);
    EXPECT_EQ(P(1, 5), cursorAt(label));
    EXPECT_EQ(P(1, 4), cursorAt({100, 250}));
    EXPECT_EQ(P(1, 3), cursorAt({500, 400}));
    // Even with drag flags set, a point over empty ground still gives the plain cursor.
    WxMeasureManagerTestAccess::setDragging(*m, true, true, false);
    EXPECT_EQ(P(1, 3), cursorAt({500, 400}));
    WxMeasureManagerTestAccess::setDragging(*m, false, false, false);
}

TEST_F(Mouse, EightHandleResize)
{
    struct Case {
        int handle;
        QPointF p0;
        QPointF p1;
    };
    // The target (0, 70) lies left of and below the rectangle, so a moved side can pass the
    // opposite one. Handle 0 takes both values of the first point and gives (0, 70) and (50, 30):
    // the points are not sorted again. Handle 1 takes x alone, handle 2 the first x and the second
    // y.
    const Case cases[] = {
        {0, {0, 70}, {50, 30}},  {1, {0, 10}, {50, 30}}, {2, {0, 10}, {50, 70}},
        {3, {10, 70}, {50, 30}}, {4, {10, 10}, {50, 70}}, {5, {10, 70}, {0, 30}},
        {6, {10, 10}, {0, 30}},  {7, {10, 10}, {0, 70}}, {8, {10, 10}, {50, 30}},
    };
    QSignalSpy msgs(m, &WxMeasureManager::postMeasureMsg);
    for (const Case &cs : cases) {
        WxShape *r = add(eRect, {{10, 10}, {50, 30}});
        // Adding the shape may post messages too, so they are dropped before the resize is
        // counted. Handle 8 moves neither point, yet the call still posts its one change message.
        msgs.clear();
        m->_resize(r, cs.handle, {0, 70});
        EXPECT_EQ(cs.p0, r->getPt(0)) << cs.handle;
        EXPECT_EQ(cs.p1, r->getPt(1)) << cs.handle;
        ASSERT_EQ(1, msgs.count()) << cs.handle;
        EXPECT_EQ(eMMsgChanged, msgs[0][0].value<eMMsg>());
    }
}

} // namespace
} // namespace calvex::test
