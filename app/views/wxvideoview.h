#pragma once
// The live camera view. Until its canvas lands it keeps the last image it was given and its
// measurement manager; the rest answers as the view base does.

#include <QRect>

#include "app/views/wxview.h"

class WxVideoView : public WxView
{
    Q_OBJECT
public:
    explicit WxVideoView(QWidget *parent = nullptr);
    ~WxVideoView() override;

    eViewType type() const override { return eVideoView; }
    WxMeasureManager *getMManager() override { return manager_; }
    void present(void *data, int width, int height) override;
    void present(const QImage &image);
    void setAuxRect(eAuxRectType type, const QRect &rect);
    void hideAuxRect(eAuxRectType type, const bool &hide);

    const QImage &presented() const { return image_; }

signals:
    void auxRectChanged(QRect rect, eAuxRectType type);
    void auxRectChangedFini(QRect rect, eAuxRectType type);

private:
    WxMeasureManager *manager_;
    QImage image_;
};
