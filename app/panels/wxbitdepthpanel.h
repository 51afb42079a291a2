#pragma once
// Bit depth: 8-bit or the camera's deepest depth, or on cameras that report pixel formats that
// list instead (the container fills and selects the combo box and connects it directly). The
// buttons report clicks only, so setBitdepthMode emits nothing.

#include "app/panels/wxpanel.h"

class QComboBox;
class QRadioButton;

class WxBitdepthPanel : public WxPanel
{
    Q_OBJECT
public:
    explicit WxBitdepthPanel(QWidget *parent = nullptr);

    // Hides the buttons, shows and empties the list, then asks for the camera's names.
    void ShowSupportPixelFormat();
    void ShowBitDepth();
    // maxBits 8 (a sensor whose deep form is 16 bits) or 10-16 labels and enables the buttons,
    // anything else leaves them; mode 0 or 1 checks that button, any other mode disables the
    // controls.
    void setBitdepthMode(int maxBits, int mode, bool checked);
    // 0 low, 1 high, -1 neither.
    int GetBitdepthMode() const;

    QComboBox *pixelFormatBox = nullptr;

signals:
    void clickedBitdepth(int mode, bool checked);
    void showPixelFormatName();

protected:
    void initNavBar() override;
    void initGroupBox() override;

private slots:
    void onClickedBitdepth(bool checked = false);

private:
    QWidget *parent_;
    QRadioButton *low_ = nullptr;
    QRadioButton *high_ = nullptr;
};
