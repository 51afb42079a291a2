/*
 * Keeps the list of drawn shapes, the current shape and the optional calibration line, and reports
 * changes through postMeasureMsg. Undoable edits push a command on m_undoStack; the methods with a
 * leading underscore alter a shape or the list directly, without history. m_holds counts the
 * claims of commands on a shape, so one taken out of the list lives on while the history can bring
 * it back. A position in m_shapes is also the index carried by inserted and removed messages and
 * by tagShapeItem, so a listener's rows must follow the list step by step.
 */
#include "app/measure/wxmeasuremanager.h"

#include <QPainter>
#include <QUndoStack>

#include "app/measure/measure_commands.h"
#include "app/measure/measure_host.h"
#include "app/measure/scale_shapes.h"
#include "app/measure/shape_factory.h"
#include "app/measure/shape_item.h"
#include "app/measure/wxshape.h"

int g_iMulti = 0;

namespace
{

// The unit ratio of the host's calibration; 1 when uncalibrated, so lengths stay in pixels.
double hostRatio(eUnit unit)
{
    const double r = MeasureHost::current()->resolution();
    return r > 0 ? px2UnitRatio(r, unit) : 1.0;
}

// The kind's prefix and one more than the shapes of that prefix among the given ones.
QString defaultName(eShapeType type, const QList<WxShape *> &among)
{
    const QString prefix = typeToShortString(type);
    // Kinds that share a prefix are counted together: with two such shapes among the given ones,
    // the result is the prefix followed by 3.
    int c = 1;
    for (const WxShape *s : among)
        if (typeToShortString(eShapeType(s->getType())) == prefix)
            ++c;
    return QString("%1%2").arg(prefix).arg(c);
}

} // namespace

WxMeasureManager::WxMeasureManager() : m_undoStack(new QUndoStack(this)) {}

WxMeasureManager::~WxMeasureManager()
{
    m_curShape = nullptr;
    delete m_calibration;
    m_calibration = nullptr;
    // The history goes first: shapes held only by its commands are freed with them.
    delete m_undoStack;
    m_undoStack = nullptr;
    // From here on releaseShape returns at once, so the loop below is the only place that frees
    // the listed shapes.
    m_dying = true;
    for (int i = m_shapes.size() - 1; i >= 0; --i)
        delete m_shapes[i];
    m_shapes.clear();
}

// ---------------------------------------------------------------------------------------------
// Ownership of shapes held by commands

void WxMeasureManager::holdShape(WxShape *s)
{
    // The first hold creates the entry at zero and raises it to 1; each hold needs its own
    // releaseShape.
    if (s)
        ++m_holds[s];
}

// Drops one hold and frees the shape with the last one, unless the list or m_calibration still has
// it. Held twice, a removed shape survives the first call (2 to 1) and is deleted by the second (1
// to 0). A shape without an entry is left alone.
void WxMeasureManager::releaseShape(WxShape *s)
{
    if (!s || m_dying)
        return;
    auto it = m_holds.find(s);
    if (it == m_holds.end())
        return;
    if (--it.value() > 0)
        return;
    m_holds.erase(it);
    if (!m_shapes.contains(s) && s != m_calibration) {
        // The current shape may be the one being freed, and the pointer must not outlive it.
        if (m_curShape == s)
            m_curShape = nullptr;
        delete s;
    }
}

// ---------------------------------------------------------------------------------------------
// Lists

void WxMeasureManager::getShapeList(QList<WxShape *> &list) const
{
    list.clear();
    // The caller receives what copyShape returns, not the stored pointers. Shapes with a type
    // outside 0 to 26 are left out, so positions in the result can differ from those in m_shapes.
    for (const WxShape *s : m_shapes)
        if (s && s->getType() >= 0 && s->getType() <= 26)
            list.append(WxShapeFactory::copyShape(s));
}

void WxMeasureManager::getShapeItemList(QList<tagShapeItem> &list) const
{
    list.clear();
    for (int i = 0; i < m_shapes.size(); ++i) {
        tagShapeItem item;
        m_shapes[i]->getInfo(i, &item);
        list.append(item);
    }
}

