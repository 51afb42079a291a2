#pragma once
// The options dialog. For now its first page, the save panel with the quick-save / record
// selector, filled from the main window's naming rules when the dialog is made; the other
// pages come with the dialogs.

#include <QDialog>

class QTabWidget;
class WxSavePanel;

class WxSetDlg : public QDialog
{
    Q_OBJECT
public:
    explicit WxSetDlg(QWidget *parent = nullptr);

    WxSavePanel *savePanel() const { return savePanel_; }

private:
    QTabWidget *pages_;
    WxSavePanel *savePanel_;
};
