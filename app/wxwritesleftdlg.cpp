#include "app/wxwritesleftdlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/format_id_text.h"
#include "app/map_loader.h"
#include "app/program_end.h"
#include "app/save_worker.h"
#include "app/staged_file.h"

namespace
{
// A write that runs on after Cancel is given this long to end: a file being written ends in a
// second or two, a large mosaic in a few; one that makes no progress for longer sits on a mount
// that stopped answering.
constexpr int kDefaultStallMs = 5000;
int g_stallMs = kDefaultStallMs;
} // namespace

void WxWritesLeftDlg::setStallBound(int ms)
{
    g_stallMs = ms > 0 ? ms : kDefaultStallMs;
}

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

void WxWritesLeftDlg::setNotices(const QStringList &texts)
{
    // The count a notice carries is that of its moment ("Files still to be written: 28"): the
    // count below it is the one that moves.
    QString pattern = QRegularExpression::escape(g_ml->value("ids_writesleft"));
    pattern.replace(QRegularExpression::escape("%d"), "[0-9]+");
    const QRegularExpression stale("^\\s*" + pattern + "\\s*$");
    notices_.clear();
    for (const QString &text : texts) {
        QStringList lines = plainTextOf(text).split('\n', Qt::SkipEmptyParts);
        for (int i = lines.size() - 1; i >= 0; --i)
            if (stale.match(lines[i]).hasMatch())
                lines.removeAt(i);
        if (!lines.isEmpty())
            notices_ << lines.join('\n');
    }
}

bool WxWritesLeftDlg::run()
{
    if (SaveWorker::writesLeft() == 0 && SaveWorker::untoldFailures().empty() && notices_.isEmpty())
        return true;
    refresh();
    if (!over_ || !allWritten_ || !notices_.isEmpty()) {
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
    // After Cancel only the write that runs is left: it is waited for while it moves.
    if (cancelPressed_ && left > 0 && abandoned_.isEmpty() &&
        SaveWorker::msSinceWritesMoved() >= g_stallMs) {
        abandon();
        return;
    }
    QStringList lines = notices_;
    // Below what the close had to tell, the count stays when it reaches 0: it says that the
    // files those texts left to be written were written.
    if ((left > 0 || !notices_.isEmpty()) && abandoned_.isEmpty())
        lines << formatIdText(g_ml->value("ids_writesleft"), {left});
    if (cancelled_ > 0)
        lines << formatIdText(g_ml->value("ids_writescancelled"), {cancelled_});
    if (!abandoned_.isEmpty())
        lines << formatIdText(g_ml->value("ids_writenotfinished"), {abandoned_});
    if (!failures.empty()) {
        lines << formatIdText(g_ml->value("ids_writesfailed"), {int(failures.size())});
        for (const SaveWorker::Failure &f : failures)
            lines << saveFailureText(f.path, f.why);
    }
    label_->setText(lines.join("\n"));
    // A window that is up grows with its text (a failure or a file named below the count).
    if (isVisible()) {
        layout()->activate();
        const int height = heightForWidth(width());
        if (height > this->height())
            resize(width(), height);
    }
    allWritten_ = failures.empty() && cancelled_ == 0 && abandoned_.isEmpty();
    if ((left > 0 && abandoned_.isEmpty()) || over_)
        return;
    over_ = true;
    timer_->stop();
    if (allWritten_ && notices_.isEmpty()) {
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
    cancelPressed_ = true;
    refresh();
}

void WxWritesLeftDlg::abandon()
{
    const QString writing = SaveWorker::writing();
    if (writing.isEmpty())
        return; // it has just ended
    abandoned_ = writing;
    refresh();
}

void WxWritesLeftDlg::reject()
{
    if (over_)
        QDialog::reject();
    else if (button_->isEnabled())
        cancel();
    else
        abandon(); // after Cancel: the user does not wait for the write that runs
}