// The calibration line wins over the shapes, and among overlapping shapes the earliest in the list
// is returned. A hit on a shape's label counts as a hit on the shape.
WxShape *WxMeasureManager::shapeAt(const QPointF &p) const
{
    if (m_calibration && m_calibration->isMoved(p))
        return m_calibration;
    for (WxShape *s : m_shapes)
        if (s->isMoved(p) || s->isLabelMoved(p))
            return s;
    return nullptr;
}

QString WxMeasureManager::assignDftName(eShapeType type) const
{
    return defaultName(type, m_shapes);
}

// ---------------------------------------------------------------------------------------------
// Current shape and selection

void WxMeasureManager::clearFocus()
{
    for (WxShape *s : m_shapes)
        s->setFocused(false);
    if (m_calibration)
        m_calibration->setFocused(false);
}

void WxMeasureManager::setCurShape(WxShape *s)
{
    // Choosing the current shape again changes nothing and posts nothing. A null argument always
    // goes on, because focus flags may still have to be cleared even when there is no current
    // shape.
    if (s && s == m_curShape)
        return;
    clearFocus();
    m_curShape = s;
    if (s)
        s->setFocused(true);
    emit postMeasureMsg(eMMsgCurrent, -1, -1);
}

// An index outside the list falls back to the current shape. With keep set the earlier focus
// stays, which is how a selection of several shapes builds up; the shape chosen last becomes the
// current one.
void WxMeasureManager::choseShape(const int &index, const bool &keep)
{
    if (!keep)
        clearFocus();
    WxShape *s = index >= 0 && index < m_shapes.size() ? m_shapes[index] : m_curShape;
    if (s) {
        m_curShape = s;
        s->setFocused(true);
    }
    emit postMeasureMsg(eMMsgChanged, -1, -1);
}

// Both ends are included and may come in either order: 5 and 3 focus rows 3, 4 and 5. A negative
// end only clears the focus. The current shape stays as it was.
void WxMeasureManager::choseShape(const int &from, const int &to)
{
    clearFocus();
    if (from < 0 || to < 0)
        return;
    for (int i = qMin(from, to); i <= qMax(from, to); ++i) {
        WxShape *s = i < m_shapes.size() ? m_shapes[i] : m_curShape;
        if (s)
            s->setFocused(true);
    }
    emit postMeasureMsg(eMMsgChanged, -1, -1);
}

// ---------------------------------------------------------------------------------------------
// Adding and removing

void WxMeasureManager::addShape(WxShape *shape)
{
    // QUndoStack::push runs the command's redo at once, so the edit takes effect during this call
    // and not only on a later redo.
    if (shape && m_undoStack)
        m_undoStack->push(new AddShapeCommand(this, shape, nullptr));
}

void WxMeasureManager::rmShape()
{
    // Indices are gathered in ascending order, side by side with their shapes; the removal by
    // index below depends on that order.
    QList<WxShape *> shapes;
    QList<int> indices;
    for (int i = 0; i < m_shapes.size(); ++i) {
        WxShape *s = m_shapes[i];
        if (s && s != m_calibration && s->isFocused()) {
            shapes.append(s);
            indices.append(i);
        }
    }
    if (m_undoStack)
        m_undoStack->push(new RemoveShapeCommand(this, shapes, indices, nullptr));
}

void WxMeasureManager::rmAllShapes()
{
    if (!m_shapes.isEmpty() && m_undoStack)
        m_undoStack->push(new RemoveAllShapesCommand(this, m_shapes, nullptr));
}

void WxMeasureManager::reSetMMager()
{
    // Clearing the history afterwards discards the removal command just pushed as well, so this
    // reset cannot be undone.
    rmAllShapes();
    m_undoStack->clear();
}

// Must run while the leaving shape is still m_curShape, so the removal methods call it before they
// choose a new current shape.
void WxMeasureManager::leavePlacement(const WxShape *leaving)
{
    // The shape being placed left the list (an undo while placing): the next press must start
    // a new shape instead of editing whatever is current then.
    if (m_pointState == 1 && leaving && leaving == m_curShape) {
        m_pointState = 0;
        m_pointsPlaced = 0;
    }
}

