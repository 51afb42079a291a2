/*
 * Measures and draws shapes of any number of points. The polygon treats its points as a ring, so
 * each loop over its edges wraps from the last point to the first; the curve stops at its last
 * point. Both work straight from pts_ on each call and keep no derived points.
 */
#include "app/measure/poly_shapes.h"

#include <cmath>

#include <QPainter>
#include <QPolygonF>

namespace
{

double dist(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

WxPolygon::WxPolygon() : WxShape(2)
{
    labelSupport_.flags = 0x003;
    labelShow_.flags = 0x003;
}

bool WxPolygon::isMoved(const QPointF &pt)
{
    return pts_.size() >= 2 && WxShape::isMoved(pt);
}

double WxPolygon::getArea() const
{
    const int n = pts_.size();
    if (n < 2)
        return -1;
    double s = 0;
    for (int i = 0; i < n; ++i) {
        const QPointF &a = pts_[i], &b = pts_[(i + 1) % n];
        // Sums the cross products of neighbouring points, twice the signed area. For (0, 0), (4,
        // 0), (4, 3) the sum is 12 and the area 6. Taking the absolute value makes the drawing
        // direction irrelevant; in a self-crossing outline, parts of opposite turn cancel out.
        s += a.x() * b.y() - b.x() * a.y();
    }
    return std::fabs(s) / 2;
}

double WxPolygon::getPerimeter() const
{
    const int n = pts_.size();
    if (n < 2)
        return -1;
    double s = 0;
    // The modulo adds the closing edge: the same triangle gives 4 + 3 + 5 = 12. Two points count
    // their segment twice.
    for (int i = 0; i < n; ++i)
        s += dist(pts_[i], pts_[(i + 1) % n]);
    return s;
}

QRegion WxPolygon::getUpdateRegion(int w) const
{
    const int n = pts_.size();
    QRegion r;
    if (n <= 1)
        return r;
    for (int i = 0; i < n; ++i)
        r += lineRegion(pts_[i], pts_[(i + 1) % n], w);
    return r;
}

QPointF WxPolygon::getLabelRoot() const
{
    return pts_.size() >= 2 ? pts_[0] : QPointF();
}

QVector<WxShape::LabelLine> WxPolygon::labelLines() const
{
    // Used for both the update rectangle and painting, so the two cover the same lines.
    return stackLabels({{0x002, eLabelArea}, {0x001, eLabelPerimeter}});
}

QRectF WxPolygon::getLabelUpdateRect() const
{
    return pts_.size() > 1 ? labelLinesRect(labelLines()) : QRectF(0, 0, 0, 0);
}

void WxPolygon::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() <= 1)
        return;
    QPolygonF poly;
    for (const QPointF &p : pts_)
        poly << p + m_offset;
    // With the odd-even rule, areas that a self-crossing outline encloses twice stay unfilled.
    painter.drawPolygon(poly, Qt::OddEvenFill);
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawLabelLines(painter, labelLines());
}

WxCurve::WxCurve() : WxShape(17)
{
    labelSupport_.flags = 0x008;
    labelShow_.flags = 0x008;
}

bool WxCurve::isMoved(const QPointF &pt)
{
    return pts_.size() >= 2 && WxShape::isMoved(pt);
}

QList<QRectF> WxCurve::getResizeRects()
{
    // Only the two ends get a handle, however many points the curve has; a single point gets one.
    handles_.clear();
    if (!pts_.isEmpty())
        handles_ << handleRect(pts_.first());
    if (pts_.size() > 1)
        handles_ << handleRect(pts_.last());
    return handles_;
}

double WxCurve::getLength() const
{
    // Fewer than two points give 0 here, not -1 as in the polygon. For (0, 0), (3, 4), (3, 10) the
    // sum is 5 + 6 = 11.
    double s = 0;
    for (int i = 1; i < pts_.size(); ++i)
        s += dist(pts_[i - 1], pts_[i]);
    return s;
}

QRegion WxCurve::getUpdateRegion(int w) const
{
    QRegion r;
    for (int i = 1; i < pts_.size(); ++i)
        r += lineRegion(pts_[i - 1], pts_[i], w);
    return r;
}

QPointF WxCurve::getLabelRoot() const
{
    return pts_.size() >= 2 ? pts_[0] : QPointF();
}

QRectF WxCurve::getLabelUpdateRect() const
{
    if (pts_.size() <= 1 || !shows(0x008))
        return QRectF(0, 0, 0, 0);
    return labelLinesRect({{eLabelLength, 0, 0}});
}

void WxCurve::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() <= 1)
        return;
    QVector<QLineF> segs;
    segs.reserve(pts_.size() - 1);
    for (int i = 1; i < pts_.size(); ++i)
        segs.append(QLineF(pts_[i - 1] + m_offset, pts_[i] + m_offset));
    painter.drawLines(segs);
    if (shows(0x008))
        drawLabelLines(painter, {{eLabelLength, 0, 0}});
}
