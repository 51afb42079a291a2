#include "app/panels/wxcorrectionpanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxCorrectionPanel::WxCorrectionPanel(QWidget *parent, const char *icon, const char *titleId,
                                     const char *tipId)
    : WxPanel(nullptr), parent_(parent), icon_(icon), titleId_(titleId), tipId_(tipId)
{
}

void WxCorrectionPanel::initNavBar()
{
    makeNavBar(icon_, titleId_, parent_);
}

void WxCorrectionPanel::initGroupBox()
{
    enable_ = checkBox("ids_en");
    enable_->setEnabled(false);
    frames_ = new QSpinBox;
    frames_->setRange(1, 100);
    frames_->setValue(10);
    capture_ = button("ids_capture");
    progress_ = label(QString());
    auto *tip = label(text(tipId_));
    tip->setWordWrap(true);
    auto *grid = new QGridLayout;
    grid->addWidget(enable_, 0, 0, 1, 2);
    grid->addWidget(frames_, 1, 0);
    grid->addWidget(capture_, 1, 1);
    grid->addWidget(progress_, 2, 0, 1, 2);
    grid->addWidget(tip, 3, 0, 1, 2);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(grid);
}

int WxCorrectionPanel::getCurrentNums() const
{
    return frames_->value();
}
void WxCorrectionPanel::setBtnText(const QString &text)
{
    capture_->setText(text);
}
void WxCorrectionPanel::setProgressInfo(const QString &text)
{
    progress_->setText(text);
}
void WxCorrectionPanel::setCheckBoxEnabled(bool on)
{
    enable_->setEnabled(on);
}
void WxCorrectionPanel::setCheckBoxChecked(bool on)
{
    enable_->setChecked(on);
}
bool WxCorrectionPanel::isCheckBoxChecked() const
{
    return enable_->isChecked();
}