void WxMeasureManager::_addShape(WxShape *shape, int index)
{
    if (!shape)
        return;
    // Tests for null, not empty, so a name deliberately set to an empty string is kept. The shape
    // is not in the list yet and does not count itself.
    if (shape->name_.isNull())
        shape->name_ = assignDftName(eShapeType(shape->getType()));
    // With three shapes, -1 and 3 both append and index becomes 3, so the message names the row
    // really used; 1 inserts and shifts the later shapes up.
    if (index < 0 || index >= m_shapes.size()) {
        m_shapes.append(shape);
        index = m_shapes.size() - 1;
    } else {
        m_shapes.insert(index, shape);
    }
    setCurShape(shape);
    emit postMeasureMsg(eMMsgInserted, index, -1);
}

void WxMeasureManager::_rmShape(WxShape *shape)
{
    if (!shape)
        return;
    // Looked up before the removal, since the shape has no position afterwards and the message
    // needs the old one.
    const int i = indexOf(shape);
    leavePlacement(shape);
    m_shapes.removeAll(shape);
    emit postMeasureMsg(eMMsgRemoved, i, -1);
    setCurShape(m_shapes.isEmpty() ? nullptr : m_shapes.last());
    emit postMeasureMsg(eMMsgChanged, -1, -1);
}

void WxMeasureManager::_rmShape(QList<int> indices)
{
    // Runs from the back so that the remaining indices stay valid: for 1 and 3, removing 1 first
    // would move the shape at 3 to 2. The messages follow the same order, so a listener can drop
    // its rows one by one.
    for (int k = indices.size() - 1; k >= 0; --k) {
        const int i = indices[k];
        if (i >= 0 && i < m_shapes.size()) {
            leavePlacement(m_shapes[i]);
            m_shapes.removeAt(i);
        }
        emit postMeasureMsg(eMMsgRemoved, i, -1);
    }
    setCurShape(m_shapes.isEmpty() ? nullptr : m_shapes.last());
    emit postMeasureMsg(eMMsgChanged, -1, -1);
}

void WxMeasureManager::_rmAllShapes()
{
    if (m_curShape && m_shapes.contains(m_curShape))
        leavePlacement(m_curShape);
    // Only the pointers go; nothing is deleted here. The -1 in the removed message below stands
    // for all rows.
    m_shapes.clear();
    setCurShape(nullptr);
    emit postMeasureMsg(eMMsgRemoved, -1, -1);
    emit postMeasureMsg(eMMsgChanged, -1, -1);
}

void WxMeasureManager::_addAllShapes(const QList<WxShape *> &shapes)
{
    if (shapes.isEmpty())
        return;
    // Replaces the list without freeing what it held. The messages start only once the list is
    // complete, so a listener can already read the other shapes on the first one.
    m_shapes = shapes;
    for (int i = 0; i < m_shapes.size(); ++i)
        emit postMeasureMsg(eMMsgInserted, i, -1);
    setCurShape(m_shapes.last());
}

void WxMeasureManager::addExifShapes(const QList<WxShape *> &shapes)
{
    // Files written before shapes kept their names give none: such a shape is named as a newly
    // drawn one would be, counting the shapes before it.
    QList<WxShape *> before;
    for (WxShape *s : shapes) {
        if (!s)
            continue;
        if (s->name_.isNull())
            s->name_ = defaultName(eShapeType(s->getType()), before);
        // Added after its own naming, so three unnamed shapes with one prefix get 1, 2 and 3.
        // Shapes that brought a name are counted too.
        before.append(s);
    }
    _addAllShapes(shapes);
}

void WxMeasureManager::rmAllObjects()
{
    // Commands may still point at the shapes about to be deleted: the history goes first.
    if (m_undoStack)
        m_undoStack->clear();
    m_curShape = nullptr;
    delete m_calibration;
    m_calibration = nullptr;
    // The list is emptied before the shapes are deleted, so code reached from their destructors
    // finds no half-deleted entries in it.
    const QList<WxShape *> shapes = m_shapes;
    m_shapes.clear();
    qDeleteAll(shapes);
    m_pointState = 0;
    m_pointsPlaced = 0;
    emit postMeasureMsg(eMMsgChanged, -1, -1);
}

