#include "app/wxsetdlg.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "app/panels/wxsavepanel.h"

WxSetDlg::WxSetDlg(QWidget *parent)
    : QDialog(parent), pages_(new QTabWidget(this)), savePanel_(new WxSavePanel(true))
{
    if (g_mw)
        savePanel_->setParams(g_mw->saveParams);
    pages_->addTab(savePanel_, g_ml->value("ids_save"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
}
