#include "app/views/wxstitchview.h"

WxStitchView::WxStitchView(QWidget *parent) : WxProView(parent) {}

void WxStitchView::present(void *outData, int outW, int outH, int curW, int curH, int posX,
                           int posY, int quality, float sharpness, int bupdate, int bsize)
{
    data_ = outData;
    values_ = {outW, outH, curW, curH, posX, posY, quality, bupdate, bsize};
    sharpness_ = sharpness;
}
