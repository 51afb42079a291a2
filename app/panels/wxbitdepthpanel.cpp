/*
 * Shows either two radio buttons for the bit depth or a combo box of pixel formats, by hiding one
 * set and showing the other. Until one of the two Show methods runs, nothing here hides any of the
 * three controls. A click on a button is turned into a mode by reading back which button is
 * checked, and setBitdepthMode goes the other way, from a mode to the checks.
 */
#include "app/panels/wxbitdepthpanel.h"

#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/format_id_text.h"
#include "app/panels/panel_controls.h"

using namespace calvex::panels;

namespace
{
// The table text is user-editable: it is formatted conversion by conversion, never handed to
// printf, so a "%s" or "%n" in a translation cannot crash or write memory.
QString bitsText(int bits)
{
    return formatIdText(text("ids_bits"), {bits});
}
} // namespace

WxBitdepthPanel::WxBitdepthPanel(QWidget *parent) : WxPanel(nullptr), parent_(parent)
{
    initPanel();
}

void WxBitdepthPanel::initNavBar()
{
    makeNavBar(":/images/bitdepth.png", "ids_bitdepth", parent_);
}

void WxBitdepthPanel::initGroupBox()
{
    // The buttons are created without a parent. Setting the layout on the group box makes them its
    // children, and as siblings they then exclude each other.
    low_ = new QRadioButton(bitsText(8));
    high_ = new QRadioButton(bitsText(16));
    pixelFormatBox = new QComboBox;
    connect(low_, &QRadioButton::clicked, this, &WxBitdepthPanel::onClickedBitdepth);
    connect(high_, &QRadioButton::clicked, this, &WxBitdepthPanel::onClickedBitdepth);
    auto *column = new QVBoxLayout;
    column->addWidget(low_);
    column->addWidget(high_);
    column->addWidget(pixelFormatBox);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
}

void WxBitdepthPanel::onClickedBitdepth(bool checked)
{
    // Qt updates the check before it emits clicked, so the mode read here is already that of the
    // clicked button.
    emit clickedBitdepth(GetBitdepthMode(), checked);
}

void WxBitdepthPanel::ShowSupportPixelFormat()
{
    low_->hide();
    high_->hide();
    pixelFormatBox->show();
    // The list is emptied before the names are asked for, so a directly connected receiver appends
    // to an empty box. Clearing a filled box also emits currentIndexChanged with -1.
    pixelFormatBox->clear();
    emit showPixelFormatName();
}

void WxBitdepthPanel::ShowBitDepth()
{
    low_->show();
    high_->show();
    pixelFormatBox->hide();
}

void WxBitdepthPanel::setBitdepthMode(int maxBits, int mode, bool checked)
{
    // A maximum reported as 8 means the 16-bit container of deeper sensors.
    const QString deep = bitsText(maxBits == 8 ? 16 : maxBits);
    // A maximum of 12 enables both buttons and labels the second with 12, while 8 labels it with
    // 16 and keeps it disabled. A value such as 11 matches no branch and leaves both as they were.
    if (maxBits == 8) {
        low_->setEnabled(true);
        high_->setEnabled(false);
        high_->setText(deep);
    } else if (maxBits == 10 || maxBits == 12 || maxBits == 14 || maxBits == 16) {
        low_->setEnabled(true);
        high_->setEnabled(true);
        high_->setText(deep);
    }
    if (mode == 0 || mode == 1) {
        QRadioButton *chosen = mode == 0 ? low_ : high_;
        QRadioButton *other = mode == 0 ? high_ : low_;
        // With mode 0 and checked false, high_ ends up checked. Qt refuses to uncheck the checked
        // button of an exclusive set, so it is the second call, checking the other button, that
        // clears the first.
        chosen->setChecked(checked);
        other->setChecked(!checked);
    } else {
        setEnable(false);
    }
}

int WxBitdepthPanel::GetBitdepthMode() const
{
    // Neither button is checked after construction, so the result is -1 until a click or
    // setBitdepthMode checks one.
    return low_->isChecked() ? 0 : high_->isChecked() ? 1 : -1;
}