// ---------------------------------------------------------------------------------------------
// Undoable edits

void WxMeasureManager::pushEdit(QUndoCommand *cmd)
{
    m_undoStack->push(cmd);
}

// Generates one undoable setter per use. The differs expression is evaluated with s and v in
// scope, and an equal value pushes no command, so writing back an unchanged record adds no step
// for that field.
#define CALVEX_UNDOABLE(fn, T, Cmd, differs)                                                     \
    void WxMeasureManager::fn(WxShape *s, const T &v)                                            \
    {                                                                                            \
        if (s && m_undoStack && (differs))                                                       \
            pushEdit(new Cmd(this, s, v, nullptr));                                              \
    }

CALVEX_UNDOABLE(setVisible, bool, SetVisibleCommand, s->visible_ != v)
CALVEX_UNDOABLE(setLock, bool, SetLockCommand, s->locked_ != v)
CALVEX_UNDOABLE(setName, QString, SetNameCommand, s->name_ != v)
CALVEX_UNDOABLE(setColor, QColor, SetColorCommand, s->color_ != v)
CALVEX_UNDOABLE(setWidth, int, SetWidthCommand, s->penWidth_ != v)
CALVEX_UNDOABLE(setStyle, ePenStyle, SetStyleCommand, s->penStyle_ != int(v))
CALVEX_UNDOABLE(setText, QString, SetTextCommand, s->getText() != v)
CALVEX_UNDOABLE(setPts, QList<QPointF>, SetPtsCommand, true)
CALVEX_UNDOABLE(setLabelDiff, QPointF, SetLabelDiffCommand, true)

#undef CALVEX_UNDOABLE

// ---------------------------------------------------------------------------------------------
// Direct edits

void WxMeasureManager::updateShape(WxShape *s, bool)
{
    if (s)
        emit postMeasureMsg(eMMsgChanged, -1, -1);
}

void WxMeasureManager::updateAll()
{
    // Carries 0 where the other changed messages of this class carry -1, so a listener can tell
    // the two apart.
    emit postMeasureMsg(eMMsgChanged, 0, -1);
}

// This and the setters that follow write the shape at once and post a change, but record nothing;
// calling them for a user edit would leave it out of the history.
void WxMeasureManager::_setVisible(WxShape *s, const bool &on)
{
    if (!s)
        return;
    s->visible_ = on;
    updateShape(s);
}

void WxMeasureManager::_setLock(WxShape *s, const bool &on)
{
    if (!s)
        return;
    s->locked_ = on;
    updateShape(s);
}

void WxMeasureManager::_setName(WxShape *s, const QString &name)
{
    if (!s)
        return;
    s->name_ = name;
    updateShape(s);
}

void WxMeasureManager::_setColor(WxShape *s, const QColor &color)
{
    if (!s)
        return;
    s->color_ = color;
    updateShape(s);
}

void WxMeasureManager::_setWidth(WxShape *s, const int &width)
{
    if (!s)
        return;
    s->penWidth_ = width;
    updateShape(s);
}

void WxMeasureManager::_setStyle(WxShape *s, const ePenStyle &style)
{
    if (!s || s->penStyle_ == int(style))
        return;
    s->penStyle_ = style;
    updateShape(s);
}

void WxMeasureManager::_setText(WxShape *s, const QString &text)
{
    if (!s || s->getText() == text)
        return;
    s->setText(text);
    updateShape(s);
}

void WxMeasureManager::_setPt(WxShape *s, int i, const QPointF &p)
{
    if (!s)
        return;
    // Only an existing point can be unchanged: a new point at the image origin is still a
    // point the shape needs.
    if (i >= 0 && i < s->pts_.size() && s->pts_[i] == p)
        return;
    s->setPt(i, p);
    s->adjustLabel();
    updateShape(s);
}

void WxMeasureManager::_setPts(WxShape *s, const QList<QPointF> &pts)
{
    if (!s)
        return;
    s->pts_ = pts;
    s->updateExternShape();
    s->updateDistPts();
    // Only a shape that is focused, unlocked and visible gets its region marked stale.
    if (editable(s))
        s->regionStale_ = true;
    updateShape(s);
}

