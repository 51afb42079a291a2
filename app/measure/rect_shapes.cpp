/*
 * Measures and paints a rectangle and an ellipse, each held as two opposite corners in pts_.
 * Lengths, axes, perimeters and areas come from the differences of those corners and are -1 while
 * fewer than two exist, whereas painting and the handles wait for exactly two. Rows of labels are
 * described as a list, and painting and getLabelUpdateRect must work from equal lists, or a label
 * would be drawn outside the rectangle that is refreshed.
 */
#include "app/measure/rect_shapes.h"

#include <cmath>

#include <QPainter>

namespace
{

constexpr double kPi = 3.1415926;

// A band about w pixels on both sides of the outline of the box of the points.
QRegion ringOf(const QRectF &box, int w, QRegion::RegionType kind)
{
    // The outer edge is rounded outwards to whole pixels first and the hole is cut from that
    // result, so the band keeps the same thickness on each side. A box from (0, 0) to (100, 50)
    // with w = 5 gives an outer rectangle of 110 x 60 and a hole of 90 x 40.
    const QRect outer = box.adjusted(-w, -w, w, w).toAlignedRect();
    const QRect inner = outer.adjusted(2 * w, 2 * w, -2 * w, -2 * w);
    QRegion r(outer, kind);
    // A small box leaves no hole: 8 x 8 with w = 5 gives 18 - 20 = -2 for the inner width, so the
    // region stays solid.
    if (inner.isValid())
        r -= QRegion(inner, kind);
    return r;
}

QPointF topMiddle(const QList<QPointF> &pts)
{
    // The smaller y is the upper edge, since y grows downwards; the corners may have been placed
    // bottom first. The caller must have checked that two points exist.
    return QPointF((pts[0].x() + pts[1].x()) / 2, std::min(pts[0].y(), pts[1].y()));
}

} // namespace

QList<QRectF> boxHandles(const WxShape &shape, const QPointF &p0, const QPointF &p1)
{
    const double mx = (p0.x() + p1.x()) * 0.5, my = (p0.y() + p1.y()) * 0.5;
    // The order is fixed by p0 and p1, not by left and right: index 0 is the corner p0 and index 7
    // the corner p1, even when p1 lies above or left of p0.
    const QPointF centres[] = {{p0.x(), p0.y()}, {p0.x(), my}, {p0.x(), p1.y()}, {mx, p0.y()},
                               {mx, p1.y()},     {p1.x(), p0.y()}, {p1.x(), my}, {p1.x(), p1.y()}};
    QList<QRectF> out;
    for (const QPointF &c : centres)
        out.append(shape.handleRect(c));
    return out;
}

// ---- rectangle ----

WxRect::WxRect() : WxShape(0)
{
    // Area, perimeter and the pair of length and width can be shown; a new rectangle starts with
    // the pair alone.
    labelSupport_.flags = 0x103;
    labelShow_.flags = 0x100;
}

bool WxRect::isMoved(const QPointF &pt)
{
    return pts_.size() >= 2 && WxShape::isMoved(pt);
}

QList<QRectF> WxRect::getResizeRects()
{
    handles_ = pts_.size() == 2 ? boxHandles(*this, pts_[0], pts_[1]) : QList<QRectF>();
    return handles_;
}

QVector<WxShape::LabelLine> WxRect::labelLines() const
{
    QVector<LabelLine> lines;
    // The third value is the row, taken from the list's size before the append, so hidden labels
    // leave no gap. With flags 0x103 area gets row 0, perimeter 1, width 2 and length 3; with
    // 0x100 alone width moves up to row 0.
    if (shows(0x002))
        lines.append({eLabelArea, 0, lines.size()});
    if (shows(0x001))
        lines.append({eLabelPerimeter, 0, lines.size()});
    if (shows(0x100) || shows(0x008)) {
        lines.append({eLabelWidth, 0, lines.size()});
        lines.append({eLabelLength, 0, lines.size()});
    }
    return lines;
}

QRectF WxRect::getLabelUpdateRect() const
{
    if (pts_.size() != 2)
        return QRectF(0, 0, 0, 0);
    return labelLinesRect(labelLines());
}

QPointF WxRect::getLabelRoot() const
{
    return pts_.size() == 2 ? topMiddle(pts_) : QPointF();
}

QRegion WxRect::getUpdateRegion(int w) const
{
    return ringOf(getDrawRect(), w, QRegion::Rectangle);
}

double WxRect::getLength() const
{
    // Length is the horizontal extent even when it is the shorter one: a box 30 across and 80 high
    // has length 30 and width 80.
    return pts_.size() >= 2 ? std::fabs(pts_.first().x() - pts_.last().x()) : -1;
}

