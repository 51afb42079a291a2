/*
 * Paints two segments with marks across their ends: a horizontal bar around one point with a
 * length set from outside, and a free segment between two points whose pixel length is shown as
 * text. The marks are derived data in externPts_, two points for each end, rebuilt by
 * updateExternShape when setPt changes a point. Painting and update regions read that cache and do
 * nothing until it holds four points. Code that changes m_fLength directly must call
 * updateExternShape itself, or the marks stay at the old ends while the bar is drawn with the new
 * length.
 */
#include "app/measure/scale_shapes.h"

#include <cmath>

#include <QPainter>

#include "app/shape_vocabulary.h"

WxScaleBar::WxScaleBar() : WxShape(23)
{
    labelSupport_.flags = 0x008;
    labelShow_.flags = 0x008;
}

bool WxScaleBar::isMoved(const QPointF &pt)
{
    return !pts_.isEmpty() && WxShape::isMoved(pt);
}

void WxScaleBar::setPt(int i, const QPointF &pt)
{
    // An index equal to the count is let through, since that is how the first point arrives; a
    // larger one would leave a gap.
    if (i > pts_.size())
        return;
    WxShape::setPt(i, pt);
    updateExternShape();
}

void WxScaleBar::updateExternShape()
{
    if (pts_.isEmpty())
        return;
    const QPointF c = pts_[0];
    const double h = m_fLength / 2;
    externPts_.clear();
    // The order is left top, left bottom, right top, right bottom. For a centre of (100, 50) and a
    // length of 80 the marks stand at x = 60 and x = 140, from y = 38 to y = 62.
    externPts_ << QPointF(c.x() - h, c.y() - 12) << QPointF(c.x() - h, c.y() + 12)
               << QPointF(c.x() + h, c.y() - 12) << QPointF(c.x() + h, c.y() + 12);
}

QRectF WxScaleBar::getDrawRect() const
{
    if (externPts_.size() != 4)
        return QRectF(0, 0, 0, 0);
    // Entries 0 and 3 are the top left and bottom right mark ends, so the box covers the marks as
    // well as the bar.
    return QRectF(externPts_[0], externPts_[3]);
}

QList<QRectF> WxScaleBar::getResizeRects()
{
    // The length is not changed by dragging, so no handles are offered.
    handles_.clear();
    return handles_;
}

QPointF WxScaleBar::getLabelRoot() const
{
    return pts_.size() == 1 ? pts_[0] : QPointF();
}

QRegion WxScaleBar::getUpdateRegion(int w) const
{
    if (pts_.size() != 1 || externPts_.size() != 4)
        return QRegion();
    const QPointF c = pts_[0];
    const double h = m_fLength / 2;
    return lineRegion(QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y()), w)
        .united(lineRegion(externPts_[0], externPts_[1], w))
        .united(lineRegion(externPts_[2], externPts_[3], w));
}

void WxScaleBar::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() != 1 || externPts_.size() != 4)
        return;
    const QPointF c = pts_[0];
    const double h = m_fLength / 2;
    drawSegs(painter, {{QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y())},
                       {externPts_[0], externPts_[1]},
                       {externPts_[2], externPts_[3]}});
    if (!shows(0x008))
        return;
    painter.setPen(QPen(Qt::red));
    const QString text = getLabelText(eLabelLength, 0);
    // Raising only the top edge makes the rectangle 5 taller, which lifts the vertically centred
    // text by half of that.
    const QRectF r = getLabelRect(text, 0).adjusted(0, -5, 0, 0);
    painter.drawText(r.translated(m_offset), Qt::AlignLeft | Qt::AlignVCenter, text);
}

WxCalibrationShape::WxCalibrationShape() : WxShape(24) {}

bool WxCalibrationShape::isMoved(const QPointF &pt)
{
    return pts_.size() == 2 && WxShape::isMoved(pt);
}

void WxCalibrationShape::setPt(int i, const QPointF &pt)
{
    if (i < 0 || i > pts_.size())
        return;
    WxShape::setPt(i, pt);
    // The marks depend on the direction of the segment, so moving either end rebuilds both pairs.
    if (pts_.size() == 2)
        updateExternShape();
}

void WxCalibrationShape::updateExternShape()
{
    if (pts_.size() != 2)
        return;
    constexpr double h = 30;
    const QPointF p0 = pts_[0], p1 = pts_[1];
    externPts_.clear();
    // A vertical segment has no finite slope, so its marks are laid out horizontally without the
    // division. Two coinciding points also end up here, which avoids 0 / 0.
    if (std::fabs(p0.x() - p1.x()) < 1e-6) {
        externPts_ << QPointF(p0.x() - h, p0.y()) << QPointF(p0.x() + h, p0.y())
                   << QPointF(p1.x() - h, p1.y()) << QPointF(p1.x() + h, p1.y());
        return;
    }
    // The marks run along the normal (-sin t, cos t), 30 to each side. For (0, 0) to (100, 0) t is
    // 0 and the marks go from y = 30 to y = -30 at x = 0 and x = 100. Swapping the points leaves
    // the ratio, and so t, unchanged.
    const double t = std::atan((p0.y() - p1.y()) / (p0.x() - p1.x()));
    const double sn = std::sin(t), cs = std::cos(t);
    externPts_ << QPointF(p0.x() - h * sn, p0.y() + h * cs) << QPointF(p0.x() + h * sn, p0.y() - h * cs)
               << QPointF(p1.x() - h * sn, p1.y() + h * cs) << QPointF(p1.x() + h * sn, p1.y() - h * cs);
}

double WxCalibrationShape::getLength() const
{
    if (pts_.size() != 2)
        return -1;
    return std::hypot(pts_[0].x() - pts_[1].x(), pts_[0].y() - pts_[1].y());
}

QString WxCalibrationShape::getCalibrationText() const
{
    // Two points must exist first, because getLength would otherwise put -1.00 into the text.
    return QString::number(getLength(), 'f', 2) + " " + getUnitStr(ePx);
}

QPointF WxCalibrationShape::getLabelRoot() const
{
    return pts_.size() == 2 ? (pts_[0] + pts_[1]) / 2 : QPointF();
}

QRegion WxCalibrationShape::getUpdateRegion(int w) const
{
    if (pts_.size() != 2 || externPts_.size() != 4)
        return QRegion();
    return lineRegion(pts_[0], pts_[1], w)
        .united(lineRegion(externPts_[0], externPts_[1], w))
        .united(lineRegion(externPts_[2], externPts_[3], w));
}

void WxCalibrationShape::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() != 2 || externPts_.size() != 4)
        return;
    drawSeg(painter, pts_[0], pts_[1]);
    // The segment is already drawn with the caller's pen; the dashes apply to the end marks only.
    QPen pen = painter.pen();
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    drawSeg(painter, externPts_[0], externPts_[1]);
    drawSeg(painter, externPts_[2], externPts_[3]);
    painter.setPen(QPen(Qt::red));
    const QString text = getCalibrationText();
    painter.drawText(getLabelRect(text, 0).translated(m_offset), Qt::AlignLeft | Qt::AlignVCenter,
                     text);
}
