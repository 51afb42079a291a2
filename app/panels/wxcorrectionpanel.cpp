/*
 * Builds the controls of a correction that is captured over a number of frames: a capture button,
 * an enabling check box, a frame count and a progress text. No signal of the button or check box
 * is connected here, and the setters touch only their own widget. The controls exist only after
 * initGroupBox has run, so the getters and setters must not be called before.
 */
#include "app/panels/wxcorrectionpanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

// The icon, title and tip come from the caller, so one class can serve several corrections. tipId
// may be null for a panel without a tip.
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
    capture_ = button("ids_capture");
    enable_ = checkBox("ids_en");
    // The box cannot be ticked by the user until setCheckBoxEnabled(true) is called.
    enable_->setEnabled(false);
    frames_ = new QSpinBox;
    // The spin box holds its value within 1 to 99, so getCurrentNums cannot return 0.
    frames_->setRange(1, 99);
    frames_->setValue(10);
    progress_ = label(QString());
    auto *count = new QHBoxLayout;
    count->addWidget(label(text("ids_qu")));
    count->addWidget(frames_);
    auto *grid = new QGridLayout;
    grid->addWidget(enable_, 0, 0, 1, 7, Qt::AlignLeft);
    grid->addWidget(progress_, 0, 7, Qt::AlignRight);
    grid->addWidget(capture_, 1, 0, 1, 4, Qt::AlignLeft);
    grid->addLayout(count, 1, 5, 1, 4, Qt::AlignRight);
    auto *column = new QVBoxLayout;
    column->addLayout(grid);
    if (tipId_) {
        auto *tip = label(text(tipId_));
        // Wrapping keeps a long translated tip from forcing the panel wider.
        tip->setWordWrap(true);
        column->addWidget(tip);
    }
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
}

int WxCorrectionPanel::getCurrentNums() const
{
    return frames_->value();
}
// The parameter hides the helper text() here, so callers pass the finished wording, not a text id.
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
// This works on a disabled box too. It can emit toggled but not clicked.
void WxCorrectionPanel::setCheckBoxChecked(bool on)
{
    enable_->setChecked(on);
}
bool WxCorrectionPanel::isCheckBoxChecked() const
{
    return enable_->isChecked();
}
