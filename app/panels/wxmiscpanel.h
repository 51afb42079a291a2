#pragma once
// Image options: sharpness, denoise, low noise, anti-shutter, the shutter kind, demosaic and
// tone mapping.

#include "app/panels/wxpanel.h"

class QCheckBox;
class QComboBox;
class QSlider;

class WxMiscPanel : public WxPanel
{
    Q_OBJECT
    friend struct WxMiscPanelTestAccess;

public:
    explicit WxMiscPanel(QWidget *parent = nullptr);

    void enableSharpness(bool on);
    void enableDenoise(bool on);
    void enableLownoise(bool on);
    void enableAntiShutter(bool on);
    void enableDebayer(bool on);
    void enabletonemapping(bool on);
    void setDebayerIndex(int index, bool silent);
    void setTonemappingIndex(int index, bool silent);
    void clearItemShutter();
    void addItemShutter(const QString &text);
    void setShutterIndex(int index);
    void setSharpnessValue(int value, int min, int max);
    void setDenoiseValue(int value, int min, int max);
    QStringList shutterItems() const;

signals:
    void valueSharpnessChanged(int);
    void valueDenoiseChanged(int);
    void clickedMiscDefault();
    void enableLowNoise(int);
    void setAntiShutter(int);
    void ShutterCbbIndexChanged(int);
    void ToneMappingCbbIndexChanged(int);
    void DebayerCbbIndexChanged(int);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget *parent_;
    QSlider *sharpness_ = nullptr;
    QSlider *denoise_ = nullptr;
    QCheckBox *lowNoise_ = nullptr;
    QCheckBox *antiShutter_ = nullptr;
    QComboBox *shutter_ = nullptr;
    QComboBox *debayer_ = nullptr;
    QComboBox *toneMapping_ = nullptr;
};
