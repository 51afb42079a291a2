#include "app/panels/wxbitdepthpanel.h"

#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

namespace
{
QString bitsText(int bits)
{
    QString s = text("ids_bits");
    const int at = s.indexOf("%d");
    return at < 0 ? s + " " + QString::number(bits) : s.replace(at, 2, QString::number(bits));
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
    low_ = new QRadioButton(bitsText(8));
    high_ = new QRadioButton(bitsText(16));
    pixelFormatBox = new QComboBox;
    pixelFormatBox->hide();
    connect(low_, &QRadioButton::clicked, this, [this](bool c) { emit clickedBitdepth(0, c); });
    connect(high_, &QRadioButton::clicked, this, [this](bool c) { emit clickedBitdepth(1, c); });
    auto *column = new QVBoxLayout;
    column->addWidget(low_);
    column->addWidget(high_);
    column->addWidget(pixelFormatBox);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
}

void WxBitdepthPanel::ShowSupportPixelFormat()
{
    low_->hide();
    high_->hide();
    pixelFormatBox->show();
    pixelFormatBox->clear();
    emit showPixelFormatName();
}

void WxBitdepthPanel::ShowBitDepth()
{
    low_->show();
    high_->show();
    pixelFormatBox->hide();
}

void WxBitdepthPanel::setBitdepthMode(int maxBits, int value, bool checked)
{
    // A maximum reported as 8 means the 16-bit container of deeper sensors.
    high_->setText(bitsText(maxBits == 8 ? 16 : maxBits));
    (value == 0 ? low_ : high_)->setChecked(checked);
}

int WxBitdepthPanel::GetBitdepthMode() const
{
    return low_->isChecked() ? 0 : high_->isChecked() ? 1 : -1;
}
