/*
 * Builds, measures and draws shapes made of a reference segment p0-p1 and what is set parallel or
 * perpendicular to it. Where a shape has a dependent line, setPt projects that line's end point so
 * the angle holds, and once the shape is complete a dragged point slides along its own line for
 * the same reason. After storing a point, setPt refreshes the derived points: centre lines in
 * externPts_, feet of perpendiculars in distPts_. Measuring, label, repaint and paint methods read
 * both sets and check the counts first, so a half-placed shape shows just the parts it has.
 */
#include "app/measure/parallel_shapes.h"

#include <cmath>

#include <QPainter>
#include <QVarLengthArray>

namespace
{

double dist(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

QPointF mid(const QPointF &a, const QPointF &b)
{
    return (a + b) / 2;
}

// Foot of q on the line through r with slope k.
QPointF foot(const QPointF &q, const QPointF &r, double k)
{
    // Solves for the x of the foot; the divisor is at least 1, so no slope divides by zero. With q
    // (0, 2), r (0, 0) and k 1, x is 2 / 2 = 1 and y is 1.
    const double x = (q.x() + k * q.y() - k * r.y() + k * k * r.x()) / (k * k + 1);
    return QPointF(x, r.y() + k * (x - r.x()));
}

// A direction given by two points: vertical lines have no slope.
struct Dir {
    // When set, k carries no meaning and is 0, so this must be tested before k is used.
    bool vertical;
    double k;
};

Dir dirOf(const QPointF &a, const QPointF &b)
{
    // A smaller x difference would make the slope explode or divide by zero, so the line counts as
    // vertical. Two coinciding points land here too.
    if (std::fabs(a.x() - b.x()) < 1e-6)
        return {true, 0};
    return {false, (a.y() - b.y()) / (a.x() - b.x())};
}

// Foot of q on the line through r in direction d.
QPointF footAlong(const QPointF &q, const QPointF &r, const Dir &d)
{
    return d.vertical ? QPointF(r.x(), q.y()) : foot(q, r, d.k);
}

// Point r slid along its own line in direction d towards q.
QPointF slide(const QPointF &q, const QPointF &r, const Dir &d)
{
    // The line passes through r itself, so the result stays on it and the line keeps its direction
    // however far q is from it.
    return d.vertical ? QPointF(r.x(), q.y()) : foot(q, r, d.k);
}

// The centre line of two segments a0-a1 and b0-b1, pairing the ends that point the same way.
void centreLine(const QPointF &a0, const QPointF &a1, const QPointF &b0, const QPointF &b1,
                QList<QPointF> &out)
{
    // A negative dot product means the segments were drawn in opposite directions. For (0, 0)-(10,
    // 0) and (10, 4)-(0, 4) it is -100, and crossing the pairs gives (0, 2)-(10, 2); pairing them
    // in order would collapse both ends to (5, 2).
    if (QPointF::dotProduct(a1 - a0, b1 - b0) >= 0)
        out << mid(a0, b0) << mid(a1, b1);
    else
        out << mid(a0, b1) << mid(a1, b0);
}

void setDashed(QPainter &painter)
{
    // Changes a copy of the pen, so colour and width carry over. The dash style then stays on the
    // painter, which is why solid lines are drawn before this is called.
    QPen pen = painter.pen();
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
}

} // namespace

// ---- parallel ----

WxParallel::WxParallel() : WxShape(10)
{
    // The distance is the one label this shape supports, and it is switched on from the start;
    // 0x040 is the flag the methods below test before handling that label.
    labelSupport_.flags = 0x040;
    labelShow_.flags = 0x040;
}

bool WxParallel::isMoved(const QPointF &pt)
{
    // Until the fourth point is placed the shape cannot be hit, whatever the base test would say.
    return pts_.size() >= 4 && WxShape::isMoved(pt);
}

void WxParallel::setPt(int i, const QPointF &pt)
{
    const int n = pts_.size();
    // An index equal to n appends the next point; a larger one would leave a gap, so it is
    // ignored.
    if (i < 0 || i > n)
        return;
    if (i == 3) {
        // Pulls the fourth point onto the parallel through pts_[2]. With reference (0, 0)-(10, 0),
        // pts_[2] at (2, 4) and pt at (9, 7), it lands on (9, 4).
        const QPointF p = footAlong(pt, pts_[2], dirOf(pts_[0], pts_[1]));
        if (n == 4)
            pts_[3] = p;
        else
            pts_.append(p);
        updateDistPts();
    } else if (i <= 2 && n == 4) {
        // In a complete shape a drag may only shorten or lengthen a line: moving the point freely
        // would turn it and break the parallel.
        pts_[i] = slide(pt, pts_[i], dirOf(pts_[0], pts_[1]));
        updateDistPts();
    } else {
        WxShape::setPt(i, pt);
    }
}

void WxParallel::updateDistPts()
{
    if (pts_.size() < 4)
        return;
    distPts_.clear();
    // The distance is taken from the middle of the reference straight across to the other line.
    // For (0, 0)-(10, 0) and pts_[2] at (2, 4), the two points are (5, 0) and (5, 4), 4 apart.
    const QPointF d0 = mid(pts_[0], pts_[1]);
    distPts_ << d0 << footAlong(d0, pts_[2], dirOf(pts_[0], pts_[1]));
}

double WxParallel::getDistance() const
{
    // -1 stands for no distance yet, which keeps it apart from a real distance of 0.
    if (pts_.size() < 4 || distPts_.size() < 2)
        return -1;
    return dist(distPts_[0], distPts_[1]);
}

QPointF WxParallel::getLabelRoot() const
{
    if (pts_.size() != 4 || distPts_.size() < 2)
        return QPointF();
    return mid(distPts_[0], distPts_[1]);
}

QRectF WxParallel::getLabelUpdateRect() const
{
    if (pts_.size() != 4 || !shows(0x040))
        return QRectF(0, 0, 0, 0);
    return labelLinesRect({{eLabelDistance, 0, 0}});
}

QRegion WxParallel::getUpdateRegion(int w) const
{
    QRegion r;
    if (pts_.size() >= 2)
        r = lineRegion(pts_[0], pts_[1], w);
    if (pts_.size() >= 4 && distPts_.size() >= 2) {
        r = r.united(lineRegion(pts_[2], pts_[3], w))
                .united(lineRegion(distPts_[0], distPts_[1], w))
                .united(lineRegion(distPts_[1], pts_[2], w));
    }
    return r;
}

void WxParallel::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() >= 2)
        drawSeg(painter, pts_[0], pts_[1]);
    if (pts_.size() < 4 || distPts_.size() < 2)
        return;
    drawSeg(painter, pts_[2], pts_[3]);
    setDashed(painter);
    // The foot can lie beyond the ends of pts_[2]-pts_[3], so a second dashed line ties it back to
    // pts_[2].
    drawSegs(painter, {{distPts_[0], distPts_[1]}, {distPts_[1], pts_[2]}});
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (shows(0x040))
        drawLabelLines(painter, {{eLabelDistance, 0, 0}});
}

