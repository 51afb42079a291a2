#pragma once
// Conversion gain: low (LCG, 0) and high (HCG, 1), plus a third choice (2) that is medium
// (MCG, kind 1) or HDR (kind 2). -1 means nothing is selected. Only a click emits.

#include "app/panels/wxpanel.h"

class QRadioButton;

class WxGainPanel : public WxPanel
{
    Q_OBJECT
public:
    explicit WxGainPanel(QWidget *parent = nullptr);

    // The selected value: LCG 0, HCG 1, MCG or HDR 2, none -1.
    int GetGainMode();
    // Shows the choices of the kind (0 two, 1 with MCG, 2 with HDR) and selects value without
    // a signal; a value the kind cannot show disables the body. Any other kind changes nothing.
    void setGainMode(int kind, int value, bool checked);
    // The checked choice's text, empty when none.
    QString checkedText() const;

signals:
    void clickedGain(int value, bool checked);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private slots:
    void onClickedGain(bool checked = false);

private:
    QWidget *parent_;
    QRadioButton *hcg_ = nullptr;
    QRadioButton *mcg_ = nullptr;
    QRadioButton *lcg_ = nullptr;
    QRadioButton *hdr_ = nullptr;
};
