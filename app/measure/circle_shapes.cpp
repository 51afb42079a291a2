/*
 * Measures and draws circles that are given by two or three points. Each class turns its points
 * into a centre and a diameter, and perimeter, area, bounding square and update ring follow from
 * those, so a change in getDiameter() reaches them all. A diameter of -1 means too few points and
 * is passed on as -1. The hit tests depend on the index of the centre handle: 0 in WxCircle, 2 or
 * 3 in the other classes, where getResizeRects() appends that handle behind the ones of WxShape.
 */
#include "app/measure/circle_shapes.h"

#include <cmath>

#include <QPainter>

namespace
{

// Cut to seven decimals, for both perimeter and area, so results differ slightly from those with
// full pi.
constexpr double kPi = 3.1415926;

double dist(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

QRectF squareAround(const QPointF &c, double d)
{
    return QRectF(c.x() - d / 2, c.y() - d / 2, d, d);
}

double perimeterOf(double d)
{
    // Comparing a double with == works here because getDiameter() returns the literal -1 for
    // missing points, and a distance is never negative.
    return d == -1 ? -1 : d * kPi;
}

double areaOf(double d)
{
    // Pi times the radius squared: d = 10 gives 5 * (3.1415926 * 5) = 78.539815.
    return d == -1 ? -1 : (d / 2) * (kPi * (d / 2));
}

void dashed(QPainter &painter, const QLineF &line)
{
    // Saving the painter keeps the dashed pen from reaching what is painted next. Callers pass the
    // line in shape coordinates, since m_offset is added below.
    painter.save();
    QPen pen = painter.pen();
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawLine(line.translated(WxShape::m_offset));
    painter.restore();
}

// The first handle that holds the point decides: the centre handle moves, any other resizes.
bool resizesAt(const WxShape &s, const QPointF &pt, int centreIndex)
{
    if (!s.isVisible() || s.isLocked())
        return false;
    const int i = s.getResizeHandleIndex(pt);
    return i >= 0 && i != centreIndex;
}

bool centreHandleHolds(const WxShape &s, const QPointF &pt, int centreIndex)
{
    // The size check must precede the indexing, because the list may not hold the centre handle
    // yet.
    return s.isVisible() && !s.isLocked() && s.handles_.size() > centreIndex &&
           s.handles_[centreIndex].contains(pt);
}

} // namespace

QRegion circleRing(const QRectF &square, int w)
{
    if (square.isEmpty())
        return QRegion();
    // With w = 3, a square from 0 to 100 gives an outer ellipse from -3 to 103 and an inner one
    // from 3 to 97. toAlignedRect() rounds outwards, so fractional edges stay covered.
    const QRect outer = square.adjusted(-w, -w, w, w).toAlignedRect();
    const QRect inner = outer.adjusted(2 * w, 2 * w, -2 * w, -2 * w);
    QRegion r(outer, QRegion::Ellipse);
    // A small circle has no hole: a square 4 wide with w = 3 gives an outer width of 10 and an
    // inner one of -2, so the whole disc is kept.
    if (inner.isValid())
        r -= QRegion(inner, QRegion::Ellipse);
    return r;
}

// Expands inside the member functions, so stackLabels() works on the circle at hand. The update
// rect and the painting share this list, which keeps the refreshed area in step with the drawn
// rows.
#define CALVEX_CIRCLE_LABELS                                                                     \
    stackLabels({{0x002, eLabelArea}, {0x001, eLabelPerimeter}, {0x080, eLabelDiameter}})

// ---- centre and point ----

WxCircle::WxCircle() : WxShape(14)
{
    // 0x083 joins the three label flags 0x080, 0x002 and 0x001; of these only the diameter is
    // shown at first.
    labelSupport_.flags = 0x083;
    labelShow_.flags = 0x080;
}

bool WxCircle::isMoved(const QPointF &pt)
{
    // The index must be the one isResized() leaves out, or the centre handle would no longer mean
    // a move alone.
    return pts_.size() >= 2 && (centreHandleHolds(*this, pt, 0) || WxShape::isMoved(pt));
}

bool WxCircle::isResized(const QPointF &pt) const
{
    return resizesAt(*this, pt, 0);
}

double WxCircle::getDiameter() const
{
    return pts_.size() >= 2 ? 2 * dist(pts_[0], pts_[1]) : -1;
}

double WxCircle::getPerimeter() const
{
    return perimeterOf(getDiameter());
}

double WxCircle::getArea() const
{
    return areaOf(getDiameter());
}

QRectF WxCircle::getDrawRect() const
{
    return pts_.size() >= 2 ? squareAround(pts_[0], getDiameter()) : QRectF(0, 0, 0, 0);
}

QPointF WxCircle::getLabelRoot() const
{
    return pts_.size() == 2 ? pts_[0] : QPointF();
}

QRectF WxCircle::getLabelUpdateRect() const
{
    return pts_.size() == 2 ? labelLinesRect(CALVEX_CIRCLE_LABELS) : QRectF(0, 0, 0, 0);
}

QRegion WxCircle::getUpdateRegion(int w) const
{
    return circleRing(getDrawRect(), w);
}

QLineF WxCircle::diameterLine() const
{
    // The far end is point 1 mirrored through the centre: centre (5, 5) and point (8, 9) give (2,
    // 1).
    return QLineF(2 * getPt(0) - getPt(1), getPt(1));
}

void WxCircle::drawDiameter(QPainter &painter) const
{
    dashed(painter, diameterLine());
}

void WxCircle::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() != 2)
        return;
    painter.drawEllipse(getDrawRect().translated(m_offset));
    if (shows(0x080))
        drawDiameter(painter);
    // Switched off only now, so that the circle and its diameter are drawn with the painter's own
    // setting and just the labels go without.
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawLabelLines(painter, CALVEX_CIRCLE_LABELS);
}

