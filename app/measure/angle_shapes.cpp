/*
 * Measures and paints two kinds of angle: one at the middle of three points, and one between two
 * arrows given by four. In both, getAngle yields the value while arcSpan works out separately
 * where the arc starts and how far it sweeps, with degrees counted counterclockwise as QPainter
 * expects although y grows downwards. The points arrive one by one, so the methods test how many
 * are placed before using them. For four points the arc sits where the two lines meet, and
 * auxGeometry first chooses the rays and extensions that arcSpan and the painting share.
 */
#include "app/measure/angle_shapes.h"

#include <cmath>

#include <QPainter>

namespace
{

// Slightly below pi, so a straight angle comes out as about 180.000003 degrees; do not compare a
// result with exactly 180.
constexpr double kPi = 3.1415926;
constexpr double kTwoPi = 6.2831852;

// Arms exactly in line may round the cosine just past +-1; a zero-length arm stays NaN.
double clampedAcosDeg(double c)
{
    if (c > 1)
        c = 1;
    else if (c < -1)
        c = -1;
    return std::acos(c) / kPi * 180;
}

// Draws an arc of radius 20 about centre, moved by the shared m_offset. Angles that are not finite
// are refused because converting them to int is undefined.
void drawArcAt(QPainter &painter, const QPointF &centre, double start, double sweep)
{
    if (!std::isfinite(start) || !std::isfinite(sweep))
        return;
    const QRectF box(centre.x() - 20 + WxShape::m_offset.x(), centre.y() - 20 + WxShape::m_offset.y(),
                     40, 40);
    // QPainter counts in sixteenths of a degree, so a sweep of 90 is passed as 1440; a positive
    // sweep runs counterclockwise.
    painter.drawArc(box, int(start * 16), int(sweep * 16));
}

} // namespace

WxAngle::WxAngle() : WxShape(8)
{
    // 0x020 is the bit that shows() tests before the angle label is laid out or drawn; the label
    // is both available and switched on from the start.
    labelSupport_.flags = 0x020;
    labelShow_.flags = 0x020;
}

bool WxAngle::isMoved(const QPointF &pt)
{
    // The shape cannot be picked up for moving until its third point is placed.
    return pts_.size() >= 3 && WxShape::isMoved(pt);
}

QRectF WxAngle::getLabelUpdateRect() const
{
    if (pts_.size() != 3 || !shows(0x020))
        return QRectF(0, 0, 0, 0);
    // Must name the same label line as paintShapePrivate, otherwise the refreshed area would not
    // match the text drawn.
    return labelLinesRect({{eLabelAngle, 0, 0}});
}

QPointF WxAngle::getLabelRoot() const
{
    return pts_.size() == 3 ? pts_[1] : QPointF();
}

QRegion WxAngle::getUpdateRegion(int w) const
{
    QRegion r;
    if (pts_.size() >= 2)
        r = lineRegion(pts_[0], pts_[1], w);
    if (pts_.size() == 3)
        r = r.united(lineRegion(pts_[2], pts_[1], w));
    return r;
}

double WxAngle::distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Uses the law of cosines with a and b as the arms and c as the side opposite the vertex. Points
// (3,0), (0,0), (0,4) give sides 3, 4 and 5, a cosine of 0 and so 90 degrees. The result is -1
// before the third point, and NaN when an arm has no length.
double WxAngle::getAngle() const
{
    if (pts_.size() < 3)
        return -1;
    const double a = distance(pts_[0], pts_[1]);
    const double b = distance(pts_[2], pts_[1]);
    const double c = distance(pts_[0], pts_[2]);
    return clampedAcosDeg((b * b + a * a - c * c) / (2 * a * b));
}

