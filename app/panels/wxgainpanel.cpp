/*
 * Offers the conversion gain as radio buttons and translates between the checked button and the
 * numbers 0, 1 and 2. A click goes through onClickedGain, which reads the whole group back with
 * GetGainMode and emits the result. In the other direction setGainMode shows the buttons that fit
 * the kind and checks one.
 */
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
    // The sensor's own names, not translated. Siblings in one layout: they exclude each other.
    hcg_ = new QRadioButton("HCG");
    mcg_ = new QRadioButton("MCG");
    lcg_ = new QRadioButton("LCG");
    hdr_ = new QRadioButton("HDR");
    auto *column = new QVBoxLayout;
    for (QRadioButton *r : {hcg_, mcg_, lcg_, hdr_}) {
        column->addWidget(r);
        // clicked, not toggled: setChecked in setGainMode does not fire it.
        connect(r, &QRadioButton::clicked, this, &WxGainPanel::onClickedGain);
    }
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
}

void WxGainPanel::onClickedGain(bool checked)
{
    emit clickedGain(GetGainMode(), checked);
}

int WxGainPanel::GetGainMode()
{
    if (lcg_->isChecked())
        return 0;
    if (hcg_->isChecked())
        return 1;
    if (hdr_->isChecked() || mcg_->isChecked())
        return 2;
    return -1;
}

void WxGainPanel::setGainMode(int kind, int value, bool checked)
{
    if (kind < 0 || kind > 2)
        return;
    hdr_->setVisible(kind == 2);
    mcg_->setVisible(kind == 1);
    // Value 2 needs a third button, so with kind 0 it ends here, as -1 or 3 does with every kind.
    if (value != 0 && value != 1 && !(value == 2 && kind != 0)) {
        setEnable(false);
        return;
    }
    // An exclusive group refuses to uncheck its current button; checking another is what clears
    // it, even a hidden one.
    QRadioButton *third = kind == 2 ? hdr_ : mcg_;
    lcg_->setChecked(value == 0 ? checked : !checked);
    hcg_->setChecked(value == 1 ? checked : !checked);
    if (kind != 0)
        third->setChecked(value == 2 ? checked : !checked);
}

QString WxGainPanel::checkedText() const
{
    for (QRadioButton *r : {hcg_, mcg_, lcg_, hdr_})
        if (r->isChecked())
            return r->text();
    return QString();
}
