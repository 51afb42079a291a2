#include "app/views/wxedfview.h"

WxEdfView::WxEdfView(QWidget *parent, ePOS pos) : WxProView(parent), pos_(pos) {}

void WxEdfView::presentResult(void *data, int width, int height)
{
    result_.width = width;
    result_.height = height;
    const int stride = ((24 * width + 31) / 32) * 4;
    if (data && width > 0 && height > 0)
        result_.bytes = QByteArray(static_cast<const char *>(data), stride * height);
    else
        result_.bytes.clear();
}
