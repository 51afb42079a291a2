#pragma once
// The auto-capture (time-lapse) dialog: where the stills go (its save panel), every frame or one
// per interval, and an optional number of captures. The controls themselves are the state; they
// keep their values from one showing to the next.

#include <QDialog>

class QCheckBox;
class QRadioButton;
class QSpinBox;
class WxSavePanel;

class WxAutoCaptureDlg : public QDialog
{
    friend struct WxAutoCaptureDlgTestAccess;

public:
    explicit WxAutoCaptureDlg(QWidget *parent = nullptr);

    WxSavePanel *savePanel() const { return savePanel_; }
    QSpinBox *intervalBox() const { return interval_; }
    QSpinBox *countBox() const { return count_; }
    // Seconds between captures; 0 (every frame) while the interval box is disabled.
    int getInterval() const;
    // Number of captures; 0 (no limit) while the count box is disabled.
    int getCount() const;

    void capRadioToggled();
    void capNumCkbToggled(bool checked);

private:
    WxSavePanel *savePanel_;
    QRadioButton *everyFrame_;
    QRadioButton *timed_;
    QSpinBox *interval_;
    QCheckBox *limit_;
    QSpinBox *count_;
};
