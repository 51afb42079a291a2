/*
 * Lets a test put a view or measurement object into a chosen state, look inside it, and see which
 * calls a canvas makes. The access structs hold no state: their static helpers work on the object
 * passed in, so a test can set up the middle of a gesture without sending mouse events.
 * LoggingManager stands in for the real manager and appends one line per call, in call order, to a
 * list the test owns.
 */
#pragma once
// Test access to the canvases, the ROI rectangles and the measurement manager, and a manager
// that logs what a canvas hands it.

#include <QMouseEvent>
#include <QStringList>

#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"
#include "app/views/wxauxrect.h"
#include "app/views/wxpresentwidget.h"
#include "app/views/wxwidget.h"

struct WxMeasureManagerTestAccess {
    // 1: a new shape is being placed point by point.
    static void setPointState(WxMeasureManager &m, int state) { m.m_pointState = state; }
    static void setLabelOffsetAtPress(WxMeasureManager &m, const QPointF &p)
    {
        m.m_labelOffsetAtPress = p;
    }
    static int pointsPlaced(const WxMeasureManager &m) { return m.m_pointsPlaced; }
    // Overwrites the three flags together, so one passed as false is cleared; nothing here keeps
    // them exclusive.
    static void setDragging(WxMeasureManager &m, bool label, bool moving, bool resizing)
    {
        m.m_labelDragging = label;
        m.m_moving = moving;
        m.m_resizing = resizing;
    }
};

struct WxShapeTestAccess {
    // Shapes alive now.
    static int live() { return WxShape::s_live; }
};

struct WxWidgetTestAccess {
    static void adoptManager(WxWidget &w, WxMeasureManager *m) { w.adoptManager(m); }
    static QAction *undoAction(WxWidget &w) { return w.m_undoAction; }
};

struct WxPresentWidgetTestAccess {
    static WxAuxRect *focused(const WxPresentWidget &w) { return w.m_focusedRect; }
    static bool dragging(const WxPresentWidget &w) { return w.m_dragging; }
    static WxAuxRect *rect(const WxPresentWidget &w, eAuxRectType t) { return w.auxRect(t); }
    static QString notice(const WxPresentWidget &w) { return w.m_notice; }
};

struct WxAuxRectTestAccess {
    static ePOS posType(const WxAuxRect &r) { return r.m_posType; }
    static void setPosType(WxAuxRect &r, ePOS p) { r.m_posType = p; }
    // Writes the member alone; no other method of the rectangle runs.
    static void setRect(WxAuxRect &r, const QRect &rect) { r.m_rect = rect; }
    static void setHidden(WxAuxRect &r, bool hidden) { r.m_hidden = hidden; }
    static bool hidden(const WxAuxRect &r) { return r.m_hidden; }
    static QPointF lastPoint(const WxAuxRect &r) { return r.m_lastPt; }
};

namespace calvex::test
{

class LoggingManager : public WxMeasureManager
{
public:
    // The list is borrowed and used without a null check, so it must outlive the manager.
    explicit LoggingManager(QStringList *log) : log_(log) {}

    void mousePress(QMouseEvent *e, const QPointF &p) override { add("press", e, p); }
    void mouseMove(const QPointF &p) override { add("move", nullptr, p); }
    void mouseRelease(QMouseEvent *e, const QPointF &p) override { add("release", e, p); }
    bool mouseDoubleClick(QMouseEvent *e, const QPointF &p) override
    {
        add("double", e, p);
        return true;
    }
    // Unlike the mouse handlers, this still runs the base class after logging.
    void paint(QPainter &painter) override
    {
        *log_ << "paint";
        WxMeasureManager::paint(painter);
    }

private:
    // Ignores the event, which is why mouseMove can pass null. A press at (10.5, 20) gives "press
    // 10.5,20".
    void add(const char *what, QMouseEvent *, const QPointF &p)
    {
        *log_ << QString("%1 %2,%3").arg(what).arg(p.x()).arg(p.y());
    }
    QStringList *log_;
};

} // namespace calvex::test
