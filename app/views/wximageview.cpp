#include "app/views/wximageview.h"

#include "app/measure/wxmeasuremanager.h"

WxImageView::WxImageView(bool unsaved, QWidget *parent)
    : WxView(parent), unsaved_(unsaved), manager_(new WxMeasureManager)
{
}

WxImageView::~WxImageView()
{
    delete manager_;
}

void WxImageView::present(void *, int, int) {}

void WxImageView::present(const QImage &image)
{
    image_ = image.copy();
}