double WxAngle::calcAngle(const QPointF &a, const QPointF &b)
{
    const double dx = a.x() - b.x(), dy = a.y() - b.y();
    if (dx > 0) {
        // The minus sign turns the downward y axis over. An arm going right and down by equal
        // amounts gives -45, which becomes 315.
        const double e = std::atan(-dy / dx) * 180 / kPi;
        return dy > 0 ? e + 360 : e;
    }
    if (dx < 0)
        return std::atan(-dy / dx) * 180 / kPi + 180;
    // A vertical arm would divide by zero, so it is answered directly: 270 downwards, 90 upwards.
    // Two coinciding points also give 90.
    return dy > 0 ? 270 : 90;
}

bool WxAngle::arcSpan(double &start, double &sweep) const
{
    if (pts_.size() != 3)
        return false;
    const double a = getAngle();
    const double d1 = calcAngle(pts_[0], pts_[1]), d2 = calcAngle(pts_[2], pts_[1]);
    start = std::min(d1, d2);
    // The arc has to stay inside the angle. With arms at 10 and 350 degrees the angle is 20 and
    // the difference 340, so the sweep is -20 and runs from 10 back across zero to 350.
    sweep = std::fabs(d1 - d2) > 180 ? -a : a;
    return std::isfinite(start) && std::isfinite(sweep);
}

void WxAngle::drawAuxLine(QPainter &painter) const
{
    double start = 0, sweep = 0;
    if (!arcSpan(start, sweep))
        return;
    // The dashed pen is confined to the arc; restoring brings the solid pen back before the label
    // is drawn.
    painter.save();
    QPen pen = painter.pen();
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    drawArcAt(painter, pts_[1], start, sweep);
    painter.restore();
}

void WxAngle::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() < 2)
        return;
    drawSeg(painter, pts_[0], pts_[1]);
    if (pts_.size() != 3)
        return;
    drawSeg(painter, pts_[1], pts_[2]);
    drawAuxLine(painter);
    if (shows(0x020)) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        drawLabelLines(painter, {{eLabelAngle, 0, 0}});
    }
}

Wx4PtAngle::Wx4PtAngle() : WxShape(9)
{
    labelSupport_.flags = 0x020;
    labelShow_.flags = 0x020;
}

bool Wx4PtAngle::isMoved(const QPointF &pt)
{
    return pts_.size() >= 4 && WxShape::isMoved(pt);
}

QRectF Wx4PtAngle::getLabelUpdateRect() const
{
    if (pts_.size() != 4 || !shows(0x020))
        return QRectF(0, 0, 0, 0);
    return labelLinesRect({{eLabelAngle, 0, 0}});
}

QPointF Wx4PtAngle::getLabelRoot() const
{
    // The label hangs on the start of the first line, a point that exists even when the lines are
    // parallel and have no meeting point.
    return pts_.size() == 4 ? pts_[0] : QPointF();
}

QRegion Wx4PtAngle::getUpdateRegion(int w) const
{
    QRegion r;
    if (pts_.size() >= 2)
        r = lineRegion(pts_[0], pts_[1], w);
    if (pts_.size() >= 4) {
        r = r.united(lineRegion(pts_[2], pts_[3], w));
        // The painted extension ends at whichever end of a line is nearer to the node. Reaching to
        // the line's start covers both cases, because a node beyond the tip has the whole line in
        // between.
        if (const std::optional<QPointF> node = getNode())
            r = r.united(lineRegion(*node, pts_[0], w)).united(lineRegion(*node, pts_[2], w));
    }
    return r;
}

// Takes the angle between the two drawn directions from their dot product, so the order of the
// points matters: reversing one arrow turns 45 degrees into 135. A line without length gives NaN.
double Wx4PtAngle::getAngle() const
{
    if (pts_.size() < 4)
        return -1;
    const QPointF s1 = pts_[1] - pts_[0], s2 = pts_[3] - pts_[2];
    const double dot = QPointF::dotProduct(s1, s2);
    return clampedAcosDeg(dot / (std::hypot(s1.x(), s1.y()) * std::hypot(s2.x(), s2.y())));
}

