/*
 * Shows a caption, a number and a slider for each black balance channel, held in arrays indexed by
 * channel, with one view for red, green and blue and another for gray. Moving a slider, by hand or
 * through a setter, runs that channel's slot, which emits the new value and then updates the
 * number. The label setters change only the text, so they cannot start that chain again.
 */
#include "app/panels/wxbbpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxBBPanel::WxBBPanel(QWidget *parent) : WxPanel(nullptr), parent_(parent)
{
    initPanel();
}

void WxBBPanel::initNavBar()
{
    // The base was given no parent, so the one kept in parent_ is handed over here.
    makeNavBar(":/images/bb.png", "ids_blackbalance", parent_);
}

void WxBBPanel::initGroupBox()
{
    const char *captions[kChannels] = {"ids_red", "ids_green", "ids_blue", "ids_gray"};
    // Entries must follow the order of captions and of the channel constants, since one index
    // picks the caption, slider and slot.
    void (WxBBPanel::*slot[kChannels])(int) = {
        &WxBBPanel::onValueChangedBBRed, &WxBBPanel::onValueChangedBBGreen,
        &WxBBPanel::onValueChangedBBBlue, &WxBBPanel::onValueChangedBBGray};
    auto *grid = new QGridLayout;
    for (int c = 0; c < kChannels; ++c) {
        caption_[c] = label(text(captions[c]));
        value_[c] = label("0");
        slider_[c] = new QSlider(Qt::Horizontal);
        slider_[c]->setMaximumHeight(16);
        // Each channel takes two grid rows: for c = 2 the caption and number share row 5 and the
        // slider fills row 6 across 8 columns.
        grid->addWidget(caption_[c], 1 + 2 * c, 0, Qt::AlignLeft);
        grid->addWidget(value_[c], 1 + 2 * c, 7, Qt::AlignRight);
        grid->addWidget(slider_[c], 2 + 2 * c, 0, 1, 8);
        connect(slider_[c], &QSlider::valueChanged, this, slot[c]);
    }
    auto *bb = button("ids_blackbalance");
    auto *dft = button("ids_defaults");
    connect(bb, &QPushButton::clicked, this, &WxBBPanel::clickedBB);
    connect(dft, &QPushButton::clicked, this, &WxBBPanel::clickedBBDft);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(bb);
    buttons->addWidget(dft);
    auto *column = new QVBoxLayout;
    column->addLayout(grid);
    column->addLayout(buttons);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
}

void WxBBPanel::onValueChangedBBRed(int value)
{
    emit valueBBRedChanged(value);
    setBBRedLabel(value);
}

void WxBBPanel::onValueChangedBBGreen(int value)
{
    emit valueBBGreenChanged(value);
    setBBGreenLabel(value);
}

void WxBBPanel::onValueChangedBBBlue(int value)
{
    emit valueBBBlueChanged(value);
    setBBBlueLabel(value);
}

void WxBBPanel::onValueChangedBBGray(int value)
{
    emit valueBBGrayChanged(value);
    setBBGrayLabel(value);
}

void WxBBPanel::showRGBblackbalance()
{
    // Hides the gray row and shows the others; hidden sliders keep their values and ranges.
    for (int c = 0; c < kChannels; ++c)
        for (QWidget *w : {static_cast<QWidget *>(caption_[c]), static_cast<QWidget *>(slider_[c]),
                           static_cast<QWidget *>(value_[c])})
            w->setVisible(c != kGray);
}

void WxBBPanel::showGrayblackbalance()
{
    // The exact inverse of the colour view, so calling either one fully replaces the other.
    for (int c = 0; c < kChannels; ++c)
        for (QWidget *w : {static_cast<QWidget *>(caption_[c]), static_cast<QWidget *>(slider_[c]),
                           static_cast<QWidget *>(value_[c])})
            w->setVisible(c == kGray);
}

void WxBBPanel::SetBBRedSliderVal(int value)
{
    // The slider clamps the value to its current range, so a new range has to be set first; an
    // unchanged value emits nothing.
    slider_[kRed]->setValue(value);
}
void WxBBPanel::SetBBGreenSliderVal(int value)
{
    slider_[kGreen]->setValue(value);
}
void WxBBPanel::SetBBBlueSliderVal(int value)
{
    slider_[kBlue]->setValue(value);
}
void WxBBPanel::SetBBGraySliderVal(int value)
{
    slider_[kGray]->setValue(value);
}
int WxBBPanel::GetBBRedSliderVal() const
{
    return slider_[kRed]->value();
}
int WxBBPanel::GetBBGreenSliderVal() const
{
    return slider_[kGreen]->value();
}
int WxBBPanel::GetBBBlueSliderVal() const
{
    return slider_[kBlue]->value();
}
int WxBBPanel::GetBBGraySliderVal() const
{
    return slider_[kGray]->value();
}
void WxBBPanel::SetBBRedSlideRangde(int min, int max)
{
    // Narrowing the range can move the slider and so emit: a value of 50 under a new range of 0 to
    // 31 becomes 31 and reaches onValueChangedBBRed().
    slider_[kRed]->setRange(min, max);
}
void WxBBPanel::SetBBGreenSlideRangde(int min, int max)
{
    slider_[kGreen]->setRange(min, max);
}
void WxBBPanel::SetBBBlueSlideRangde(int min, int max)
{
    slider_[kBlue]->setRange(min, max);
}
void WxBBPanel::SetBBGraySlideRangde(int min, int max)
{
    slider_[kGray]->setRange(min, max);
}
void WxBBPanel::setBBRedLabel(int value)
{
    value_[kRed]->setText(QString::number(value));
}
void WxBBPanel::setBBGreenLabel(int value)
{
    value_[kGreen]->setText(QString::number(value));
}
void WxBBPanel::setBBBlueLabel(int value)
{
    value_[kBlue]->setText(QString::number(value));
}
void WxBBPanel::setBBGrayLabel(int value)
{
    value_[kGray]->setText(QString::number(value));
}
