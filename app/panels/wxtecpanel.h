#pragma once
// Cooling: the cooler on or off, its target temperature in whole degrees (the camera counts in
// tenths) and the fan speed. The cooler and the fan are coupled both ways: switching the
// cooler on drives the fan to its top level, and stopping the fan switches the cooler off.
// The coupling also runs when the container mirrors the camera through setTecOn; the container
// then sets the stored fan level, so the end state matches the camera.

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
    // false disables both buttons, the temperature and Apply; true enables only the buttons.
    void enableTecOn(bool enable);
    // Tenths of a degree, shown in whole degrees (truncated toward zero); the range only when
    // min or max is not 0.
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

private slots:
    void onTecStatusChanged();
    void onTecTempChanged();
    void onFanSpeedLevelChanged(int level);

private:
    QPushButton *apply_ = nullptr;
    QRadioButton *on_ = nullptr;
    QRadioButton *off_ = nullptr;
    QSpinBox *temp_ = nullptr;
    QSlider *fan_ = nullptr;
    QWidget *parent_;
};
