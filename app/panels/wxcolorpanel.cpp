/*
 * Builds five slider rows from one table and carries values both ways. A slider that changes calls
 * its slot, which emits the matching value signal and writes the number beside the caption. The
 * setters push a value and range into a slider, and a change made that way runs through the same
 * slot. The enum index ties together a table row, its slider and its value label.
 */
#include "app/panels/wxcolorpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxColorPanel::WxColorPanel(QWidget *parent) : WxPanel(nullptr), parent_(parent)
{
    initPanel();
}

void WxColorPanel::initNavBar()
{
    makeNavBar(":/images/color.png", "ids_coloradjust", parent_);
}

void WxColorPanel::initGroupBox()
{
    struct Row {
        const char *caption;
        int min, max, value;
        // A pointer to the member slot lets one loop connect each slider to its own handler.
        void (WxColorPanel::*slot)(int);
    };
    // The rows must stand in the order of the enum. The second row, for example, becomes
    // slider_[1], which the saturation methods reach as kSat, so swapping rows would send values
    // to the wrong control.
    const Row rows[kCount] = {{"ids_hue", -180, 180, 0, &WxColorPanel::onValueChangedHue},
                              {"ids_sat", 0, 255, 128, &WxColorPanel::onValueChangedSat},
                              {"ids_bri", -255, 255, 0, &WxColorPanel::onValueChangedBri},
                              {"ids_con", -255, 255, 0, &WxColorPanel::onValueChangedContrast},
                              {"ids_gamma", 20, 180, 100, &WxColorPanel::onValueChangedGamma}};
    auto *grid = new QGridLayout;
    for (int i = 0; i < kCount; ++i) {
        slider_[i] = slider(rows[i].min, rows[i].max, rows[i].value);
        slider_[i]->setMaximumHeight(16);
        value_[i] = label(QString::number(rows[i].value));
        // Each entry takes two grid rows, caption and value above and slider below: hue uses rows
        // 1 and 2, gamma rows 9 and 10. The slider spans columns 0 to 7, so the value in column 7
        // sits above its right end.
        grid->addWidget(label(text(rows[i].caption)), 2 * i + 1, 0, Qt::AlignLeft);
        grid->addWidget(value_[i], 2 * i + 1, 7, Qt::AlignRight);
        grid->addWidget(slider_[i], 2 * i + 2, 0, 1, 8);
        // The start value is set before this connection, so building the panel emits no value
        // signal. That is also why the label gets its first text separately.
        connect(slider_[i], &QSlider::valueChanged, this, rows[i].slot);
        connect(slider_[i], &QSlider::sliderPressed, this, &WxColorPanel::sliderPressed);
        connect(slider_[i], &QSlider::sliderReleased, this, &WxColorPanel::sliderReleased);
    }
    auto *dft = button("ids_defaults");
    // The button only reports the click. The sliders keep their positions until the setters are
    // called.
    connect(dft, &QPushButton::clicked, this, &WxColorPanel::clickedColorDft);
    auto *column = new QVBoxLayout;
    column->addLayout(grid);
    column->addWidget(dft);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
}

void WxColorPanel::onValueChangedHue(int value)
{
    emit valueHueChanged(value);
    SetHueLabel(value);
}
void WxColorPanel::onValueChangedSat(int value)
{
    emit valueSatChanged(value);
    SetSatLabel(value);
}
void WxColorPanel::onValueChangedBri(int value)
{
    emit valueBriChanged(value);
    SetBriLabel(value);
}
void WxColorPanel::onValueChangedContrast(int value)
{
    emit valueConChanged(value);
    SetContLabel(value);
}
void WxColorPanel::onValueChangedGamma(int value)
{
    emit valueGamChanged(value);
    SetGammaLabel(value);
}

// Only the text changes; the slider does not move and no signal is emitted. The other label
// setters work the same way.
void WxColorPanel::SetHueLabel(int value)
{
    value_[kHue]->setText(QString::number(value));
}
void WxColorPanel::SetSatLabel(int value)
{
    value_[kSat]->setText(QString::number(value));
}
void WxColorPanel::SetBriLabel(int value)
{
    value_[kBri]->setText(QString::number(value));
}
void WxColorPanel::SetContLabel(int value)
{
    value_[kCon]->setText(QString::number(value));
}
void WxColorPanel::SetGammaLabel(int value)
{
    value_[kGamma]->setText(QString::number(value));
}

// Only the slider is switched; the caption and number keep their look. A disabled slider can still
// be moved by setHueValue.
void WxColorPanel::enableHue(bool on)
{
    slider_[kHue]->setEnabled(on);
}
void WxColorPanel::enableSat(bool on)
{
    slider_[kSat]->setEnabled(on);
}
void WxColorPanel::enableBri(bool on)
{
    slider_[kBri]->setEnabled(on);
}
void WxColorPanel::enableCont(bool on)
{
    slider_[kCon]->setEnabled(on);
}
void WxColorPanel::enableGamma(bool on)
{
    slider_[kGamma]->setEnabled(on);
}

// All three words are converted to signed. A hue range from -180 to 180 arrives with a minimum of
// 4294967116, which becomes -180 again here.
void WxColorPanel::setValue(int which, unsigned int value, unsigned int min, unsigned int max)
{
    // The camera passes 32-bit words; hue, brightness and contrast may be negative.
    setRange(slider_[which], static_cast<int>(value), static_cast<int>(min), static_cast<int>(max));
}
void WxColorPanel::setHueValue(unsigned int value, unsigned int min, unsigned int max)
{
    setValue(kHue, value, min, max);
}
void WxColorPanel::setSatValue(unsigned int value, unsigned int min, unsigned int max)
{
    setValue(kSat, value, min, max);
}
void WxColorPanel::setBriValue(unsigned int value, unsigned int min, unsigned int max)
{
    setValue(kBri, value, min, max);
}
void WxColorPanel::setContValue(unsigned int value, unsigned int min, unsigned int max)
{
    setValue(kCon, value, min, max);
}
void WxColorPanel::setGammaValue(unsigned int value, unsigned int min, unsigned int max)
{
    setValue(kGamma, value, min, max);
}
