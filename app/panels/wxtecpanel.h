#pragma once
// Cooling: the cooler on or off, its target temperature in whole degrees (the camera counts in
// tenths) and the fan speed.

#include "app/panels/wxpanel.h"

class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

class WxTecPanel : public WxPanel
{
    Q_OBJECT
    friend struct WxTecPanelTestAccess;

public:
    explicit WxTecPanel(QWidget *parent = nullptr);

    void setTecOn(bool on);
    void enableTecOn(bool enable);
    void setTemp(int value, int min, int max);
    void setFanSpeedValue(unsigned position, unsigned min, unsigned max);
    void enableFanSpeedSet(bool enable);
    int tempValue() const;
    bool isTecOn() const;

signals:
    void fanSpeedLevelChanged(int);
    void tecTempChanged(int);
    void tecStatusChanged(bool enable, int value = 0);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget *parent_;
    QRadioButton *on_ = nullptr;
    QRadioButton *off_ = nullptr;
    QSpinBox *temp_ = nullptr;
    QPushButton *apply_ = nullptr;
    QSlider *fan_ = nullptr;
};