// Gives the line through a and b as Ax + By + C = 0. Points (0,0) and (2,2) yield 2, -2 and 0.
void Wx4PtAngle::getPara(double &A, double &B, double &C, const QPointF &a, const QPointF &b)
{
    A = b.y() - a.y();
    B = a.x() - b.x();
    C = b.x() * a.y() - b.y() * a.x();
}

std::optional<QPointF> Wx4PtAngle::getNode() const
{
    if (pts_.size() < 4)
        return std::nullopt;
    double a1, b1, c1, a2, b2, c2;
    getPara(a1, b1, c1, pts_[0], pts_[1]);
    getPara(a2, b2, c2, pts_[2], pts_[3]);
    // Cramer's rule on the two line equations. The determinant vanishes for parallel lines and for
    // a line without length, and the test below keeps it from being a divisor. The lines
    // (0,0)-(4,0) and (2,-1)-(2,1) give a determinant of 8 and the node (2,0).
    const double det = a1 * b2 - a2 * b1;
    if (std::fabs(det) < 1e-6)
        return std::nullopt;
    return QPointF((b1 * c2 - b2 * c1) / det, (a2 * c1 - a1 * c2) / det);
}

// Expects a node that already lies on the endless line through a and b, which is why one
// coordinate is enough. x is used unless the line is vertical; both ends count as on the line.
bool Wx4PtAngle::nodeOnLine(const QPointF &node, const QPointF &a, const QPointF &b)
{
    if (a.x() != b.x())
        return node.x() >= std::min(a.x(), b.x()) && node.x() <= std::max(a.x(), b.x());
    return node.y() >= std::min(a.y(), b.y()) && node.y() <= std::max(a.y(), b.y());
}

double Wx4PtAngle::calcAngle(const QPointF &p, const QPointF &origin)
{
    if (p.x() == origin.x())
        return origin.y() < p.y() ? 270 : 90;
    const double t = std::atan((origin.y() - p.y()) / (origin.x() - p.x()));
    // atan covers only half a turn, so k adds the missing half for points on the left and a full
    // turn for negative values. A point to the right and below at equal distances gives 315; one
    // exactly to the right gives 360, not 0, which arcSpan's wrapping absorbs.
    const double k = p.x() < origin.x() ? kPi : (t < 0 ? kTwoPi : 0);
    return 360 - (k + t) / kPi * 180;
}

// Computes the two barbs of an arrowhead at b, 8 back along the line and 5.28 to either side. For
// a line from (0,0) to (10,0) they are (2,-5.28) and (2,5.28).
void Wx4PtAngle::calArrowPt(const QPointF &a, const QPointF &b, QPointF &h0, QPointF &h1)
{
    constexpr double kLen = 8, kHalf = 5.28;
    // Also catches two coinciding points, for which the general case would divide by a length of
    // zero.
    if (a.x() == b.x()) {
        if (a.y() > b.y()) {
            h0 = QPointF(b.x() - kHalf, b.y() + kLen);
            h1 = QPointF(b.x() + kHalf, b.y() + kLen);
        } else {
            h0 = QPointF(b.x() + kHalf, b.y() - kLen);
            h1 = QPointF(b.x() - kHalf, b.y() - kLen);
        }
        return;
    }
    const QPointF v = b - a;
    const QPointF u = v / std::hypot(v.x(), v.y());
    const QPointF n(-u.y(), u.x());
    h0 = b - kLen * u - kHalf * n;
    h1 = b - kLen * u + kHalf * n;
}

