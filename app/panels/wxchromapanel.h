#pragma once
// Colour or grey output; the second form (for Video4Linux2 cameras) adds a negative choice.

#include "app/panels/wxpanel.h"

class QRadioButton;

class WxChromaPanel : public WxPanel
{
    Q_OBJECT
public:
    WxChromaPanel(QWidget *parent, bool withNegative);

    void setColorModeChecked(bool colour);
    bool isColorChecked() const;

signals:
    void clickedColorMode(int mode, bool checked);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget *parent_;
    bool withNegative_;
    QRadioButton *colour_ = nullptr;
    QRadioButton *grey_ = nullptr;
};
