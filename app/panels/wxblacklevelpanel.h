#pragma once
// Black level: one slider with its value and range maximum. The container sets the slider and
// both labels directly for the camera's bit depth.

#include "app/panels/wxpanel.h"

class QLabel;
class QSlider;

class WxBlackLevelPanel : public WxPanel
{
    Q_OBJECT
public:
    explicit WxBlackLevelPanel(QWidget *parent = nullptr);

    QSlider *slider = nullptr;
    QLabel *valueLabel = nullptr;
    QLabel *maxLabel = nullptr;

signals:
    void sliderValChanged(int);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget *parent_;
};