void WxMeasureManager::_setLabelDiff(WxShape *s, const QPointF &offset)
{
    if (!s)
        return;
    // Replaces the offset, while _moveLabelPts adds to it: from (5, 0), a value of (2, 0) gives
    // (2, 0) here and (7, 0) there.
    s->labelOffset_ = offset;
    updateShape(s);
}

void WxMeasureManager::_movePts(WxShape *s, const QPointF &d)
{
    if (!s)
        return;
    s->moveDiff(d);
    updateShape(s);
}

void WxMeasureManager::_moveLabelPts(WxShape *s, const QPointF &d)
{
    if (!s)
        return;
    s->labelOffset_ += d;
    s->adjustLabel();
    updateShape(s);
}

void WxMeasureManager::_resize(WxShape *s, int handle, const QPointF &p)
{
    if (!s)
        return;
    // Both corners are read before either is written, so each case combines p with the old
    // coordinates. With corners (10, 10) and (50, 40), handle 2 dragged to (5, 60) gives (5, 10)
    // and (50, 60). Handles 0 and 7 move a whole corner, 1, 3, 4 and 6 a single coordinate, 2 and
    // 5 one coordinate of each corner.
    const QPointF p0 = s->getPt(0);
    const QPointF p1 = s->getPt(1);
    switch (handle) {
    case 0:
        s->setPt(0, p);
        break;
    case 1:
        s->setPt(0, QPointF(p.x(), p0.y()));
        break;
    case 2:
        s->setPt(0, QPointF(p.x(), p0.y()));
        s->setPt(1, QPointF(p1.x(), p.y()));
        break;
    case 3:
        s->setPt(0, QPointF(p0.x(), p.y()));
        break;
    case 4:
        s->setPt(1, QPointF(p1.x(), p.y()));
        break;
    case 5:
        s->setPt(0, QPointF(p0.x(), p.y()));
        s->setPt(1, QPointF(p.x(), p1.y()));
        break;
    case 6:
        s->setPt(1, QPointF(p.x(), p1.y()));
        break;
    case 7:
        s->setPt(1, p);
        break;
    default:
        break;
    }
    s->adjustLabel();
    emit postMeasureMsg(eMMsgChanged, -1, -1);
}

bool WxMeasureManager::editable(const WxShape *s) const
{
    return s && s->focused_ && !s->locked_ && s->visible_;
}

// ---------------------------------------------------------------------------------------------
// Other operations

void WxMeasureManager::updateShapeWithInfo(const tagShapeItem &item)
{
    if (item.index < 0 || item.index >= m_shapes.size() || !m_shapes[item.index])
        return;
    WxShape *s = m_shapes[item.index];
    setCurShape(s);
    // The macro joins the commands of all the setters below into one undo step; each beginMacro
    // needs its endMacro.
    m_undoStack->beginMacro("update info");
    setVisible(s, item.visible);
    setLock(s, item.lock);
    setName(s, item.name);
    s->labelShow_ = item.showLabels;
    setWidth(s, item.penWidth);
    setColor(s, item.penColor);
    setStyle(s, ePenStyle(item.penStyle));
    setText(s, item.text);
    // The points are edited directly from here on, so the old ones are kept first.
    s->savedPts_ = s->pts_;
    // The record holds coordinates in the host's unit, the shape holds pixels: at a ratio of 0.5,
    // a value of 20 becomes pixel 40.
    const double ratio = hostRatio(eUnit(MeasureHost::current()->unit()));
    if (item.start && item.end) {
        _setPt(s, 0, *item.start / ratio);
        _setPt(s, 1, *item.end / ratio);
    }
    // Read after the end points have been applied, so the move covers only the distance still
    // left: from (30, 30) to (40, 30) it is (10, 0).
    const QPointF c = s->getCenterPt();
    if (item.center)
        _movePts(s, *item.center / ratio - c);
    // The new points are already in place, so a comparison would find no difference; setPts
    // therefore pushes its command unconditionally.
    setPts(s, s->pts_);
    m_undoStack->endMacro();
}

