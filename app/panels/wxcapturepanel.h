#pragma once
// Base of the capture panels and the one interface through which the control container talks
// to whichever capture panel is current: the two resolution lists, the snap and record buttons
// and the exposure, trigger, focus, light and timed-capture operations that only some panels
// carry (the base does nothing for those and answers 0 or false). GUI thread only.

#include "app/panels/wxpanel.h"
#include "app/wxtypes.h"

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QPushButton;

// Fixed height of the snap, record and start buttons (not scaled).
extern int ICONBUTTONHEIGHT;

class WxCapturePanel : public WxPanel
{
    Q_OBJECT
    friend struct WxCapturePanelTestAccess;

public:
    virtual void enableUI(int code, bool on);
    virtual void clearComBox();
    virtual void setAutoExp(bool) {}
    virtual bool isAutoExp() const { return false; }
    virtual bool isTriggerMode() const { return false; }
    virtual void setExpTgtValue(int, int, int) {}
    virtual void setExpGainValue(int, int, int) {}
    virtual void setExpTimeValue(int, int, int) {}
    virtual void setExpTgtLabel(int) {}
    virtual void setExpTimeLabel(unsigned int) {}
    virtual void setExpGainLabel(int) {}
    virtual void enableTriggerPanel(bool, const CameraParam &) {}
    virtual void setVideoModeOn(bool) {}
    virtual void triggerDone() {}
    virtual void setTriggerTimeValue(long, long) {}
    virtual void initTriggerSource(unsigned int, unsigned int) {}
    virtual void setTriggerSourceValue(int, bool) {}
    virtual void setTriggerNumberValue(int, bool) {}
    virtual int getExpTimeSliderPos() const { return 0; }
    virtual int getExpGainSliderPos() const { return 0; }
    virtual qint64 getTriggerTimeValue() const { return 0; }
    virtual void setFocusValue(int, int, int) {}
    virtual void setLightSourceValue(int, int, int) {}
    virtual void setAutoCapStatus(const bool &) {}
    virtual int getCapTime() const { return 0; }
    virtual int getCapNum() const { return 0; }
    virtual int getCapTotalTime() const { return 0; }
    virtual int getLightCompTime() const { return 0; }

    void appendPreviewRes(const QString &text);
    void appendSnapRes(const QString &text);
    void setPreviewBoxIndex(int index);
    void setSnapBoxIndex(int index);
    void setRecordState(bool recording);

    QComboBox *previewBox() const { return previewBox_; }
    QComboBox *snapBox() const { return snapBox_; }

    // Written by the container from the open camera's parameter block.
    bool expTimeEditable = false;

signals:
    void expPanelHideStatusChanged(int);
    void curPrevResIndexChanged(int index);
    void curSnapResIndexChanged(int index);
    void clickedBtnCapture(bool checked);
    void clickedBtnRecord(bool checked);
    void sliderPressed();
    void sliderReleased();
    void expTimeSliderReleased();
    void aexpStateChanged(int);
    void expTgtValueChanged(int);
    void expTimeValueChanged(int);
    void expGainValueChanged(int);
    void captureModeChanged(bool);
    void trigger(eTriggerType);
    void triggerTimeChange(qulonglong);
    void triggerSourceChange(int);
    void triggerNumberChange(int);
    void btnOptionClicked();
    void valueExpTimeEdit();
    void focusValueChanged(int);
    void lightValueChanged(int);
    void startCapture(bool);
    void showWatermark(QString text);

protected:
    explicit WxCapturePanel(QWidget *parent);
    void initNavBar() override;
    // The controls every capture panel has: the snap and record buttons in a row (F8, F9),
    // and a grid with the preview list in row 0 and the snap list in row 1, each list in
    // column 1 spanning listSpan columns. The panel places both in its group box.
    QHBoxLayout *buildButtonRow();
    QGridLayout *buildResolutionGrid(int listSpan);

    QWidget *parent_;
    QComboBox *previewBox_ = nullptr;
    QComboBox *snapBox_ = nullptr;
    QPushButton *snapBtn_ = nullptr;
    QPushButton *recordBtn_ = nullptr;
};
