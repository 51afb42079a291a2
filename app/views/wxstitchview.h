#pragma once
// The live-stitching result view. Until its canvas lands it keeps what it is given.

#include <array>

#include "app/views/wxproview.h"

class CWxProcessor;

class WxStitchView : public WxProView
{
    Q_OBJECT
public:
    explicit WxStitchView(QWidget *parent = nullptr);

    // The stitcher, kept for the view's own controls; not owned.
    void installProcessor(CWxProcessor *processor) { processor_ = processor; }
    void present(void *outData, int outW, int outH, int curW, int curH, int posX, int posY,
                 int quality, float sharpness, int bupdate, int bsize);
    using WxProView::present;
    // Draws the canvas-expanding notice while set.
    void setExpanding(bool on) { expanding_ = on; }

    CWxProcessor *processor() const { return processor_; }
    bool expanding() const { return expanding_; }
    void *lastData() const { return data_; }
    // outW, outH, curW, curH, posX, posY, quality, bupdate, bsize.
    const std::array<int, 9> &lastValues() const { return values_; }
    float lastSharpness() const { return sharpness_; }

private:
    CWxProcessor *processor_ = nullptr;
    bool expanding_ = false;
    void *data_ = nullptr;
    std::array<int, 9> values_{};
    float sharpness_ = 0;
};
