#include "app/panels/wxtoolbutton.h"

WxToolButton::WxToolButton(const QIcon &icon, const QString &text, QWidget *parent)
    : QToolButton(parent), panelIcon_(icon)
{
    // A plain 300: the header's layout squeezes it, the value only keeps long titles whole.
    setFixedWidth(300);
    setIcon(icon);
    setText(text);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setEnabled(false);
    // A disabled widget passes its mouse events on to its parent; the header would then see
    // one release twice. The filter has seen the event by then, so it ends here.
    setAttribute(Qt::WA_NoMousePropagation, true);
}

void WxToolButton::hideIcon(bool hide)
{
    setIcon(hide ? QIcon() : panelIcon_);
}
