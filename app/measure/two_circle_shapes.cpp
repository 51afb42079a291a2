/*
 * Computes and paints pairs of circles from the points in pts_. The first two kinds read a centre
 * and a point on the circle directly, while the third derives each centre from three points and
 * keeps the centres in distPts_, which must be refreshed after a point changes. Painting follows
 * the placing of points: a finished first circle appears at once, and the second circle and the
 * labels wait for the full number. Measured values are -1 until their points exist.
 */
#include "app/measure/two_circle_shapes.h"

#include <cmath>

#include <QPainter>

#include "app/measure/circle_shapes.h"

namespace
{

constexpr double kPi = 3.1415926;

double dist(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The square that encloses the circle, in the form drawEllipse takes.
QRectF square(const QPointF &c, double r)
{
    return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r);
}

void ellipseIfAny(QPainter &painter, const QRectF &r)
{
    // Missing points and a radius of zero both arrive as an empty rectangle, and nothing is drawn
    // for them.
    if (!r.isEmpty())
        painter.drawEllipse(r.translated(WxShape::m_offset));
}

QRectF emptyRect()
{
    return QRectF(0, 0, 0, 0);
}

} // namespace

// Rows of the two-circle kinds: distance first, then the second and the first diameter.
#define CALVEX_TWO_CIRCLE_LABELS(lines)                                                          \
    QVector<LabelLine> lines;                                                                    \
    if (shows(0x040))                                                                            \
        lines.append({eLabelDistance, 0, lines.size()});                                         \
    if (shows(0x080)) {                                                                          \
        lines.append({eLabelDiameter, 2, lines.size()});                                         \
        lines.append({eLabelDiameter, 1, lines.size()});                                         \
    }

// ---- annulus ----

WxAnnulus::WxAnnulus() : WxShape(18)
{
    // Only the diameters can be labelled; getDistance still returns a value, but no label shows
    // it.
    labelSupport_.flags = 0x080;
    labelShow_.flags = 0x080;
}

QRectF WxAnnulus::getRect1() const
{
    return pts_.size() >= 2 ? square(pts_[0], dist(pts_[0], pts_[1])) : emptyRect();
}

QRectF WxAnnulus::getRect2() const
{
    return pts_.size() >= 3 ? square(pts_[0], dist(pts_[0], pts_[2])) : emptyRect();
}

bool WxAnnulus::isMoved(const QPointF &pt)
{
    return pts_.size() > 2 && WxShape::isMoved(pt);
}

QRectF WxAnnulus::getDrawRect() const
{
    if (pts_.size() == 2)
        return getRect1();
    // Either circle may be the outer one, so the box is built from the larger radius. While only
    // two points exist the first circle stands alone.
    if (pts_.size() == 3)
        return square(pts_[0], std::max(dist(pts_[0], pts_[1]), dist(pts_[0], pts_[2])));
    return emptyRect();
}

double WxAnnulus::getDiameter() const
{
    return pts_.size() >= 2 ? 2 * dist(pts_[0], pts_[1]) : -1;
}

double WxAnnulus::getDiameter2() const
{
    return pts_.size() >= 3 ? 2 * dist(pts_[0], pts_[2]) : -1;
}

double WxAnnulus::getDistance() const
{
    // The thickness of the ring, whichever circle is larger: radii 10 and 25 give 15.
    return pts_.size() >= 3 ? std::fabs(getDiameter() / 2 - getDiameter2() / 2) : -1;
}

double WxAnnulus::getArea() const
{
    if (pts_.size() < 3)
        return -1;
    const double r1 = getDiameter() / 2, r2 = getDiameter2() / 2;
    // The absolute value keeps the area positive when the second circle is the outer one. Radii 10
    // and 25 give kPi * (625 - 100), about 1649.3.
    return std::fabs(r1 * (r1 * kPi) - r2 * (kPi * r2));
}

QPointF WxAnnulus::getLabelRoot() const
{
    return pts_.size() == 3 ? pts_[0] : QPointF();
}

