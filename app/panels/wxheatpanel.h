#pragma once
// Heater level (0-5) of cameras with a heated window. The setter reports a changed level as a
// drag does; a level already shown ends the exchange with the camera.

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
