/*
 * Implements segments defined by two points: how points are placed, hit, painted and turned into a
 * repaint region. setPt() builds a shape by appending points in order and later adjusts them; the
 * painting, label and length code of the measuring lines waits until exactly two exist. The arrow
 * also keeps two head points in externPts_, recomputed in its setPt() and read by painting and by
 * the update region.
 */
#include "app/measure/line_shapes.h"

#include <cmath>

#include <QPainter>

namespace
{

// The box of a horizontal (or vertical) line widened by 4 pixels across it, bounds included;
// a line of zero extent along its axis is never hit.
bool inAxisBox(const QPointF &a, const QPointF &b, const QPointF &p, bool horizontal)
{
    const double along0 = horizontal ? a.x() : a.y(), along1 = horizontal ? b.x() : b.y();
    if (along0 == along1)
        return false;
    // For a horizontal line from (10, 50) to (110, 50) this accepts x from 10 to 110 and y from 46
    // to 54.
    const double across0 = horizontal ? a.y() - 4 : a.x() - 4;
    const double across1 = horizontal ? b.y() + 4 : b.x() + 4;
    const double pa = horizontal ? p.x() : p.y(), pc = horizontal ? p.y() : p.x();
    return pa >= std::min(along0, along1) && pa <= std::max(along0, along1) &&
           pc >= std::min(across0, across1) && pc <= std::max(across0, across1);
}

} // namespace

WxLineShape::WxLineShape(int type) : WxShape(type)
{
    labelSupport_.flags = 0x008;
    labelShow_.flags = 0x008;
}

QRectF WxLineShape::getLabelUpdateRect() const
{
    if (pts_.size() != 2 || !shows(0x008))
        return QRectF(0, 0, 0, 0);
    // Rounded outwards to whole pixels, so the repaint covers the label's partly touched edge
    // pixels too.
    return QRectF(getLabelRect(getLabelText(eLabelLength, 0), 0).toAlignedRect());
}

QPointF WxLineShape::getLabelRoot() const
{
    if (pts_.size() != 2)
        return QPointF();
    return (pts_[0] + pts_[1]) / 2;
}

QRegion WxLineShape::getUpdateRegion(int w) const
{
    if (pts_.size() < 2)
        return QRegion();
    return lineRegion(pts_[0], pts_[1], w);
}

double WxLineShape::getLength() const
{
    // -1 tells an unfinished line from one of zero length; (0, 0) to (30, 40) gives 50.
    if (pts_.size() != 2)
        return -1;
    return std::hypot(pts_[1].x() - pts_[0].x(), pts_[1].y() - pts_[0].y());
}

void WxLineShape::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() != 2)
        return;
    drawSeg(painter, pts_[0], pts_[1]);
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintLengthLabel(painter);
}

void WxLineShape::paintLengthLabel(QPainter &painter) const
{
    if (shows(0x008))
        drawLabelLines(painter, {{eLabelLength, 0, 0}});
}

bool WxHLine::isMoved(const QPointF &pt)
{
    return pts_.size() >= 2 && inAxisBox(pts_[0], pts_[1], pt, true);
}

void WxHLine::setPt(int i, const QPointF &pt)
{
    // An index equal to the size appends, a larger one is ignored. Later points take only x, so
    // the line stays horizontal: after (10, 50), a second point given as (110, 73) is stored as
    // (110, 50).
    if (i < 0 || i > pts_.size())
        return;
    if (i < pts_.size())
        pts_[i].setX(pt.x());
    else if (i == 0)
        pts_.append(pt);
    else
        pts_.append(QPointF(pt.x(), pts_[0].y()));
}

bool WxVLine::isMoved(const QPointF &pt)
{
    return pts_.size() >= 2 && inAxisBox(pts_[0], pts_[1], pt, false);
}