// ---- two points ----

Wx2PtCircle::Wx2PtCircle() : WxShape(15)
{
    labelSupport_.flags = 0x083;
    labelShow_.flags = 0x080;
}

QPointF Wx2PtCircle::calcCenter(const QPointF &a, const QPointF &b)
{
    return QPointF((a.x() + b.x()) * 0.5, (a.y() + b.y()) * 0.5);
}

QPointF Wx2PtCircle::getCenter() const
{
    return pts_.size() >= 2 ? calcCenter(pts_[0], pts_[1]) : QPointF();
}

bool Wx2PtCircle::isMoved(const QPointF &pt)
{
    return pts_.size() >= 2 && (centreHandleHolds(*this, pt, 2) || WxShape::isMoved(pt));
}

bool Wx2PtCircle::isResized(const QPointF &pt) const
{
    return resizesAt(*this, pt, 2);
}

QList<QRectF> Wx2PtCircle::getResizeRects()
{
    // The base call comes first and the centre is appended to handles_. The hit tests look for it
    // at index 2, so exactly two handles must precede it.
    WxShape::getResizeRects();
    if (pts_.size() == 2)
        handles_.append(handleRect(getCenter()));
    return handles_;
}

double Wx2PtCircle::getDiameter() const
{
    return pts_.size() >= 2 ? dist(pts_[0], pts_[1]) : -1;
}

double Wx2PtCircle::getPerimeter() const
{
    return perimeterOf(getDiameter());
}

double Wx2PtCircle::getArea() const
{
    return areaOf(getDiameter());
}

QRectF Wx2PtCircle::getDrawRect() const
{
    return pts_.size() >= 2 ? squareAround(getCenter(), getDiameter()) : QRectF(0, 0, 0, 0);
}

QPointF Wx2PtCircle::getLabelRoot() const
{
    return getCenter();
}

QRectF Wx2PtCircle::getLabelUpdateRect() const
{
    return pts_.size() == 2 ? labelLinesRect(CALVEX_CIRCLE_LABELS) : QRectF(0, 0, 0, 0);
}

QRegion Wx2PtCircle::getUpdateRegion(int w) const
{
    return circleRing(getDrawRect(), w);
}

QLineF Wx2PtCircle::diameterLine() const
{
    return QLineF(getPt(0), getPt(1));
}

void Wx2PtCircle::drawDiameter(QPainter &painter) const
{
    dashed(painter, diameterLine());
}

void Wx2PtCircle::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() != 2)
        return;
    painter.drawEllipse(getDrawRect().translated(m_offset));
    if (shows(0x080))
        drawDiameter(painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawLabelLines(painter, CALVEX_CIRCLE_LABELS);
}

// ---- three points ----

Wx3PtCircle::Wx3PtCircle() : WxShape(16)
{
    labelSupport_.flags = 0x083;
    labelShow_.flags = 0x080;
}

