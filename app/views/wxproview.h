#pragma once
// Base of the processing-result views (stitching and extended depth of field).

#include "app/views/wxview.h"

class WxProView : public WxView
{
    Q_OBJECT
public:
    explicit WxProView(QWidget *parent = nullptr);
    ~WxProView() override;

    eViewType type() const override { return eProView; }
    WxMeasureManager *getMManager() override { return manager_; }
    // Unsaved until the result has been written.
    bool saveEnabled() const override { return !saved; }
    void present(void *data, int width, int height) override;
    bool closeView(bool save) override;

    // The result has been saved since the run ended.
    bool saved = false;

private:
    WxMeasureManager *manager_;
};