QRectF WxAnnulus::getLabelUpdateRect() const
{
    if (pts_.size() != 3 || !shows(0x080))
        return emptyRect();
    // The first diameter stands in row 1 below the second in row 0. The list must stay equal to
    // the one in paintShapePrivate.
    return labelLinesRect({{eLabelDiameter, 1, 1}, {eLabelDiameter, 2, 0}});
}

QRegion WxAnnulus::getUpdateRegion(int w) const
{
    return circleRing(getRect1(), w).united(circleRing(getRect2(), w));
}

void WxAnnulus::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() < 2)
        return;
    ellipseIfAny(painter, getRect1());
    if (pts_.size() != 3)
        return;
    ellipseIfAny(painter, getRect2());
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (shows(0x080))
        drawLabelLines(painter, {{eLabelDiameter, 1, 1}, {eLabelDiameter, 2, 0}});
}

// ---- two circles from centre and point ----

WxTwoCircles::WxTwoCircles() : WxShape(19)
{
    // Distance and diameters can both be shown; a new shape starts with the distance alone.
    labelSupport_.flags = 0x0C0;
    labelShow_.flags = 0x040;
}

QRectF WxTwoCircles::getRect1() const
{
    return pts_.size() >= 2 ? square(pts_[0], dist(pts_[0], pts_[1])) : emptyRect();
}

QRectF WxTwoCircles::getRect2() const
{
    return pts_.size() >= 4 ? square(pts_[2], dist(pts_[2], pts_[3])) : emptyRect();
}

bool WxTwoCircles::isMoved(const QPointF &pt)
{
    return pts_.size() > 3 && WxShape::isMoved(pt);
}

QRectF WxTwoCircles::getDrawRect() const
{
    if (pts_.size() != 4)
        return emptyRect();
    const QRectF a = getRect1(), b = getRect2();
    // Circles of radius 10 at (0, 0) and radius 5 at (50, 20) give a box from (-10, -10) to (55,
    // 25). Plain minima and maxima also keep a circle of radius zero in the box, which
    // QRectF::united would drop as a null rectangle.
    const double l = std::min(a.left(), b.left()), t = std::min(a.top(), b.top());
    const double r = std::max(a.right(), b.right()), btm = std::max(a.bottom(), b.bottom());
    return QRectF(l, t, r - l, btm - t);
}

double WxTwoCircles::getDiameter() const
{
    // The first circle could be measured from two points, but its diameter is held back until the
    // whole shape is placed.
    return pts_.size() == 4 ? 2 * dist(pts_[0], pts_[1]) : -1;
}

double WxTwoCircles::getDiameter2() const
{
    return pts_.size() == 4 ? 2 * dist(pts_[2], pts_[3]) : -1;
}

double WxTwoCircles::getDistance() const
{
    // Measured from centre to centre, not as the gap between the outlines.
    return pts_.size() == 4 ? dist(pts_[0], pts_[2]) : -1;
}

QPointF WxTwoCircles::getLabelRoot() const
{
    return pts_.size() == 4 ? (pts_[0] + pts_[2]) / 2 : QPointF();
}

QRectF WxTwoCircles::getLabelUpdateRect() const
{
    if (pts_.size() != 4)
        return emptyRect();
    // With both flags on, the distance gets row 0, the second diameter row 1 and the first row 2;
    // without the distance the diameters move up. Painting expands the same macro, which keeps the
    // refreshed rectangle in step with the drawn labels.
    CALVEX_TWO_CIRCLE_LABELS(lines)
    return labelLinesRect(lines);
}

QRegion WxTwoCircles::getUpdateRegion(int w) const
{
    QRegion r = circleRing(getRect1(), w).united(circleRing(getRect2(), w));
    // The connecting line is painted from the third point on, so its region has to be included
    // just as early.
    if (pts_.size() > 2)
        r = r.united(lineRegion(pts_[0], pts_[2], w));
    return r;
}

