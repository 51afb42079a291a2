// The mouse half of the measurement manager: placing new shapes point by point, selecting,
// dragging bodies, handles and labels, the cursor, and turning a finished drag into one undo
// step.
#include "app/measure/wxmeasuremanager.h"

#include <cmath>

#include <QMouseEvent>
#include <QUndoStack>

#include "app/measure/measure_host.h"
#include "app/measure/point_text_shapes.h"
#include "app/measure/shape_factory.h"
#include "app/measure/shape_item.h"
#include "app/measure/wxshape.h"

namespace
{

// What a shape mode places: the shape kind and the points a complete shape needs (0: the
// polygon, completed by a right press).
struct ModeShape {
    // -1 marks a mode that places no shape; isShapeMode tests for it.
    int type;
    int points;
};

ModeShape modeShape(eMMode mode)
{
    switch (mode) {
    case eMModeRect: return {eRect, 2};
    case eMModeEllipse: return {eEllipse, 2};
    case eMModePolygon: return {ePolygon, 0};
    // The curve has no fixed point count either: mouseMove adds its points, and releasing the
    // button ends it.
    case eMModeCurve: return {eCurve, 0};
    case eMModeHLine: return {eHLine, 2};
    case eMModeVLine: return {eVLine, 2};
    case eMModeLine: return {eLine, 2};
    case eMModeArrow: return {eArrow, 2};
    case eMModePoint: return {ePoint, 1};
    case eMModeAngle3P: return {eAngle3P, 3};
    case eMModeAngle4P: return {eAngle4P, 4};
    case eMModeParallel: return {eParallel, 4};
    case eMModeTwoParallels: return {eTwoParallels, 8};
    case eMModeCircle: return {eCircle, 2};
    case eMModeCircle2P: return {eCircle2P, 2};
    case eMModeCircle3P: return {eCircle3P, 3};
    case eMModeAnnulus: return {eAnnulus, 3};
    case eMModeTwoCircles: return {eTwoCircles, 4};
    case eMModeTwoCircles3P: return {eTwoCircles3P, 6};
    case eMModeArc: return {eArc, 3};
    case eMModeText: return {eText, 2};
    case eMModeVertical3P: return {eVertical3P, 3};
    case eMModeVertical4P: return {eVertical4P, 4};
    default: return {-1, 0};
    }
}

bool isShapeMode(eMMode mode)
{
    return modeShape(mode).type >= 0;
}

// Kinds whose handles are point indices.
bool handleIsPoint(int type)
{
    // For these kinds the handle index found at the press can go straight to _setPt. A kind that
    // is neither here nor a box kind ignores a resize drag.
    return (type >= 2 && type <= 6) || (type >= 8 && type <= 16) || (type >= 18 && type <= 21) ||
           type == 23 || type == 24;
}

bool isBoxKind(int type)
{
    return type == eRect || type == eEllipse || type == eText;
}

} // namespace

void WxMeasureManager::setMeasureMode(eMMode mode)
{
    // The counters are reset together with the mode, before the message goes out, so a receiver
    // that asks for the mode or the point state sees the new values. An unfinished shape is not
    // removed here; pressRight undoes it by itself.
    m_mode = mode;
    m_pointState = 0;
    m_pointsPlaced = 0;
    if (mode == eMModeSelect)
        emit postMeasureMsg(eMMsgSelectMode, -1, -1);
}

// ---------------------------------------------------------------------------------------------
// Hit tests and cursor

bool WxMeasureManager::isMoved(const QPointF &p) const
{
    if (m_calibration && m_calibration->isMoved(p))
        return true;
    for (WxShape *s : m_shapes)
        if (s->isMoved(p))
            return true;
    return false;
}

bool WxMeasureManager::isLabelMoved(const QPointF &p) const
{
    for (WxShape *s : m_shapes)
        if (s->isLabelMoved(p))
            return true;
    return false;
}

bool WxMeasureManager::isResized(const QPointF &p) const
{
    // Handles count on the current shape alone, even when several shapes are selected.
    return m_curShape && m_curShape->isResized(p);
}

