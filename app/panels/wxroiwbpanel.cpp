/*
 * Offers three white balance modes and three gain rows, and keeps the gain sliders in step with
 * the mode. A click on a mode and a call from the container both go through setAutoWB, which
 * checks the button and sets the sliders' enabled state; the click then also emits
 * stateAutoWBChanged. Slider changes are emitted first and then written to the row's label. The
 * mode is held only in the radio buttons.
 */
#include "app/panels/wxroiwbpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxROIWBPanel::WxROIWBPanel(QWidget *parent) : WxWBPanel(parent)
{
    initPanel();
}

void WxROIWBPanel::initGroupBox()
{
    // Siblings in one layout, so the choices exclude each other without a group.
    global_ = radio("ids_glauto");
    manual_ = radio("ids_mau");
    roi_ = radio("ids_roi");
    dftBtn_ = button("ids_defaults");
    red_ = makeRow("ids_red", -127, 127, -101);
    green_ = makeRow("ids_green", -127, 127, -112);
    blue_ = makeRow("ids_blue", -127, 127, -95);
    auto *grid = new QGridLayout;
    placeRow(grid, 0, red_);
    placeRow(grid, 2, green_);
    placeRow(grid, 4, blue_);
    auto *column = new QVBoxLayout;
    for (QRadioButton *r : {global_, manual_, roi_})
        column->addWidget(r, 1, Qt::AlignLeft);
    column->addLayout(grid);
    column->addWidget(dftBtn_);
    groupBox_ = new QGroupBox;
    // Makes the group box the parent of all three choices, which is what turns them into siblings.
    groupBox_->setLayout(column);

    // Connected to clicked, which setChecked does not emit, so setAutoWB can check a button
    // without running onWBRadioClicked again.
    for (QRadioButton *r : {global_, manual_, roi_})
        connect(r, &QRadioButton::clicked, this, &WxROIWBPanel::onWBRadioClicked);
    connect(dftBtn_, &QPushButton::clicked, this, &WxWBPanel::clickedWBDft);
    connect(red_.slider, &QSlider::valueChanged, this, &WxROIWBPanel::onWBRValueChanged);
    connect(green_.slider, &QSlider::valueChanged, this, &WxROIWBPanel::onWBGValueChanged);
    connect(blue_.slider, &QSlider::valueChanged, this, &WxROIWBPanel::onWBBValueChanged);
}

void WxROIWBPanel::onWBRadioClicked()
{
    // sender() is null when the slot is called directly rather than by a signal; the mode would
    // then be 1, global.
    const QObject *from = sender();
    const int mode = from == manual_ ? 0 : from == roi_ ? 2 : 1;
    // Applied before the signal, so a directly connected receiver already finds the new choice and
    // slider states.
    setAutoWB(mode);
    emit stateAutoWBChanged(mode);
}

void WxROIWBPanel::onWBRValueChanged(int value)
{
    emit valueWBRChanged(value);
    setWBRLabel(value);
}

void WxROIWBPanel::onWBGValueChanged(int value)
{
    emit valueWBGChanged(value);
    setWBGLabel(value);
}

void WxROIWBPanel::onWBBValueChanged(int value)
{
    emit valueWBBChanged(value);
    setWBBLabel(value);
}

void WxROIWBPanel::enableBtnDft(bool on)
{
    dftBtn_->setEnabled(on);
}

void WxROIWBPanel::enableWBR(bool on)
{
    // Takes the flag whatever the mode is. setAutoWB sets the same state, so the later of the two
    // calls decides.
    red_.slider->setEnabled(on);
}

void WxROIWBPanel::enableWBG(bool on)
{
    green_.slider->setEnabled(on);
}

void WxROIWBPanel::enableWBB(bool on)
{
    blue_.slider->setEnabled(on);
}

void WxROIWBPanel::enableWBMode(bool on)
{
    // Locks or frees the choice only; the gain sliders keep their state.
    for (QRadioButton *r : {global_, manual_, roi_})
        r->setEnabled(on);
}

void WxROIWBPanel::setAutoWB(int mode)
{
    (mode == 0 ? manual_ : mode == 2 ? roi_ : global_)->setChecked(true);
    // Overrides earlier enableWBR, enableWBG and enableWBB calls: mode 0 enables all three
    // sliders, while 1, 2 or 7 disables them.
    enableWBR(mode == 0);
    enableWBG(mode == 0);
    enableWBB(mode == 0);
}

void WxROIWBPanel::setWBRValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSlider(red_.slider, value, min, max);
}

void WxROIWBPanel::setWBGValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSlider(green_.slider, value, min, max);
}

void WxROIWBPanel::setWBBValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSlider(blue_.slider, value, min, max);
}

bool WxROIWBPanel::isManual()
{
    return manual_->isChecked();
}

// False together with isManual() means either global or that nothing has been selected yet.
bool WxROIWBPanel::isROi()
{
    return roi_->isChecked();
}

int WxROIWBPanel::getWBRSliderPos()
{
    return red_.slider->value();
}

int WxROIWBPanel::getWBGSliderPos()
{
    return green_.slider->value();
}

int WxROIWBPanel::getWBBSliderPos()
{
    return blue_.slider->value();
}

// Writes the number only, without moving the slider or emitting a signal.
void WxROIWBPanel::setWBRLabel(int value)
{
    red_.value->setText(QString::number(value));
}

void WxROIWBPanel::setWBGLabel(int value)
{
    green_.value->setText(QString::number(value));
}

void WxROIWBPanel::setWBBLabel(int value)
{
    blue_.value->setText(QString::number(value));
}
