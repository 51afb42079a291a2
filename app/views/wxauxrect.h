#pragma once
// One region overlay of the live view (white balance, black balance or auto exposure): the
// region in image pixels, which part of it lies under the pointer, and the drag that moves or
// resizes it within fixed limits. It is no widget: the live canvas owns it, forwards the mouse
// and paints it. GUI thread only.

#include <QColor>
#include <QObject>
#include <QPen>
#include <QPointF>
#include <QRect>
#include <QString>

#include "app/wxtypes.h"

class QPainter;
class QWidget;

class WxAuxRect : public QObject
{
    Q_OBJECT
public:
    // canvas is only read to colour the handles against the image under them.
    WxAuxRect(const QString &title, const QColor &colour, eAuxRectType type, QWidget *canvas);

    QRect getAuxRect() const { return m_rect; }
    // Which part of rect lies under point: corners and edge midpoints within 4 pixels,
    // strictly inside 0, else -1.
    ePOS getPosType(QPointF point, const QRect &rect) const;
    // Fixes the part a drag acts on; false when none or hidden.
    bool hasFocus(const QPointF &point);
    ePOS mouseHover(const QPointF &point);
    void mousePress(const QPointF &point);
    void mouseMove(const QPointF &point);
    // Applies a drag step; a region outside the limits is refused and nothing is emitted.
    void updateRect(const QPointF &point);
    void mouseRelease();
    // Draws the box, its title and handles; offset is the image centre of the canvas painter.
    void paint(QPainter &painter, const QPoint &offset);
    void drawCornerRect(QPainter &painter, const QRect &rect);
    // An opaque grey contrasting with rgb's lightness.
    static QColor reverseColor(unsigned int rgb);

    // Written by the live canvas: its scale and the live frame size (0 refuses every drag).
    static double m_fScale;
    static int m_iMaxW;
    static int m_iMaxH;

signals:
    void sizeChanged(QRect newRect, eAuxRectType type);
    void sizeChangedFini(QRect newRect, eAuxRectType type);

private:
    friend class WxPresentWidget; // writes the region and the hidden flag
    friend struct WxAuxRectTestAccess;

    eAuxRectType m_type;
    QString m_title;
    ePOS m_posType = ePosNone;
    bool m_hidden = true;
    QRect m_rect;
    QPointF m_lastPt;
    QPen m_pen;
    QWidget *m_canvas;
};
