#pragma once
// The trigger options dialog: what a frame arriving in trigger mode does (shown, opened in a
// new tab, or saved under the rules of its own save panel) and the set-up of the camera's IO
// lines. The main window fills it before each showing and takes the values back on OK; the
// counter reset acts at once through counterReset.

#include <QDialog>

#include "app/wxtypes.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class WxSavePanel;

class WxTriggerOptionDlg : public QDialog
{
    Q_OBJECT
public:
    explicit WxTriggerOptionDlg(QWidget *parent = nullptr);

    // A mode without a button (outside 0 to 2) acts as 0.
    void setTriggerShowMode(const eTriggerShowMode &mode);
    eTriggerShowMode getTriggerShowMode() const { return showMode_; }
    // Whether the camera has IO lines (the IO page is offered only then).
    void setIOSupp(const bool &on);
    bool ioSupp() const { return ioSupp_; }
    // Takes every field; of the controls only the six spin boxes follow.
    void setIOParam(const IOParam &param);
    IOParam getIOParam() const { return io_; }
    WxSavePanel *savePanel() const { return savePanel_; }

signals:
    void counterReset();

public slots:
    void onTriggerModeClicked(int index);
    void onLsComboIndexChanged(int index);
    void onGmComboIndexChanged(int index);
    void onOmComboIndexChanged(int index);
    void onAccept();

private:
    friend struct WxTriggerOptionDlgTestAccess;
    QWidget *buildSequencePage();
    QWidget *buildIOPage();
    void setLineSelect(int line);
    void setGpioMode(int mode);
    void setOutputMode(int mode);
    // The field the debouncer box stands for on the line the combo shows.
    qint32 &debounceField();

    bool ioSupp_ = true;
    eTriggerShowMode showMode_ = TriggerShowVideo;
    IOParam io_;
    QTabWidget *tabs_ = nullptr;
    QWidget *ioPage_ = nullptr;
    QButtonGroup *modeGroup_ = nullptr;
    WxSavePanel *savePanel_ = nullptr;

    QComboBox *lineCombo_ = nullptr;
    QComboBox *gpioModeCombo_ = nullptr;
    QComboBox *inputActCombo_ = nullptr;
    QComboBox *outInverterCombo_ = nullptr;
    QComboBox *outModeCombo_ = nullptr;
    QComboBox *strobeDelayModeCombo_ = nullptr;
    QComboBox *counterSourceCombo_ = nullptr;
    QComboBox *pulseSourceCombo_ = nullptr;
    QSpinBox *debounceBox_ = nullptr;
    QSpinBox *triggerDelayBox_ = nullptr;
    QSpinBox *strobeDelayBox_ = nullptr;
    QSpinBox *strobeDurationBox_ = nullptr;
    QSpinBox *userValueBox_ = nullptr;
    QSpinBox *counterValueBox_ = nullptr;
    QLabel *formatLabel_ = nullptr;
    QPushButton *resetBtn_ = nullptr;
};