int WxMeasureManager::getCursor(WxShape *shape, const QPointF &p) const
{
    if (!shape || !isBoxKind(shape->getType()))
        return Qt::SizeAllCursor;
    const QPointF p0 = shape->getPt(0);
    const QPointF p1 = shape->getPt(1);
    // The sign tells which diagonal points 0 and 1 lie on. Corners (10,10) and (50,40) give
    // (-40)*(-30) = 1200, so handles 0 and 7 get the cursor running from top left to bottom right.
    // After dragging one corner past the other, (10,40) and (50,10) give -1200 and the two
    // diagonal cursors swap.
    const double s = (p0.x() - p1.x()) * (p0.y() - p1.y());
    switch (shape->getResizeHandleIndex(p)) {
    case 0:
    case 7:
        return s >= 0 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    case 2:
    case 5:
        return s >= 0 ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor;
    case 1:
    case 6:
        return Qt::SizeHorCursor;
    case 3:
    case 4:
        return Qt::SizeVerCursor;
    default:
        return Qt::SizeAllCursor;
    }
}

void WxMeasureManager::setMeasureCursor(const QPointF &p)
{
    // While a shape is being placed the cross stays, whatever lies under the pointer.
    if (m_mode != eMModeSelect) {
        emit postMeasureMsg(eMMsgCursor, 2, Qt::CrossCursor);
        return;
    }
    // A running drag is tested before what is under the pointer, so the cursor holds when the
    // pointer slips off the shape. A press that hit both a label and a body sets two flags and
    // gets 3, the same value as over empty ground.
    const int dragging = int(m_labelDragging) + int(m_resizing) + int(m_moving);
    if (dragging > 1)
        emit postMeasureMsg(eMMsgCursor, 1, 3);
    else if (m_labelDragging)
        emit postMeasureMsg(eMMsgCursor, 1, 5);
    else if (m_resizing)
        emit postMeasureMsg(eMMsgCursor, 2, getCursor(m_curShape, p));
    else if (m_moving)
        emit postMeasureMsg(eMMsgCursor, 1, 4);
    else if (isResized(p))
        emit postMeasureMsg(eMMsgCursor, 2, getCursor(m_curShape, p));
    else if (isLabelMoved(p))
        emit postMeasureMsg(eMMsgCursor, 1, 5);
    else if (isMoved(p))
        emit postMeasureMsg(eMMsgCursor, 1, 4);
    else
        emit postMeasureMsg(eMMsgCursor, 1, 3);
}

