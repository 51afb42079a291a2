#pragma once
// One line of the camera list: knows its entry's kind and position, turns into a link while the
// pointer is over it and reports a left click. Kind 0 (the "no device" line) is inert.

#include <QLabel>

class WxLabel : public QLabel
{
    Q_OBJECT
public:
    WxLabel(const QString &text, int type, int index, QWidget *parent = nullptr);

signals:
    // Despite its name a signal: the line at this list position was clicked.
    void onCamClicked(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int type_;
    int index_;
};
