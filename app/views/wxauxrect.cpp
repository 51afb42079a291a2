/*
 * Hit-tests, drags and paints one rectangular region held in image pixels. A drag runs in a fixed
 * order: hasFocus() picks the part under the pointer, mousePress() sets the reference point, each
 * mouseMove() goes through updateRect(), and mouseRelease() reports the region and drops the part.
 * A step is worked out on a copy that replaces m_rect only when it passes the limits, so a refused
 * step leaves the region as it was. Scale and frame limits are static, shared by all overlays.
 */
#include "app/views/wxauxrect.h"

#include <cmath>

#include <QPainter>

#include "app/views/wxpresentwidget.h"

double WxAuxRect::m_fScale = 1.0;
int WxAuxRect::m_iMaxW = 0;
int WxAuxRect::m_iMaxH = 0;

namespace
{
bool near(int coordinate, int value)
{
    return value - 4 <= coordinate && coordinate <= value + 4;
}

// Halves go up for both signs: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
int roundHalfUp(double v)
{
    return int(std::floor(v + 0.5));
}

// The eight handle points of r: corners, then edge midpoints, in drawing order.
void handlePoints(const QRect &r, QPoint out[8])
{
    // QRect::right() is left + width - 1: a box from 10 to 109 is 100 wide and its midpoint is
    // drawn at 109 - 50 = 59. getPosType() counts from the left and gets 60, well within its 4
    // pixels.
    const int mX = r.right() - (r.right() - r.left() + 1) / 2;
    const int mY = r.bottom() - (r.bottom() - r.top() + 1) / 2;
    out[0] = QPoint(r.left(), r.top());
    out[1] = QPoint(r.left(), r.bottom());
    out[2] = QPoint(r.right(), r.top());
    out[3] = QPoint(r.right(), r.bottom());
    out[4] = QPoint(r.left(), mY);
    out[5] = QPoint(mX, r.top());
    out[6] = QPoint(r.right(), mY);
    out[7] = QPoint(mX, r.bottom());
}
} // namespace

WxAuxRect::WxAuxRect(const QString &title, const QColor &colour, eAuxRectType type, QWidget *canvas)
    : QObject(nullptr), m_type(type), m_title(title),
      m_pen(QBrush(colour, Qt::SolidPattern), 0, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin),
      m_canvas(canvas)
{
}

ePOS WxAuxRect::getPosType(QPointF point, const QRect &rect) const
{
    const int x = int(point.x());
    const int y = int(point.y());
    const int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    ePOS pos = (l < x && x < r && t < y && y < b) ? ePosInside : ePosNone;
    const int midX = l + (r - l + 1) / 2;
    const int midY = t + (b - t + 1) / 2;
    // Later tests win: on a small box a midpoint handle overrides a corner.
    const struct {
        bool hit;
        ePOS pos;
    } tests[] = {
        {near(x, l) && near(y, t), ePosTopLeft},    {near(x, r) && near(y, t), ePosTopRight},
        {near(x, l) && near(y, b), ePosBottomLeft}, {near(x, r) && near(y, b), ePosBottomRight},
        {near(x, l) && near(y, midY), ePosLeft},    {near(x, r) && near(y, midY), ePosRight},
        {near(x, midX) && near(y, t), ePosTop},     {near(x, midX) && near(y, b), ePosBottom},
    };
    for (const auto &test : tests)
        if (test.hit)
            pos = test.pos;
    return pos;
}

bool WxAuxRect::hasFocus(const QPointF &point)
{
    // Kept for the whole drag, so a resize goes on with the same edge even when the pointer leaves
    // the handle.
    m_posType = getPosType(point, m_rect);
    return m_posType != ePosNone && !m_hidden;
}

ePOS WxAuxRect::mouseHover(const QPointF &point)
{
    return m_hidden ? ePosNone : getPosType(point, m_rect);
}

void WxAuxRect::mousePress(const QPointF &point)
{
    m_lastPt = point;
}

void WxAuxRect::mouseMove(const QPointF &point)
{
    updateRect(point);
}