void WxMeasureManager::move(eDirection direction, int step)
{
    QPointF d;
    switch (direction) {
    case eDirLeft:
        d = QPointF(-step, 0);
        break;
    case eDirRight:
        d = QPointF(step, 0);
        break;
    case eDirUp:
        d = QPointF(0, -step);
        break;
    case eDirDown:
        d = QPointF(0, step);
        break;
    default:
        return;
    }
    bool moved = false;
    for (WxShape *s : m_shapes) {
        if (!editable(s))
            continue;
        // Opened at the first shape that can be moved, so a move with nothing editable leaves no
        // empty step, and several shapes are undone together.
        if (!moved)
            m_undoStack->beginMacro("update pts");
        moved = true;
        s->savedPts_ = s->pts_;
        _movePts(s, d);
        setPts(s, s->pts_);
    }
    if (moved)
        m_undoStack->endMacro();
}

void WxMeasureManager::hFlip()
{
    // Applies to locked, hidden and unfocused shapes alike, and pushes no command.
    for (WxShape *s : m_shapes)
        s->hFlip();
    if (m_calibration)
        m_calibration->hFlip();
    emit postMeasureMsg(eMMsgChanged, -1, -1);
}

void WxMeasureManager::vFlip()
{
    for (WxShape *s : m_shapes)
        s->vFlip();
    if (m_calibration)
        m_calibration->vFlip();
    emit postMeasureMsg(eMMsgChanged, -1, -1);
}

void WxMeasureManager::enableCalibration(bool on)
{
    if (!on) {
        // The pointer is dropped before the deletion, and m_calibration is cleared before
        // setCurShape, which would otherwise reach the freed line through clearFocus.
        if (m_curShape == m_calibration)
            m_curShape = nullptr;
        delete m_calibration;
        m_calibration = nullptr;
        setCurShape(nullptr);
        return;
    }
    MeasureHost *host = MeasureHost::current();
    if (!host->hasView())
        return;
    if (m_calibration) {
        if (m_curShape == m_calibration)
            m_curShape = nullptr;
        delete m_calibration;
    }
    m_calibration = WxShapeFactory::createShape(eCalibration);
    const QPointF c = host->visibleCentre();
    // The line reaches this far to each side of the centre, about 0.6 of the visible width in all.
    // A width of 1001 gives 300.3, cut to 300, so a centre at x 500 yields ends at 200 and 800.
    const int d = int(0.3 * host->visibleWidth());
    m_calibration->setPt(0, QPointF(c.x() - d, c.y()));
    m_calibration->setPt(1, QPointF(c.x() + d, c.y()));
    // The calibration line can be current without being in m_shapes, so code that looks up the
    // current shape's index must allow for that.
    setCurShape(m_calibration);
}

void WxMeasureManager::setScaleBar(float length, eUnit unit)
{
    auto *bar = static_cast<WxScaleBar *>(WxShapeFactory::createShape(eScaleBar));
    // Converts the wanted length to pixels: 50 units at a ratio of 0.5 make a bar of 100.
    bar->m_fLength = length / hostRatio(unit);
    bar->setPt(0, QPointF(0.5 * WxShape::m_fW, 0.5 * WxShape::m_fH));
    addShape(bar);
}

void WxMeasureManager::paint(QPainter &painter)
{
    // Drawn first, so the shapes lie on top of it. The length is sent on every paint, so a slot
    // that repaints directly would call back into this method.
    if (m_calibration) {
        m_calibration->paintShape(painter);
        emit calibrationLengthChanged(m_calibration->getLength());
    }
    for (WxShape *s : m_shapes)
        s->paintShape(painter);
}

void WxMeasureManager::updateProfile()
{
    const int t = m_curShape ? m_curShape->getType() : -1;
    // A range test on the enum: kinds placed between eHLine and eArrow count as lines, so their
    // order matters. Otherwise, or without a current shape, two equal points are sent, a line of
    // no length.
    if (t >= eHLine && t <= eArrow)
        emit postProfileMsg(m_curShape->getStartPt(), m_curShape->getEndPt());
    else
        emit postProfileMsg(QPointF(0, 0), QPointF(0, 0));
}
