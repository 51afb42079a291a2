// The measurement manager without a mouse: names, removal and its undo, nudges, selection,
// the calibration segment and the scale bar, applying an edited record, copies and resets,
// who frees shapes held by the history, and every undo command.

#include "app/measure/wxmeasuremanager.h"

#include <functional>

#include <QPainter>
#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

#include "app/measure/shape_factory.h"
#include "app/measure/shape_item.h"
#include "app/measure/wxshape.h"
#include "tests/app/measure/shape_test_util.h"
#include "tests/support/app/view_test_access.h"

namespace calvex::test
{
namespace
{

// Builds a shape through the factory and sets its points in index order. The result has no owner
// yet: it must go to a manager through addShape or addExifShapes, which then frees it, or be
// deleted by the test.
WxShape *make(int type, const QList<QPointF> &pts)
{
    WxShape *s = WxShapeFactory::createShape(type);
    for (int i = 0; i < pts.size(); ++i)
        s->setPt(i, pts[i]);
    return s;
}

class Manager : public ::testing::Test
{
protected:
    // Expectations further down depend on the 640 x 480 size: a new scale bar lands at its centre
    // (320, 240), and a flip maps x to 638 - x and y to 478 - y.
    void SetUp() override
    {
        labelIds();
        imageSize(640, 480);
    }
    // The returned pointer belongs to the manager or its history, so a test must not delete it.
    // The new shape also takes the focus, so a move or removal right after acts on it without
    // choseShape.
    WxShape *add(int type, const QList<QPointF> &pts = {{10, 10}, {50, 40}})
    {
        WxShape *s = make(type, pts);
        m.addShape(s);
        return s;
    }
    // Filters the recorded signals by message code and keeps their integer argument in the order
    // of emission. For a removal that integer is the list index of the shape; a range selection
    // sends -1.
    QList<int> msgs(int code) const
    {
        QList<int> out;
        for (const QList<QVariant> &e : spy)
            if (e[0].value<eMMsg>() == code)
                out << e[1].toInt();
        return out;
    }
    QStringList names() const
    {
        QStringList out;
        for (WxShape *s : m.getShapeListRef())
            out << s->getName();
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the host is there before the
    // manager and outlives it, and the spy goes before the manager it listens to.
    FakeMeasureHost host;
    WxMeasureManager m;
    QSignalSpy spy{&m, &WxMeasureManager::postMeasureMsg};
};

// The number in a default name is one more than the count of shapes of that kind already in the
// list. It is no running counter, so names can repeat after a removal.
TEST_F(Manager, DefaultNamesCountThePrefix)
{
    add(eRect);
    add(eLine);
    EXPECT_EQ(QStringList({"R1", "L1"}), names());
    add(eRect);
    add(eArrow);
    EXPECT_EQ(QStringList({"R1", "L1", "R2", "Ao1"}), names());

    // Removing R1 of two rectangles makes the next rectangle R2 again.
    m.choseShape(0, false);
    // The list is now L1, R2, Ao1. One rectangle is left, so the next gets 1 + 1 = 2 and two
    // shapes are called R2.
    m.rmShape();
    add(eRect);
    EXPECT_EQ("R2", m.getShapeListRef().last()->getName().toStdString());

    // A name set to "" is a name.
    WxShape *blank = make(eRect, {{1, 1}, {5, 5}});
    blank->setName("");
    m.addShape(blank);
    EXPECT_TRUE(blank->getName().isEmpty());
    EXPECT_FALSE(blank->getName().isNull());

    // Shapes of a file that kept no names (an older file) are named as if drawn in that order;
    // names they bring, "" among them, stay.
    WxMeasureManager opened;
    QList<WxShape *> read = {make(eLine, {{1, 1}, {5, 5}}), make(eRect, {{1, 1}, {5, 5}}),
                             make(eLine, {{1, 1}, {5, 5}}), make(eRect, {{1, 1}, {5, 5}}),
                             make(eLine, {{1, 1}, {5, 5}})};
    read[2]->setName("edge");
    read[3]->setName("");
    opened.addExifShapes(read);
    QStringList got;
    for (WxShape *s : opened.getShapeListRef())
        got << s->getName();
    // The last line is L3 because two lines stand before it. The one named "edge" counts too,
    // although its name does not begin with L.
    EXPECT_EQ(QStringList({"L1", "R1", "edge", "", "L3"}), got);
}

// Several focused shapes leave in one undo step, and undo must put each back at its old index, not
// at the end.
TEST_F(Manager, RemovalOfTheSelectionIsOneStep)
{
    QList<WxShape *> five;
    for (int i = 0; i < 5; ++i)
        five << add(eRect, {{10.0 * i, 10}, {10.0 * i + 5, 20}});
    const int steps = m.undoStack()->count();

    // Nothing focused: one empty step.
    m.clearFocus();
    m.rmShape();
    EXPECT_EQ(steps + 1, m.undoStack()->count());
    EXPECT_EQ(5, m.getShapeListRef().size());

    m.choseShape(1, false);
    // true adds index 3 to the selection and keeps index 1; false would start a new selection.
    m.choseShape(3, true);
    spy.clear();
    m.rmShape();
    // The higher index goes first. Removing 1 before 3 would shift the later shape to index 2, and
    // a listener that follows the messages would drop the wrong row.
    EXPECT_EQ(QList<int>({3, 1}), msgs(eMMsgRemoved));
    EXPECT_EQ(QList<WxShape *>({five[0], five[2], five[4]}), m.getShapeListRef());
    // The current shape must not stay on a removed one; here it ends up on the last shape left.
    EXPECT_EQ(five[4], m.getCurShape());

    m.undoStack()->undo();
    EXPECT_EQ(five, m.getShapeListRef());
    m.undoStack()->redo();
    EXPECT_EQ(QList<WxShape *>({five[0], five[2], five[4]}), m.getShapeListRef());

    // A focused locked shape goes too.
    five[2]->setLocked(true);
    // The list is now five[0], five[2], five[4], so index 1 is the locked five[2].
    m.choseShape(1, false);
    m.rmShape();
    EXPECT_EQ(QList<WxShape *>({five[0], five[4]}), m.getShapeListRef());
}

// A nudge shifts the focused shapes together and records their old points in one command.
TEST_F(Manager, NudgesMoveEligibleShapesInOneStep)
{
    WxShape *a = add(eRect, {{10, 10}, {20, 20}});
    WxShape *b = add(eRect, {{30, 30}, {40, 40}});
    m.clearFocus();
    const int steps = m.undoStack()->count();
    m.move(eDirLeft, 1);
    // Unlike rmShape, a move with nothing focused pushes no step.
    EXPECT_EQ(steps, m.undoStack()->count());

    // The type of the second argument picks the overload: an int is the other end of a range, a
    // bool says whether to extend the selection. Here 0 and 1 focus both rectangles; writing true
    // instead would mean something else.
    m.choseShape(0, 1);
    m.move(eDirLeft, 1);
    EXPECT_EQ(steps + 1, m.undoStack()->count());
    EXPECT_EQ(QPointF(9, 10), a->getPt(0));
    EXPECT_EQ(QPointF(29, 30), b->getPt(0));
    // Commands are indexed from 0, so the old count is the index of the command just pushed.
    EXPECT_EQ("update pts", m.undoStack()->text(steps).toStdString());
    m.undoStack()->undo();
    EXPECT_EQ(QPointF(10, 10), a->getPt(0));
    EXPECT_EQ(QPointF(30, 30), b->getPt(0));

    // A horizontal line gets both of its old y back.
    WxShape *h = add(eHLine, {{100, 50}, {200, 50}});
    // No choseShape is needed, since adding the line focused it. Ten pixels down take y from 50 to
    // 60.
    m.move(eDirDown, 10);
    EXPECT_EQ(60, h->getPt(1).y());
    m.undoStack()->undo();
    EXPECT_EQ(50, h->getPt(0).y());
    EXPECT_EQ(50, h->getPt(1).y());
}

// The ends of a range may come in either order, and a range changes the focus without changing the
// current shape.
TEST_F(Manager, RangeSelection)
{
    WxShape *a = add(eRect);
    WxShape *b = add(eRect);
    WxShape *c = add(eRect);
    WxShape *d = add(eRect);
    spy.clear();
    // Both arguments are ints, so this is the range 0 to 2 given backwards, not a single choice of
    // index 2.
    m.choseShape(2, 0);
    EXPECT_TRUE(a->isFocused() && b->isFocused() && c->isFocused());
    EXPECT_FALSE(d->isFocused());
    // Focus and current shape are separate: d has lost the focus but is still current, as the
    // shape added last.
    EXPECT_EQ(d, m.getCurShape());
    // The whole range posts a single message, with -1 where a single shape's index would stand.
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ(eMMsgChanged, spy[0][0].value<eMMsg>());
    EXPECT_EQ(-1, spy[0][1].toInt());

    spy.clear();
    // A range with a negative end clears the focus and posts nothing.
    m.choseShape(-1, 2);
    EXPECT_FALSE(a->isFocused() || b->isFocused() || c->isFocused() || d->isFocused());
    EXPECT_EQ(0, spy.count());
}

// The calibration segment is the manager's own shape, outside the list and the history, while a
// scale bar is an ordinary listed shape with an undo step.
TEST_F(Manager, CalibrationSegmentAndScaleBar)
{
    host.hasView_ = true;
    host.visibleWidth_ = 1000;
    host.visibleCentre_ = QPointF(500, 400);
    // Taken before the segment exists, so the same count after switching calibration off proves
    // that the segment was freed.
    const int live = WxShapeTestAccess::live();
    m.enableCalibration(true);
    WxShape *seg = m.calibrationShape();
    ASSERT_NE(nullptr, seg);
    // The segment covers the middle 60 percent of the visible width: 0.6 * 1000 = 600, so 300 to
    // each side of the centre x, from 200 to 800, at the centre's y.
    EXPECT_EQ(QPointF(200, 400), seg->getPt(0));
    EXPECT_EQ(QPointF(800, 400), seg->getPt(1));
    EXPECT_EQ(seg, m.getCurShape());
    EXPECT_TRUE(m.getShapeListRef().isEmpty());
    EXPECT_EQ(0, m.undoStack()->count());

    QSignalSpy lengths(&m, &WxMeasureManager::calibrationLengthChanged);
    QImage img(64, 48, QImage::Format_RGB32);
    {
        QPainter p(&img);
        // Painting is what reports the length, so the spy needs one paint to see it. The size of
        // this image does not matter to the result, which is 800 - 200 = 600.
        m.paint(p);
    }
    ASSERT_EQ(1, lengths.count());
    EXPECT_DOUBLE_EQ(600, lengths[0][0].toDouble());

    m.enableCalibration(false);
    EXPECT_EQ(nullptr, m.calibrationShape());
    EXPECT_EQ(live, WxShapeTestAccess::live());

    host.hasView_ = false;
    // Without a view there is no visible area to place a segment in, so none is made and
    // calibrationShape stays null.
    m.enableCalibration(true);
    EXPECT_EQ(nullptr, m.calibrationShape());

    host.calibrateHalfMicron();
    m.setScaleBar(100, eUm);
    ASSERT_EQ(1, m.getShapeListRef().size());
    WxShape *bar = m.getShapeListRef()[0];
    EXPECT_EQ(eScaleBar, bar->getType());
    // At half a micron per pixel, 100 µm are 100 / 0.5 = 200 pixels.
    EXPECT_DOUBLE_EQ(200, bar->getLength());
    // Point 0 of a scale bar is its centre, here the centre of the 640 x 480 image.
    EXPECT_EQ(QPointF(320, 240), bar->getPt(0));
    EXPECT_EQ(1, m.undoStack()->count());
    m.undoStack()->undo();
    EXPECT_TRUE(m.getShapeListRef().isEmpty());
}

// The record names its shape by index and carries positions in calibrated units, while the shape
// keeps pixels. Name, colour and points change together in one undo step.
TEST_F(Manager, EditedRecordIsOneStep)
{
    host.calibrateHalfMicron();
    add(eLine, {{1, 1}, {2, 2}});
    WxShape *r = add(eRect, {{10, 10}, {30, 30}});
    add(eLine, {{3, 3}, {4, 4}});
    const int steps = m.undoStack()->count();

    tagShapeItem item;
    r->getInfo(1, &item);
    item.name = "box";
    item.penColor = Qt::cyan;
    item.start = QPointF(20, 20);
    item.end = QPointF(60, 40);
    // Leaves the new place to start and end alone.
    item.center.reset();
    m.updateShapeWithInfo(item);
    // The last line was current before; applying a record makes its shape the current one.
    EXPECT_EQ(r, m.getCurShape());
    EXPECT_EQ("box", r->getName().toStdString());
    EXPECT_EQ(QColor(Qt::cyan), r->getColor());
    // Two pixels to the micron: start (20, 20) becomes (40, 40) and end (60, 40) becomes (120,
    // 80).
    EXPECT_EQ(QList<QPointF>({{40, 40}, {120, 80}}), r->getPts());
    EXPECT_EQ(steps + 1, m.undoStack()->count());
    EXPECT_EQ("update info", m.undoStack()->text(steps).toStdString());
    m.undoStack()->undo();
    EXPECT_EQ("R1", r->getName().toStdString());
    EXPECT_EQ(QList<QPointF>({{10, 10}, {30, 30}}), r->getPts());

    // Without start and end only the centre applies.
    r->getInfo(1, &item);
    item.start.reset();
    item.end.reset();
    item.center = QPointF(50, 50);
    m.updateShapeWithInfo(item);
    // 50 µm are 100 pixels in each direction.
    EXPECT_EQ(QPointF(100, 100), r->getCenterPt());
    // A centre at the image's origin is a centre: the 20 x 20 box goes as near to it as the
    // image lets it.
    item.center = QPointF(0, 0);
    m.updateShapeWithInfo(item);
    EXPECT_EQ(QPointF(10, 10), r->getCenterPt());

    const int before = m.undoStack()->count();
    item.index = 7;
    // Only three shapes exist, so index 7 finds none and the record is ignored without a step.
    m.updateShapeWithInfo(item);
    EXPECT_EQ(before, m.undoStack()->count());
}

// Covers what callers get from the manager and what bypasses the history: list copies, profile end
// points, flips and the full reset.
TEST_F(Manager, CopiesResetFlipsAndProfile)
{
    WxShape *line = add(eLine, {{10, 20}, {30, 40}});
    QList<WxShape *> copies;
    // Fills the list with clones that the caller owns and must delete; changes to them do not
    // reach the manager's shapes.
    m.getShapeList(copies);
    ASSERT_EQ(1, copies.size());
    EXPECT_NE(line, copies[0]);
    copies[0]->setPts({{0, 0}, {1, 1}});
    copies[0]->setName("copy");
    EXPECT_EQ(QPointF(10, 20), line->getPt(0));
    EXPECT_EQ("L1", line->getName().toStdString());
    qDeleteAll(copies);

    QSignalSpy profile(&m, &WxMeasureManager::postProfileMsg);
    // A current line sends its two end points. Any other current shape, such as the rectangle
    // added below, sends two zero points.
    m.updateProfile();
    ASSERT_EQ(1, profile.count());
    EXPECT_EQ(QPointF(10, 20), profile[0][0].toPointF());
    EXPECT_EQ(QPointF(30, 40), profile[0][1].toPointF());
    add(eRect);
    m.updateProfile();
    EXPECT_EQ(QPointF(0, 0), profile[1][0].toPointF());
    EXPECT_EQ(QPointF(0, 0), profile[1][1].toPointF());

    const int steps = m.undoStack()->count();
    m.hFlip();
    m.vFlip();
    // Flips change the points directly and push nothing, so undo cannot take them back.
    EXPECT_EQ(steps, m.undoStack()->count());
    EXPECT_EQ(QPointF(638 - 10, 478 - 20), line->getPt(0));

    host.hasView_ = true;
    host.visibleWidth_ = 100;
    m.enableCalibration(true);
    m.rmShape(); // the history points at shapes about to be deleted
    // Must clear the history together with the shapes, since its commands hold pointers to them,
    // and drop the calibration segment as well.
    m.rmAllObjects();
    EXPECT_TRUE(m.getShapeListRef().isEmpty());
    EXPECT_EQ(nullptr, m.getCurShape());
    EXPECT_EQ(nullptr, m.calibrationShape());
    EXPECT_FALSE(m.undoStack()->canUndo());
}

// A shape may sit in the list, in the history or in several commands at once. The live count shows
// that each is freed, and only once.
TEST_F(Manager, ShapesHeldByTheHistoryAreFreedOnce)
{
    const int start = WxShapeTestAccess::live();
    {
        WxMeasureManager own;
        for (int i = 0; i < 3; ++i)
            own.addShape(make(eRect, {{1, 1}, {4, 4}}));
        own.choseShape(0, 1);
        own.rmShape();
        own.undoStack()->undo(); // the removal
        own.undoStack()->undo(); // the third addition
        // Two shapes are back in the list and the third is held only by its undone addition, so
        // all three still live.
        EXPECT_EQ(start + 3, WxShapeTestAccess::live());
        own.reSetMMager();
        EXPECT_EQ(start, WxShapeTestAccess::live());

        // Destroyed with history: removed shapes live in the history until then.
        own.addShape(make(eRect, {{1, 1}, {4, 4}}));
        own.addShape(make(eRect, {{1, 1}, {4, 4}}));
        own.choseShape(0, false);
        own.rmShape();
    }
    // At the end of the scope one shape was listed and one was held only by the removal command;
    // both must be gone.
    EXPECT_EQ(start, WxShapeTestAccess::live());

    // A push over an undone addition frees that shape at once.
    WxShape *gone = add(eRect);
    (void)gone;
    m.undoStack()->undo();
    EXPECT_EQ(start + 1, WxShapeTestAccess::live());
    // Pushing drops the undone commands. The rectangle dies with its addition while the new line
    // is born, so the count stays at start + 1.
    add(eLine);
    EXPECT_EQ(start + 1, WxShapeTestAccess::live());

    // Held by an add, a rename and a removal: freed exactly once (the count would drop twice).
    WxShape *s = add(eRect);
    m.setName(s, "x");
    m.choseShape(m.indexOf(s), false);
    m.rmShape();
    // The removed rectangle still counts, because the removal must be able to bring it back.
    EXPECT_EQ(start + 2, WxShapeTestAccess::live());
    // Three of the commands dropped here refer to s. Only the line, which is still listed, remains
    // afterwards.
    m.undoStack()->clear();
    EXPECT_EQ(start + 1, WxShapeTestAccess::live());
}

// Runs each command through do, undo and redo from the same starting shape, reading the state as a
// string so that one loop serves every row.
TEST_F(Manager, UndoCommandsRestoreOldAndNewValues)
{
    using Edit = std::function<void(WxMeasureManager &, WxShape *)>;
    using Read = std::function<QString(WxMeasureManager &, WxShape *)>;
    // The command text labels failures and also decides which rows are repeated with the same
    // value, so renaming a row can change what is checked.
    struct Row {
        const char *command;
        Edit edit;
        Read read;
        QString oldValue;
        QString newValue;
    };
    auto listNames = [](WxMeasureManager &mm, WxShape *) {
        QStringList n;
        for (WxShape *x : mm.getShapeListRef())
            n << x->getName();
        return n.join(",");
    };
    const Row rows[] = {
        {"AddShapeCommand", [](WxMeasureManager &mm, WxShape *) { mm.addShape(make(eLine, {{1, 1}, {9, 9}})); },
         listNames, "T1", "T1,L1"},
        {"RemoveShapeCommand", [](WxMeasureManager &mm, WxShape *) { mm.rmShape(); }, listNames,
         "T1", ""},
        {"RemoveAllShapesCommand", [](WxMeasureManager &mm, WxShape *) { mm.rmAllShapes(); },
         listNames, "T1", ""},
        {"SetVisibleCommand", [](WxMeasureManager &mm, WxShape *s) { mm.setVisible(s, false); },
         [](WxMeasureManager &, WxShape *s) { return QString::number(s->isVisible()); }, "1",
         "0"},
        {"SetLockCommand", [](WxMeasureManager &mm, WxShape *s) { mm.setLock(s, true); },
         [](WxMeasureManager &, WxShape *s) { return QString::number(s->isLocked()); }, "0", "1"},
        {"SetNameCommand", [](WxMeasureManager &mm, WxShape *s) { mm.setName(s, "n"); },
         [](WxMeasureManager &, WxShape *s) { return s->getName(); }, "T1", "n"},
        {"SetColorCommand", [](WxMeasureManager &mm, WxShape *s) { mm.setColor(s, Qt::green); },
         [](WxMeasureManager &, WxShape *s) { return s->getColor().name(); }, "#ff0000",
         "#00ff00"},
        {"SetWidthCommand", [](WxMeasureManager &mm, WxShape *s) { mm.setWidth(s, 4); },
         [](WxMeasureManager &, WxShape *s) { return QString::number(s->getPenWidth()); }, "0",
         "4"},
        {"SetStyleCommand", [](WxMeasureManager &mm, WxShape *s) { mm.setStyle(s, ePenDot); },
         [](WxMeasureManager &, WxShape *s) { return QString::number(s->getPenStyle()); }, "0",
         "2"},
        {"SetTextCommand", [](WxMeasureManager &mm, WxShape *s) { mm.setText(s, "new"); },
         [](WxMeasureManager &, WxShape *s) { return s->getText(); }, "old", "new"},
        {"SetPtsCommand",
         [](WxMeasureManager &mm, WxShape *s) {
             // Undo restores savedPts_, not the points the shape had just before the call: x goes
             // back to 5 and 6, not to 10 and 60.
             s->savedPts_ = {{5, 5}, {6, 6}}; // as saved at the press
             mm.setPts(s, {{7, 7}, {8, 8}});
         },
         [](WxMeasureManager &, WxShape *s) {
             return QString("%1,%2").arg(s->getPt(0).x()).arg(s->getPt(1).x());
         },
         "5,6", "7,8"},
        {"SetLabelDiffCommand",
         [](WxMeasureManager &mm, WxShape *s) {
             // The old offset likewise comes from the press. By the time of the call the drag has
             // already moved the label to (9, 9), so the shape itself no longer knows (3, 4).
             WxMeasureManagerTestAccess::setLabelOffsetAtPress(mm, {3, 4});
             s->labelOffset_ = QPointF(9, 9); // where the drag left it
             mm.setLabelDiff(s, {9, 9});
         },
         [](WxMeasureManager &, WxShape *s) {
             return QString("%1,%2").arg(s->labelOffset_.x()).arg(s->labelOffset_.y());
         },
         "3,4", "9,9"},
    };
    for (const Row &row : rows) {
        // A new manager for each row keeps the step counts and names independent of the rows
        // before.
        WxMeasureManager mm;
        WxShape *t = make(eText, {{10, 10}, {60, 40}});
        t->setText("old");
        t->setColor(Qt::red);
        t->setPenWidth(0);
        t->setPenStyle(0);
        mm.addShape(t);
        // Drops the step of the addition, so the count of 1 below is the edit alone. The shape
        // stays listed and focused, which the removal row relies on.
        mm.undoStack()->clear();
        row.edit(mm, t);
        EXPECT_EQ(1, mm.undoStack()->count()) << row.command;
        EXPECT_EQ(row.newValue, row.read(mm, t)) << row.command;
        mm.undoStack()->undo();
        EXPECT_EQ(row.oldValue, row.read(mm, t)) << row.command;
        mm.undoStack()->redo();
        EXPECT_EQ(row.newValue, row.read(mm, t)) << row.command;
        // The same value again pushes nothing for the comparing edits; points and labels
        // always push.
        const bool always = QString(row.command) == "SetPtsCommand" ||
                            QString(row.command) == "SetLabelDiffCommand" ||
                            QString(row.command).contains("Shape");
        // Rows with "Shape" in their name change the list and push on each call: another addition
        // is a new shape, and a removal with nothing focused still pushes an empty step.
        if (!always) {
            row.edit(mm, t);
            EXPECT_EQ(1, mm.undoStack()->count()) << row.command;
        }
    }

    // Two renames stay two steps; redoing an undone addition appends.
    WxShape *a = add(eRect);
    WxShape *b = add(eRect);
    m.setName(a, "x");
    m.setName(a, "y");
    // Two additions and two renames; renames of the same shape are not merged.
    EXPECT_EQ(4, m.undoStack()->count());
    // Undoes three steps: both renames and the addition of b.
    m.undoStack()->setIndex(1); // only the first addition done
    EXPECT_EQ(QList<WxShape *>({a}), m.getShapeListRef());
    m.undoStack()->redo();
    EXPECT_EQ(QList<WxShape *>({a, b}), m.getShapeListRef());
}

} // namespace
} // namespace calvex::test
