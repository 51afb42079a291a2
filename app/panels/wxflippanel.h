#pragma once
// Horizontal and vertical image flip. The boxes report clicks only, so the setters emit
// nothing.

#include "app/panels/wxpanel.h"

class QCheckBox;

class WxFlipPanel : public WxPanel
{
    Q_OBJECT
public:
    explicit WxFlipPanel(QWidget *parent = nullptr);

    void enabledHFlip(bool on);
    void enabledVFlip(bool on);
    void setHFlipChecked(bool on);
    void setVFlipChecked(bool on);
    bool isHFlipChecked() const;
    bool isVFlipChecked() const;

signals:
    void clickedHFlip(bool);
    void clickedVFlip(bool);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget *parent_;
    QCheckBox *hflip_ = nullptr;
    QCheckBox *vflip_ = nullptr;
};
