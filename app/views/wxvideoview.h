#pragma once
// The live camera view: its canvas shows the camera's frames with the three ROI rectangles.

#include <QRect>

#include "app/views/wxview.h"

class WxPresentWidget;

class WxVideoView : public WxView
{
    Q_OBJECT
public:
    explicit WxVideoView(QWidget *parent = nullptr);
    ~WxVideoView() override;

    void setInitSize(int width, int height) override;
    void resetMManager() override;
    WxMeasureManager *getMManager() override;
    QPointF getCenter2Image() const override;
    bool quickSaveEnabled() const override { return true; }
    double getScale() const override;
    void setScale(const double &scale) override;
    QPoint getOffsetPt() const override;
    void setOffsetX(const int &x) override;
    void setOffsetY(const int &y) override;
    void present(void *data, int width, int height) override;
    eViewType type() const override { return eVideoView; }
    // Only asks for the tab to be closed; the argument is ignored.
    bool closeView(bool save) override;
    void setWatermark(const QString &text) override;
    QString getWatermark() const override;
    QSize getWidgetSize() const override;
    QSize getCanvasSize() const override;

    void present(const QImage &image);
    // Says over the last frame why the view no longer changes; the next frame takes it away.
    void setNotice(const QString &text);
    void setAuxRect(eAuxRectType type, const QRect &rect);
    void hideAuxRect(eAuxRectType type, const bool &hide);

    WxPresentWidget *canvas() const { return m_canvas; }
    const QImage &presented() const;

signals:
    void auxRectChanged(QRect rect, eAuxRectType type);
    void auxRectChangedFini(QRect rect, eAuxRectType type);

private:
    WxPresentWidget *m_canvas;
};