void WxAuxRect::updateRect(const QPointF &point)
{
    if (m_posType == ePosNone)
        return;
    // A move uses the distance since the last step; a resize puts the edge at the pointer itself,
    // cut to a whole pixel.
    const int dx = roundHalfUp(point.x() - m_lastPt.x());
    const int dy = roundHalfUp(point.y() - m_lastPt.y());
    const int x = int(point.x());
    const int y = int(point.y());
    QRect r = m_rect;
    switch (m_posType) {
    case ePosInside:
        r.translate(dx, dy);
        break;
    case ePosTopLeft:
        r.setLeft(x);
        r.setTop(y);
        break;
    case ePosTop:
        r.setTop(y);
        break;
    case ePosTopRight:
        r.setRight(x);
        r.setTop(y);
        break;
    case ePosLeft:
        r.setLeft(x);
        break;
    case ePosRight:
        r.setRight(x);
        break;
    case ePosBottomLeft:
        r.setLeft(x);
        r.setBottom(y);
        break;
    case ePosBottom:
        r.setBottom(y);
        break;
    case ePosBottomRight:
        r.setRight(x);
        r.setBottom(y);
        break;
    default:
        break;
    }
    // Advanced even when the step is refused below: a move then goes on from the pointer's present
    // place and does not make up the refused distance.
    m_lastPt = point;
    // The top margin leaves room for the title above the box.
    const bool ok = r.right() - r.left() > 24 && r.bottom() - r.top() > 24 && r.left() > 4 &&
                    r.top() >= 10 / m_fScale + 5 && r.right() < m_iMaxW - 4 &&
                    r.bottom() < m_iMaxH - 4;
    // One broken limit refuses the whole step. Both sides must be at least 26 pixels, which also
    // stops an edge from crossing its opposite. At scale 0.5 the top may not go above 10 / 0.5 + 5
    // = 25, and in a frame 640 wide right() may reach 635.
    if (!ok)
        return;
    m_rect = r;
    emit sizeChanged(m_rect, m_type);
}

void WxAuxRect::mouseRelease()
{
    emit sizeChangedFini(m_rect, m_type);
    m_posType = ePosNone;
}

void WxAuxRect::paint(QPainter &painter, const QPoint &offset)
{
    // A default QRect has right() below left(), so a region not yet set draws nothing; nor does
    // one up to 10 pixels wide.
    if (m_hidden || m_rect.right() < m_rect.left() || m_rect.bottom() < m_rect.top() ||
        m_rect.right() - m_rect.left() <= 9)
        return;
    const QRect r = m_rect.translated(-offset);
    painter.save();
    painter.setPen(m_pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    QFont font = painter.font();
    // At scale 0.5 this is 30 points, which a painter scaled by 0.5 shows as 15: the title keeps
    // its size on screen.
    font.setPointSizeF(15 / m_fScale);
    painter.setFont(font);
    painter.drawText(QPointF(r.left() + 10, r.top() - 10), m_title);
    drawCornerRect(painter, r);
    painter.restore();
}

void WxAuxRect::drawCornerRect(QPainter &painter, const QRect &rect)
{
    const int a = int(5 / m_fScale);
    QPoint at[8];
    QPoint sample[8];
    handlePoints(rect, at);
    // rect is shifted for the painter, so the image is read at the handles of m_rect, which are in
    // image pixels.
    handlePoints(m_rect, sample);
    const auto *canvas = qobject_cast<const WxPresentWidget *>(m_canvas);
    for (int i = 0; i < 8; ++i) {
        const QColor c = canvas ? reverseColor(canvas->getImageValue(sample[i].x(), sample[i].y()))
                                : QColor(Qt::black);
        painter.setPen(QPen(QBrush(c), 0, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        // A rectangle from (px - a, py - a) to (px + a - 1, py + a - 1), outline only.
        painter.drawRect(QRect(QPoint(at[i].x() - a, at[i].y() - a),
                               QPoint(at[i].x() + a - 1, at[i].y() + a - 1)));
    }
}

QColor WxAuxRect::reverseColor(unsigned int rgb)
{
    const int l = QColor::fromRgb(QRgb(rgb)).lightness();
    return QColor(255 - l, 255 - l, 255 - l);
}
