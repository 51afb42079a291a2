/*
 * Shows two independent check boxes for flipping and passes the user's clicks straight on as
 * signals. The accessors use the boxes without a null test, so they rely on the constructor having
 * built them.
 */
#include "app/panels/wxflippanel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxFlipPanel::WxFlipPanel(QWidget *parent) : WxPanel(nullptr), parent_(parent)
{
    // Called here rather than left to the base constructor, where virtual calls would not yet
    // reach this class's initNavBar and initGroupBox.
    initPanel();
}

void WxFlipPanel::initNavBar()
{
    makeNavBar(":/images/flip.png", "ids_flip", parent_);
}

void WxFlipPanel::initGroupBox()
{
    hflip_ = checkBox("ids_horz");
    vflip_ = checkBox("ids_vert");
    connect(hflip_, &QCheckBox::clicked, this, &WxFlipPanel::clickedHFlip);
    connect(vflip_, &QCheckBox::clicked, this, &WxFlipPanel::clickedVFlip);
    auto *row = new QVBoxLayout;
    row->addWidget(hflip_);
    row->addWidget(vflip_);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(row);
}

void WxFlipPanel::enabledHFlip(bool on)
{
    hflip_->setEnabled(on);
}
void WxFlipPanel::enabledVFlip(bool on)
{
    vflip_->setEnabled(on);
}
void WxFlipPanel::setHFlipChecked(bool on)
{
    hflip_->setChecked(on);
}
void WxFlipPanel::setVFlipChecked(bool on)
{
    vflip_->setChecked(on);
}
bool WxFlipPanel::isHFlipChecked() const
{
    return hflip_->isChecked();
}
bool WxFlipPanel::isVFlipChecked() const
{
    return vflip_->isChecked();
}
