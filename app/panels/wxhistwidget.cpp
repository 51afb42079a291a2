#include "app/panels/wxhistwidget.h"

#include <algorithm>
#include <cstring>

#include <QPainter>

WxHistWidget::WxHistWidget(QWidget *parent) : QWidget(parent) {}

void WxHistWidget::setHistogram(const float (*hist)[256])
{
    std::memcpy(bins_, hist, sizeof(bins_));
    ++updates_;
    update();
}

void WxHistWidget::setChannel(int channel)
{
    channel_ = channel;
    update();
}

void WxHistWidget::setLevel(const unsigned short *low, const unsigned short *high)
{
    std::copy(low, low + 4, low_);
    std::copy(high, high + 4, high_);
    update();
}

void WxHistWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QColor colours[4] = {Qt::white, Qt::red, Qt::green, Qt::blue};
    for (int c = 0; c < 4; ++c) {
        if (channel_ != 3 && c != channel_ + 1)
            continue;
        const float peak = *std::max_element(bins_[c], bins_[c] + 256);
        if (peak <= 0)
            continue;
        p.setPen(colours[c]);
        for (int x = 0; x < 256; ++x) {
            const int px = x * width() / 256;
            p.drawLine(px, height(), px, height() - int(bins_[c][x] / peak * height()));
        }
    }
}
