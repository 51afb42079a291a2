#pragma once
// The countdown dialog shown while a camera counts down to a delayed capture: a plain modal
// dialog with the number of seconds left.

#include <QDialog>

class QLabel;
class QTimer;

class WxTimerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit WxTimerDialog(QWidget *parent = nullptr);

    void startTimer(const int &seconds);
    int secondsLeft() const { return seconds_; }

private slots:
    void onTick();

private:
    QLabel *label_;
    QTimer *timer_;
    int seconds_ = 0;
};
