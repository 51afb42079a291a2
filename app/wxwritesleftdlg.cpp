#include "app/wxwritesleftdlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/format_id_text.h"
#include "app/map_loader.h"
#include "app/save_worker.h"
#include "app/staged_file.h"

WxWritesLeftDlg::WxWritesLeftDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName("writesLeft");
    setWindowTitle(QString::fromLocal8Bit(get__APP_NAME()));
    setWindowFlags(windowFlags() &
                   ~(Qt::WindowContextHelpButtonHint | Qt::WindowMaximizeButtonHint));
    label_ = new QLabel(this);
    label_->setMinimumWidth(360);
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    button_ = new QPushButton(g_ml->value("ids_cancel"), this);
    button_->setMinimumWidth(80);
    connect(button_, &QPushButton::clicked, this, &WxWritesLeftDlg::onButton);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(button_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 8);
    layout->addWidget(label_);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // The count is read from the writing thread's account a few times a second.
    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &WxWritesLeftDlg::refresh);
}

bool WxWritesLeftDlg::run()
{
    if (SaveWorker::writesLeft() == 0 && SaveWorker::untoldFailures().empty())
        return true;
    refresh();
    if (!over_ || !allWritten_) {
        timer_->start();
        exec();
        timer_->stop();
    }
    refresh();
    return allWritten_;
}

void WxWritesLeftDlg::refresh()
{
    const int left = SaveWorker::writesLeft();
    const std::vector<SaveWorker::Failure> failures = SaveWorker::untoldFailures();
    QStringList lines;
    if (left > 0)
        lines << formatIdText(g_ml->value("ids_writesleft"), {left});
    if (cancelled_ > 0)
        lines << formatIdText(g_ml->value("ids_writescancelled"), {cancelled_});
    if (!failures.empty()) {
        lines << formatIdText(g_ml->value("ids_writesfailed"), {int(failures.size())});
        for (const SaveWorker::Failure &f : failures)
            lines << saveFailureText(f.path, f.why);
    }
    label_->setText(lines.join("\n"));
    allWritten_ = failures.empty() && cancelled_ == 0;
    if (left > 0 || over_)
        return;
    over_ = true;
    timer_->stop();
    if (allWritten_) {
        accept();
        return;
    }
    button_->setText(g_ml->value("ids_ok"));
    button_->setEnabled(true);
    button_->setFocus();
}

void WxWritesLeftDlg::onButton()
{
    if (over_)
        accept();
    else
        cancel();
}

void WxWritesLeftDlg::cancel()
{
    cancelled_ += SaveWorker::cancelWaiting();
    button_->setEnabled(false); // the write that runs finishes; then the button closes
    refresh();
}

void WxWritesLeftDlg::reject()
{
    if (over_)
        QDialog::reject();
    else if (button_->isEnabled())
        cancel();
}
