#pragma once
// The histogram panel: the histogram drawing, a channel choice and the default and auto level
// buttons. setHistogram runs on the GUI thread only; the control container hands histograms
// over from the library's thread.

#include "app/panels/wxpanel.h"

class QComboBox;
class WxHistWidget;

class WxHistPanel : public WxPanel
{
    Q_OBJECT
public:
    explicit WxHistPanel(QWidget *parent = nullptr);

    void setHistogram(const float (*hist)[256]);
    void setHistMode(int mode);
    void setHistogramChannel(unsigned char channel);
    void setLevel(const unsigned short *low, const unsigned short *high);
    WxHistWidget *histWidget() const { return widget_; }

signals:
    void levelChanged(ushort *low, ushort *high);
    void currentIndexChanged(int);
    void clickedHisDft(bool);
    void clickedHisAuto(bool);
    void histPanelHideStatusChanged(int);

protected:
    void initNavBar() override;
    void initGroupBox() override;
    void hideStatusChanged() override { emit histPanelHideStatusChanged(9); }

private:
    void fillColourChannels();

    QWidget *parent_;
    WxHistWidget *widget_ = nullptr;
    QComboBox *channels_ = nullptr;
};
