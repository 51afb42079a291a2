#pragma once
// The countdown dialog shown while a camera counts down to a delayed capture: a small modal
// dialog with the seconds left, which accepts itself when the count reaches zero. Closing it
// early rejects it and stops the count. GUI thread only.

#include <QDialog>

class QLabel;
class QTimer;

class WxTimerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit WxTimerDialog(QWidget *parent = nullptr);

    // Shows seconds and ticks once a second from now.
    void startTimer(const int &seconds);
    // One tick: one second less; at zero or below the dialog stops and accepts.
    void onTimeout();
    int secondsLeft() const { return remaining_; }

private:
    QLabel *count_;
    int remaining_ = 0;
    QTimer *timer_;
};
