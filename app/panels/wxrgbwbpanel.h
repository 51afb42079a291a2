#pragma once
// White balance by red, green and blue gains with a one-push button. The mode form adds a
// choice between global automatic and manual white balance and shows only the red and blue
// rows; its ROI choice exists for the camera's answer (setWBMode(2)) but is never shown.
// In the mode form the colour sliders follow the manual choice and the one-push button the
// ROI choice, besides the container's flag.

#include "app/panels/wxwbpanel.h"

class QButtonGroup;
class QPushButton;
class QRadioButton;

class WxRGBWBPanel : public WxWBPanel
{
    Q_OBJECT
    friend struct WxWBPanelTestAccess;

public:
    WxRGBWBPanel(QWidget *parent, bool showModes);

    void enableBtns(bool on) override;
    void enableBtnPush(bool on) override;
    void enableBtnDft(bool on) override;
    void enableWBR(bool on) override;
    void enableWBG(bool on) override;
    void enableWBB(bool on) override;
    void enableWBMode(bool on) override;
    void setWBRValue(unsigned int value, unsigned int min, unsigned int max) override;
    void setWBGValue(unsigned int value, unsigned int min, unsigned int max) override;
    void setWBBValue(unsigned int value, unsigned int min, unsigned int max) override;
    bool isManual() override;
    // Selects manual (0), global (1) or ROI (2) without a signal; other modes change nothing.
    void setWBMode(int mode) override;
    int getWBRSliderPos() override;
    int getWBGSliderPos() override;
    int getWBBSliderPos() override;
    void setWBRLabel(int value) override;
    void setWBGLabel(int value) override;
    void setWBBLabel(int value) override;

    const bool showModes;

protected:
    void initGroupBox() override;

private slots:
    void onValueChangedWBR(int value);
    void onValueChangedWBG(int value);
    void onValueChangedWBB(int value);
    void onRadioClickedWB();

private:
    // Group ids of the choices.
    enum { kGlobal = 0, kManual = 1, kRoi = 2 };
    // A colour slider may be enabled: always in the plain form, with manual in the mode form.
    bool colourAllowed() const;
    bool pushAllowed() const;

    QPushButton *pushBtn_ = nullptr;
    QPushButton *dftBtn_ = nullptr;
    Row red_{};
    Row green_{};
    Row blue_{};
    QButtonGroup *modes_ = nullptr;
};
