#pragma once
// The canvas of the live view and of still views: keeps the image, copies live frames into
// it without reallocating, paints image, ROI rectangles (live only), shapes and watermark, and
// gives each mouse event to an ROI rectangle or to the measurement manager. GUI thread only.

#include <QRect>

#include "app/views/wxwidget.h"
#include "app/wxtypes.h"

class QPainter;
class WxAuxRect;

class WxPresentWidget : public WxWidget
{
    Q_OBJECT
public:
    // live: the live view's canvas, with the three ROI rectangles.
    WxPresentWidget(bool live, QWidget *parent = nullptr);
    ~WxPresentWidget() override;

    // The image becomes a grey RGB888 one of that size, made only when read (setBlank);
    // offsets back to 0.
    void setInitSize(int width, int height);
    // A live frame: packed RGB rows padded to 4 bytes. Frames of another size are dropped.
    void present(void *data, int width, int height);
    // The image, its format kept, shared with the caller until either writes into it (Qt
    // copies on write): it must own its pixels, not wrap a buffer of the caller's.
    void present(const QImage &image);
    void setScale(const double &scale);
    void setXOffset(int x);
    void setYOffset(int y);
    void setAuxRect(eAuxRectType type, const QRect &rect);
    void hideAuxRect(eAuxRectType type, const bool &hide);
    // The image's pixel, opaque black without an image or outside it.
    QRgb getImageValue(int x, int y) const;
    void setWatermark(const QString &text);
    QString getWatermark() const { return m_watermark; }
    // A line over the dimmed image saying why it no longer changes (the camera is gone, no
    // frames come); empty for none. The next frame presented takes it away.
    void setNotice(const QString &text);
    // The first ROI rectangle taking the point (black balance, white balance, exposure).
    WxAuxRect *getFocusedAuxRect(const QPointF &point) const;
    void updateCursor(ePOS pos);

signals:
    void auxRectChanged(QRect newRect, eAuxRectType type);
    void auxRectChangedFini(QRect newRect, eAuxRectType type);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct WxPresentWidgetTestAccess;

    WxAuxRect *auxRect(eAuxRectType type) const;
    QPointF imagePoint(QMouseEvent *event);

    void paintNotice(QPainter &painter);

    bool m_live;
    bool m_dragging = false;
    QString m_notice;
    WxAuxRect *m_wbRect = nullptr;
    WxAuxRect *m_bbRect = nullptr;
    WxAuxRect *m_aeRect = nullptr;
    WxAuxRect *m_focusedRect = nullptr;
};
