#include "app/views/wxproview.h"

#include "app/app_globals.h"
#include "app/mainwindow.h"

WxProView::WxProView(QWidget *parent) : WxView(parent) {}

void WxProView::present(void *, int, int) {}

bool WxProView::closeView(bool save)
{
    // Ends a run that still feeds this view before anything is written.
    setProcessing(false);
    if (!save)
        return true;
    return !saveImage(false, g_mw ? g_mw->withLayer : true).isEmpty();
}