// ---- two parallels ----

WxTwoParallels::WxTwoParallels() : WxShape(11)
{
    labelSupport_.flags = 0x040;
    labelShow_.flags = 0x040;
}

bool WxTwoParallels::isMoved(const QPointF &pt)
{
    return pts_.size() >= 8 && WxShape::isMoved(pt);
}

void WxTwoParallels::setPt(int i, const QPointF &pt)
{
    const int n = pts_.size();
    if (i < 0 || i > n)
        return;
    // These points end a line begun by the point before them, so each is projected onto the
    // parallel to pts_[0]-pts_[1] through that point.
    if (i == 3 || i == 5 || i == 7) {
        const QPointF p = footAlong(pt, pts_[i - 1], dirOf(pts_[0], pts_[1]));
        if (i < n)
            pts_[i] = p;
        else
            pts_.append(p);
        updateExternShape();
        if (i == 7)
            updateDistPts();
    } else if (n == 8 && (i <= 2 || i == 4 || i == 6)) {
        pts_[i] = slide(pt, pts_[i], dirOf(pts_[0], pts_[1]));
        // The centre lines must be rebuilt first, because updateDistPts() reads them from
        // externPts_.
        updateExternShape();
        updateDistPts();
    } else {
        WxShape::setPt(i, pt);
    }
}

void WxTwoParallels::updateExternShape()
{
    // Entries 0 and 1 hold the centre line of the first two lines, present from four points on;
    // entries 2 and 3 hold that of the last two, present from eight. Clearing first keeps these
    // positions fixed.
    externPts_.clear();
    if (pts_.size() >= 4)
        centreLine(pts_[0], pts_[1], pts_[2], pts_[3], externPts_);
    if (pts_.size() >= 8)
        centreLine(pts_[4], pts_[5], pts_[6], pts_[7], externPts_);
}

void WxTwoParallels::updateDistPts()
{
    if (pts_.size() != 8 || externPts_.size() != 4)
        return;
    distPts_.clear();
    // The distance runs between the centre lines, not the drawn lines. With horizontal lines at y
    // 0 and 4, and at 10 and 14, the centre lines lie at 2 and 12 and the distance is 10.
    const QPointF d0 = mid(externPts_[0], externPts_[1]);
    distPts_ << d0 << footAlong(d0, externPts_[2], dirOf(externPts_[0], externPts_[1]));
}