double WxRect::getWidth() const
{
    return pts_.size() >= 2 ? std::fabs(pts_.first().y() - pts_.last().y()) : -1;
}

double WxRect::getPerimeter() const
{
    return pts_.size() >= 2 ? 2 * (getLength() + getWidth()) : -1;
}

double WxRect::getArea() const
{
    return pts_.size() >= 2 ? getLength() * getWidth() : -1;
}

void WxRect::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() != 2)
        return;
    painter.drawRect(getDrawRect().translated(m_offset));
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawLabelLines(painter, labelLines());
}

// ---- ellipse ----

WxEllipse::WxEllipse() : WxShape(1)
{
    labelSupport_.flags = 0x004;
    labelShow_.flags = 0x004;
}

bool WxEllipse::isMoved(const QPointF &pt)
{
    return pts_.size() >= 2 && WxShape::isMoved(pt);
}

QList<QRectF> WxEllipse::getResizeRects()
{
    handles_ = pts_.size() == 2 ? boxHandles(*this, pts_[0], pts_[1]) : QList<QRectF>();
    return handles_;
}

QRectF WxEllipse::getLabelUpdateRect() const
{
    if (pts_.size() != 2 || !shows(0x004))
        return QRectF(0, 0, 0, 0);
    // The short axis takes row 0 and the long axis row 1; paintShapePrivate passes the same list.
    return labelLinesRect({{eLabelLongAxis, 0, 1}, {eLabelShortAxis, 0, 0}});
}

QPointF WxEllipse::getLabelRoot() const
{
    return pts_.size() == 2 ? topMiddle(pts_) : QPointF();
}

QRegion WxEllipse::getUpdateRegion(int w) const
{
    return ringOf(getDrawRect(), w, QRegion::Ellipse);
}

double WxEllipse::getLongAxis() const
{
    if (pts_.size() < 2)
        return -1;
    // These are full axes, so the perimeter and area formulas halve them. Taking the larger extent
    // here guarantees a >= b there, which keeps the base of the fractional power from going
    // negative.
    return std::max(std::fabs(pts_.first().x() - pts_.last().x()),
                    std::fabs(pts_.first().y() - pts_.last().y()));
}

double WxEllipse::getShortAxis() const
{
    if (pts_.size() < 2)
        return -1;
    return std::min(std::fabs(pts_.first().x() - pts_.last().x()),
                    std::fabs(pts_.first().y() - pts_.last().y()));
}

double WxEllipse::getPerimeter() const
{
    if (pts_.size() < 2)
        return -1;
    const double a = getLongAxis() / 2, b = getShortAxis() / 2;
    // h runs from 0 for a circle to 1 for a flat ellipse. With b = 0 the next line gives 14/11 *
    // kPi * a, which the factor f then brings to 4a.
    const double h = std::pow((a - b) / (a + b), 2);
    const double r = kPi * (a + b) * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
    // Makes a flat ellipse come out at exactly 4a; 1 for a circle.
    const double c = 44 / (14 * kPi) - 1;
    // The high exponent confines the correction to very flat ellipses: at b = a / 2 the power is
    // about 7e-11, so r passes practically unchanged.
    const double f = 1 + c * std::pow((a - b) / a, 33.697);
    return r * f;
}

double WxEllipse::getArea() const
{
    if (pts_.size() < 2)
        return -1;
    return getLongAxis() / 2 * kPi * (getShortAxis() / 2);
}

void WxEllipse::drawAxis(QPainter &painter) const
{
    const QPointF p0 = pts_[0], p1 = pts_[1];
    const double mx = (p0.x() + p1.x()) / 2, my = (p0.y() + p1.y()) / 2;
    // The dashed style must not leak into what is painted after the axes, so the painter's state
    // is restored at the end.
    painter.save();
    QPen pen = painter.pen();
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    drawSeg(painter, QPointF(mx, p0.y()), QPointF(mx, p1.y()));
    drawSeg(painter, QPointF(p0.x(), my), QPointF(p1.x(), my));
    painter.restore();
}

void WxEllipse::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() != 2)
        return;
    painter.drawEllipse(getDrawRect().translated(m_offset));
    if (shows(0x004))
        drawAxis(painter);
    // Antialiasing is switched off only after the outline and axes are drawn, so they stay smooth
    // and just the labels are affected.
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (shows(0x004))
        drawLabelLines(painter, {{eLabelLongAxis, 0, 1}, {eLabelShortAxis, 0, 0}});
}
