/*
 * Draws normalised histograms with a numbered axis and lets the user drag the low and high level
 * markers of the current channel. Incoming histograms are copied, scaled and repainted; levels are
 * kept per channel in low_ and high_, and pairIndex picks the pair that painting and mouse
 * handling both use. A press near a marker sets a drag flag, moves change the level and report it,
 * and the release clears the flag. Levels run from 0 to 255 and are scaled to the widget's current
 * width, so markers follow a resize.
 */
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
constexpr int kAxisValues[] = {0, 50, 100, 150, 200, 250, 255};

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
    // Moves must arrive with no button held, so that the cursor can change over a marker.
    setAttribute(Qt::WA_MouseTracking);
}

void WxHistWidget::setHistogram(const float (*hist)[256])
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Copies 4 x 256 floats whatever the channel, so hist must point at four full rows.
    std::memcpy(hist_, hist, sizeof(hist_));
    // With peaks of 10, 40 and 20, red then tops out at 0.25, green at 1 and blue at 0.5.
    normalise(hist_, 0, 3);
    normalise(hist_, 3, 4);
    ++updates_;
    update();
}

void WxHistWidget::setHistogramChannel(unsigned char channel)
{
    channel_ = channel;
    if (channel_ == 3) {
        // The joined pair spans all three: lows 10, 20, 5 and highs 200, 240, 180 become 5 and 240
        // in each colour. Grey keeps its own pair.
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

// Channels 0 to 2 use their own pair, 3 uses pair 2 in place of all three colours, and 4 uses pair
// 3.
int WxHistWidget::pairIndex() const
{
    if (channel_ < 3)
        return channel_;
    // A channel number beyond grey (the low byte of a camera event) has no level pair.
    return channel_ <= 4 ? channel_ - 1 : -1;
}

double WxHistWidget::markerX(unsigned short level) const
{
    // In a widget 510 pixels wide, level 100 lies at x = 200.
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
        // The low marker is tested first and wins when both are within reach, so one press sets at
        // most one flag.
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
    // A held button keeps moves coming from outside the widget. They are ignored but the flags
    // stay, so the drag resumes on return. The width test also guards the division below.
    if (x < 0 || x > w || w <= 0 || s < 0)
        return;
    const bool near =
        std::abs(markerX(low_[s]) - x) < kGrab || std::abs(markerX(high_[s]) - x) < kGrab;
    setCursor(near ? Qt::SizeHorCursor : Qt::ArrowCursor);
    for (bool *drag : {&dragLow_, &dragHigh_}) {
        if (!*drag)
            continue;
        // Rounds down: at width 510, x = 201 gives level 100. x may equal the width, which gives
        // exactly 255.
        const auto level = static_cast<unsigned short>(x * 255 / w);
        (drag == &dragLow_ ? low_[s] : high_[s]) = level;
        if (high_[s] < low_[s]) {
            // Crossing markers trade places; the drag carries on with the other one.
            std::swap(low_[s], high_[s]);
            // Example: low 100 dragged to 130 past high 120 leaves low 120, high 130 and the high
            // marker in hand. The loop's second pass then sets high to the same 130 and reports
            // again.
            std::swap(dragLow_, dragHigh_);
        }
        // The drag changed pair 2; copying it to pairs 0 and 1 keeps the three colours joined.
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

std::vector<WxHistWidget::AxisLabel> WxHistWidget::axisLabels(int w, int y,
                                                              const QFontMetrics &metrics)
{
    const int fh = metrics.height();
    const int gap = metrics.horizontalAdvance(QLatin1Char(' '));
    // The end numbers are aligned inwards, because centring them on their ticks would cut them off
    // at the widget's edges.
    auto boxOf = [&](int value) {
        const int tw = metrics.horizontalAdvance(QString::number(value));
        if (value == 0)
            return QRect(0, y, tw, fh);
        if (value == 255)
            return QRect(w - tw, y, tw, fh);
        return QRect(int(value * w / 255.0) - tw / 2, y, tw, fh);
    };
    // The ends first: they say where the scale starts and stops.
    std::vector<AxisLabel> placed = {{0, boxOf(0)}, {255, boxOf(255)}};
    for (int value : kAxisValues) {
        if (value == 0 || value == 255)
            continue;
        const QRect box = boxOf(value);
        // Wider by a space on both sides, so that neighbouring numbers do not read as one.
        const QRect clearance = box.adjusted(-gap, 0, gap, 0);
        // Candidates come in ascending order, so where two crowd each other the lower one stays.
        if (std::none_of(placed.begin(), placed.end(),
                         [&](const AxisLabel &l) { return l.box.intersects(clearance); }))
            placed.push_back({value, box});
    }
    // The ends were placed first, so ascending order has to be restored.
    std::sort(placed.begin(), placed.end(),
              [](const AxisLabel &a, const AxisLabel &b) { return a.value < b.value; });
    return placed;
}

void WxHistWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int fh = p.fontMetrics().height();
    const int w = width();
    const int h = height();
    // The bottom strip, one text line high, is kept for the ticks and numbers; the curves end
    // above it.
    const int axis = h - fh;
    p.fillRect(rect(), Qt::white);

    p.setPen(Qt::black);
    p.drawLine(0, axis, w, axis);
    for (int value : kAxisValues) {
        const int x = int(value * w / 255.0);
        // Ticks reach a third of the text height below the axis: 5 pixels for a height of 15.
        p.drawLine(x, axis, x, h - 2 * fh / 3);
    }
    for (const AxisLabel &label : axisLabels(w, axis, p.fontMetrics()))
        p.drawText(label.box, Qt::AlignHCenter, QString::number(label.value));

    // Partly transparent, so that overlapping colours show through each other.
    const QColor colours[4] = {QColor(255, 0, 0, 100), QColor(0, 255, 0, 100),
                               QColor(0, 0, 255, 100), QColor(192, 192, 192, 100)};
    // An empty range: a channel above 4 draws no curve.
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
        // A bin of 1 reaches the top edge and 0 lies on the axis. The two points added after the
        // loop close the shape along the axis, which makes 258.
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
    // The low number stands right of its marker and the high one left of its own, so they lie
    // between the markers.
    p.drawText(QRectF(lowX + 2, top, w, fh), Qt::AlignLeft, QString::number(low_[s]));
    p.setPen(QPen(QColor(0, 255, 255), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawLine(QPointF(highX, 0), QPointF(highX, h - fh / 2.0));
    p.drawText(QRectF(highX - 2 - w, top, w, fh), Qt::AlignRight, QString::number(high_[s]));
}