double WxTwoParallels::getDistance() const
{
    if (pts_.size() != 8 || distPts_.size() < 2)
        return -1;
    return dist(distPts_[0], distPts_[1]);
}

QPointF WxTwoParallels::getLabelRoot() const
{
    if (pts_.size() != 8 || distPts_.size() < 2)
        return QPointF();
    return mid(distPts_[0], distPts_[1]);
}

QRectF WxTwoParallels::getLabelUpdateRect() const
{
    if (pts_.size() != 8 || !shows(0x040))
        return QRectF(0, 0, 0, 0);
    return labelLinesRect({{eLabelDistance, 0, 0}});
}

QRegion WxTwoParallels::getUpdateRegion(int w) const
{
    const int n = pts_.size();
    QRegion r;
    if (n >= 2)
        r = lineRegion(pts_[0], pts_[1], w);
    if (n >= 4) {
        r = r.united(lineRegion(pts_[2], pts_[3], w));
        if (externPts_.size() >= 2)
            r = r.united(lineRegion(externPts_[0], externPts_[1], w));
    }
    if (n >= 6)
        r = r.united(lineRegion(pts_[4], pts_[5], w));
    if (n == 8) {
        r = r.united(lineRegion(pts_[6], pts_[7], w));
        if (externPts_.size() == 4 && distPts_.size() == 2) {
            r = r.united(lineRegion(externPts_[2], externPts_[3], w))
                    .united(lineRegion(distPts_[0], distPts_[1], w))
                    .united(lineRegion(distPts_[1], externPts_[2], w));
        }
    }
    return r;
}

void WxTwoParallels::paintShapePrivate(QPainter &painter)
{
    const int n = pts_.size();
    QVarLengthArray<QLineF, 4> solid;
    // Points pair up as 0-1, 2-3, 4-5 and 6-7, and a last point without a partner is skipped: with
    // n 5, i takes 0 and 2. The painter is called directly here, so m_offset is added by hand.
    for (int i = 0; i + 1 < n && i < 8; i += 2)
        solid.append(QLineF(pts_[i] + m_offset, pts_[i + 1] + m_offset));
    painter.drawLines(solid.constData(), solid.size());
    setDashed(painter);
    if (externPts_.size() == 4 && distPts_.size() == 2) {
        drawSegs(painter, {{externPts_[0], externPts_[1]},
                           {externPts_[2], externPts_[3]},
                           {distPts_[0], distPts_[1]},
                           {distPts_[1], externPts_[2]}});
    } else if (externPts_.size() >= 2) {
        // While the second pair is still being placed, the centre line of the first is already
        // shown.
        drawSeg(painter, externPts_[0], externPts_[1]);
    }
    if (n == 8) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        if (shows(0x040))
            drawLabelLines(painter, {{eLabelDistance, 0, 0}});
    }
}

// ---- perpendicular ----

WxVertical::WxVertical() : WxShape(12)
{
    labelSupport_.flags = 0x040;
    labelShow_.flags = 0x040;
}

bool WxVertical::isMoved(const QPointF &pt)
{
    return pts_.size() >= 3 && WxShape::isMoved(pt);
}

void WxVertical::setPt(int i, const QPointF &pt)
{
    // This shape adds no projection of its own: the foot follows the points instead. The point has
    // to be stored first, since updateDistPts() works from pts_.
    WxShape::setPt(i, pt);
    updateDistPts();
}

void WxVertical::updateDistPts()
{
    if (pts_.size() < 3)
        return;
    distPts_.clear();
    // The foot lies on the endless line through the first two points, not necessarily between
    // them. For (0, 0), (10, 0) and (3, 4) it is (3, 0), giving a distance of 4.
    distPts_ << footAlong(pts_[2], pts_[0], dirOf(pts_[0], pts_[1])) << pts_[2];
}

double WxVertical::getDistance() const
{
    if (pts_.size() != 3 || distPts_.size() < 2)
        return -1;
    return dist(distPts_[0], pts_[2]);
}

QPointF WxVertical::getLabelRoot() const
{
    if (pts_.size() != 3 || distPts_.size() < 2)
        return QPointF();
    return mid(distPts_[0], pts_[2]);
}

QRectF WxVertical::getLabelUpdateRect() const
{
    if (pts_.size() != 3 || !shows(0x040))
        return QRectF(0, 0, 0, 0);
    return labelLinesRect({{eLabelDistance, 0, 0}});
}

QRegion WxVertical::getUpdateRegion(int w) const
{
    QRegion r;
    if (pts_.size() >= 2)
        r = lineRegion(pts_[0], pts_[1], w);
    if (pts_.size() == 3 && !distPts_.isEmpty())
        r = r.united(lineRegion(distPts_[0], pts_[2], w));
    return r;
}

