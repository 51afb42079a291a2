#pragma once
// A view that counts the frames presented to it and keeps a copy of the last one.

#include <QByteArray>

#include "app/views/wxview.h"

namespace calvex::test
{

class CountingView : public WxView
{
public:
    explicit CountingView(eViewType type) : type_(type) {}
    eViewType type() const override { return type_; }
    void present(void *data, int width, int height) override
    {
        ++presented;
        lastW = width;
        lastH = height;
        last = QByteArray(static_cast<const char *>(data), ((24 * width + 31) / 32) * 4 * height);
    }
    QString getWatermark() const override { return watermark; }

    int presented = 0;
    int lastW = 0, lastH = 0;
    QByteArray last;
    QString watermark;

private:
    eViewType type_;
};

} // namespace calvex::test
