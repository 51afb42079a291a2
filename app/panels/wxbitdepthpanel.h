#pragma once
// Bit depth: 8-bit or the camera's deepest depth, or on cameras that report pixel formats that
// list instead (the container fills and selects the combo box and connects it directly).

#include "app/panels/wxpanel.h"

class QComboBox;
class QRadioButton;

class WxBitdepthPanel : public WxPanel
{
    Q_OBJECT
public:
    explicit WxBitdepthPanel(QWidget *parent = nullptr);

    void ShowSupportPixelFormat();
    void ShowBitDepth();
    void setBitdepthMode(int maxBits, int value, bool checked);
    int GetBitdepthMode() const;

    QComboBox *pixelFormatBox = nullptr;

signals:
    void clickedBitdepth(int mode, bool checked);
    void showPixelFormatName();

protected:
    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget *parent_;
    QRadioButton *low_ = nullptr;
    QRadioButton *high_ = nullptr;
};