void WxVertical::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() >= 2)
        drawSeg(painter, pts_[0], pts_[1]);
    if (pts_.size() != 3 || distPts_.isEmpty())
        return;
    drawSeg(painter, distPts_[0], pts_[2]);
    setDashed(painter);
    // Ties the foot to the reference segment, which matters when it falls beyond the segment's
    // ends.
    drawSeg(painter, distPts_[0], pts_[0]);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (shows(0x040))
        drawLabelLines(painter, {{eLabelDistance, 0, 0}});
}

// ---- four-point perpendicular ----

namespace
{

// The direction perpendicular to a-b: vertical when a-b is horizontal.
Dir perpendicularOf(const QPointF &a, const QPointF &b)
{
    // A horizontal reference would divide by zero below. Otherwise the result is the negative
    // reciprocal of the slope: (0, 0)-(2, 1) has slope 0.5 and gives -2 / 1 = -2, and a vertical
    // reference gives 0.
    if (std::fabs(a.y() - b.y()) < 1e-6)
        return {true, 0};
    return {false, (a.x() - b.x()) / (b.y() - a.y())};
}

} // namespace

Wx4PtVertical::Wx4PtVertical() : WxShape(13)
{
    // 0x008 gates the length labels; this shape reports the lengths of its two segments rather
    // than a distance.
    labelSupport_.flags = 0x008;
    labelShow_.flags = 0x008;
}

bool Wx4PtVertical::isMoved(const QPointF &pt)
{
    return pts_.size() >= 4 && WxShape::isMoved(pt);
}

void Wx4PtVertical::setPt(int i, const QPointF &pt)
{
    const int n = pts_.size();
    if (i < 0 || i > n)
        return;
    if (i == 3) {
        // Forces the second segment to a right angle. With reference (0, 0)-(10, 0), pts_[2] at
        // (4, 3) and pt at (6, 9), the point lands on (4, 9), so that segment is 6 long.
        const QPointF p = footAlong(pt, pts_[2], perpendicularOf(pts_[0], pts_[1]));
        if (n == 4)
            pts_[3] = p;
        else
            pts_.append(p);
        updateDistPts();
    } else if (n == 4 && i <= 1) {
        // The reference ends slide along the reference itself, so its direction, and with it the
        // right angle, survives the drag.
        pts_[i] = slide(pt, pts_[i], dirOf(pts_[0], pts_[1]));
        updateDistPts();
    } else if (n == 4 && i == 2) {
        // This end slides along the perpendicular it already lies on, for the same reason.
        pts_[2] = slide(pt, pts_[2], perpendicularOf(pts_[0], pts_[1]));
        updateDistPts();
    } else {
        WxShape::setPt(i, pt);
    }
}

void Wx4PtVertical::updateDistPts()
{
    if (pts_.size() != 4)
        return;
    distPts_.clear();
    // A single point here, the foot of pts_[2] on the reference line; it serves the dashed helper
    // lines and the repaint region, not the two lengths.
    distPts_ << footAlong(pts_[2], pts_[0], dirOf(pts_[0], pts_[1]));
}

double Wx4PtVertical::getLength() const
{
    return pts_.size() >= 2 ? dist(pts_[0], pts_[1]) : -1;
}

double Wx4PtVertical::getLength2() const
{
    return pts_.size() >= 4 ? dist(pts_[2], pts_[3]) : -1;
}

QPointF Wx4PtVertical::getLabelRoot() const
{
    return pts_.size() == 4 ? pts_[0] : QPointF();
}

QRectF Wx4PtVertical::getLabelUpdateRect() const
{
    if (pts_.size() != 4 || !shows(0x008))
        return QRectF(0, 0, 0, 0);
    return labelLinesRect({{eLabelLength, 1, 1}, {eLabelLength, 2, 0}});
}

QRegion Wx4PtVertical::getUpdateRegion(int w) const
{
    QRegion r;
    if (pts_.size() >= 2)
        r = lineRegion(pts_[0], pts_[1], w);
    if (pts_.size() == 4 && !distPts_.isEmpty())
        r = r.united(lineRegion(pts_[2], pts_[3], w)).united(lineRegion(distPts_[0], pts_[2], w));
    return r;
}

void Wx4PtVertical::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() >= 2)
        drawSeg(painter, pts_[0], pts_[1]);
    const bool complete = pts_.size() == 4 && !distPts_.isEmpty();
    if (complete) {
        drawSeg(painter, pts_[2], pts_[3]);
        setDashed(painter);
        // The two segments need not touch, so the helpers run from the foot to pts_[0] and to
        // pts_[2] to show how they relate.
        drawSegs(painter, {{distPts_[0], pts_[0]}, {distPts_[0], pts_[2]}});
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (complete && shows(0x008))
        drawLabelLines(painter, {{eLabelLength, 1, 1}, {eLabelLength, 2, 0}});
}
