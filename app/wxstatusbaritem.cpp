#include "app/wxstatusbaritem.h"

#include <QMouseEvent>

WxStatusBarItem::WxStatusBarItem(QString text, QWidget *parent) : QLabel(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setContent(text);
}

void WxStatusBarItem::setContent(const QString &text)
{
    setVisible(!text.isEmpty());
    setText(text);
    repaint();
}

void WxStatusBarItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    emit itemDoubleClicked();
}
