/*
 * Offers two subsampling choices, reports the user's clicks with the resulting mode, and lets the
 * container set the choice silently.
 */
#include "app/panels/wxsamplepanel.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxSamplePanel::WxSamplePanel(QWidget *parent) : WxPanel(nullptr), parent_(parent)
{
    initPanel();
}

void WxSamplePanel::initNavBar()
{
    makeNavBar(":/images/sample.png", "ids_sampling", parent_);
}

void WxSamplePanel::initGroupBox()
{
    auto *column = new QVBoxLayout;
    const char *ids[2] = {"ids_bin", "ids_skip"};
    for (int i = 0; i < 2; ++i) {
        choice_[i] = radio(ids[i]);
        column->addWidget(choice_[i]);
        // clicked fires for the user's clicks, even on the button already checked, but not for
        // setChecked.
        connect(choice_[i], &QRadioButton::clicked, this, &WxSamplePanel::onClickedSubsample);
    }
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
}

void WxSamplePanel::onClickedSubsample(bool checked)
{
    emit clickedSubSample(GetSubSampleMode(), checked);
}

void WxSamplePanel::setSubSampleMode(int mode, bool checked)
{
    if (mode == 0 || mode == 1) {
        // Both buttons are set, so (0, false) selects mode 1: the second call checks choice_[1].
        choice_[mode]->setChecked(checked);
        choice_[1 - mode]->setChecked(!checked);
    } else {
        // The checked button stays as it was, so GetSubSampleMode() still returns the earlier
        // mode.
        setEnable(false);
    }
}

int WxSamplePanel::GetSubSampleMode() const
{
    return choice_[0]->isChecked() ? 0 : choice_[1]->isChecked() ? 1 : -1;
}
