#include "app/views/wxvideoview.h"

#include "app/measure/wxmeasuremanager.h"

WxVideoView::WxVideoView(QWidget *parent) : WxView(parent), manager_(new WxMeasureManager) {}

WxVideoView::~WxVideoView()
{
    delete manager_;
}

void WxVideoView::present(void *, int, int) {}

void WxVideoView::present(const QImage &image)
{
    image_ = image.copy();
}

void WxVideoView::setAuxRect(eAuxRectType, const QRect &) {}
void WxVideoView::hideAuxRect(eAuxRectType, const bool &) {}