void WxTwoCircles::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() >= 2)
        ellipseIfAny(painter, getRect1());
    // The second centre is already known at three points, so the line between the centres appears
    // before the second circle does.
    if (pts_.size() >= 3)
        drawDashedSeg(painter, pts_[0], pts_[2]);
    if (pts_.size() != 4)
        return;
    ellipseIfAny(painter, getRect2());
    painter.setRenderHint(QPainter::Antialiasing, false);
    CALVEX_TWO_CIRCLE_LABELS(lines)
    drawLabelLines(painter, lines);
}

// ---- two circles through three points each ----

Wx3PtTwoCircles::Wx3PtTwoCircles() : WxShape(20)
{
    labelSupport_.flags = 0x0C0;
    labelShow_.flags = 0x040;
}

bool Wx3PtTwoCircles::isCollinear(const QPointF &a, const QPointF &b, const QPointF &c)
{
    return Wx3PtCircle::isCollinear(a, b, c);
}

QPointF Wx3PtTwoCircles::calcCenter(const QPointF &a, const QPointF &b, const QPointF &c)
{
    return Wx3PtCircle::calcCenter(a, b, c);
}

QPointF Wx3PtTwoCircles::getCenter1() const
{
    // A missing circle gives (0, 0), which is also a possible centre, so callers have to check the
    // number of points rather than the result.
    return pts_.size() > 2 ? calcCenter(pts_[0], pts_[1], pts_[2]) : QPointF();
}

QPointF Wx3PtTwoCircles::getCenter2() const
{
    return pts_.size() > 5 ? calcCenter(pts_[3], pts_[4], pts_[5]) : QPointF();
}

QRectF Wx3PtTwoCircles::calcRect(const QPointF &centre, const QPointF &p)
{
    const double r = dist(centre, p);
    // The comparison also fails for a radius that is not a number, so such a circle becomes an
    // empty rectangle.
    return r > 0 ? square(centre, r) : emptyRect();
}

QRectF Wx3PtTwoCircles::getRect1() const
{
    return pts_.size() > 2 ? calcRect(getCenter1(), pts_[0]) : emptyRect();
}

QRectF Wx3PtTwoCircles::getRect2() const
{
    return pts_.size() > 5 ? calcRect(getCenter2(), pts_[3]) : emptyRect();
}

QPointF Wx3PtTwoCircles::adjustDiff(const QPointF &delta, const QPointF &a, const QPointF &b,
                                    const QPointF &c)
{
    const double minX = std::min({a.x(), b.x(), c.x()}), maxX = std::max({a.x(), b.x(), c.x()});
    const double minY = std::min({a.y(), b.y(), c.y()}), maxY = std::max({a.y(), b.y(), c.y()});
    double dx = delta.x(), dy = delta.y();
    // Each side is tested with the requested move, and the replacement brings the outermost point
    // exactly to the edge. For points with x from 10 to 60 a move of -25 becomes -10. If both
    // sides are exceeded, the later test for the far side wins. Only the three points are kept
    // inside; the circle through them may reach further.
    if (minX + delta.x() < 0)
        dx = -minX;
    if (maxX + delta.x() > m_fW)
        dx = m_fW - maxX;
    if (minY + delta.y() < 0)
        dy = -minY;
    if (maxY + delta.y() > m_fH)
        dy = m_fH - maxY;
    return QPointF(dx, dy);
}

