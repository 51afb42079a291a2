#pragma once
// Heater level of cameras with a heated window.

#include "app/panels/wxpanel.h"

class QSlider;

class WxHeatPanel : public WxPanel
{
    Q_OBJECT
public:
    explicit WxHeatPanel(QWidget *parent = nullptr);

    void setHeatValue(unsigned int value, unsigned int min, unsigned int max);
    int heatValue() const;

signals:
    void heatvalchanged(int);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget *parent_;
    QSlider *slider_ = nullptr;
};
