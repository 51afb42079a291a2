#pragma once
// The small window of a program that ends with stills still queued for writing: how many are
// left, with a Cancel that drops those not yet started (the one being written finishes) and says
// how many files will not be written. A write that fails meanwhile is named there with its cause,
// and the window then stays until it is closed. What the close had to tell while writes were
// left (a time-lapse's end) is shown above the count instead of in a box of its own, which
// would hide this window and whose count would not move; the window then stays until it is
// closed. After Cancel the write being written is waited for a few seconds at most: one that
// does not end (a mount that stopped answering) is named as not finished, and the program ends
// without it. GUI thread only.

#include <QDialog>
#include <QStringList>

class QLabel;
class QPushButton;
class QTimer;

class WxWritesLeftDlg : public QDialog
{
public:
    explicit WxWritesLeftDlg(QWidget *parent = nullptr);

    // Texts (plain or rich) to show above the count; a count of the files still to be written
    // that they carry is dropped (this window counts them). Before run().
    void setNotices(const QStringList &texts);

    // Shows the window while writes are left and, when any failed or was cancelled or there are
    // notices, until it is closed; not at all when nothing is left, nothing failed and there is
    // nothing to tell. Whether every write was written. Returns early when the application's
    // event loops are ended (a signal).
    bool run();

    // The writes dropped by Cancel.
    int cancelled() const { return cancelled_; }
    // The file of the write that did not end after Cancel (the program may not wait for it);
    // empty when none.
    QString abandoned() const { return abandoned_; }

    // How long after Cancel a write that does not end is waited for (test seam); 0 sets the
    // default back.
    static void setStallBound(int ms);

protected:
    // Escape and the window's close button: a Cancel while writes are left; after a Cancel,
    // the write being written is no longer waited for.
    void reject() override;

private:
    void refresh();
    void onButton();
    void cancel();
    void abandon();

    QLabel *label_ = nullptr;
    QPushButton *button_ = nullptr;
    QTimer *timer_ = nullptr;
    QStringList notices_;
    int cancelled_ = 0;
    bool over_ = false; // nothing is left to write: the button closes
    bool allWritten_ = true;
    bool cancelPressed_ = false;
    QString abandoned_;
};