bool Wx3PtCircle::isCollinear(const QPointF &a, const QPointF &b, const QPointF &c)
{
    // The cross product of the two edges from a, which is twice the triangle's area. Points (0,
    // 0), (1, 1) and (2, 2) give 2 * 1 - 1 * 2 = 0. Two equal points also give 0 and count as
    // collinear.
    return std::fabs((c.x() - a.x()) * (b.y() - a.y()) - (b.x() - a.x()) * (c.y() - a.y())) < 1e-6;
}

QPointF Wx3PtCircle::calcCenter(const QPointF &a, const QPointF &b, const QPointF &c)
{
    // The divisor o below would be zero or close to it. Returning a puts the centre on point 0,
    // which makes the diameter 0.
    if (isCollinear(a, b, c))
        return a;
    const double x0 = a.x(), y0 = a.y(), x1 = b.x(), y1 = b.y(), x2 = c.x(), y2 = c.y();
    // Equal distance from a to b and from a to c gives two linear equations, solved here by
    // determinants. For (0, 0), (4, 0) and (0, 2), l = -8, m = -2 and o = -8, so the centre is (2,
    // 1).
    const double l = (x0 * x0 + y0 * y0 - x1 * x1 - y1 * y1) / 2;
    const double m = (x0 * x0 + y0 * y0 - x2 * x2 - y2 * y2) / 2;
    const double o = (y0 - y1) * (x0 - x2) - (x0 - x1) * (y0 - y2);
    return QPointF(((y0 - y1) * m - (y0 - y2) * l) / o, ((x0 - x2) * l - (x0 - x1) * m) / o);
}

QPointF Wx3PtCircle::getCenter() const
{
    return pts_.size() >= 3 ? calcCenter(pts_[0], pts_[1], pts_[2]) : QPointF();
}

bool Wx3PtCircle::isMoved(const QPointF &pt)
{
    return pts_.size() >= 3 && (centreHandleHolds(*this, pt, 3) || WxShape::isMoved(pt));
}

bool Wx3PtCircle::isResized(const QPointF &pt) const
{
    return resizesAt(*this, pt, 3);
}

QList<QRectF> Wx3PtCircle::getResizeRects()
{
    WxShape::getResizeRects();
    if (pts_.size() == 3)
        handles_.append(handleRect(getCenter()));
    return handles_;
}

double Wx3PtCircle::getDiameter() const
{
    return pts_.size() >= 3 ? 2 * dist(pts_[0], getCenter()) : -1;
}

double Wx3PtCircle::getPerimeter() const
{
    return perimeterOf(getDiameter());
}

double Wx3PtCircle::getArea() const
{
    return areaOf(getDiameter());
}

QRectF Wx3PtCircle::getDrawRect() const
{
    const double d = getDiameter();
    // Collinear points have d = 0 and get the empty rect, so circleRing() returns an empty region
    // and no ellipse is painted.
    return pts_.size() >= 3 && d > 0 ? squareAround(getCenter(), d) : QRectF(0, 0, 0, 0);
}

QPointF Wx3PtCircle::getLabelRoot() const
{
    // Point 0 and not the centre, which can lie far away when the points are nearly in line.
    return pts_.size() >= 3 ? pts_[0] : QPointF();
}

QRectF Wx3PtCircle::getLabelUpdateRect() const
{
    return pts_.size() == 3 ? labelLinesRect(CALVEX_CIRCLE_LABELS) : QRectF(0, 0, 0, 0);
}

QRegion Wx3PtCircle::getUpdateRegion(int w) const
{
    return circleRing(getDrawRect(), w);
}

QLineF Wx3PtCircle::diameterLine() const
{
    return QLineF(2 * getCenter() - getPt(2), getPt(2));
}

void Wx3PtCircle::drawDiameter(QPainter &painter) const
{
    dashed(painter, diameterLine());
}

void Wx3PtCircle::paintShapePrivate(QPainter &painter)
{
    // Two points do not fix a circle yet, so the segment between them is drawn instead.
    if (pts_.size() == 2) {
        drawSeg(painter, pts_[0], pts_[1]);
        return;
    }
    if (pts_.size() != 3)
        return;
    const QRectF r = getDrawRect();
    if (r.width() != 0 || r.height() != 0)
        painter.drawEllipse(r.translated(m_offset));
    if (shows(0x080))
        drawDiameter(painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawLabelLines(painter, CALVEX_CIRCLE_LABELS);
}
