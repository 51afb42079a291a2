/*
 * Hands tests the live widgets and a few state values of three panel classes, through structs that
 * hold no state of their own. Each function takes the panel by reference and returns one of its
 * members, so a test can operate the real control and then read the label or flag that should have
 * followed. Nothing is created or checked for null here: the panel has to be built first, and a
 * pointer is good only while the panel's widget lives.
 */
#pragma once
// Test access to the capture panels' controls, shared by the offscreen panel tests and the
// keyboard tests on a virtual display.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "app/panels/wxoemcapturepanel_qoren.h"
#include "app/panels/wxtriggerpanel.h"

// QPushButton::click() does nothing on a disabled button, so a test that expects an effect needs
// the button enabled first.
struct WxCapturePanelTestAccess {
    static QPushButton *snap(WxCapturePanel &p) { return p.snapBtn_; }
    static QPushButton *record(WxCapturePanel &p) { return p.recordBtn_; }
};

struct WxTriggerPanelTestAccess {
    using P = WxTriggerPanel;
    // The index is passed on unchecked, so the caller keeps it within the boxes the panel has.
    // This timeBox is a spin box; the one in the OEM struct below is a check box and takes no
    // index.
    static QSpinBox *timeBox(P &p, int i) { return p.timeBoxes_[i]; }
    static QComboBox *source(P &p) { return p.source_; }
    static QSpinBox *number(P &p) { return p.number_; }
    static QPushButton *single(P &p) { return p.single_; }
    static QPushButton *loop(P &p) { return p.loop_; }
    static QPushButton *sequence(P &p) { return p.sequence_; }
    static QPushButton *option(P &p) { return p.option_; }
    static QPushButton *timeBtn(P &p) { return p.timeBtn_; }
    static QLabel *gainValue(P &p) { return p.gainValue_; }
    static QLabel *targetValue(P &p) { return p.targetValue_; }
    static QSlider *target(P &p) { return p.target_; }
    static QSlider *time(P &p) { return p.time_; }
    static QSlider *gain(P &p) { return p.gain_; }
    static QCheckBox *autoExp(P &p) { return p.autoExp_; }
    static QRadioButton *videoMode(P &p) { return p.videoMode_; }
    static QRadioButton *triggerMode(P &p) { return p.triggerMode_; }
    static QGroupBox *videoGroup(P &p) { return p.videoGroup_; }
    static QGroupBox *triggerGroup(P &p) { return p.triggerGroup_; }
    // A copy made at the call, so it has to be asked again after each step.
    static bool running(P &p) { return p.running_; }
};

// The struct's name leaves out the suffix of the class it serves: the functions take a
// WxOemCapturePanel_QOREN.
struct WxOemCapturePanelTestAccess {
    using P = WxOemCapturePanel_QOREN;
    static QPushButton *coarseAdd(P &p) { return p.coarseAdd_; }
    static QPushButton *coarseReduce(P &p) { return p.coarseReduce_; }
    static QPushButton *fineAdd(P &p) { return p.fineAdd_; }
    static QSlider *focus(P &p) { return p.focus_; }
    static QLabel *focusMax(P &p) { return p.focusMax_; }
    static QLabel *focusMin(P &p) { return p.focusMin_; }
    static QSlider *light(P &p) { return p.light_; }
    static QLabel *lightValue(P &p) { return p.lightValue_; }
    static QSpinBox *intervalMin(P &p) { return p.intervalMin_; }
    static QSpinBox *intervalSec(P &p) { return p.intervalSec_; }
    static QRadioButton *continuous(P &p) { return p.continuous_; }
    static QRadioButton *numberMode(P &p) { return p.numberMode_; }
    static QRadioButton *totalMode(P &p) { return p.totalMode_; }
    static QSpinBox *number(P &p) { return p.number_; }
    static QSpinBox *totalHours(P &p) { return p.totalHours_; }
    static QSpinBox *totalMinutes(P &p) { return p.totalMinutes_; }
    static QCheckBox *lightComp(P &p) { return p.lightComp_; }
    static QSpinBox *lightCompTime(P &p) { return p.lightCompTime_; }
    static QPushButton *start(P &p) { return p.start_; }
    static QCheckBox *dateBox(P &p) { return p.dateBox_; }
    static QCheckBox *timeBox(P &p) { return p.timeBox_; }
    static QCheckBox *tempBox(P &p) { return p.tempBox_; }
    static QLabel *dateValue(P &p) { return p.dateValue_; }
    static QLabel *timeValue(P &p) { return p.timeValue_; }
    static QLabel *tempValue(P &p) { return p.tempValue_; }
    static int capMode(P &p) { return p.capMode_; }
    // The number the panel stores, where lightValue returns a label; a test can hold one against
    // the other.
    static int lightVal(P &p) { return p.lightVal_; }
};
