#include "app/wxtriggeroptiondlg.h"

#include <QVBoxLayout>

#include "app/panels/wxsavepanel.h"

WxTriggerOptionDlg::WxTriggerOptionDlg(QWidget *parent)
    : QDialog(parent), savePanel_(new WxSavePanel(false))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(savePanel_);
}

void WxTriggerOptionDlg::setTriggerShowMode(const eTriggerShowMode &mode)
{
    showMode_ = mode;
    savePanel_->setEnabled(mode == TriggerSaveFile);
}

void WxTriggerOptionDlg::setIOSupp(const bool &on)
{
    ioSupp_ = on;
}

void WxTriggerOptionDlg::setIOParam(const IOParam &param)
{
    io_ = param;
}
