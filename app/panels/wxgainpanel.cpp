#include "app/panels/wxgainpanel.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

WxGainPanel::WxGainPanel(QWidget *parent) : WxPanel(nullptr), parent_(parent)
{
    initPanel();
}

void WxGainPanel::initNavBar()
{
    makeNavBar(":/images/cg.png", "ids_cvtgain", parent_);
}

void WxGainPanel::initGroupBox()
{
    auto *column = new QVBoxLayout;
    const char *texts[4] = {"HCG", "MCG", "LCG", "HDR"};
    for (int i = 0; i < 4; ++i) {
        choice_[i] = new QRadioButton(texts[i]);
        column->addWidget(choice_[i]);
        connect(choice_[i], &QRadioButton::clicked, this, [this, i](bool checked) {
            // The camera numbers HCG 1, LCG 0 and the third choice 2.
            static const int kIndex[4] = {1, 2, 0, 2};
            emit clickedGain(kIndex[i], checked);
        });
    }
    choice_[1]->hide();
    choice_[3]->hide();
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
}

void WxGainPanel::setGainMode(int kind, int index, bool checked)
{
    if (kind < 0 || kind > 2)
        return;
    choice_[1]->setVisible(kind == 1);
    choice_[3]->setVisible(kind == 2);
    // Choice of each index: 0 LCG, 1 HCG, 2 the kind's third button.
    QRadioButton *byIndex[3] = {choice_[2], choice_[0], kind == 1 ? choice_[1] : choice_[3]};
    if (index < 0 || index > 2 || (kind == 0 && index == 2)) {
        setEnable(false);
        return;
    }
    byIndex[index]->setChecked(checked);
}

QString WxGainPanel::checkedText() const
{
    for (QRadioButton *r : choice_)
        if (r->isChecked())
            return r->text();
    return QString();
}
