#pragma once
// White balance by colour temperature and tint, with a one-push white-balance button and a
// comment on how to use it.

#include "app/panels/wxwbpanel.h"

class QPushButton;

class WxTWBPanel : public WxWBPanel
{
    Q_OBJECT
    friend struct WxWBPanelTestAccess;

public:
    explicit WxTWBPanel(QWidget *parent = nullptr);

    void enableTemp(bool on) override;
    void enableTint(bool on) override;
    void enableBtns(bool on) override;
    void setTempValue(unsigned int value, unsigned int min, unsigned int max) override;
    void setTintValue(unsigned int value, unsigned int min, unsigned int max) override;
    int getTempSliderPos() override;
    int getTintSliderPos() override;
    void setTempLabel(int value) override;
    void SetTintLabel(int value) override;

protected:
    void initGroupBox() override;

private slots:
    void onValueChangedWBTemp(int value);
    void onValueChangedWBTint(int value);

private:
    QPushButton *pushBtn_ = nullptr;
    QPushButton *dftBtn_ = nullptr;
    Row temp_{};
    Row tint_{};
};
