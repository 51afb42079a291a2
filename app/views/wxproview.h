#pragma once
// Base of the processing-result views (stitching and extended depth of field). Everything a
// canvas would answer is neutral here; the two result views answer it themselves.

#include "app/views/wxview.h"

class WxProView : public WxView
{
    Q_OBJECT
public:
    explicit WxProView(QWidget *parent = nullptr);

    eViewType type() const override { return eProView; }
    // Unsaved until the result has been written.
    bool saveEnabled() const override { return !saved; }
    void present(void *data, int width, int height) override;
    // Ends the run first, then saves when asked; false when that save failed or was cancelled.
    bool closeView(bool save) override;
    // Whether the view holds a result to keep: a tab without one is closed when its run ends.
    virtual bool hasResult() const { return true; }

    // The result has been saved since the run ended.
    bool saved = false;
};
