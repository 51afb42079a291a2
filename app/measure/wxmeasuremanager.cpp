#include "app/measure/wxmeasuremanager.h"

#include <QUndoStack>

#include "app/measure/shape_item.h"
#include "app/measure/wxshape.h"

WxMeasureManager::WxMeasureManager() : m_undoStack(new QUndoStack(this)) {}

WxMeasureManager::~WxMeasureManager()
{
    m_curShape = nullptr;
    for (int i = m_shapes.size() - 1; i >= 0; --i)
        delete m_shapes[i];
}

void WxMeasureManager::setMeasureMode(eMMode mode)
{
    m_mode = mode;
    if (mode == eMModeSelect)
        emit postMeasureMsg(eMMsgSelectMode, -1, -1);
}

void WxMeasureManager::mousePress(QMouseEvent *, const QPointF &) {}
void WxMeasureManager::mouseMove(const QPointF &) {}
void WxMeasureManager::mouseRelease(QMouseEvent *, const QPointF &) {}
bool WxMeasureManager::mouseDoubleClick(QMouseEvent *, const QPointF &)
{
    return false;
}

void WxMeasureManager::paint(QPainter &painter)
{
    for (WxShape *s : m_shapes)
        s->paintShape(painter);
}

void WxMeasureManager::move(eDirection direction, int step)
{
    const QPointF d = direction == eDirLeft    ? QPointF(-step, 0)
                      : direction == eDirRight ? QPointF(step, 0)
                      : direction == eDirUp    ? QPointF(0, -step)
                      : direction == eDirDown  ? QPointF(0, step)
                                               : QPointF();
    for (WxShape *s : m_shapes) {
        if (!s->isFocused() || s->isLocked() || !s->isVisible())
            continue;
        QList<QPointF> pts = s->getPts();
        for (QPointF &p : pts)
            p += d;
        s->setPts(pts);
    }
    emit postMeasureMsg(eMMsgChanged, -1, -1);
}

void WxMeasureManager::rmShape()
{
    for (int i = m_shapes.size() - 1; i >= 0; --i) {
        if (!m_shapes[i]->isFocused())
            continue;
        WxShape *s = m_shapes.takeAt(i);
        if (s == m_curShape)
            m_curShape = nullptr;
        delete s;
        emit postMeasureMsg(eMMsg(5), i, -1);
    }
}

void WxMeasureManager::rmAllShapes()
{
    rmAllObjects();
}

void WxMeasureManager::reSetMMager()
{
    rmAllShapes();
    m_undoStack->clear();
}

void WxMeasureManager::rmAllObjects()
{
    if (m_shapes.isEmpty())
        return;
    m_curShape = nullptr;
    qDeleteAll(m_shapes);
    m_shapes.clear();
    emit postMeasureMsg(eMMsg(5), -1, -1);
}

void WxMeasureManager::updateAll()
{
    emit postMeasureMsg(eMMsgChanged, 0, -1);
}

void WxMeasureManager::updateProfile()
{
    emit postProfileMsg(QPointF(), QPointF());
}

void WxMeasureManager::enableCalibration(bool) {}
void WxMeasureManager::setScaleBar(float, int) {}

void WxMeasureManager::hFlip()
{
    for (WxShape *s : m_shapes)
        s->hFlip();
    emit postMeasureMsg(eMMsgChanged, 0, -1);
}

void WxMeasureManager::vFlip()
{
    for (WxShape *s : m_shapes)
        s->vFlip();
    emit postMeasureMsg(eMMsgChanged, 0, -1);
}

void WxMeasureManager::getShapeList(QList<WxShape *> &list) const
{
    list.clear();
    for (const WxShape *s : m_shapes)
        list.append(s->clone());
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

void WxMeasureManager::updateShapeWithInfo(const tagShapeItem &item)
{
    if (item.index < 0 || item.index >= m_shapes.size())
        return;
    WxShape *s = m_shapes[item.index];
    m_curShape = s;
    s->setVisible(item.visible);
    s->setLocked(item.lock);
    s->setName(item.name);
    s->setPenWidth(item.penWidth);
    s->setPenStyle(item.penStyle);
    s->setColor(item.penColor);
    emit postMeasureMsg(eMMsgChanged, -1, -1);
}

void WxMeasureManager::choseShape(const int &index, const bool &multi)
{
    if (!multi)
        for (WxShape *s : m_shapes)
            s->setFocused(false);
    WxShape *s = index >= 0 && index < m_shapes.size() ? m_shapes[index] : m_curShape;
    if (s) {
        s->setFocused(true);
        m_curShape = s;
    }
    emit postMeasureMsg(eMMsgChanged, -1, -1);
}

void WxMeasureManager::choseShape(const int &first, const int &last)
{
    for (WxShape *s : m_shapes)
        s->setFocused(false);
    if (first >= 0 && last >= 0) {
        for (int i = qMin(first, last); i <= qMax(first, last); ++i) {
            WxShape *s = i < m_shapes.size() ? m_shapes[i] : m_curShape;
            if (s)
                s->setFocused(true);
        }
    }
    emit postMeasureMsg(eMMsgChanged, -1, -1);
}

bool WxMeasureManager::appendShape(WxShape *)
{
    return false;
}

void WxMeasureManager::addExifShapes(const QList<WxShape *> &shapes)
{
    for (WxShape *s : shapes) {
        m_shapes.append(s);
        emit postMeasureMsg(eMMsg(4), m_shapes.size() - 1, -1);
    }
    if (!shapes.isEmpty())
        m_curShape = shapes.last();
}
