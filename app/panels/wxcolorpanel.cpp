#include "app/panels/wxcolorpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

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
        void (WxColorPanel::*signal)(int);
    };
    const Row rows[kCount] = {{"ids_hue", -180, 180, 0, &WxColorPanel::valueHueChanged},
                              {"ids_sat", 0, 255, 128, &WxColorPanel::valueSatChanged},
                              {"ids_bri", -64, 64, 0, &WxColorPanel::valueBriChanged},
                              {"ids_con", -100, 100, 0, &WxColorPanel::valueConChanged},
                              {"ids_gamma", 20, 180, 100, &WxColorPanel::valueGamChanged}};
    auto *grid = new QGridLayout;
    for (int i = 0; i < kCount; ++i) {
        slider_[i] = slider(rows[i].min, rows[i].max, rows[i].value);
        QLabel *value = label(QString::number(rows[i].value));
        grid->addWidget(label(text(rows[i].caption)), 2 * i, 0);
        grid->addWidget(value, 2 * i, 1, Qt::AlignRight);
        grid->addWidget(slider_[i], 2 * i + 1, 0, 1, 2);
        connect(slider_[i], &QSlider::valueChanged, this, rows[i].signal);
        connect(slider_[i], &QSlider::valueChanged, value,
                [value](int v) { value->setText(QString::number(v)); });
    }
    auto *dft = button("ids_defaults");
    connect(dft, &QPushButton::clicked, this, &WxColorPanel::clickedColorDft);
    grid->addWidget(dft, 2 * kCount, 0, 1, 2);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(grid);
}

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
void WxColorPanel::setHueValue(unsigned int value, unsigned int min, unsigned int max)
{
    setRange(slider_[kHue], int(value), int(min), int(max));
}
void WxColorPanel::setSatValue(unsigned int value, unsigned int min, unsigned int max)
{
    setRange(slider_[kSat], int(value), int(min), int(max));
}
void WxColorPanel::setBriValue(unsigned int value, unsigned int min, unsigned int max)
{
    setRange(slider_[kBri], int(value), int(min), int(max));
}
void WxColorPanel::setContValue(unsigned int value, unsigned int min, unsigned int max)
{
    setRange(slider_[kCon], int(value), int(min), int(max));
}
void WxColorPanel::setGammaValue(unsigned int value, unsigned int min, unsigned int max)
{
    setRange(slider_[kGamma], int(value), int(min), int(max));
}
