#pragma once
// The auto-capture (time-lapse) dialog: its save panel, the interval and the number of
// captures. The rest comes with the capture work.

#include <QDialog>

class QSpinBox;
class WxSavePanel;

class WxAutoCaptureDlg : public QDialog
{
    Q_OBJECT
public:
    explicit WxAutoCaptureDlg(QWidget *parent = nullptr);

    WxSavePanel *savePanel() const { return savePanel_; }
    // Seconds between captures, 1 to 3600.
    int getInterval() const;
    // Number of captures, 1 to 9999.
    int getCount() const;

private:
    WxSavePanel *savePanel_;
    QSpinBox *interval_;
    QSpinBox *count_;
};
