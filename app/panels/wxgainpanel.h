#pragma once
// Conversion gain: high and low (kind 0), plus a medium (kind 1) or HDR (kind 2) choice.

#include "app/panels/wxpanel.h"

class QRadioButton;

class WxGainPanel : public WxPanel
{
    Q_OBJECT
public:
    explicit WxGainPanel(QWidget *parent = nullptr);

    void setGainMode(int kind, int index, bool checked);
    // The checked choice's text, empty when none.
    QString checkedText() const;

signals:
    void clickedGain(int index, bool checked);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget *parent_;
    // HCG, MCG, LCG, HDR in layout order.
    QRadioButton *choice_[4] = {};
};