bool Wx4PtAngle::auxGeometry(Aux &aux) const
{
    if (pts_.size() != 4)
        return false;
    const std::optional<QPointF> node = getNode();
    if (!node)
        return false;
    aux.node = *node;
    const QPointF &p0 = pts_[0], &p1 = pts_[1], &p2 = pts_[2], &p3 = pts_[3];
    auto dist = [](const QPointF &a, const QPointF &b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); };
    aux.on1 = nodeOnLine(aux.node, p0, p1);
    aux.on2 = nodeOnLine(aux.node, p2, p3);
    aux.near1 = dist(p1, aux.node) < dist(p0, aux.node) ? p1 : p0;
    aux.near2 = dist(p3, aux.node) < dist(p2, aux.node) ? p3 : p2;
    // True when the node lies beyond the arrow's tip. The ray from the node to p1 would then point
    // against the arrow: with the arrow (0,0) to (2,0) and a node at (5,0), p1 is to the left,
    // while x1 at (7,0) keeps the drawn direction.
    const bool tip1 = !aux.on1 && aux.near1 == p1;
    const bool tip2 = !aux.on2 && aux.near2 == p3;
    const QPointF x1 = aux.node + (p1 - p0), x2 = aux.node + (p3 - p2);
    if (tip1 && !tip2) {
        aux.a = x1;
        aux.b = p3;
        aux.towardA = true;
    } else if (tip2 && !tip1) {
        aux.a = p1;
        aux.b = x2;
        aux.towardB = true;
    } else {
        // Also used when both tips fall short of the node. Both rays are then reversed, and the
        // angle between them is the opposite one of equal size, so no extension is needed.
        aux.a = p1;
        aux.b = p3;
    }
    return true;
}

bool Wx4PtAngle::arcSpan(double &start, double &sweep) const
{
    Aux aux;
    if (!auxGeometry(aux))
        return false;
    start = calcAngle(aux.a, aux.node);
    sweep = calcAngle(aux.b, aux.node) - start;
    // Brings the sweep into -180 to 180 so that the arc takes the short way round: from 350 to 10
    // degrees the difference is -340, which becomes 20.
    if (sweep > 180)
        sweep -= 360;
    else if (sweep < -180)
        sweep += 360;
    return std::isfinite(start) && std::isfinite(sweep);
}

void Wx4PtAngle::drawAuxLine(const QPointF &node, const QPointF &a, const QPointF &b,
                             QPainter &painter, bool towardA, bool towardB) const
{
    painter.save();
    double start = 0, sweep = 0;
    if (arcSpan(start, sweep))
        drawArcAt(painter, node, start, sweep);
    if (towardA || towardB) {
        const QPointF target = towardA ? a : b;
        QPointF end;
        if (target.x() != node.x()) {
            // atan cannot tell left from right, so the step of length 80 is added for a target on
            // the right and subtracted for one on the left. A vertical ray is handled apart to
            // avoid dividing by zero.
            const double t = std::atan((target.y() - node.y()) / (target.x() - node.x()));
            const QPointF step(80 * std::cos(t), 80 * std::sin(t));
            end = target.x() > node.x() ? node + step : node - step;
        } else {
            end = QPointF(node.x(), target.y() > node.y() ? node.y() + 80 : node.y() - 80);
        }
        drawSeg(painter, node, end);
    }
    painter.restore();
}

void Wx4PtAngle::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() < 2)
        return;
    QPointF h0, h1;
    calArrowPt(pts_[0], pts_[1], h0, h1);
    drawSegs(painter, {{pts_[0], pts_[1]}, {pts_[1], h0}, {pts_[1], h1}});
    if (pts_.size() != 4)
        return;
    calArrowPt(pts_[2], pts_[3], h0, h1);
    drawSegs(painter, {{pts_[2], pts_[3]}, {pts_[3], h0}, {pts_[3], h1}});
    Aux aux;
    // Parallel lines have no node, so the arc and the extensions are left out, but the label below
    // is still drawn.
    if (auxGeometry(aux)) {
        QPen pen = getPen();
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        // When the node lies off the line, a dashed piece joins it to the nearer end so the arc is
        // visibly tied to the arrow.
        if (!aux.on1)
            drawSeg(painter, aux.node, aux.near1);
        if (!aux.on2)
            drawSeg(painter, aux.node, aux.near2);
        drawAuxLine(aux.node, aux.a, aux.b, painter, aux.towardA, aux.towardB);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (shows(0x020))
        drawLabelLines(painter, {{eLabelAngle, 0, 0}});
}
