#pragma once
// The live-stitching result view: while a run goes on its canvas shows the growing panorama
// around the newest frame; afterwards the cropped result, to be measured and saved.

#include "app/views/wxproview.h"

class CWxProcessor;
class WxStitchWidget;

class WxStitchView : public WxProView
{
    Q_OBJECT
public:
    explicit WxStitchView(QWidget *parent = nullptr);
    ~WxStitchView() override;

    // The engine whose panorama the canvas shows; not owned.
    void installProcessor(CWxProcessor *processor);
    CWxProcessor *processor() const;
    // One stitch report of the engine, handed on to the canvas.
    void present(void *outData, int outW, int outH, int curW, int curH, int posX, int posY,
                 int quality, float sharpness, int bupdate, int bsize);
    // Shows the canvas-expanding notice while set.
    void setExpanding(bool on);

    // Ends the run (when running is false) by keeping the cropped panorama.
    void setProcessing(const bool &running) override;
    // A run has ended and left its panorama; false while it runs, and after a run that painted
    // no frame or whose result could not be kept.
    bool hasResult() const override;
    // While processing a quarter of the canvas, so that fitting shows a useful part of it.
    QSize getFrameSize() const override;
    void present(void *data, int width, int height) override;
    void setInitSize(int width, int height) override;
    // Measurement changes that can be undone, or a result never saved.
    bool saveEnabled() const override;
    QString getCanvResInfo() const override;
    bool saveWithFilePath(const QString &path, const bool &withLayer,
                          QString *why = nullptr) override;
    void resetMManager() override;
    WxMeasureManager *getMManager() override;
    QPointF getCenter2Image() const override;
    double getScale() const override;
    void setScale(const double &scale) override;
    QPoint getOffsetPt() const override;
    void setOffsetX(const int &x) override;
    void setOffsetY(const int &y) override;
    QSize getWidgetSize() const override;
    QSize getCanvasSize() const override;

    WxStitchWidget *canvas() const { return m_canvas; }

private slots:
    void onTrackModeChanged(bool bTrack);
    void onCanvasSizeChanged(double scale);

private:
    WxStitchWidget *m_canvas;
};
