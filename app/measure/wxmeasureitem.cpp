/*
 * Wraps one concrete editor per cell and turns the generic content, lock and edit calls into calls
 * on it. The constructor picks the editor from the kind and joins its change signal to
 * contentChanged, so an owner listens to one signal whatever the cell holds. From then on m_type
 * is the only record of which class m_inner points to: the static_casts rest on it, which is why
 * the setContent and getContent overloads test the kind before they cast.
 */
#include "app/measure/wxmeasureitem.h"

#include <QHBoxLayout>

namespace
{

// Indexed by the numeric value of eItemType, so the ten widths must stay in the enum's order and a
// new kind needs an entry of its own.
constexpr int kMinWidth[] = {60, 60, 90, 90, 90, 90, 100, 100, 100, 140};

} // namespace

WxMeasureItem::WxMeasureItem(eItemType type, QWidget *parent) : QWidget(parent), m_type(type)
{
    switch (type) {
    case eItemVisible: {
        auto *w = new VisibleItem(true, this);
        connect(w, &CButtonItem::buttonStateDidChange, this, &WxMeasureItem::contentChanged);
        m_inner = w;
        break;
    }
    case eItemLock: {
        auto *w = new LockItem(false, this);
        connect(w, &CButtonItem::buttonStateDidChange, this, &WxMeasureItem::contentChanged);
        m_inner = w;
        break;
    }
    case eItemLabel: {
        auto *w = new LabelItem(this);
        connect(w, &LabelItem::labelStatesDidChange, this, &WxMeasureItem::contentChanged);
        m_inner = w;
        break;
    }
    case eItemPenWidth: {
        auto *w = new PenWidthItem(0, this);
        connect(w, &PenWidthItem::penWidthDidChange, this, &WxMeasureItem::contentChanged);
        m_inner = w;
        break;
    }
    case eItemPenColor: {
        auto *w = new PenColorItem(QColor("red"), this);
        connect(w, &PenColorItem::penColorDidChange, this, &WxMeasureItem::contentChanged);
        m_inner = w;
        break;
    }
    case eItemPenStyle: {
        auto *w = new PenStyleItem(ePenSolid, this);
        connect(w, &PenStyleItem::penStyleDidChange, this, &WxMeasureItem::contentChanged);
        m_inner = w;
        break;
    }
    case eItemString:
    case eItemText:
    case eItemNumber: {
        auto *w = new InfoBaseItem(type, this);
        connect(w, &InfoBaseItem::contentDidChange, this, &WxMeasureItem::contentChanged);
        m_inner = w;
        break;
    }
    case eItemPoint:
    default: {
        // A kind with no case of its own gets the point editor. Rewriting m_type keeps the kind in
        // step with the editor really built; the width lookup below and the later casts go by it.
        m_type = eItemPoint;
        auto *w = new InfoPointItem(this);
        connect(w, &InfoPointItem::pointChannged, this, &WxMeasureItem::contentChanged);
        m_inner = w;
        break;
    }
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_inner);
    int width = kMinWidth[m_type];
    // The label cell takes the larger of the two widths: a table width of 100 against entries that
    // need 130 gives 130.
    if (m_type == eItemLabel)
        width = qMax(width, static_cast<LabelItem *>(m_inner)->widthForAnyEntry());
    setMinimumWidth(width);
}

void WxMeasureItem::setContent(const bool &on)
{
    if (m_type == eItemVisible || m_type == eItemLock)
        static_cast<CButtonItem *>(m_inner)->setSelected(on);
}

void WxMeasureItem::setContent(const int &width)
{
    if (m_type == eItemPenWidth)
        static_cast<PenWidthItem *>(m_inner)->setValue(width);
}

// The enum value doubles as the index in the editor's list, and getContent casts that index back,
// so the list must keep the order of ePenStyle.
void WxMeasureItem::setContent(const ePenStyle &style)
{
    if (m_type == eItemPenStyle)
        static_cast<PenStyleItem *>(m_inner)->setCurrentIndex(style);
}

void WxMeasureItem::setContent(const QColor &color)
{
    if (m_type == eItemPenColor)
        static_cast<PenColorItem *>(m_inner)->setPenColor(color);
}

void WxMeasureItem::setContent(const QString &text)
{
    if (m_type == eItemString || m_type == eItemText)
        static_cast<InfoBaseItem *>(m_inner)->setString(text);
}

void WxMeasureItem::setContent(const double &number)
{
    if (m_type == eItemNumber)
        static_cast<InfoBaseItem *>(m_inner)->setNumber(number);
}

