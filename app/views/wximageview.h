#pragma once
// A still image: an opened file or a captured still, on a canvas without ROI rectangles.

#include "app/views/wxview.h"

class WxPresentWidget;

class WxImageView : public WxView
{
    Q_OBJECT
public:
    // unsaved: a captured still that was never written.
    explicit WxImageView(bool unsaved, QWidget *parent = nullptr);
    ~WxImageView() override;

    void setInitSize(int width, int height) override;
    void resetMManager() override;
    WxMeasureManager *getMManager() override;
    QPointF getCenter2Image() const override;
    // "Resolution: <pixels per metre or NA> <unit>".
    QString getCanvResInfo() const override;
    // Never written, or measurement changes that can be undone.
    bool saveEnabled() const override;
    double getScale() const override;
    void setScale(const double &scale) override;
    QPoint getOffsetPt() const override;
    void setOffsetX(const int &x) override;
    void setOffsetY(const int &y) override;
    void present(void *data, int width, int height) override;
    eViewType type() const override { return eImageView; }
    QImage getCurImage() override;
    // A FITS file cannot hold measurement shapes.
    bool supportMeasure() const override;
    // With save: the save procedure; false when that save failed or was cancelled.
    bool closeView(bool save) override;
    void setWatermark(const QString &text) override;
    QString getWatermark() const override;
    // An opened PNG, JPEG or TIFF is saved in place; anything else asks.
    QString getSavePath() override;
    QSize getWidgetSize() const override;
    QSize getCanvasSize() const override;
    bool saveWithFilePath(const QString &path, const bool &withLayer,
                          QString *why = nullptr) override;

    void present(const QImage &image);

    bool isUnsaved() const { return m_unsaved; }
    const QImage &presented() const;
    WxPresentWidget *canvas() const { return m_canvas; }

    // The file the image was opened from or last saved to.
    QString m_strPath;

private:
    WxPresentWidget *m_canvas;
    bool m_unsaved;
};
