/*
 * Shows the light source choices and turns a newly checked one into two signals, first its index
 * and then its exposure step. Clicks and setChecked both arrive at onClickedLightFrequency through
 * toggled, and it reads the choice back with GetCheckedIndex. The buttons themselves hold the
 * state.
 */
#include "app/panels/wxpowerpanel.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxPowerPanel::WxPowerPanel(QWidget *parent) : WxPanel(nullptr), parent_(parent)
{
    initPanel();
}

void WxPowerPanel::initNavBar()
{
    makeNavBar(":/images/light.png", "ids_power", parent_);
}

void WxPowerPanel::initGroupBox()
{
    auto *column = new QVBoxLayout;
    const char *ids[3] = {"IDD_CAMERALS.ac60", "IDD_CAMERALS.ac50", "IDD_CAMERALS.dc"};
    // Shows 50 Hz first, then 60 Hz and DC, while choice_ keeps its index order.
    for (int i : {1, 0, 2}) {
        choice_[i] = radio(ids[i]);
        column->addWidget(choice_[i]);
        connect(choice_[i], &QRadioButton::toggled, this, &WxPowerPanel::onClickedLightFrequency);
    }
    auto *desc = label(text("IDD_CAMERALS.desc"));
    desc->setWordWrap(true);
    column->addWidget(desc);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
}

void WxPowerPanel::onClickedLightFrequency(bool checked)
{
    // A switch toggles two buttons; only the one that became checked reports.
    if (!checked)
        return;
    // Index 1 gives 1000 / (2 × 50) = 10 ms, index 0 gives 1000 / (2 × 60) = 8.333 ms.
    const int index = GetCheckedIndex();
    // Exposure step in ms: whole mains half-periods, or 1 µs under DC light.
    const float step = index == 1 ? 10.0f : index == 0 ? 8.333333f : 0.001f;
    emit clickedLightFrequency(index, true);
    emit expTimeStepChanged(step);
}

void WxPowerPanel::setChecked(int index, bool checked)
{
    // Setting a state the button already has emits no toggled, so nothing is reported twice.
    if (index >= 0 && index < 3)
        choice_[index]->setChecked(checked);
}

int WxPowerPanel::GetCheckedIndex() const
{
    for (int i : {1, 0, 2})
        if (choice_[i]->isChecked())
            return i;
    return -1;
}
