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
    // Drawn with the window's next paint: a repaint here would paint every pending part of the
    // window at once, a mosaic of a hundred megapixels among them, on the thread that takes the
    // camera's frames.
    update();
}

void WxStatusBarItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    emit itemDoubleClicked();
}
