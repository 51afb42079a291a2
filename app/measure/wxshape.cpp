#include "app/measure/wxshape.h"

#include <QPainter>
#include <QPen>

#include "app/measure/shape_item.h"

double WxShape::m_fW = 0;
double WxShape::m_fH = 0;
QPointF WxShape::m_offset;

WxShape::WxShape(int type) : type_(type) {}

WxShape::WxShape(const WxShape *other)
    : type_(other->type_), name_(other->name_), penStyle_(other->penStyle_),
      visible_(other->visible_), locked_(other->locked_), focused_(other->focused_),
      penWidth_(other->penWidth_), pts_(other->pts_), color_(other->color_)
{
}

void WxShape::getInfo(const int &index, tagShapeItem *item) const
{
    if (!item)
        return;
    item->index = index;
    item->type = type_;
    item->name = name_;
    item->visible = visible_;
    item->lock = locked_;
    item->penWidth = penWidth_;
    item->penStyle = penStyle_;
    item->penColor = color_;
}

void WxShape::hFlip(QPointF &pt)
{
    // The mirror axis sits on a whole pixel: E is even, so integer points stay integer.
    const double e = 2 * ((int(m_fW) - 1) / 2);
    pt.setX(e - pt.x());
}

void WxShape::vFlip(QPointF &pt)
{
    const double e = 2 * ((int(m_fH) - 1) / 2);
    pt.setY(e - pt.y());
}

void WxShape::hFlip()
{
    for (QPointF &p : pts_)
        hFlip(p);
}

void WxShape::vFlip()
{
    for (QPointF &p : pts_)
        vFlip(p);
}

void WxShape::paintShape(QPainter &painter)
{
    if (!visible_)
        return;
    static const Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                           Qt::DashDotLine, Qt::DashDotDotLine};
    QPen pen(color_);
    pen.setWidth(penWidth_);
    pen.setStyle(penStyle_ >= 0 && penStyle_ < 5 ? kStyles[penStyle_] : Qt::SolidLine);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintShapePrivate(painter);
    painter.restore();
}