void WxVLine::setPt(int i, const QPointF &pt)
{
    if (i < 0 || i > pts_.size())
        return;
    if (i < pts_.size())
        pts_[i].setY(pt.y());
    else if (i == 0)
        pts_.append(pt);
    else
        pts_.append(QPointF(pts_[0].x(), pt.y()));
}

bool WxArbLine::isMoved(const QPointF &pt)
{
    return pts_.size() >= 2 && WxShape::isMoved(pt);
}

bool WxArrow::isMoved(const QPointF &pt)
{
    return pts_.size() >= 2 && WxShape::isMoved(pt);
}

void WxArrow::setPt(int i, const QPointF &pt)
{
    if (i < 0 || i > pts_.size())
        return;
    WxShape::setPt(i, pt);
    if (pts_.size() == 2)
        updateExternShape();
}

void WxArrow::updateExternShape()
{
    if (pts_.size() != 2)
        return;
    constexpr double kLen = 24, kHalf = 15.84;
    const QPointF p0 = pts_[0], p1 = pts_[1];
    externPts_.clear();
    // A vertical shaft gets its head directly. Two equal points also land here, in the else
    // branch, which keeps the zero length away from the division below.
    if (p0.x() == p1.x()) {
        if (p0.y() > p1.y()) {
            externPts_ << QPointF(p1.x() - kHalf, p1.y() + kLen)
                       << QPointF(p1.x() + kHalf, p1.y() + kLen);
        } else {
            externPts_ << QPointF(p1.x() + kHalf, p1.y() - kLen)
                       << QPointF(p1.x() - kHalf, p1.y() - kLen);
        }
        return;
    }
    const QPointF v = p1 - p0;
    const QPointF u = v / std::hypot(v.x(), v.y());
    const QPointF n(-u.y(), u.x());
    // u runs along the shaft and n across it: for (0, 0) to (100, 0) the head points are (76,
    // -15.84) and (76, 15.84).
    externPts_ << p1 - kLen * u - kHalf * n << p1 - kLen * u + kHalf * n;
}

QRegion WxArrow::getUpdateRegion(int w) const
{
    QRegion r = WxLineShape::getUpdateRegion(w);
    // The head reaches outside the shaft's band, so its two strokes are added or old pixels could
    // remain after a move.
    if (pts_.size() == 2 && externPts_.size() == 2)
        r = r.united(lineRegion(pts_[1], externPts_[0], w)).united(lineRegion(pts_[1], externPts_[1], w));
    return r;
}

void WxArrow::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() == 1) {
        drawSeg(painter, pts_[0], pts_[0]);
        return;
    }
    if (pts_.size() != 2)
        return;
    if (externPts_.size() == 2)
        drawSegs(painter, {{pts_[0], pts_[1]}, {pts_[1], externPts_[0]}, {pts_[1], externPts_[1]}});
    else
        drawSeg(painter, pts_[0], pts_[1]);
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintLengthLabel(painter);
}

bool WxCrossLine::isMoved(const QPointF &pt)
{
    return pts_.size() >= 2 && inAxisBox(pts_[0], pts_[1], pt, horizontal());
}

void WxCrossLine::moveDiff(const QPointF &diff)
{
    // A guide slides only across its own direction: a diff of (5, 7) moves a horizontal one by 7
    // in y and leaves x alone.
    for (QPointF &p : pts_) {
        if (horizontal())
            p.ry() += diff.y();
        else
            p.rx() += diff.x();
    }
}

QList<QRectF> WxCrossLine::getResizeRects()
{
    handles_.clear();
    if (pts_.size() >= 2)
        handles_ << handleRect(pts_[0]) << handleRect(pts_[1])
                 << handleRect((pts_[0] + pts_[1]) / 2);
    return handles_;
}

QRegion WxCrossLine::getUpdateRegion(int w) const
{
    if (pts_.size() < 2)
        return QRegion();
    return lineRegion(pts_[0], pts_[1], w);
}

void WxCrossLine::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() >= 2)
        drawSeg(painter, pts_[0], pts_[1]);
}
