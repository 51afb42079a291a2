#include "app/panels/wxtoolbutton.h"

#include "app/map_loader.h"

WxToolButton::WxToolButton(const QIcon &icon, const QString &text, QWidget *parent)
    : QToolButton(parent), panelIcon_(icon)
{
    setIcon(icon);
    // A panel title is table text, never a mnemonic: "Exposure & Gain" must keep its "&".
    setText(escapeMnemonic(text));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A plain 300 (the header's layout squeezes it), or more where a translated title needs
    // it: a fixed 300 cut "Korrektur des festen Musterrauschens" short.
    setFixedWidth(qMax(300, sizeHint().width()));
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
