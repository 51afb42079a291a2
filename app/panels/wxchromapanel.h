#pragma once
// Colour or grey output and, on cameras that offer it, a negative image. The container builds
// one panel without and one with the negative choice and shows the one that suits the camera.
// The panel listens to clicks only, so the container's setter never echoes back.

#include "app/panels/wxpanel.h"

class QButtonGroup;
class QRadioButton;

class WxChromaPanel : public WxPanel
{
    Q_OBJECT
public:
    WxChromaPanel(QWidget *parent, bool withNegative);

    // True while colour is checked.
    bool IsPolyMode() const;
    bool isColorChecked() const { return IsPolyMode(); }
    // Checks colour for true and grey for false, whatever was checked before; emits nothing.
    void setColorModeChecked(bool colour);

signals:
    // mode: 0 colour, 1 grey, 2 negative; colour is true exactly for mode 0.
    void clickedColorMode(int mode, bool colour);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private slots:
    void onClickedColorMode();

private:
    QWidget *parent_;
    bool withNegative_;
    QRadioButton *colour_ = nullptr;
    QRadioButton *grey_ = nullptr;
    QRadioButton *negative_ = nullptr;
    QButtonGroup *modes_ = nullptr;
};
