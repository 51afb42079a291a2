/*
 * Turns a text label into a link-like line that emits its index on a left press. Each handler
 * tests type_ itself, so type 0 keeps its look and cursor and stays silent.
 */
#include "app/panels/wxlabel.h"

#include <QMouseEvent>

WxLabel::WxLabel(const QString &text, int type, int index, QWidget *parent)
    : QLabel(parent), type_(type), index_(index)
{
    setText(text);
}

void WxLabel::mousePressEvent(QMouseEvent *event)
{
    if (type_ != 0 && event->button() == Qt::LeftButton)
        emit onCamClicked(index_);
}

void WxLabel::enterEvent(QEvent *)
{
    if (type_ == 0)
        return;
    setStyleSheet("QLabel{color:rgb(0, 100, 255); text-decoration: underline}");
    setCursor(Qt::PointingHandCursor);
}

void WxLabel::leaveEvent(QEvent *)
{
    if (type_ == 0)
        return;
    setStyleSheet("color:rgb(38, 38, 38);");
    setCursor(Qt::ArrowCursor);
}
