#pragma once
// The extended-depth-of-field result view: the fused result on its canvas, the running camera
// image in the canvas's inset. While the run lasts live frames go to the inset and results to
// the canvas; afterwards the result is measured and saved like a still. GUI thread only.

#include "app/views/wxproview.h"
#include "app/wxtypes.h"

class WxEdfWidget;

class WxEdfView : public WxProView
{
    Q_OBJECT
public:
    // pos: the inset's starting corner.
    WxEdfView(QWidget *parent, ePOS pos);
    ~WxEdfView() override;

    // A fused result; dropped unless its size is the canvas frame size.
    void presentResult(void *data, int width, int height);
    // Whether a composite has been presented since the view was made.
    bool hasResult() const override;

    void setInitSize(int width, int height) override;
    void resetMManager() override;
    WxMeasureManager *getMManager() override;
    QPointF getCenter2Image() const override;
    // "Resolution: <pixels per metre or NA> <unit>".
    QString getCanvResInfo() const override;
    // Measurement changes that can be undone, or a result never saved.
    bool saveEnabled() const override;
    double getScale() const override;
    void setScale(const double &scale) override;
    QPoint getOffsetPt() const override;
    void setOffsetX(const int &x) override;
    void setOffsetY(const int &y) override;
    QSize getWidgetSize() const override;
    QSize getCanvasSize() const override;
    // Live frames go to the inset.
    void present(void *data, int width, int height) override;
    void setProcessing(const bool &running) override;
    bool saveWithFilePath(const QString &path, const bool &withLayer,
                          QString *why = nullptr) override;

private:
    friend struct WxEdfViewTestAccess;

    WxEdfWidget *m_canvas;
    bool hasResult_ = false;
};