void WxMeasureItem::setContent(const std::optional<QPointF> &point)
{
    if (m_type == eItemPoint)
        static_cast<InfoPointItem *>(m_inner)->setPoint(point);
}

void WxMeasureItem::setContent(const tagShapeLabel &shown)
{
    if (m_type == eItemLabel)
        static_cast<LabelItem *>(m_inner)->setShowLabel(shown);
}

// Takes the same type as the setContent overload above, so it needs a name of its own: that one
// feeds setShowLabel, this one setShapeLabel.
void WxMeasureItem::setLabelContent(const tagShapeLabel &labels)
{
    if (m_type == eItemLabel)
        static_cast<LabelItem *>(m_inner)->setShapeLabel(labels);
}

// Writes nothing when the pointer is null or the kind differs, as do the other getters, so a
// caller must initialise its variable before asking a cell whose kind it has not checked.
void WxMeasureItem::getContent(bool *on) const
{
    if (on && (m_type == eItemVisible || m_type == eItemLock))
        *on = static_cast<CButtonItem *>(m_inner)->isSelected();
}

void WxMeasureItem::getContent(int *width) const
{
    if (width && m_type == eItemPenWidth)
        *width = static_cast<PenWidthItem *>(m_inner)->value();
}

void WxMeasureItem::getContent(tagShapeLabel *shown) const
{
    if (shown && m_type == eItemLabel)
        *shown = static_cast<LabelItem *>(m_inner)->showLabel();
}

void WxMeasureItem::getContent(QColor *color) const
{
    if (color && m_type == eItemPenColor)
        *color = static_cast<PenColorItem *>(m_inner)->currentColor();
}

void WxMeasureItem::getContent(ePenStyle *style) const
{
    if (style && m_type == eItemPenStyle)
        *style = ePenStyle(static_cast<PenStyleItem *>(m_inner)->currentIndex());
}

void WxMeasureItem::getContent(QString *text) const
{
    if (text && (m_type == eItemString || m_type == eItemText))
        *text = static_cast<InfoBaseItem *>(m_inner)->string();
}

void WxMeasureItem::getContent(double *number) const
{
    if (number && m_type == eItemNumber)
        *number = static_cast<InfoBaseItem *>(m_inner)->number();
}

void WxMeasureItem::getContent(std::optional<QPointF> *point) const
{
    if (point && m_type == eItemPoint)
        *point = static_cast<InfoPointItem *>(m_inner)->point();
}

void WxMeasureItem::setEditable(const bool &editable)
{
    m_editable = editable;
    switch (m_type) {
    case eItemString:
    case eItemText:
    case eItemNumber:
        static_cast<InfoBaseItem *>(m_inner)->setEditable(editable);
        break;
    case eItemPoint: {
        auto *p = static_cast<InfoPointItem *>(m_inner);
        p->xItem()->setEditable(editable);
        p->yItem()->setEditable(editable);
        break;
    }
    // The remaining kinds are switched through the enabled flag of the inner editor. Except for
    // the lock cell, setLock drives the same flag, so the later of the two calls decides.
    default:
        m_inner->setEnabled(editable);
        break;
    }
}

void WxMeasureItem::setLock(const bool &lock)
{
    m_lock = lock;
    switch (m_type) {
    case eItemLock:
        // Left usable, so that a locked shape can be unlocked.
        break;
    case eItemString:
    case eItemText:
    case eItemNumber:
        static_cast<InfoBaseItem *>(m_inner)->setLock(lock);
        break;
    case eItemPoint: {
        auto *p = static_cast<InfoPointItem *>(m_inner);
        p->xItem()->setLock(lock);
        p->yItem()->setLock(lock);
        p->setEnabled(!lock);
        break;
    }
    default:
        m_inner->setEnabled(!lock);
        break;
    }
}

void WxMeasureItem::beginEdit(QPoint pos)
{
    switch (m_type) {
    case eItemString:
    case eItemText:
    case eItemNumber:
        static_cast<InfoBaseItem *>(m_inner)->setEditState(true);
        break;
    case eItemPoint:
        // True means the left half was hit: in an editor 101 pixels wide the middle is 50, so x 49
        // passes true and x 50 false. The layout has no margins, so a position in the cell can be
        // compared with the inner width.
        static_cast<InfoPointItem *>(m_inner)->beginEdit(pos.x() < m_inner->width() / 2);
        break;
    default:
        break;
    }
}
