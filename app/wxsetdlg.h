#pragma once
// The options dialog: a column of five page buttons and the chosen page beside it (saving,
// language, table columns, default pens, calibrations). It only arranges and switches the
// pages; the main window fills them before each showing and reads them back on OK.

#include <QDialog>

class QButtonGroup;
class QFrame;
class QTabWidget;
class WxCalibManagerPanel;
class WxLangPanel;
class WxOptionPanel;
class WxSavePanel;
class WxShapeSetPanel;

class WxSetDlg : public QDialog
{
    Q_OBJECT
public:
    explicit WxSetDlg(QWidget *parent = nullptr);

    // The pages, in page order.
    WxSavePanel *savePanel() const { return savePanel_; }
    WxLangPanel *langPanel() const { return langPanel_; }
    WxOptionPanel *optionPanel() const { return optionPanel_; }
    WxShapeSetPanel *shapeSetPanel() const { return shapeSetPanel_; }
    WxCalibManagerPanel *calibManagerPanel() const { return calibManagerPanel_; }

public slots:
    void onButtonClicked(int id);

private:
    friend struct WxSetDlgTestAccess;
    QButtonGroup *buttons_;
    QTabWidget *pages_;
    QFrame *rightFrame_;
    WxSavePanel *savePanel_;
    WxLangPanel *langPanel_;
    WxOptionPanel *optionPanel_;
    WxShapeSetPanel *shapeSetPanel_;
    WxCalibManagerPanel *calibManagerPanel_;
};
