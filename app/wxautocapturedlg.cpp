/*
 * Builds the controls and reduces them to two numbers, the seconds between captures and the number
 * of captures. The getters read the enabled state of the two spin boxes, so the toggle handlers
 * are what carries a change of the radio buttons or the check box into the results. Where the
 * stills go is left to the embedded save panel.
 */
#include "app/wxautocapturedlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/panels/wxsavepanel.h"

WxAutoCaptureDlg::WxAutoCaptureDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                          Qt::WindowCloseButtonHint),
      savePanel_(new WxSavePanel(false)), everyFrame_(new QRadioButton(this)),
      timed_(new QRadioButton(this)), interval_(new QSpinBox(this)), limit_(new QCheckBox(this)),
      count_(new QSpinBox(this))
{
    setWindowTitle(g_ml->value("IDD_AUTO.tl"));
    everyFrame_->setText(g_ml->value("IDD_AUTO.ef"));
    timed_->setText(g_ml->value("IDD_AUTO.time"));
    // Checked before the signals are connected, so no handler runs for it: the spin boxes start
    // enabled, which already fits timed_ and limit_ being checked.
    timed_->setChecked(true);
    interval_->setRange(1, 3600);
    interval_->setValue(5);
    limit_->setText(g_ml->value("IDD_AUTO.tt"));
    limit_->setChecked(true);
    count_->setRange(1, 9999);
    count_->setValue(10);

    auto *saveGroup = new QGroupBox(this);
    auto *saveLayout = new QHBoxLayout(saveGroup);
    saveLayout->addWidget(savePanel_);
    auto *modeGroup = new QGroupBox(g_ml->value("IDD_AUTO.cm"), this);
    auto *grid = new QGridLayout(modeGroup);
    // The grid makes modeGroup the parent of both radio buttons. Qt's auto-exclusivity works among
    // siblings, so with different parents both could be checked at once.
    grid->addWidget(everyFrame_, 0, 0);
    grid->addWidget(timed_, 1, 0);
    grid->addWidget(interval_, 1, 1);
    grid->addWidget(limit_, 2, 0);
    grid->addWidget(count_, 2, 1);

    auto *cancel = new QPushButton(g_ml->value("ids_cancel"), this);
    auto *ok = new QPushButton(g_ml->value("ids_ok"), this);
    ok->setObjectName("ok");
    cancel->setObjectName("cancel");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    buttons->setSpacing(10);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(saveGroup);
    layout->addWidget(modeGroup);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());

    connect(everyFrame_, &QRadioButton::toggled, this, [this] { capRadioToggled(); });
    connect(timed_, &QRadioButton::toggled, this, [this] { capRadioToggled(); });
    connect(limit_, &QCheckBox::toggled, this, [this](bool on) { capNumCkbToggled(on); });
    connect(ok, &QPushButton::released, this, &QDialog::accept);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);
}

// A change of mode calls this once for each radio button. It reads timed_ instead of the signal's
// value, so the last call leaves the right state.
void WxAutoCaptureDlg::capRadioToggled()
{
    interval_->setEnabled(timed_->isChecked());
}

void WxAutoCaptureDlg::capNumCkbToggled(bool checked)
{
    count_->setEnabled(checked);
}

// isEnabledTo(this) leaves the dialog's own enabled state out, so disabling the whole dialog does
// not turn 5 seconds into 0. The range starts at 1, which keeps 0 free to mean every frame.
int WxAutoCaptureDlg::getInterval() const
{
    return interval_->isEnabledTo(this) ? interval_->value() : 0;
}

// With 10 in the box and limit_ unchecked this gives 0; the 10 stays in the box and counts again
// once limit_ is checked.
int WxAutoCaptureDlg::getCount() const
{
    return count_->isEnabledTo(this) ? count_->value() : 0;
}
