#include "app/views/wxproview.h"

#include "app/app_globals.h"
#include "app/mainwindow.h"
#include "app/measure/wxmeasuremanager.h"

WxProView::WxProView(QWidget *parent) : WxView(parent), manager_(new WxMeasureManager) {}

WxProView::~WxProView()
{
    delete manager_;
}

void WxProView::present(void *, int, int) {}

bool WxProView::closeView(bool save)
{
    // Ends a run that still feeds this view before anything is written.
    setProcessing(false);
    if (save)
        saveImage(false, g_mw ? g_mw->withLayer : true);
    return true;
}
