#pragma once
// The trigger options dialog: what trigger-mode frames do, the save rules of saved ones and the
// camera's IO lines. For now it keeps the show mode, the IO record and its save panel; the
// pages and the enabling rules come with the dialogs.

#include <QDialog>

#include "app/wxtypes.h"

class WxSavePanel;

class WxTriggerOptionDlg : public QDialog
{
    Q_OBJECT
public:
    explicit WxTriggerOptionDlg(QWidget *parent = nullptr);

    void setTriggerShowMode(const eTriggerShowMode &mode);
    eTriggerShowMode getTriggerShowMode() const { return showMode_; }
    // Whether the camera has IO lines (the IO page is offered only then).
    void setIOSupp(const bool &on);
    bool ioSupp() const { return ioSupp_; }
    void setIOParam(const IOParam &param);
    IOParam getIOParam() const { return io_; }
    WxSavePanel *savePanel() const { return savePanel_; }

signals:
    void counterReset();

private:
    bool ioSupp_ = true;
    eTriggerShowMode showMode_ = TriggerShowVideo;
    IOParam io_;
    WxSavePanel *savePanel_;
};
