#pragma once
// The title of a panel header: a disabled, auto-raised tool button, so that it shows no hover
// or press effect of its own while the header still sees its mouse events through its filter.
// The icon can be hidden (narrow dock) and put back.

#include <QIcon>
#include <QToolButton>

class WxToolButton : public QToolButton
{
    Q_OBJECT
public:
    WxToolButton(const QIcon &icon, const QString &text, QWidget *parent = nullptr);

    void hideIcon(bool hide);

private:
    QIcon panelIcon_;
};
