#include "app/panels/wxtimerdialog.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

WxTimerDialog::WxTimerDialog(QWidget *parent)
    : QDialog(parent), label_(new QLabel), timer_(new QTimer(this))
{
    setWindowTitle(calvex::panels::text("IDD_WAIT.t"));
    setModal(true);
    auto *column = new QVBoxLayout(this);
    label_->setAlignment(Qt::AlignCenter);
    column->addWidget(label_);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &WxTimerDialog::onTick);
}

void WxTimerDialog::startTimer(const int &seconds)
{
    seconds_ = seconds;
    label_->setText(QString::number(seconds_));
    timer_->start();
}

void WxTimerDialog::onTick()
{
    if (--seconds_ <= 0) {
        timer_->stop();
        accept();
        return;
    }
    label_->setText(QString::number(seconds_));
}
