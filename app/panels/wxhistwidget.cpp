#include "app/panels/wxhistwidget.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QThread>

namespace
{

constexpr int kGrab = 3; // pixels either side of a marker that pick it up

// Divides the histograms [first, last) by their common maximum; an all-zero set divides by the
// smallest normal float, so it stays zero instead of becoming NaN.
void normalise(float (*hist)[256], int first, int last)
{
    float peak = 0;
    for (int c = first; c < last; ++c)
        peak = std::max(peak, *std::max_element(hist[c], hist[c] + 256));
    if (std::fabs(peak) < FLT_MIN)
        peak = FLT_MIN;
    for (int c = first; c < last; ++c)
        for (float &v : hist[c])
            v = v / peak;
}

} // namespace

WxHistWidget::WxHistWidget(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setAttribute(Qt::WA_MouseTracking);
}

void WxHistWidget::setHistogram(const float (*hist)[256])
{
    Q_ASSERT(QThread::currentThread() == thread());
    std::memcpy(hist_, hist, sizeof(hist_));
    normalise(hist_, 0, 3);
    normalise(hist_, 3, 4);
    ++updates_;
    update();
}

void WxHistWidget::setHistogramChannel(unsigned char channel)
{
    channel_ = channel;
    if (channel_ == 3) {
        const auto low = static_cast<unsigned char>(std::min({low_[0], low_[1], low_[2]}));
        const auto high = static_cast<unsigned char>(std::max({high_[0], high_[1], high_[2]}));
        for (int i = 0; i < 3; ++i) {
            low_[i] = low;
            high_[i] = high;
        }
        emitLevels();
    }
    update();
}

void WxHistWidget::setLevel(const unsigned short *low, const unsigned short *high)
{
    std::copy(low, low + 4, low_);
    std::copy(high, high + 4, high_);
    update();
}

int WxHistWidget::pairIndex() const
{
    if (channel_ < 3)
        return channel_;
    // A channel number beyond grey (the low byte of a camera event) has no level pair.
    return channel_ <= 4 ? channel_ - 1 : -1;
}

double WxHistWidget::markerX(unsigned short level) const
{
    return width() * level / 255.0;
}

void WxHistWidget::emitLevels()
{
    // Copies: a receiver may write into the arrays without touching the widget's levels.
    ushort low[4], high[4];
    std::copy(low_, low_ + 4, low);
    std::copy(high_, high_ + 4, high);
    emit levelChanged(low, high);
}

void WxHistWidget::mousePressEvent(QMouseEvent *event)
{
    const int s = pairIndex();
    if (event->button() == Qt::LeftButton && s >= 0) {
        const int x = event->pos().x();
        if (std::abs(markerX(low_[s]) - x) < kGrab)
            dragLow_ = true;
        else if (std::abs(markerX(high_[s]) - x) < kGrab)
            dragHigh_ = true;
    }
    QWidget::mousePressEvent(event);
}

void WxHistWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragLow_ = dragHigh_ = false;
    QWidget::mouseReleaseEvent(event);
}

void WxHistWidget::mouseMoveEvent(QMouseEvent *event)
{
    const int x = event->pos().x();
    const int w = width();
    const int s = pairIndex();
    if (x < 0 || x > w || w <= 0 || s < 0)
        return;
    const bool near =
        std::abs(markerX(low_[s]) - x) < kGrab || std::abs(markerX(high_[s]) - x) < kGrab;
    setCursor(near ? Qt::SizeHorCursor : Qt::ArrowCursor);
    for (bool *drag : {&dragLow_, &dragHigh_}) {
        if (!*drag)
            continue;
        const auto level = static_cast<unsigned short>(x * 255 / w);
        (drag == &dragLow_ ? low_[s] : high_[s]) = level;
        if (high_[s] < low_[s]) {
            // Crossing markers trade places; the drag carries on with the other one.
            std::swap(low_[s], high_[s]);
            std::swap(dragLow_, dragHigh_);
        }
        if (channel_ == 3)
            for (int i = 0; i < 2; ++i) {
                low_[i] = low_[2];
                high_[i] = high_[2];
            }
        update();
        emitLevels();
    }
    QWidget::mouseMoveEvent(event);
}

void WxHistWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int fh = p.fontMetrics().height();
    const int w = width();
    const int h = height();
    const int axis = h - fh;
    p.fillRect(rect(), Qt::white);

    p.setPen(Qt::black);
    p.drawLine(0, axis, w, axis);
    for (int value : {0, 50, 100, 150, 200, 250, 255}) {
        const int x = int(value * w / 255.0);
        p.drawLine(x, axis, x, h - 2 * fh / 3);
        const QString number = QString::number(value);
        const int tw = p.fontMetrics().horizontalAdvance(number);
        if (value == 0)
            p.drawText(QRect(0, axis, tw, fh), Qt::AlignLeft, number);
        else if (value == 255)
            p.drawText(QRect(w - tw, axis, tw, fh), Qt::AlignRight, number);
        else
            p.drawText(QRect(x - tw / 2, axis, tw, fh), Qt::AlignHCenter, number);
    }

    const QColor colours[4] = {QColor(255, 0, 0, 100), QColor(0, 255, 0, 100),
                               QColor(0, 0, 255, 100), QColor(192, 192, 192, 100)};
    int first = 0, last = -1;
    if (channel_ == 3)
        last = 2;
    else if (channel_ <= 2)
        first = last = channel_;
    else if (channel_ == 4)
        first = last = 3;
    for (int c = first; c <= last; ++c) {
        QPolygonF polygon;
        polygon.reserve(258);
        for (int i = 0; i < 256; ++i)
            polygon << QPointF(i * w / 255.0, (1 - hist_[c][i]) * axis);
        polygon << QPointF(w, axis) << QPointF(0, axis);
        p.setPen(colours[c]);
        p.setBrush(colours[c]);
        p.drawPolygon(polygon, Qt::OddEvenFill);
    }

    const int s = pairIndex();
    if (s < 0)
        return;
    p.setBrush(Qt::NoBrush);
    const double lowX = markerX(low_[s]);
    const double highX = markerX(high_[s]);
    const double top = (h - fh) / 2.0;
    p.setPen(QPen(QColor(255, 0, 255), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawLine(QPointF(lowX, 0), QPointF(lowX, h - fh / 2.0));
    p.drawText(QRectF(lowX + 2, top, w, fh), Qt::AlignLeft, QString::number(low_[s]));
    p.setPen(QPen(QColor(0, 255, 255), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawLine(QPointF(highX, 0), QPointF(highX, h - fh / 2.0));
    p.drawText(QRectF(highX - 2 - w, top, w, fh), Qt::AlignRight, QString::number(high_[s]));
}