bool WxMeasureManager::appendShape(WxShape *s)
{
    // False tells mousePress to make the shape the single current one instead; a null shape ends
    // up there too, which clears the current shape.
    if (!s || !(g_iMulti & 1))
        return false;
    const int i = indexOf(s);
    choseShape(i, true);
    emit postMeasureMsg(eMMsgAppended, i, -1);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Press

void WxMeasureManager::mousePress(QMouseEvent *event, const QPointF &p)
{
    // A call without an event counts as a left press.
    const Qt::MouseButton button = event ? event->button() : Qt::LeftButton;
    if (button == Qt::RightButton) {
        pressRight();
        return;
    }
    if (button != Qt::LeftButton)
        return;

    if (m_mode == eMModeSelect) {
        if (event)
            event->accept();
        // The handles of the current shape come before shapeAt, so a handle lying over another
        // shape starts a resize and does not select that shape.
        if (m_curShape && m_curShape->isResized(p)) {
            m_resizing = true;
            m_handle = m_curShape->getResizeHandleIndex(p);
            // The drag writes into the points directly, so the points as they were at the press
            // have to be kept now, for every focused shape.
            for (WxShape *s : m_shapes)
                if (s->focused_)
                    s->savedPts_ = s->pts_;
            m_curShape->savedPts_ = m_curShape->pts_;
        } else {
            WxShape *s = shapeAt(p);
            if (!appendShape(s))
                setCurShape(s);
            if (s) {
                // Runs after the selection has changed, because the focused_ flags decide below
                // whose points are saved. Both tests may succeed at once; mouseMove then drags the
                // label and leaves the body.
                if (isLabelMoved(p)) {
                    m_labelDragging = true;
                    m_labelOffsetAtPress = s->labelOffset_;
                }
                if (isMoved(p)) {
                    m_moving = true;
                    for (WxShape *f : m_shapes)
                        if (f->focused_)
                            f->savedPts_ = f->pts_;
                    if (m_calibration && m_calibration->focused_)
                        m_calibration->savedPts_ = m_calibration->pts_;
                }
            }
        }
        // Both drags start from the press; later each advances its own point.
        m_lastMovePt = p;
        m_lastLabelPt = p;
        return;
    }
    if (!isShapeMode(m_mode))
        return;
    if (event)
        event->accept();
    pressShapeMode(p);
}

void WxMeasureManager::pressShapeMode(const QPointF &p)
{
    const ModeShape ms = modeShape(m_mode);
    // A point is complete with one press and a curve starts anew at each press, so both create a
    // shape here whatever the state is. Other kinds do so at their first press.
    if (m_mode == eMModePoint || m_mode == eMModeCurve || m_pointState == 0) {
        WxShape *s = WxShapeFactory::createShape(ms.type);
        if (!s)
            return;
        // Placed at a fresh shape's index 0; the curve keeps counting from here on.
        _setPt(s, 0, p);
        if (m_mode == eMModePoint) {
            m_pointsPlaced = 0;
            m_pointState = 0;
        } else {
            m_pointsPlaced = 1;
            m_pointState = 1;
        }
        // The shape enters the list with its first point set. This is the undo step that a
        // cancelled text or a right press takes back.
        addShape(s);
        return;
    }
    if (!m_curShape)
        return;
    // Moves since the last press have already written this same index as a preview, and the press
    // fixes it. For a line, the first press sets point 0 and the count to 1, moves rewrite point
    // 1, and the second press sets point 1 and the count to 2, which completes it.
    _setPt(m_curShape, m_pointsPlaced, p);
    ++m_pointsPlaced;
    // With a count of 0 the polygon goes on taking points until a right press.
    if (ms.points == 0 || m_pointsPlaced < ms.points)
        return;
    // Placement ends before the text dialog runs, so a cancelled dialog needs no further reset.
    m_pointState = 0;
    m_pointsPlaced = 0;
    if (m_mode != eMModeText)
        return;
    WxShape *text = m_curShape;
    QString entered;
    if (!MeasureHost::current()->runTextDialog(&entered)) {
        // The corners were set by the direct mutator and left no steps of their own, so one undo
        // takes the whole box away.
        m_undoStack->undo();
        return;
    }
    // A second corner on the first one's handle (within 4 screen pixels: a press where the user
    // meant to start dragging) would leave a box too small to show a letter: the box takes the
    // size of the text as drawn instead, its first corner staying where it was placed.
    const QPointF corner = text->getPt(0);
    const QPointF d = text->getPt(1) - corner;
    const MeasureHost *host = MeasureHost::current();
    // The reach is converted to image pixels: at zoom 2 it is 4 / 2 = 2, without a view it stays
    // 4.
    const double reach = host->hasView() && host->zoom() > 0 ? 4 / host->zoom() : 4;
    if (std::abs(d.x()) <= reach && std::abs(d.y()) <= reach)
        if (auto *t = dynamic_cast<WxText *>(text)) {
            const QSizeF size = t->drawnTextSize(entered);
            _setPt(text, 1, corner + QPointF(size.width(), size.height()));
        }
    // Set directly, so box and text disappear together in one undo.
    _setText(text, entered);
}

void WxMeasureManager::pressRight()
{
    if (m_mode == eMModeSelect) {
        setCurShape(nullptr);
        return;
    }
    // The first right press ends the polygon but keeps the mode, ready for another one; the next,
    // with nothing under placement, returns to selection.
    if (m_mode == eMModePolygon) {
        m_pointsPlaced = 0;
        if (m_pointState == 1 && m_curShape) {
            // Takes off the trailing point that mouseMove keeps under the pointer. popBackPt
            // reports nothing, hence the message by hand.
            m_curShape->popBackPt();
            emit postMeasureMsg(eMMsgChanged, -1, -1);
            m_pointState = 0;
        } else {
            setMeasureMode(eMModeSelect);
        }
        return;
    }
    // Other unfinished shapes are useless without their remaining points, so the addition is
    // undone. The mode stays, and a further right press leaves it.
    if (isShapeMode(m_mode) && m_mode != eMModePoint && m_curShape && m_pointState == 1) {
        m_undoStack->undo();
        m_pointState = 0;
        m_pointsPlaced = 0;
        return;
    }
    setMeasureMode(eMModeSelect);
}

// ---------------------------------------------------------------------------------------------
// Move

void WxMeasureManager::mouseMove(const QPointF &p)
{
    setMeasureCursor(p);
    if (!editable(m_curShape))
        return;
    // Set by moves during a drag and not by the press, so a plain click leaves both false and the
    // release records no edit.
    m_ptsChanged = m_moving || m_resizing;
    m_labelChanged = m_labelDragging;

    if (m_mode != eMModeSelect) {
        if (m_pointState != 1 || !isShapeMode(m_mode) || m_mode == eMModePoint)
            return;
        // The point after the last placed one follows the pointer. Only the curve counts on, so
        // its moves write points 1, 2, 3 and so on, where other kinds rewrite one point.
        _setPt(m_curShape, m_pointsPlaced, p);
        if (m_mode == eMModeCurve)
            ++m_pointsPlaced;
        return;
    }
    if (!m_resizing) {
        if (m_labelDragging) {
            // The mutators take the step since the last move, so the stored point must advance
            // each time. A pointer going from 10 to 13 to 15 gives steps 3 and 2, together 5.
            _moveLabelPts(m_curShape, p - m_lastLabelPt);
            m_lastLabelPt = p;
        } else if (m_moving) {
            const QPointF d = p - m_lastMovePt;
            m_lastMovePt = p;
            if (m_calibration)
                _movePts(m_calibration, d);
            for (WxShape *s : m_shapes)
                if (editable(s))
                    _movePts(s, d);
        }
        return;
    }
    const int t = m_curShape->getType();
    if (handleIsPoint(t))
        _setPt(m_curShape, m_handle, p);
    else if (isBoxKind(t))
        _resize(m_curShape, m_handle, p);
}

// ---------------------------------------------------------------------------------------------
// Release and double click

void WxMeasureManager::mouseRelease(QMouseEvent *event, const QPointF &p)
{
    // The curve ends with the button; the next press begins a new one.
    if (m_mode == eMModeCurve) {
        m_pointsPlaced = 0;
        m_pointState = 0;
    } else if (event) {
        event->accept();
    }
    if (m_mode == eMModeSelect) {
        if (m_moving) {
            // Moving the points does not refresh the cached hit region, so it is marked stale for
            // isMoved to rebuild at the next test.
            for (WxShape *s : m_shapes)
                if (editable(s))
                    s->regionStale_ = true;
            if (editable(m_calibration))
                m_calibration->regionStale_ = true;
        }
        if (m_curShape) {
            if (m_ptsChanged) {
                if (m_calibration)
                    _setPts(m_calibration, m_calibration->pts_);
                // The macro is opened at the first editable shape, so a drag without one leaves no
                // empty step on the stack. It makes the change of several shapes a single undo.
                bool begun = false;
                for (WxShape *s : m_shapes) {
                    if (!editable(s))
                        continue;
                    if (!begun)
                        m_undoStack->beginMacro("update pts");
                    begun = true;
                    setPts(s, s->pts_);
                }
                if (begun)
                    m_undoStack->endMacro();
            }
            if (m_labelChanged)
                setLabelDiff(m_curShape, m_curShape->labelOffset_);
        }
        // Cleared after setLabelDiff, so labelOffsetAtPress still gives the old offset while that
        // edit is made.
        m_labelOffsetAtPress = QPointF(0, 0);
        m_moving = m_resizing = m_labelDragging = false;
        m_ptsChanged = m_labelChanged = false;
        m_handle = -1;
    }
    // With the drag flags down, this picks the cursor for what now lies under the pointer.
    setMeasureCursor(p);
    updateProfile();
}

bool WxMeasureManager::mouseDoubleClick(QMouseEvent *event, const QPointF &p)
{
    if (m_mode != eMModeSelect)
        return false;
    if (event)
        event->accept();
    WxShape *s = shapeAt(p);
    // The calibration segment has no property dialog. For other hits the result is true even when
    // the dialog is cancelled.
    if (!s || s == m_calibration)
        return false;
    tagShapeItem item;
    s->getInfo(indexOf(s), &item);
    tagShapeItem edited;
    if (MeasureHost::current()->runInfoDialog(item, &edited))
        updateShapeWithInfo(edited);
    return true;
}
