#pragma once
// The histogram drawing: four 256-bin curves (luma, red, green, blue) copied into its own
// storage, one channel or all shown, and the two level marks. GUI thread only.

#include <QWidget>

class WxHistWidget : public QWidget
{
    Q_OBJECT
public:
    explicit WxHistWidget(QWidget *parent = nullptr);

    void setHistogram(const float (*hist)[256]);
    void setChannel(int channel);
    void setLevel(const unsigned short *low, const unsigned short *high);
    const float (&bins() const)[4][256] { return bins_; }
    int updates() const { return updates_; }

signals:
    void levelChanged(ushort *low, ushort *high);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float bins_[4][256] = {};
    int channel_ = 3;
    unsigned short low_[4] = {0, 0, 0, 0};
    unsigned short high_[4] = {255, 255, 255, 255};
    int updates_ = 0;
};
