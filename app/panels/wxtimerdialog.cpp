/*
 * Counts whole seconds down in a small fixed-size dialog: startTimer sets the count, and each
 * timer tick runs onTimeout until the dialog accepts itself.
 */
#include "app/panels/wxtimerdialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include "app/app_globals.h"
#include "app/panels/panel_controls.h"

using calvex::panels::text;

WxTimerDialog::WxTimerDialog(QWidget *parent)
    : QDialog(parent), count_(new QLabel), timer_(new QTimer(this))
{
    setWindowTitle(text("IDD_WAIT.t"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint &
                   ~Qt::WindowMaximizeButtonHint);
    count_->setFixedSize(DpiScale(120), DpiScale(40));
    count_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    auto *row = new QHBoxLayout(this);
    row->addWidget(new QLabel(text("IDD_WAIT.p") + ":"));
    row->addWidget(count_);
    // Must follow the adding of both labels, since the size hint comes from the layout.
    setFixedSize(sizeHint());
    connect(timer_, &QTimer::timeout, this, &WxTimerDialog::onTimeout);
    // Closed early (Escape, close button): no tick may act on the dialog afterwards.
    connect(this, &QDialog::finished, timer_, &QTimer::stop);
}

// With 3 the label shows 3, 2, 1, 0 and the dialog accepts after three seconds. Calling it again
// restarts the count.
void WxTimerDialog::startTimer(const int &seconds)
{
    remaining_ = seconds;
    count_->setText(QString::number(remaining_));
    timer_->start(1000);
}

void WxTimerDialog::onTimeout()
{
    --remaining_;
    count_->setText(QString::number(remaining_));
    if (remaining_ <= 0) {
        timer_->stop();
        accept();
    }
}
