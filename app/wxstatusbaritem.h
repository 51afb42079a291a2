#pragma once
// A label of the main window's status bar that hides itself while empty and reports double
// clicks.

#include <QLabel>

class WxStatusBarItem : public QLabel
{
    Q_OBJECT
public:
    WxStatusBarItem(QString text, QWidget *parent);
    // Hidden for an empty text, shown otherwise.
    void setContent(const QString &text);

signals:
    void itemDoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
