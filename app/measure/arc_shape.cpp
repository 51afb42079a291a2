/*
 * Measures and paints the circular arc that starts at the first of three points, passes through
 * the second and ends at the third. Nearly everything derives from the circle's centre: the radius
 * is the distance to it, and getAng turns the three points into a start and an end angle that the
 * measurements, bounding box, refresh region and painting share. Points in line have no circle, so
 * hasCentre guards the measured values and decides between the curve and a fallback. With only two
 * points placed, the shape is a plain segment.
 */
#include "app/measure/arc_shape.h"

#include <cmath>

#include <QPainter>

namespace
{

constexpr double kPi = 3.1415926;

double dist(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Twice the signed area of the triangle, so it is zero exactly when the points are in line.
double cross(const QPointF &p0, const QPointF &p1, const QPointF &p2)
{
    return (p1.x() - p2.x()) * (p0.y() - p1.y()) - (p0.x() - p1.x()) * (p1.y() - p2.y());
}

bool finite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace

WxArc::WxArc() : WxShape(21)
{
    // The three bits 0x008, 0x020 and 0x080 stand for length, angle and diameter, as labelLines
    // pairs them; only the diameter is shown at first.
    labelSupport_.flags = 0x0A8;
    labelShow_.flags = 0x080;
}

// Solves the two equations that say the centre is equally far from a and b, and from a and c.
// Points (2,0), (1,1), (0,0) give l = 1, m = 2, o = -2 and the centre (1,0). For points in line o
// is zero and the result is not usable, so callers should ask hasCentre first.
QPointF WxArc::getCenter(const QPointF &a, const QPointF &b, const QPointF &c)
{
    const double x0 = a.x(), y0 = a.y(), x1 = b.x(), y1 = b.y(), x2 = c.x(), y2 = c.y();
    const double l = (x0 * x0 + y0 * y0 - x1 * x1 - y1 * y1) / 2;
    const double m = (x0 * x0 + y0 * y0 - x2 * x2 - y2 * y2) / 2;
    const double o = (y0 - y1) * (x0 - x2) - (x0 - x1) * (y0 - y2);
    return QPointF(((y0 - y1) * m - (y0 - y2) * l) / o, ((x0 - x2) * l - (x0 - x1) * m) / o);
}

QPointF WxArc::getCenter() const
{
    return pts_.size() >= 3 ? getCenter(pts_[0], pts_[1], pts_[2]) : QPointF();
}

bool WxArc::hasCentre() const
{
    // The area test rejects points in line or nearly so, and the finite test catches whatever
    // still overflowed in the division.
    return pts_.size() == 3 && std::fabs(cross(pts_[0], pts_[1], pts_[2])) > 1e-6 &&
           finite(getCenter());
}

double WxArc::calcAngle(const QPointF &p, const QPointF &c)
{
    // The absolute values reduce the angle to 0 to 90 degrees, and the branches below place it in
    // its quadrant, counterclockwise on the screen. A point straight above or below the centre
    // divides by zero, which gives infinity and so 90.
    const double t = std::atan(std::fabs(p.y() - c.y()) / std::fabs(p.x() - c.x())) / 6.2831852 * 360;
    if (p.y() <= c.y())
        return p.x() < c.x() ? 180 - t : t;
    return p.x() <= c.x() ? 180 + t : 360 - t;
}

// Of the two arcs between a and c, picks the one through b and returns it counterclockwise with
// end not below start, so end may pass 360. Angles 10, 90, 170 give 10 to 170; 350, 20, 60 give
// 350 to 420, where b lies at 380.
void WxArc::getAng(const QPointF &a, const QPointF &b, const QPointF &c, double &start,
                   double &end)
{
    const QPointF centre = getCenter(a, b, c);
    const double A = calcAngle(a, centre), B = calcAngle(b, centre), C = calcAngle(c, centre);
    if (B <= A && A <= C) {
        start = C;
        end = A + 360;
    } else if (A < B && B < C) {
        start = A;
        end = C;
    } else if (A < C && C <= B) {
        start = C;
        end = A + 360;
    } else if (B <= C && C <= A) {
        start = A;
        end = C + 360;
    } else if (C < B && B < A) {
        start = C;
        end = A;
    } else {
        start = A;
        end = C + 360;
    }
}

void WxArc::getAng(double &start, double &end) const
{
    start = end = 0;
    if (pts_.size() >= 3)
        getAng(pts_[0], pts_[1], pts_[2], start, end);
}

double WxArc::getRadius() const
{
    return dist(getPt(0), getCenter());
}

double WxArc::getAngle() const
{
    if (!hasCentre())
        return -1;
    double start, end;
    getAng(start, end);
    return std::fabs(end - start);
}

double WxArc::getDiameter() const
{
    return hasCentre() ? 2 * getRadius() : -1;
}

double WxArc::getLength() const
{
    // The circumference times the arc's share of a full turn: diameter 2 and 180 degrees give
    // about 3.14.
    return hasCentre() ? getDiameter() * kPi * getAngle() / 360 : -1;
}

bool WxArc::isMoved(const QPointF &pt)
{
    return pts_.size() >= 3 && WxShape::isMoved(pt);
}

QRectF WxArc::getBorderRect(const QPointF &a, const QPointF &b, const QPointF &c) const
{
    const QPointF centre = getCenter(a, b, c);
    const double r = dist(a, centre);
    double start, end;
    getAng(a, b, c, start, end);
    // Starts from the box of the two end points. A side then moves out to the circle only where
    // the arc crosses the topmost, leftmost, lowest or rightmost point.
    const double minX = std::min(a.x(), c.x()), maxX = std::max(a.x(), c.x());
    const double minY = std::min(a.y(), c.y()), maxY = std::max(a.y(), c.y());
    auto spans = [&](double deg) { return start < deg && deg < end; };
    // Each direction is tested a second time one turn later because end may exceed 360: an arc
    // from 350 to 460 reaches the top at 450.
    const double top = spans(90) || spans(450) ? std::min(minY, centre.y() - r) : minY;
    const double right = spans(360) ? std::max(maxX, centre.x() + r) : maxX;
    const double left = spans(180) || spans(540) ? std::min(minX, centre.x() - r) : minX;
    const double bottom = spans(270) || spans(630) ? std::max(maxY, centre.y() + r) : maxY;
    return QRectF(left, top, right - left, bottom - top);
}

QRectF WxArc::getDrawRect() const
{
    if (pts_.size() < 2)
        return QRectF(0, 0, 0, 0);
    // Points in line have no circle: their box stands in for the arc's.
    if (pts_.size() == 2 || !hasCentre())
        return WxShape::getDrawRect();
    return getBorderRect(pts_[0], pts_[1], pts_[2]);
}

QRectF WxArc::getPaintRect() const
{
    if (pts_.size() == 2)
        return WxShape::getDrawRect();
    if (!hasCentre())
        return QRectF(0, 0, 0, 0);
    // The square around the whole circle, not around the arc, because drawArc takes the full
    // ellipse's box and cuts the arc out by its angles.
    const QPointF c = getCenter();
    const double r = dist(pts_[1], c);
    return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r);
}

QRegion WxArc::getUpdateRegion(int w) const
{
    if (pts_.size() == 2 || (pts_.size() == 3 && pts_[0] == pts_[1]))
        return lineRegion(pts_[0], pts_[1], w);
    if (pts_.size() != 3)
        return QRegion();
    if (!hasCentre())
        return lineRegion(pts_[0], pts_[1], w).united(lineRegion(pts_[1], pts_[2], w));
    double start, end;
    getAng(start, end);
    const double r = getRadius();
    const QPointF c = getCenter();
    // Half the length of one degree of arc plus the margin w. Squares of this half size, set one
    // degree apart, leave no gaps along the curve even for a large radius.
    const double half = r / 180 * kPi * 0.5 + w;
    QRegion region;
    // At most 720 degrees: the loop never runs past 722 squares.
    double theta = start;
    for (int k = 0; k < 722; ++k) {
        const QPointF p(c.x() + r * std::cos(theta / 180 * kPi), c.y() - r * std::sin(theta / 180 * kPi));
        region += QRectF(p.x() - half, p.y() - half, 2 * half, 2 * half).toAlignedRect();
        // The square is added before this test, so the end of the arc is covered too: from 10 to
        // 12.5 the squares sit at 10, 11, 12 and 13.
        if (!(theta < end))
            break;
        theta += 1;
    }
    return region;
}

QPointF WxArc::getLabelRoot() const
{
    return pts_.size() == 3 ? pts_[0] : QPointF();
}

QVector<WxShape::LabelLine> WxArc::labelLines() const
{
    // Used for both the refresh rectangle and the painting, so the two agree on which labels are
    // stacked.
    return stackLabels({{0x008, eLabelLength}, {0x020, eLabelAngle}, {0x080, eLabelDiameter}});
}

QRectF WxArc::getLabelUpdateRect() const
{
    return pts_.size() == 3 ? labelLinesRect(labelLines()) : QRectF(0, 0, 0, 0);
}

void WxArc::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() == 2) {
        drawSeg(painter, pts_[0], pts_[1]);
        return;
    }
    if (pts_.size() != 3)
        return;
    if (hasCentre()) {
        double start, end;
        getAng(start, end);
        // Angles go in as sixteenths of a degree, the second being the span and not the end: 10 to
        // 170 becomes 160 and 2560. For points in line no curve is drawn, but the labels still
        // are.
        painter.drawArc(getPaintRect().translated(m_offset), int(16 * start),
                        int(16 * (end - start)));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawLabelLines(painter, labelLines());
}
