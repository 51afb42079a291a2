/*
 * Watches for the active modal dialog from a timer that also fires inside the dialog's own event
 * loop, and runs the next scripted step on each new one. The last dialog handled is remembered, so
 * that a step runs once per appearance and a dialog that outlives its step is noticed. Faults are
 * collected rather than thrown; a test should read them through allFaults() at its end, when
 * entries never reached count as missing.
 */
#include "tests/app/support/modal_script.h"

#include <memory>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QWidget>

#include "app/wxmessagebox.h"

namespace calvex::test
{

ModalScript::ModalScript(std::vector<Entry> entries) : entries_(std::move(entries))
{
    timer_.setInterval(2);
    connect(&timer_, &QTimer::timeout, this, &ModalScript::poll);
    timer_.start();
}

ModalScript::Step ModalScript::escape()
{
    return [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); };
}

QStringList ModalScript::allFaults() const
{
    QStringList all = faults;
    for (size_t i = next_; i < entries_.size(); ++i)
        all << QString("missing dialog: %1").arg(entries_[i].className);
    return all;
}

void ModalScript::closeWithFault(QWidget *w, const QString &fault)
{
    // The counter restarts, so a dialog that ignores Escape gets another 50 polls before the next
    // fault and key press.
    faults << fault;
    waitPolls_ = 0;
    QTest::keyClick(w, Qt::Key_Escape);
}

void ModalScript::poll()
{
    QWidget *w = QApplication::activeModalWidget();
    if (!w || qobject_cast<WxMessageBox *>(w))
        return;
    // The name comes from the meta-object: a class without Q_OBJECT reports its nearest base that
    // has it, and a namespace is part of the name.
    const QString name = w->metaObject()->className();
    if (w == last_) {
        // The step ran but the dialog is still up.
        if (++waitPolls_ >= 50)
            closeWithFault(w, QString("dialog left open: %1").arg(name));
        return;
    }
    if (!w->isVisible() && ++waitPolls_ < 50)
        return;
    waitPolls_ = 0;
    // Set before the step runs. As a QPointer it turns null when the dialog is destroyed, so a new
    // dialog at the same address is not mistaken for the old one.
    last_ = w;
    // A reused dialog comes back as the same widget: once it finishes it counts as new again.
    if (auto *dialog = qobject_cast<QDialog *>(w)) {
        // The lambda must disconnect itself but exists before connect() returns the handle, so
        // both share it through the pointer. Without the disconnect, a reused dialog would gain
        // one more connection at each showing.
        auto conn = std::make_shared<QMetaObject::Connection>();
        *conn = connect(dialog, &QDialog::finished, this, [this, conn] {
            last_.clear();
            waitPolls_ = 0;
            disconnect(*conn);
        });
    }
    seen << name;
    if (next_ >= entries_.size()) {
        closeWithFault(w, QString("unexpected dialog: %1").arg(name));
        return;
    }
    // The entry is used up even on a mismatch. With entries A, B and only dialog B appearing, the
    // faults are "expected A, got B" and then "missing dialog: B".
    const Entry &e = entries_[next_++];
    if (e.className != name) {
        closeWithFault(w, QString("expected %1, got %2").arg(e.className, name));
        return;
    }
    e.step(w);
}

} // namespace calvex::test
