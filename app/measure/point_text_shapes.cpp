/*
 * Draws and hit-tests a marked position and a boxed text. The point shape derives one square from
 * its position and pen width and uses it for hits, repainting and the cross. The text shape lays
 * its text out between two corner points and shortens it to the box width when painting, while
 * drawnTextSize() tells how large a box must be to avoid that.
 */
#include "app/measure/point_text_shapes.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>

#include "app/measure/rect_shapes.h"

WxPoint::WxPoint() : WxShape(7)
{
    labelSupport_.flags = 0x010;
    labelShow_.flags = 0x010;
}

QRectF WxPoint::getDrawRect() const
{
    if (pts_.isEmpty())
        return QRectF(0, 0, 0, 0);
    // The square grows with the pen: width 2 gives a side of 14, so a point at (100, 50) has its
    // top left corner at (93, 43).
    const double s = penWidth_ + 12;
    return QRectF(pts_[0].x() - s / 2, pts_[0].y() - s / 2, s, s);
}

bool WxPoint::isMoved(const QPointF &pt)
{
    return !pts_.isEmpty() && getDrawRect().contains(pt);
}

QPointF WxPoint::getLabelRoot() const
{
    return pts_.size() == 1 ? pts_[0] : QPointF();
}

QRectF WxPoint::getLabelUpdateRect() const
{
    if (pts_.size() != 1 || !shows(0x010))
        return QRectF(0, 0, 0, 0);
    return labelLinesRect({{eLabelPosition, 0, 0}});
}

QRegion WxPoint::getUpdateRegion(int w) const
{
    if (pts_.isEmpty())
        return QRegion();
    return QRegion(getDrawRect().adjusted(-w, -w, w, w).toRect());
}

void WxPoint::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() != 1)
        return;
    const QRectF r = getDrawRect();
    const double cx = r.center().x(), cy = r.center().y();
    drawSegs(painter, {{QPointF(r.left(), cy), QPointF(r.right(), cy)},
                       {QPointF(cx, r.top()), QPointF(cx, r.bottom())}});
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (shows(0x010))
        drawLabelLines(painter, {{eLabelPosition, 0, 0}});
}

WxText::WxText() : WxShape(22), m_text(QStringLiteral("")) {}

void WxText::setText(const QString &text)
{
    // QString tells null from empty, so a null is replaced here before it is stored.
    m_text = text.isNull() ? QStringLiteral("") : text;
}

QSizeF WxText::drawnTextSize(const QString &text) const
{
    const QFontMetricsF fm(paintFont());
    // The lines as drawn; the width also holds the text as one line, which is what the
    // eliding measures. Whole pixels and one more: the box is elided to its width truncated
    // to whole pixels.
    const QRectF lines = fm.boundingRect(QRectF(), Qt::AlignHCenter | Qt::TextShowMnemonic, text);
    const double w = std::max(lines.width(), fm.horizontalAdvance(text));
    // A text 40.3 wide and 15.2 high yields 42 by 16 if the font is no taller. The font height is
    // the lower limit, so an empty text still gets a full line.
    return QSizeF(std::ceil(w) + 1, std::ceil(std::max(lines.height(), fm.height())));
}

bool WxText::isMoved(const QPointF &pt)
{
    return pts_.size() >= 2 && WxShape::isMoved(pt);
}

QList<QRectF> WxText::getResizeRects()
{
    // The handles are rebuilt on each call and kept in handles_; with fewer than two corners there
    // is no box and the list is empty.
    handles_ = pts_.size() == 2 ? boxHandles(*this, pts_[0], pts_[1]) : QList<QRectF>();
    return handles_;
}

QRegion WxText::getUpdateRegion(int w) const
{
    if (pts_.isEmpty())
        return QRegion();
    // toAlignedRect() rounds outwards, so partly covered edge pixels are repainted too.
    return QRegion(getDrawRect().adjusted(-w, -w, w, w).toAlignedRect());
}

void WxText::paintShapePrivate(QPainter &painter)
{
    if (pts_.size() != 2)
        return;
    const QRectF box = getDrawRect();
    // The width is cut to whole pixels, so a box 42.9 wide leaves 42 for the text.
    const QString shown =
        painter.fontMetrics().elidedText(m_text, Qt::ElideRight, int(box.width()), Qt::TextShowMnemonic);
    painter.drawText(box.translated(m_offset), Qt::AlignHCenter, shown);
}