void Wx3PtTwoCircles::setPt(int i, const QPointF &pt)
{
    const int n = pts_.size();
    // Once six points exist, indexes 6 and 7 stand for the two centres. Dragging one moves the
    // three points of its circle, 0 to 2 or 3 to 5.
    if ((i == 6 || i == 7) && n == 6) {
        const int first = (i - 6) * 3;
        // The move is measured from the stored centre, so that centre has to be there first.
        if (distPts_.size() <= i - 6)
            updateDistPts();
        const QPointF delta = pt - getDistPt(i - 6);
        const QPointF d = adjustDiff(delta, pts_[first], pts_[first + 1], pts_[first + 2]);
        // The same shift for the three points keeps the radius; the centre lands on pt unless the
        // move was clamped.
        for (int k = first; k < first + 3; ++k)
            pts_[k] += d;
        updateDistPts();
        return;
    }
    // An index equal to the count is the next new point.
    if (i < 0 || i > n)
        return;
    // The third point of a circle is the one that makes its centre computable.
    if (i == 2 || i == 5) {
        WxShape::setPt(i, pt);
        updateDistPts();
    } else if (n == 6 && (i == 0 || i == 1 || i == 3 || i == 4)) {
        // With the shape complete this is an edit of an existing point, and both centres are
        // worked out again from the changed set.
        pts_[i] = pt;
        updateDistPts();
    } else {
        WxShape::setPt(i, pt);
    }
}

void Wx3PtTwoCircles::updateDistPts()
{
    // No circle can be computed from two points or fewer, and the stored list is then left as it
    // is.
    if (pts_.size() <= 2)
        return;
    distPts_.clear();
    // The first centre is kept at index 0 and the second at index 1. With three to five points the
    // list holds just one, so readers of the second must check its size.
    distPts_ << getCenter1();
    if (pts_.size() == 6)
        distPts_ << getCenter2();
}

QList<QRectF> Wx3PtTwoCircles::getResizeRects()
{
    WxShape::getResizeRects();
    // The centres get handles too, appended after those of the base class in the order of
    // distPts_.
    for (const QPointF &c : distPts_)
        handles_.append(handleRect(c));
    return handles_;
}

bool Wx3PtTwoCircles::isMoved(const QPointF &pt)
{
    return pts_.size() > 5 && WxShape::isMoved(pt);
}

QRectF Wx3PtTwoCircles::getDrawRect() const
{
    if (pts_.size() < 6 || distPts_.size() < 2)
        return emptyRect();
    const QPointF c1 = distPts_[0], c2 = distPts_[1];
    return QRectF(c1.x(), c1.y(), c2.x() - c1.x(), c2.y() - c1.y());
}

double Wx3PtTwoCircles::getDiameter() const
{
    // The three points lie equally far from the centre, so the first one is enough for the radius.
    return pts_.size() == 6 && distPts_.size() == 2 ? 2 * dist(distPts_[0], pts_[0]) : -1;
}

double Wx3PtTwoCircles::getDiameter2() const
{
    return pts_.size() == 6 && distPts_.size() == 2 ? 2 * dist(distPts_[1], pts_[3]) : -1;
}

double Wx3PtTwoCircles::getDistance() const
{
    return pts_.size() == 6 && distPts_.size() == 2 ? dist(distPts_[0], distPts_[1]) : -1;
}

QPointF Wx3PtTwoCircles::getLabelRoot() const
{
    return (getCenter1() + getCenter2()) / 2;
}

QRectF Wx3PtTwoCircles::getLabelUpdateRect() const
{
    if (pts_.size() != 6)
        return emptyRect();
    CALVEX_TWO_CIRCLE_LABELS(lines)
    return labelLinesRect(lines);
}

QRegion Wx3PtTwoCircles::getUpdateRegion(int w) const
{
    QRegion r = circleRing(getRect1(), w).united(circleRing(getRect2(), w));
    if (pts_.size() == 6 && distPts_.size() == 2)
        r = r.united(lineRegion(distPts_[0], distPts_[1], w));
    return r;
}

void Wx3PtTwoCircles::paintShapePrivate(QPainter &painter)
{
    // The first circle is computed from the points themselves and can be painted before the second
    // is begun.
    if (pts_.size() > 2)
        ellipseIfAny(painter, getRect1());
    if (pts_.size() != 6)
        return;
    if (distPts_.size() == 2)
        drawDashedSeg(painter, distPts_[0], distPts_[1]);
    ellipseIfAny(painter, getRect2());
    painter.setRenderHint(QPainter::Antialiasing, false);
    CALVEX_TWO_CIRCLE_LABELS(lines)
    drawLabelLines(painter, lines);
}
