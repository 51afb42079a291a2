#pragma once
// Image options: sharpness, denoise, low noise, anti-shutter, the shutter kind, demosaic and
// tone mapping, and a default button. The default button relies on the setters echoing: the
// camera reports its defaults, the slider setters and the non-quiet list setters move the
// controls, and the signals this causes carry the defaults back.

#include "app/panels/wxpanel.h"

class QCheckBox;
class QComboBox;
class QLabel;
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
    // quiet: enable the list and select without a signal; else select plainly.
    void setDebayerIndex(int index, bool silent);
    void setTonemappingIndex(int index, bool silent);
    void clearItemShutter();
    void addItemShutter(const QString &text);
    void setShutterIndex(int index);
    void setSharpnessValue(int value, int min, int max);
    void setDenoiseValue(int value, int min, int max);
    QStringList shutterItems() const;
    void setSharpnessLabel(int value);
    void setDenoiseLabel(int value);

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

private slots:
    void onValueSharpnessChanged(int value);
    void onValueDenoiseChanged(int value);
    // Unchecked reports 0, checked 1, a partial state nothing.
    void OnLowNoise(int val);

private:
    void selectIndex(QComboBox *box, int index, bool quiet);

    QWidget *parent_;
    QSlider *sharpness_ = nullptr;
    QSlider *denoise_ = nullptr;
    QLabel *sharpnessValue_ = nullptr;
    QLabel *denoiseValue_ = nullptr;
    QCheckBox *lowNoise_ = nullptr;
    QCheckBox *antiShutter_ = nullptr;
    QComboBox *shutter_ = nullptr;
    QComboBox *debayer_ = nullptr;
    QComboBox *toneMapping_ = nullptr;
};
