#pragma once
// A still image: an opened file or a captured still. Until its canvas lands it keeps the
// image it was given, its measurement manager and whether it was never saved.

#include "app/views/wxview.h"

class WxImageView : public WxView
{
    Q_OBJECT
public:
    // unsaved: a captured still that was never written.
    explicit WxImageView(bool unsaved, QWidget *parent = nullptr);
    ~WxImageView() override;

    eViewType type() const override { return eImageView; }
    WxMeasureManager *getMManager() override { return manager_; }
    bool saveEnabled() const override { return unsaved_; }
    void present(void *data, int width, int height) override;
    void present(const QImage &image);

    bool isUnsaved() const { return unsaved_; }
    const QImage &presented() const { return image_; }

    // The file the image was opened from or last saved to.
    QString m_strPath;

private:
    bool unsaved_;
    WxMeasureManager *manager_;
    QImage image_;
};
