#pragma once
// The histogram drawing: up to four 256-bin histograms (red, green, blue, grey) over a 0–255
// axis, and the two level markers of the current channel, which the user drags with the left
// button. The histograms are copied into the widget's own storage and normalised: the three
// colour histograms share one scale, the grey one peaks at 1. GUI thread only: the control
// container hands histograms over from the library's thread.

#include <vector>

#include <QWidget>

class QFontMetrics;

class WxHistWidget : public QWidget
{
    Q_OBJECT
    friend struct WxHistWidgetTestAccess;

public:
    explicit WxHistWidget(QWidget *parent = nullptr);

    void setHistogram(const float (*hist)[256]);
    // Channels: 0 red, 1 green, 2 blue, 3 the three colours, 4 grey. Choosing 3 joins the
    // three colour level pairs into one and reports it.
    void setHistogramChannel(unsigned char channel);
    void setChannel(int channel) { setHistogramChannel(static_cast<unsigned char>(channel)); }
    // Four lows and four highs (red, green, blue, grey); emits nothing.
    void setLevel(const unsigned short *low, const unsigned short *high);
    // The normalised histograms and the number of histograms received.
    const float (&bins() const)[4][256] { return hist_; }
    int updates() const { return updates_; }

signals:
    // The four lows and highs; the arrays live only while the signal is delivered.
    void levelChanged(ushort *low, ushort *high);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // A number under the axis and the box it is written in.
    struct AxisLabel {
        int value;
        QRect box;
    };
    // The numbers under an axis w pixels wide whose top is at y: "0" and "255" at the ends
    // always, each of 50 to 250 centred on its tick only where it keeps clear of those already
    // placed (near 255 the "250" would run into it). In ascending order.
    static std::vector<AxisLabel> axisLabels(int w, int y, const QFontMetrics &metrics);
    // Index of the level pair the channel uses, or -1 for a channel without one.
    int pairIndex() const;
    double markerX(unsigned short level) const;
    void emitLevels();

    bool dragLow_ = false;
    bool dragHigh_ = false;
    unsigned char channel_ = 0;
    unsigned short low_[4] = {0, 0, 0, 0};
    unsigned short high_[4] = {255, 255, 255, 255};
    float hist_[4][256] = {};
    int updates_ = 0;
};
