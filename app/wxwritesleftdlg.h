#pragma once
// The small window of a program that ends with stills still queued for writing: how many are
// left, with a Cancel that drops those not yet started (the one being written finishes) and says
// how many files will not be written. A write that fails meanwhile is named there with its cause,
// and the window then stays until it is closed. GUI thread only.

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

class WxWritesLeftDlg : public QDialog
{
public:
    explicit WxWritesLeftDlg(QWidget *parent = nullptr);

    // Shows the window while writes are left and, when any failed or was cancelled, until it is
    // closed; not at all when nothing is left and nothing failed. Whether every write was
    // written. Returns early when the application's event loops are ended (a signal).
    bool run();

    // The writes dropped by Cancel.
    int cancelled() const { return cancelled_; }

protected:
    // Escape and the window's close button: a Cancel while writes are left.
    void reject() override;

private:
    void refresh();
    void onButton();
    void cancel();

    QLabel *label_ = nullptr;
    QPushButton *button_ = nullptr;
    QTimer *timer_ = nullptr;
    int cancelled_ = 0;
    bool over_ = false; // nothing is left to write: the button closes
    bool allWritten_ = true;
};
