/*
 * Puts three radio buttons in one exclusive group whose ids are the mode numbers, so a click is
 * reported by reading the checked id. The negative button is created in both forms of the panel,
 * and withNegative_ only decides whether it enters the layout.
 */
#include "app/panels/wxchromapanel.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxChromaPanel::WxChromaPanel(QWidget *parent, bool withNegative)
    : WxPanel(nullptr), parent_(parent), withNegative_(withNegative)
{
    initPanel();
}

void WxChromaPanel::initNavBar()
{
    makeNavBar(":/images/mode.png", "ids_colorgray", parent_);
}

void WxChromaPanel::initGroupBox()
{
    colour_ = radio("IDD_CAMERAMODE.color");
    grey_ = radio("IDD_CAMERAMODE.gray");
    negative_ = radio("IDD_CAMERAMODE.neg");
    // The group makes the buttons exclusive and gives them their ids. It does not own them; their
    // parent widget does.
    modes_ = new QButtonGroup(this);
    modes_->addButton(colour_, 0);
    modes_->addButton(grey_, 1);
    modes_->addButton(negative_, 2);
    colour_->setChecked(true);
    for (QRadioButton *b : {colour_, grey_, negative_})
        connect(b, &QRadioButton::clicked, this, &WxChromaPanel::onClickedColorMode);
    auto *column = new QVBoxLayout;
    column->addWidget(colour_);
    column->addWidget(grey_);
    groupBox_ = new QGroupBox;
    // A button left out of the layout gets no parent from it, so the other branch sets one by
    // hand, which also ties its lifetime to the group box.
    if (withNegative_) {
        column->addWidget(negative_);
    } else {
        // Kept in the group so that the ids stay the same in both forms, but never shown.
        negative_->setParent(groupBox_);
        negative_->hide();
    }
    groupBox_->setLayout(column);
}

bool WxChromaPanel::IsPolyMode() const
{
    return colour_->isChecked();
}

void WxChromaPanel::onClickedColorMode()
{
    emit clickedColorMode(modes_->checkedId(), IsPolyMode());
}

void WxChromaPanel::setColorModeChecked(bool colour)
{
    // For false while colour is checked, the first call has no effect, since an exclusive group
    // keeps its checked button. Checking grey_ then clears colour_. For true, checking colour_
    // also clears a checked negative_.
    colour_->setChecked(colour);
    grey_->setChecked(!colour);
}
