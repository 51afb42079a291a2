/*
 * Builds the gain rows, mode choices and buttons of a white balance form in two layouts, and links
 * them to the container. A slider change goes out as a signal and then into the row's label; a
 * mode click only goes out, and the selection comes back through setWBMode. The enable methods
 * combine the container's flag with the checked mode at the moment of the call. The flag is not
 * kept, so they have to be called again after setWBMode changes the mode.
 */
#include "app/panels/wxrgbwbpanel.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxRGBWBPanel::WxRGBWBPanel(QWidget *parent, bool showModes)
    : WxWBPanel(parent), showModes(showModes)
{
    // initGroupBox reads showModes to pick the layout, so the member has to be initialised before
    // the panel is built.
    initPanel();
}

void WxRGBWBPanel::initGroupBox()
{
    pushBtn_ = button("ids_whitebalance");
    dftBtn_ = button("ids_defaults");
    red_ = makeRow("ids_red", -127, 127, -101);
    green_ = makeRow("ids_green", -127, 127, -112);
    blue_ = makeRow("ids_blue", -127, 127, -95);
    // A button group is exclusive by default and works whatever parent its buttons have, so roi
    // takes part although it is never in the grid.
    modes_ = new QButtonGroup(this);
    QRadioButton *global = radio("IDD_CAMERAWB.gl");
    QRadioButton *manual = radio("IDD_CAMERAWB.m");
    QRadioButton *roi = radio("IDD_CAMERAWB.roi");
    modes_->addButton(global, kGlobal);
    modes_->addButton(manual, kManual);
    modes_->addButton(roi, kRoi);
    // Gives checkedId() a valid answer from the start. In the mode form, colour sliders and
    // one-push button therefore stay barred until setWBMode or a click selects another mode.
    global->setChecked(true);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    if (showModes) {
        grid->addWidget(global, 1, 0, Qt::AlignLeft);
        grid->addWidget(manual, 2, 0, Qt::AlignLeft);
        placeRow(grid, 3, red_);
        placeRow(grid, 5, blue_);
    } else {
        placeRow(grid, 1, red_);
        placeRow(grid, 3, green_);
        placeRow(grid, 5, blue_);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(pushBtn_);
    buttons->addWidget(dftBtn_);
    auto *column = new QVBoxLayout;
    column->addLayout(grid);
    column->addLayout(buttons);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
    // The controls this form does not show still serve the operations.
    adoptUnplaced({global, manual, roi, green_.caption, green_.slider, green_.value});

    connect(pushBtn_, &QPushButton::clicked, this, &WxWBPanel::clickedWB);
    connect(dftBtn_, &QPushButton::clicked, this, &WxWBPanel::clickedWBDft);
    connect(red_.slider, &QSlider::valueChanged, this, &WxRGBWBPanel::onValueChangedWBR);
    connect(green_.slider, &QSlider::valueChanged, this, &WxRGBWBPanel::onValueChangedWBG);
    connect(blue_.slider, &QSlider::valueChanged, this, &WxRGBWBPanel::onValueChangedWBB);
    // clicked comes from the user and not from setChecked, so a mode set by setWBMode is not sent
    // back as a new request.
    for (QRadioButton *r : {global, manual, roi})
        connect(r, &QRadioButton::clicked, this, &WxRGBWBPanel::onRadioClickedWB);
}

void WxRGBWBPanel::onValueChangedWBR(int value)
{
    // A directly connected receiver runs before the label changes, but getWBRSliderPos() already
    // returns the new value.
    emit valueWBRChanged(value);
    setWBRLabel(value);
}

void WxRGBWBPanel::onValueChangedWBG(int value)
{
    emit valueWBGChanged(value);
    setWBGLabel(value);
}

void WxRGBWBPanel::onValueChangedWBB(int value)
{
    emit valueWBBChanged(value);
    setWBBLabel(value);
}

void WxRGBWBPanel::onRadioClickedWB()
{
    // Only reported: the camera answers with the mode, and the container then applies the
    // enable rules.
    const int id = modes_->checkedId();
    // Group ids are not mode numbers: kManual (1) goes out as 0, kGlobal (0) as 1 and kRoi (2) as
    // 2.
    emit wbMode(id == kManual ? 0 : id == kRoi ? 2 : 1);
}

bool WxRGBWBPanel::colourAllowed() const
{
    return !showModes || modes_->checkedId() == kManual;
}

// In the mode form only setWBMode(2) can make this true, as the user has no ROI button to click.
bool WxRGBWBPanel::pushAllowed() const
{
    return !showModes || modes_->checkedId() == kRoi;
}

void WxRGBWBPanel::enableBtns(bool on)
{
    // The defaults button follows the flag alone; only the one-push button also depends on the
    // mode.
    dftBtn_->setEnabled(on);
    pushBtn_->setEnabled(on && pushAllowed());
}

void WxRGBWBPanel::enableBtnPush(bool on)
{
    pushBtn_->setEnabled(on && pushAllowed());
}

void WxRGBWBPanel::enableBtnDft(bool on)
{
    dftBtn_->setEnabled(on);
}

void WxRGBWBPanel::enableWBR(bool on)
{
    // With showModes and global checked, enableWBR(true) still leaves the slider disabled.
    red_.slider->setEnabled(on && colourAllowed());
}

void WxRGBWBPanel::enableWBG(bool on)
{
    green_.slider->setEnabled(on && colourAllowed());
}

void WxRGBWBPanel::enableWBB(bool on)
{
    blue_.slider->setEnabled(on && colourAllowed());
}

void WxRGBWBPanel::enableWBMode(bool on)
{
    for (QAbstractButton *b : modes_->buttons())
        b->setEnabled(on);
}

void WxRGBWBPanel::setWBRValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSlider(red_.slider, value, min, max);
}

void WxRGBWBPanel::setWBGValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSlider(green_.slider, value, min, max);
}

void WxRGBWBPanel::setWBBValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSlider(blue_.slider, value, min, max);
}

// Also false in the plain form until setWBMode(0), although the sliders may be enabled there.
bool WxRGBWBPanel::isManual()
{
    return modes_->checkedId() == kManual;
}

void WxRGBWBPanel::setWBMode(int mode)
{
    // Reverses the mapping of onRadioClickedWB. Mode 3, for example, gives -1 and must skip the
    // lookup, since button() returns null for an unknown id.
    const int id = mode == 0 ? kManual : mode == 1 ? kGlobal : mode == 2 ? kRoi : -1;
    if (id >= 0)
        modes_->button(id)->setChecked(true);
}

int WxRGBWBPanel::getWBRSliderPos()
{
    return red_.slider->value();
}

int WxRGBWBPanel::getWBGSliderPos()
{
    return green_.slider->value();
}

int WxRGBWBPanel::getWBBSliderPos()
{
    return blue_.slider->value();
}

// Changes the text only; the slider stays where it is.
void WxRGBWBPanel::setWBRLabel(int value)
{
    red_.value->setText(QString::number(value));
}

void WxRGBWBPanel::setWBGLabel(int value)
{
    green_.value->setText(QString::number(value));
}

void WxRGBWBPanel::setWBBLabel(int value)
{
    blue_.value->setText(QString::number(value));
}
