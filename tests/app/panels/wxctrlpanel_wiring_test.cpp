// The wiring between panels, camera and container, row by row, and what each camera event does
// to the panels.

#include <utility>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/panels/wxtimerdialog.h"
#include "tests/app/panels/ctrl_panel_fixture.h"
#include "tests/app/support/message_box_script.h"
#include "tests/support/app/spy_camera.h"

namespace calvex::test
{
namespace
{
namespace wxctrlpanel_wiring_test
{
using A = WxCtrlPanelTestAccess;

// Names for the two ends of a connection. The row table is static and exists before any panel or
// camera does, so a row holds one of these values and who() turns it into the live object when a
// test runs. A new enumerator needs its own case there; without one who() returns null, which the
// counting and emitting helpers would then dereference.
enum Who {
    kCamera,
    kContainer,
    kMainWindow,
    kCapture,
    kExposure,
    kBb,
    kBl,
    kWb,
    kColor,
    kPower,
    kFrame,
    kChroma,
    kSample,
    kBitdepth,
    kFlip,
    kHist,
    kMisc,
    kTec,
    kHeat,
    kDfc,
    kFfc,
    kFpnc,
    kGain,
};

// The signal text carries no leading digit, as indexOfSignal() wants it, while member starts with
// the code digit that Qt's SLOT and SIGNAL macros put in front. The tests read member only where
// the receiver is kCamera, to get the slot's name; for the other receivers the row counts through
// its sender and signal. The number n serves the failure messages.
struct Row {
    int n;
    Who sender;
    const char *signal;
    Who receiver;
    const char *member; // "1slot(...)" or "2signal(...)"
};

// Every connection the container makes for an open camera, in the order it makes them.
const Row kRows[] = {
    {1, kCamera, "preciseFramerate(int, int, int)", kContainer, "1UpdateFrameRange(int, int, int)"},
    {2, kCamera, "getBitdepth(int, int, bool)", kContainer,
     "1UpdateBlackBalanceRange(int, int, bool)"},
    {3, kCamera, "setPixelFormatName(const char*)", kContainer,
     "1UpdatePixelFormatList(const char*)"},
    {4, kCamera, "setPrePixelFormat(int)", kContainer, "1OnsetPrePixelFormat(int)"},
    {5, kCamera, "getBitdepth(int, int, bool)", kContainer,
     "1UpdateBlackLevelRange(int, int, bool)"},
    {6, kCamera, "imageCaptured(QImage)", kContainer, "1onImageCaptured(QImage)"},
    {7, kCamera, "imageAutoCaptured(QImage)", kContainer, "1onImageAutoCaptured(QImage)"},
    {8, kCamera, "sendEvent(eEvent, int)", kContainer, "1handleEvent(eEvent, int)"},
    {9, kCamera, "startedRecVideo(int)", kContainer, "1onStartedRecVideo(int)"},
    {10, kCamera, "stopedRecVideo(int, QString)", kContainer, "1onStopedRecVideo(int, QString)"},
    {11, kCamera, "auxRectChanged()", kContainer, "1onAuxRectChanged()"},
    {12, kCamera, "multiTriggerd(QImage)", kMainWindow, "1onMultiTrigger(QImage)"},
    {13, kCamera, "dfcCaptureCallback(int, int)", kContainer, "1onDfcCaptureCallback(int, int)"},
    {14, kCamera, "ffcCapture(int, int)", kContainer, "1onFfcCapture(int, int)"},
    {15, kCamera, "fpncCapture(int, int)", kContainer, "1onFpncCapture(int, int)"},
    {16, kCamera, "setBbVal(unsigned short*)", kContainer,
     "1onSetBlackBalanceValue(unsigned short*)"},
    {17, kCamera, "histLevelChanged(ushort*, ushort*)", kContainer,
     "1onLevelChanged(ushort*, ushort*)"},
    {18, kCapture, "captureModeChanged(bool)", kContainer, "1onCaptureModeChanged(bool)"},
    {19, kCapture, "curPrevResIndexChanged(int)", kCamera, "1onCurPreviewResIndexChanged(int)"},
    {20, kCapture, "curSnapResIndexChanged(int)", kCamera, "1onCurSnapResIndexChanged(int)"},
    {21, kCapture, "clickedBtnRecord(bool)", kCamera, "1onRecordVideoClicked(bool)"},
    {22, kCapture, "clickedBtnCapture(bool)", kCamera, "1onCaptureImageClicked(bool)"},
    {23, kCapture, "sliderPressed()", kCamera, "1onSliderPressed()"},
    {24, kCapture, "sliderReleased()", kCamera, "1onSliderReleased()"},
    {25, kCapture, "aexpStateChanged(int)", kCamera, "1onAutoExpStateChanged(int)"},
    {26, kCapture, "expPanelHideStatusChanged(int)", kCamera, "1onPanelHideStatusChanged(int)"},
    {27, kCapture, "aexpStateChanged(int)", kContainer, "1onAutoExpStateChanged(int)"},
    {28, kCapture, "expTgtValueChanged(int)", kCamera, "1onExpTgtValueChanged(int)"},
    {29, kCapture, "expTimeValueChanged(int)", kContainer, "1onSliderExpTimeChanged(int)"},
    {30, kCapture, "expTimeSliderReleased()", kContainer, "1onSliderExpTimeReleased()"},
    {31, kCapture, "expGainValueChanged(int)", kCamera, "1onExpGainValueChanged(int)"},
    {32, kCapture, "captureModeChanged(bool)", kCamera, "1onCaptureModeChanged(bool)"},
    {33, kCapture, "triggerTimeChange(qulonglong)", kCamera, "1onTriggerTimeChanged(qulonglong)"},
    {34, kCapture, "triggerSourceChange(int)", kCamera, "1onTriggerSourceChanged(int)"},
    {35, kCapture, "triggerNumberChange(int)", kCamera, "1onTriggerNumberChanged(int)"},
    {36, kCapture, "trigger(eTriggerType)", kContainer, "1onTrigger(eTriggerType)"},
    {37, kCapture, "btnOptionClicked()", kContainer, "2openTriggerOptionDlg()"},
    {38, kCapture, "valueExpTimeEdit()", kContainer, "1onValueExpTimeEdit()"},
    {39, kCapture, "focusValueChanged(int)", kCamera, "1onFocusValueChanged(int)"},
    {40, kCapture, "lightValueChanged(int)", kCamera, "1onLightValueChanged(int)"},
    {41, kCapture, "startCapture(bool)", kContainer, "1onStartCapture(bool)"},
    {42, kCapture, "showWatermark(QString)", kContainer, "1onShowWatermark(QString)"},
    {43, kExposure, "sliderPressed()", kCamera, "1onSliderPressed()"},
    {44, kExposure, "sliderReleased()", kCamera, "1onSliderReleased()"},
    {45, kExposure, "stateAEChanged(int)", kCamera, "1onAutoExpStateChanged(int)"},
    {46, kExposure, "stateAEChanged(int)", kContainer, "1onAutoExpStateChanged(int)"},
    {47, kExposure, "stateLLCChanged(int)", kCamera, "1onLowLightCompStateChanged(int)"},
    {48, kExposure, "clickedExpDft(bool)", kCamera, "1onExpDftClicked(bool)"},
    {49, kExposure, "clickedExpDft(bool)", kContainer, "1onExpDftClicked(bool)"},
    {50, kExposure, "valueAETgtChanged(int)", kCamera, "1onExpTgtValueChanged(int)"},
    {51, kExposure, "valueExpTimeChanged(int)", kContainer, "1onSliderExpTimeChanged(int)"},
    {52, kExposure, "expTimeSliderReleased()", kContainer, "1onSliderExpTimeReleased()"},
    {53, kExposure, "valueExpGainChanged(int)", kCamera, "1onExpGainValueChanged(int)"},
    {54, kExposure, "expPanelHideStatusChanged(int)", kCamera, "1onPanelHideStatusChanged(int)"},
    {55, kExposure, "valueExpTimeEdit()", kContainer, "1onValueExpTimeEdit()"},
    {56, kBb, "clickedBB(bool)", kCamera, "1onBBClicked(bool)"},
    {57, kBb, "clickedBBDft(bool)", kContainer, "1onDefBlackBalance(bool)"},
    {58, kBb, "valueBBRedChanged(int)", kCamera, "1onBBRedValueChanged(int)"},
    {59, kBb, "valueBBGreenChanged(int)", kCamera, "1onBBGreenValueChanged(int)"},
    {60, kBb, "valueBBBlueChanged(int)", kCamera, "1onBBBlueValueChanged(int)"},
    {61, kBb, "valueBBGrayChanged(int)", kCamera, "1onBBGrayValueChanged(int)"},
    {62, kBb, "bbPanelHideStatusChanged(int)", kCamera, "1onPanelHideStatusChanged(int)"},
    {63, kBl, "sliderValChanged(int)", kCamera, "1onBlackBlanceValueChanged(int)"},
    {64, kBl, "sliderValChanged(int)", kContainer, "1onBlackBlanceValueChanged(int)"},
    {65, kWb, "stateAutoWBChanged(int)", kCamera, "1onAWBStateChanged(int)"},
    {66, kWb, "clickedWB(bool)", kCamera, "1onWBClicked(bool)"},
    {67, kWb, "clickedWBDft(bool)", kCamera, "1onWBDftClicked(bool)"},
    {68, kWb, "valueWBTempChanged(int)", kCamera, "1onWBTempValueChanged(int)"},
    {69, kWb, "valueWBTintChanged(int)", kCamera, "1onWBTintValueChanged(int)"},
    {70, kWb, "valueWBRChanged(int)", kCamera, "1onWBRValueChanged(int)"},
    {71, kWb, "valueWBGChanged(int)", kCamera, "1onWBGValueChanged(int)"},
    {72, kWb, "valueWBBChanged(int)", kCamera, "1onWBBValueChanged(int)"},
    {73, kWb, "wbPanelHideStatusChanged(int)", kCamera, "1onPanelHideStatusChanged(int)"},
    {74, kWb, "wbMode(int)", kCamera, "1onWBMode(int)"},
    {75, kColor, "clickedColorDft(bool)", kCamera, "1onColorDftClicked(bool)"},
    {76, kColor, "valueHueChanged(int)", kCamera, "1onHueValueChanged(int)"},
    {77, kColor, "valueSatChanged(int)", kCamera, "1onSatValueChanged(int)"},
    {78, kColor, "valueBriChanged(int)", kCamera, "1onBriValueChanged(int)"},
    {79, kColor, "valueConChanged(int)", kCamera, "1onContrastValueChanged(int)"},
    {80, kColor, "valueGamChanged(int)", kCamera, "1onGammaValueChanged(int)"},
    {81, kPower, "clickedLightFrequency(int, bool)", kCamera,
     "1onLightFrequencyClicked(int, bool)"},
    {82, kPower, "expTimeStepChanged(float)", kContainer, "1onExpTimeStepChanged(float)"},
    {83, kFrame, "valueFrameSpeedChanged(int)", kCamera, "1onFrameSpeedLevelChanged(int)"},
    {84, kFrame, "valueBandWidthChanged(int)", kCamera, "1onBandWidthValueChanged(int)"},
    {85, kChroma, "clickedColorMode(int, bool)", kCamera, "1onColorModeClicked(int, bool)"},
    {86, kSample, "clickedSubSample(int, bool)", kCamera, "1onSubsampleClicked(int, bool)"},
    {87, kBitdepth, "clickedBitdepth(int, bool)", kCamera, "1onBitdepthClicked(int, bool)"},
    {88, kBitdepth, "showPixelFormatName()", kCamera, "1onShowPixelFormatName()"},
    {89, kFlip, "clickedHFlip(bool)", kCamera, "1onHFlipClicked(bool)"},
    {90, kFlip, "clickedVFlip(bool)", kCamera, "1onVFlipClicked(bool)"},
    {91, kFlip, "clickedHFlip(bool)", kContainer, "1onHFlipClicked(bool)"},
    {92, kFlip, "clickedVFlip(bool)", kContainer, "1onVFlipClicked(bool)"},
    {93, kHist, "levelChanged(ushort*, ushort*)", kCamera, "1onLevelChanged(ushort*, ushort*)"},
    {94, kHist, "currentIndexChanged(int)", kCamera, "1onCurHistChanneltIndexChanged(int)"},
    {95, kHist, "clickedHisDft(bool)", kCamera, "1onHistDftClicked(bool)"},
    {96, kHist, "clickedHisAuto(bool)", kCamera, "1onHistAutoClicked(bool)"},
    {97, kMisc, "valueSharpnessChanged(int)", kCamera, "1onSharpnessValueChanged(int)"},
    {98, kMisc, "valueDenoiseChanged(int)", kCamera, "1onDenoiseValueChanged(int)"},
    {99, kMisc, "clickedMiscDefault()", kCamera, "1onMiscDftClicked()"},
    {100, kMisc, "enableLowNoise(int)", kCamera, "1onEnableLowNoise(int)"},
    {101, kMisc, "setAntiShutter(int)", kCamera, "1onSetAntiShutter(int)"},
    {102, kMisc, "ShutterCbbIndexChanged(int)", kCamera, "1onShutterCbbIndexChanged(int)"},
    {103, kMisc, "ToneMappingCbbIndexChanged(int)", kCamera, "1onToneMappingCbbIndexChanged(int)"},
    {104, kMisc, "DebayerCbbIndexChanged(int)", kCamera, "1onDebayerCbbIndexChanged(int)"},
    {105, kTec, "tecStatusChanged(bool, int)", kCamera, "1onTecStatusChanged(bool, int)"},
    {106, kTec, "tecTempChanged(int)", kCamera, "1onTecTempChanged(int)"},
    {107, kTec, "fanSpeedLevelChanged(int)", kCamera, "1onFanSpeedLevelChanged(int)"},
    {108, kHeat, "heatvalchanged(int)", kCamera, "1onHeatLevelChanged(int)"},
    {109, kHist, "histPanelHideStatusChanged(int)", kContainer,
     "1onHistPanelHideStatusChanged(int)"},
    {110, kDfc, "clickedDfcCapture()", kContainer, "1onDfcCaptureClicked()"},
    {111, kDfc, "dfcStatusChanged(bool)", kContainer, "1onDfcEnabled(bool)"},
    {112, kFfc, "clickedFfcCapture(int)", kCamera, "1onCaptureFfc(int)"},
    {113, kFfc, "ffcStatusChanged(bool)", kCamera, "1onFfcEnabled(bool)"},
    {114, kFpnc, "clickedFpncCapture(int)", kCamera, "1onCaptureFpnc(int)"},
    {115, kFpnc, "fpncStatusChanged(bool)", kCamera, "1onFpncEnabled(bool)"},
    {116, kGain, "clickedGain(int, bool)", kCamera, "1onGainClicked(int, bool)"},
    {117, kContainer, "eventTrigger(eTriggerType)", kCamera, "1onEventTrigger(eTriggerType)"},
};

// How many connections leave a signal of an object. QObject keeps the count protected; a
// derived class may name the member, and the pointer to it applies to any QObject (casting the
// object to this class instead would be a downcast to a type it does not have).
struct ReceiverCount : QObject {
    // Asks Qt itself for the count, so connections made inside the sender's own class are included
    // as well. Callers therefore compare with a baseline taken while the container is
    // disconnected, not with the bare number of table rows.
    static int of(const QObject *o, const char *signal)
    {
        // receivers() expects the form that SIGNAL() produces, hence the leading "2". Normalising
        // removes the blanks of the table's spelling: "getBitdepth(int, int, bool)" becomes
        // "2getBitdepth(int,int,bool)".
        const QByteArray s = "2" + QMetaObject::normalizedSignature(signal);
        int (QObject::*receivers)(const char *) const = &ReceiverCount::receivers;
        return (o->*receivers)(s.constData());
    }
};

// The shared fixture for both suites in this file. It builds a camera for each test but leaves it
// outside the container, so a test can still throw it away and adopt another kind. Until
// A::adopt() the camera belongs to the test; after that closeDevice() has it deleted, and a test
// must not delete it itself.
class Wiring : public ContainerFixture
{
protected:
    void SetUp() override
    {
        // The base class goes first because panel and window, used in the next statements, are
        // inherited from it. Cutting the link from the signal to the window leaves the signal
        // itself working, so a QSignalSpy can still watch it.
        ContainerFixture::SetUp();
        // The trigger options dialog is modal; its opening is not part of these checks.
        QObject::disconnect(panel, &WxCtrlPanel::openTriggerOptionDlg, window.get(), nullptr);
        camera = makeCamera();
    }
    // Returns a new camera without a parent on each call, with the same offers every time. A test
    // that has closed its first camera calls this again and gets an equal one to adopt.
    SpyCamera *makeCamera()
    {
        auto *spy = new SpyCamera(1);
        // Tests that cast the capture panel to WxTriggerPanel depend on this offer. One of them
        // checks the type with qobject_cast first; the others use static_cast directly, so
        // dropping the offer would make their pointers invalid.
        spy->offer(41, 1000, 1, 5000000); // the trigger capture panel is current
        spy->offer(5, 1000, 10, 1000000);
        spy->offer(7, 100, 100, 300);
        spy->offer(3, 120, 16, 235);
        spy->offer(23, 1);
        spy->setResList({QSize(640, 480)});
        return spy;
    }
    // The lookup is repeated on every call and nothing is cached. Once a test assigns another
    // object to camera, the same table rows refer to the new one without further work.
    QObject *who(Who w)
    {
        WxCtrlPanel &p = *panel;
        switch (w) {
        case kCamera:
            return camera;
        case kContainer:
            return panel;
        case kMainWindow:
            return window.get();
        case kCapture:
            return A::capture(p);
        case kExposure:
            return A::exp(p);
        case kBb:
            return A::bb(p);
        case kBl:
            return A::bl(p);
        case kWb:
            return A::wb(p);
        case kColor:
            return A::color(p);
        case kPower:
            return A::power(p);
        case kFrame:
            return A::frame(p);
        case kChroma:
            return A::chroma(p);
        case kSample:
            return A::sample(p);
        case kBitdepth:
            return A::bitdepth(p);
        case kFlip:
            return A::flip(p);
        case kHist:
            return A::hist(p);
        case kMisc:
            return A::misc(p);
        case kTec:
            return A::tec(p);
        case kHeat:
            return A::heat(p);
        case kDfc:
            return A::dfc(p);
        case kFfc:
            return A::ffc(p);
        case kFpnc:
            return A::fpnc(p);
        case kGain:
            return A::gain(p);
        }
        return nullptr;
    }
    // Connections per (sender, signal) of the table.
    std::map<std::pair<QObject *, std::string>, int> expectedCounts()
    {
        // The key holds a std::string so that equal texts meet in one entry whatever their
        // addresses. Rows that share a signal must also spell it alike, blanks included: two
        // spellings would give two entries expecting 1 each, while Qt reports 2 for both.
        std::map<std::pair<QObject *, std::string>, int> counts;
        // Rows 25 and 27 both start at the capture panel's aexpStateChanged(int), so that key ends
        // at 2. Rows 2 and 5 do the same for the camera's getBitdepth(int, int, bool).
        for (const Row &r : kRows)
            ++counts[{who(r.sender), r.signal}];
        return counts;
    }
    std::map<std::pair<QObject *, std::string>, int> actualCounts()
    {
        std::map<std::pair<QObject *, std::string>, int> counts;
        // Assigned, not added: a signal that occurs in two rows is asked for twice and gets the
        // same total both times. The keys are built as in expectedCounts(), so a test can look up
        // one map with the keys of the other.
        for (const Row &r : kRows)
            counts[{who(r.sender), r.signal}] = ReceiverCount::of(who(r.sender), r.signal);
        return counts;
    }
    // Emits a signal with a zero value of each argument (event 10 for sendEvent: ignored).
    static void emitZero(QObject *sender, const char *signal)
    {
        const QMetaObject *mo = sender->metaObject();
        // indexOfSignal() takes the normalised signature without the code digit, unlike
        // receivers(). It also finds signals inherited from a base class, which lets a row name a
        // panel by the accessor's type.
        const int index = mo->indexOfSignal(QMetaObject::normalizedSignature(signal).constData());
        // A fatal assertion leaves just this function, so the caller's loop goes on to the next
        // row. The function returns void because the ASSERT macros require that.
        ASSERT_GE(index, 0) << signal;
        const QMetaMethod m = mo->method(index);
        // Holds the type id and address of each object created for this call, because
        // QMetaType::destroy() needs both. The zero buffer and the event number are static and
        // must never be put in here.
        std::vector<std::pair<int, void *>> made;
        // QGenericArgument keeps a bare pointer to the type name, so the names have to live until
        // invoke() has returned. Growth of the vector does no harm: it moves the QByteArray
        // handles, while the characters stay where they are on the heap.
        std::vector<QByteArray> names;
        // Entries that are not filled stay empty, and invoke() takes the first empty one as the
        // end of the list. The longest signals in the table have three arguments. With more than
        // four the loop would stop early and invoke() would return false, which the check below
        // reports.
        QGenericArgument args[4];
        // Zero bytes are a valid value of every plain type (numbers, bool, enumerations,
        // pointers); the others get a default-constructed object, as Qt leaves the plain ones
        // it constructs uninitialised.
        alignas(8) static char zero[64];
        // Zero is no neutral value for sendEvent: event 0 is the device error, after which the
        // container has no current camera. Both arguments of the signal get this 10.
        static int ignoredEvent = 10;
        for (int i = 0; i < m.parameterCount() && i < 4; ++i) {
            names.push_back(m.parameterTypes()[i]);
            const int type = m.parameterType(i);
            // A type that is not registered with Qt has the id UnknownType and a reported size of
            // 0. It passes both the construction branch and the size branch below and keeps these
            // zero bytes.
            void *data = zero;
            if (m.name() == "sendEvent") {
                data = &ignoredEvent;
            } else if (type != QMetaType::UnknownType && QMetaType::sizeOf(type) > 0 &&
                       (QMetaType::typeFlags(type) & QMetaType::NeedsConstruction)) {
                // A QString argument takes this path, since its bytes must be those of a
                // constructed object. It is recorded at once, so that both ways out of the
                // function can destroy it.
                data = QMetaType::create(type);
                made.emplace_back(type, data);
            } else if (QMetaType::sizeOf(type) > int(sizeof(zero))) {
                // A slot reading such a value would run past the 64 bytes, so the signal is not
                // emitted at all. Arguments built in earlier rounds of the loop are released
                // before leaving.
                ADD_FAILURE() << signal << ": argument " << i << " is larger than the zero buffer";
                for (const auto &[t, d] : made)
                    QMetaType::destroy(t, d);
                return;
            }
            args[i] = QGenericArgument(names.back().constData(), data);
        }
        // With a direct connection invoke() returns after the slots have run. That keeps the
        // arguments valid for as long as they are read, and callers can look at the camera's call
        // list straight away.
        EXPECT_TRUE(m.invoke(sender, Qt::DirectConnection, args[0], args[1], args[2], args[3]))
            << signal;
        for (const auto &[type, data] : made)
            QMetaType::destroy(type, data);
    }

    // closeDevice() does not reset this pointer. After closing, a test assigns a new camera before
    // it uses the member or who(kCamera) again.
    SpyCamera *camera = nullptr;
};

// Works in four stages: count with the container disconnected, count after one and after two calls
// of connectSignals(), emit each signal that ends at the camera, then disconnect and repeat both
// checks. Counting alone would not show which slot is reached, and emitting alone would miss the
// rows that end at the container.
TEST_F(Wiring, EveryRowConnectsOnceAndReachesItsSlot)
{
    A::adopt(*panel, camera);
    panel->disConnectSignals();
    // What is left are the senders' own connections, none of the table's.
    auto base = actualCounts();
    // For this signal the baseline must be exactly zero. That shows disConnectSignals() has really
    // removed row 88, which a baseline that still included it would hide.
    EXPECT_TRUE(ReceiverCount::of(A::bitdepth(*panel), "showPixelFormatName()") == 0);
    panel->connectSignals();
    const auto expected = expectedCounts();
    // Pass 0 looks at the first connectSignals() and pass 1 at the repeated one. For
    // aexpStateChanged(int) of the capture panel both passes must find the baseline plus 2; plain
    // connects without a duplicate check would give plus 4 in pass 1.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto &[key, n] : expected)
            EXPECT_EQ(base[key] + n, ReceiverCount::of(key.first, key.second.c_str()))
                << key.second << " pass " << pass;
        panel->connectSignals(); // a second time: no duplicates
    }

    for (const Row &r : kRows) {
        if (r.receiver != kCamera)
            continue;
        // Cleared for every row, because some slots are the target of several rows.
        // onPanelHideStatusChanged, for one, appears in rows 26, 54, 62 and 73 and would otherwise
        // add up.
        camera->calls.clear();
        emitZero(who(r.sender), r.signal);
        // The +1 skips the code digit and section() keeps what stands before the bracket:
        // "1onRecordVideoClicked(bool)" gives "onRecordVideoClicked". This is the name under which
        // the camera's call list is searched.
        const QString slot = QString(r.member + 1).section('(', 0, 0);
        // Counts calls of this one slot, so other camera calls set off by the same emission do not
        // matter. By now connectSignals() has run three times, and a duplicate would show here as
        // a second call.
        EXPECT_EQ(1, camera->callsOf(slot).size()) << "row " << r.n << ": " << r.signal;
    }
    // The two rows into signals and slots of the container and the main window are connected
    // exactly as counted above; the signal-to-signal row also delivers.
    QSignalSpy options(panel, &WxCtrlPanel::openTriggerOptionDlg);
    // Row 37 joins a signal to a signal, so the spy on the container sees the click of the capture
    // panel. SetUp() has cut the window off from openTriggerOptionDlg, which keeps the modal
    // dialog from opening and blocking the test.
    emit A::capture(*panel)->btnOptionClicked();
    EXPECT_EQ(1, options.count());

    // The counts must fall back to the baseline, not to zero, since connections that the senders
    // made for themselves have to survive. Afterwards the camera's list must be completely empty,
    // which is stricter than looking for the row's own slot.
    panel->disConnectSignals();
    for (const auto &[key, n] : expected)
        EXPECT_EQ(base[key], ReceiverCount::of(key.first, key.second.c_str())) << key.second;
    camera->calls.clear();
    for (const Row &r : kRows)
        if (r.receiver == kCamera)
            emitZero(who(r.sender), r.signal);
    EXPECT_TRUE(camera->calls.isEmpty()) << camera->calls.join(" ").toStdString();
}

TEST_F(Wiring, PixelFormatComboIsDisconnectedToo)
{
    A::adopt(*panel, camera);
    // This connection is not in the table, so the test makes it by hand before it asks the
    // container to disconnect. It shows that disConnectSignals() also covers the combo box inside
    // the bit-depth panel, which is a sender of its own.
    QObject::connect(A::bitdepth(*panel)->pixelFormatBox, SIGNAL(currentIndexChanged(int)), camera,
                     SLOT(onSetPixelFormat(int)));
    panel->disConnectSignals();
    // Filling an empty combo box already selects entry 0 and so changes the index; selecting entry
    // 1 then changes it again. Either change would reach the camera if the connection were still
    // there.
    A::bitdepth(*panel)->pixelFormatBox->addItems({"a", "b"});
    A::bitdepth(*panel)->pixelFormatBox->setCurrentIndex(1);
    EXPECT_TRUE(camera->callsOf("onSetPixelFormat").isEmpty());
}

TEST_F(Wiring, ANewCameraTakesAllConnections)
{
    A::adopt(*panel, camera);
    // A QPointer turns null when its object is destroyed, so it can be asked about the old camera
    // after the deletion, which a raw pointer could not.
    QPointer<SpyCamera> old = camera;
    panel->closeDevice();
    // The camera is released through a deferred delete, and no event loop runs in this test to
    // carry that out. Sending the posted delete events by hand makes the deletion happen here,
    // before the next camera is created.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    camera = makeCamera();
    A::adopt(*panel, camera);
    for (const Row &r : kRows) {
        if (r.receiver != kCamera)
            continue;
        // The same delivery check as for the first camera, now against its successor. Exactly one
        // call means that the panels, which stay in the container, were connected again and each
        // row once.
        camera->calls.clear();
        emitZero(who(r.sender), r.signal);
        const QString slot = QString(r.member + 1).section('(', 0, 0);
        EXPECT_EQ(1, camera->callsOf(slot).size()) << "row " << r.n;
    }
    panel->closeDevice();
}

// Qt calls the slots of one signal in the order in which they were connected, so the order of the
// table is behaviour and not just layout. Each half of the test reads a widget's state from inside
// the camera's slot, which tells whether the container had already run.
TEST_F(Wiring, DeliveryOrderOfSharedSignals)
{
    A::adopt(*panel, camera);
    WxCapturePanel *cap = A::capture(*panel);
    ASSERT_TRUE(qobject_cast<WxTriggerPanel *>(cap));
    auto *trigger = static_cast<WxTriggerPanel *>(cap);
    // The container's auto-exposure rule disables the capture panel's time slider (code 7);
    // the camera must see the change first.
    panel->onAutoExpStateChanged(0);
    QSlider *time = trigger->findChildren<QSlider *>()[1];
    // The slider must start enabled, or the check that it is disabled afterwards would pass
    // without anything having happened.
    ASSERT_TRUE(time->isEnabled());
    // Starts as false so that the test also fails when the camera's slot is never called. The
    // second half starts its flag as true for the same reason, because there the camera is
    // expected to see false.
    bool timeEnabledAtCamera = false;
    camera->onCall = [&](const QString &name) {
        if (name == "onAutoExpStateChanged")
            timeEnabledAtCamera = time->isEnabled();
    };
    // Row 25 takes the change to the camera while the slider is still enabled, then row 27 lets
    // the container disable it. With the two rows swapped the hook would record false.
    emit cap->aexpStateChanged(2);
    EXPECT_TRUE(timeEnabledAtCamera) << "rows 25 before 27";
    EXPECT_FALSE(time->isEnabled());

    // The container's capture-mode rule disables the corrections; it runs first.
    bool dfcEnabledAtCamera = true;
    camera->onCall = [&](const QString &name) {
        if (name == "onCaptureModeChanged")
            dfcEnabledAtCamera = A::dfc(*panel)->groupBox()->isEnabled();
    };
    // Here the container comes first: row 18 disables the correction's group box and row 32 then
    // tells the camera, whose hook must find it already disabled.
    emit cap->captureModeChanged(false);
    EXPECT_FALSE(dfcEnabledAtCamera) << "rows 18 before 32";
    // The hook refers to local variables of this test, while the camera's deletion is deferred and
    // can come after they are gone. Removing it before closing rules out a late call into them.
    camera->onCall = nullptr;
    panel->closeDevice();
}

using Events = Wiring;

// The container closes the camera while one of the camera's own slots is still on the call stack.
// Deleting it on the spot would return control into a destroyed object, so the container must let
// go of it at once and leave the deletion for later.
TEST_F(Events, DeviceErrorFromInsideTheCamerasOwnSignal)
{
    A::adopt(*panel, camera);
    QPointer<SpyCamera> watched = camera;
    MessageBoxScript boxes({0x80});
    QSignalSpy errors(panel, &WxCtrlPanel::errorOccured);
    bool aliveAfterHandler = false;
    // The camera reports the error through sendEvent from one of its own slots.
    camera->onCall = [&](const QString &name) {
        if (name == "onEventCome") {
            // The handler runs inside this emit, and the next line then asks the QPointer rather
            // than the camera itself, which stays valid to do even if the object were gone.
            emit camera->sendEvent(eEvent(0), 3);
            aliveAfterHandler = !watched.isNull();
        }
    };
    // From the event loop, as a library event reaches the camera; the error box runs a nested
    // loop of its own.
    QEventLoop loop;
    // Queued, so that the slot is called from the loop below and not from the test body. The zero
    // timer ends the loop afterwards; if it fires while the error box runs its nested loop, the
    // outer loop still ends once control is back in it.
    QMetaObject::invokeMethod(camera, "onEventCome", Qt::QueuedConnection, Q_ARG(uint, 1),
                              Q_ARG(uint, 0));
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(aliveAfterHandler) << "the camera must outlive its own signal";
    // The container has already dropped the camera at this point, although the object may still
    // exist. The last lines of the test then force the pending deletion and check that it was
    // really requested.
    EXPECT_EQ(nullptr, panel->curCamera());
    ASSERT_EQ(1, errors.count());
    EXPECT_EQ(3, int(errors[0][0].value<eErrors>()));
    ASSERT_TRUE(boxes.settle());
    ASSERT_EQ(1u, boxes.seen.size());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

// Calls handleEvent() directly, since the path from the camera's sendEvent to it is row 8 of the
// table. Events about exposure are checked on both the exposure panel and the trigger panel,
// because both show the same values and must not drift apart.
TEST_F(Events, PanelUpdatesTable)
{
    A::adopt(*panel, camera);
    WxCtrlPanel &p = *panel;
    auto *trigger = static_cast<WxTriggerPanel *>(A::capture(p));
    QSignalSpy warnings(panel, &WxCtrlPanel::warnOccured);
    MessageBoxScript boxes({0x80}); // the warning's box
    struct Case {
        int event, value;
        std::function<void()> check;
    };
    auto checkBox = [](WxPanel *panel) { return panel->groupBox()->findChild<QCheckBox *>(); };
    // Picks a slider by its place among the child widgets, so the checks depend on the order in
    // which a panel creates them. On the colour panel that order differs from the event numbers:
    // 21, 22, 25, 24 and 23 belong to sliders 0 to 4.
    auto slider = [](QWidget *w, int i) { return w->findChildren<QSlider *>()[i]; };
    // The rows run in sequence on the same panels and the state carries over: event 5 first
    // switches automatic exposure on, so its second row can show it going off. The last two rows
    // have empty checks and just need the handler to return.
    const std::vector<Case> cases = {
        {1, 1,
         [&] {
             ASSERT_EQ(1, warnings.count());
             EXPECT_EQ(1, int(warnings[0][0].value<eWarnings>()));
         }},
        {2, 0,
         [&] {
             EXPECT_FALSE(checkBox(A::dfc(p))->isChecked());
             EXPECT_FALSE(checkBox(A::dfc(p))->isEnabled());
         }},
        {3, 0, [&] { EXPECT_FALSE(checkBox(A::ffc(p))->isEnabled()); }},
        {4, 0, [&] { EXPECT_FALSE(checkBox(A::fpnc(p))->isEnabled()); }},
        {5, 1,
         [&] {
             EXPECT_TRUE(A::exp(p)->isAutoExp());
             EXPECT_TRUE(trigger->isAutoExp());
         }},
        {5, 0,
         [&] {
             EXPECT_FALSE(A::exp(p)->isAutoExp());
             EXPECT_FALSE(trigger->isAutoExp());
         }},
        {6, 130,
         [&] {
             EXPECT_EQ(130, slider(A::exp(p), 0)->value());
             EXPECT_EQ(130, slider(trigger, 0)->value());
         }},
        {11, 150,
         [&] {
             EXPECT_EQ(150, A::exp(p)->getGainSliderPos());
             EXPECT_EQ(150, trigger->getExpGainSliderPos());
         }},
        {16, 1500, [&] { EXPECT_EQ(1500, A::wb(p)->getTintSliderPos()); }},
        {17, 5000, [&] { EXPECT_EQ(5000, A::wb(p)->getTempSliderPos()); }},
        {21, 20, [&] { EXPECT_EQ(20, slider(A::color(p), 0)->value()); }},
        {22, 64, [&] { EXPECT_EQ(64, slider(A::color(p), 1)->value()); }},
        {25, 5, [&] { EXPECT_EQ(5, slider(A::color(p), 2)->value()); }},
        {24, 7, [&] { EXPECT_EQ(7, slider(A::color(p), 3)->value()); }},
        {23, 90, [&] { EXPECT_EQ(90, slider(A::color(p), 4)->value()); }},
        {29, 2, [&] { EXPECT_EQ(2, A::power(p)->GetCheckedIndex()); }},
        {30, 1, [&] { EXPECT_EQ(1, A::sample(p)->checkedMode()); }},
        {31, 40, [&] { EXPECT_EQ(40, slider(A::misc(p), 0)->value()); }},
        {32, 9, [&] { EXPECT_EQ(9, slider(A::misc(p), 1)->value()); }},
        {39, 1, [&] {}},
        {13, 1, [&] {}},
    };
    for (const Case &c : cases) {
        panel->handleEvent(eEvent(c.event), c.value);
        SCOPED_TRACE(c.event);
        c.check();
    }
    // Ranges are kept: a value outside is clamped, the range unchanged.
    QSlider *tint = slider(A::wb(p), 1);
    // Read from the widget, so the check holds for whatever range the panel was given. A handler
    // that widened the range to fit would leave maximum() at max + 100 and fail the next line.
    const int max = tint->maximum();
    panel->handleEvent(eEvent(16), max + 100);
    EXPECT_EQ(max, tint->maximum());
    EXPECT_EQ(max, tint->value());
    panel->closeDevice();
}

// Events 12 and 8 both bring an exposure time and share one remembered value. The test tells a
// skipped update from a repeated one by planting a text that any refresh would overwrite.
TEST_F(Events, ExposureTimeOnlyWhenItChanged)
{
    A::adopt(*panel, camera);
    WxCtrlPanel &p = *panel;
    auto *trigger = static_cast<WxTriggerPanel *>(A::capture(p));
    QPushButton *timeBtn = A::exp(p)->groupBox()->findChildren<QPushButton *>()[0];
    // Times on the 10 ms step of the configured light frequency, so snapping keeps them.
    panel->handleEvent(eEvent(12), 20000);
    // The value arrives in microseconds and is shown in milliseconds with two decimals: 20000
    // gives 20.00ms.
    EXPECT_EQ("20.00ms", timeBtn->text().toStdString());
    const int pos = A::exp(p)->getExpSliderPos();
    // The slider does not hold the time itself but the position that real2Slider() gives for it.
    // The trigger panel has to stand at the same position.
    EXPECT_EQ(camera->real2Slider(20000), pos);
    EXPECT_EQ(pos, trigger->getExpTimeSliderPos());
    // The marker text. Without it a handler that wrote 20.00ms again would look the same as one
    // that did nothing.
    timeBtn->setText("x");
    panel->handleEvent(eEvent(12), 20000);
    EXPECT_EQ("x", timeBtn->text().toStdString()) << "a repeated value changes nothing";
    panel->handleEvent(eEvent(8), 20000);
    EXPECT_EQ("x", timeBtn->text().toStdString()) << "8 after 12 with the same value";
    // A different time gets through on the same event that was ignored just before, so it is the
    // value that decides and not the event number.
    panel->handleEvent(eEvent(8), 30000);
    EXPECT_EQ("30.00ms", timeBtn->text().toStdString());
    panel->closeDevice();
}

// Low-light compensation and automatic white balance exist only on the panels of the cameras
// that offer them: a plain video camera gets the low-light exposure panel and the automatic
// white-balance panel.
TEST_F(Events, LowLightAndAutoWhiteBalanceReachTheirForms)
{
    // The camera from SetUp() has not been adopted, so the test still owns it and may delete it
    // directly. After A::adopt() this would destroy an object that the container is using.
    delete camera;
    camera = new SpyCamera(3);
    camera->setResList({QSize(640, 480)});
    A::adopt(*panel, camera);
    WxCtrlPanel &p = *panel;
    // Compares pointers to make sure that the current panel is the form under test. If another
    // form were current, the check boxes and sliders fetched below would belong to the wrong
    // widget.
    ASSERT_EQ(A::llExp(p), A::exp(p));
    ASSERT_EQ(A::aWb(p), A::wb(p));
    QList<QCheckBox *> boxes = A::exp(p)->groupBox()->findChildren<QCheckBox *>();
    ASSERT_EQ(2, boxes.size()); // auto exposure, low light
    QSlider *temp = A::wb(p)->groupBox()->findChild<QSlider *>();
    // The rows build on each other. Low light set by the first row must still be on while event 14
    // switches automatic white balance on and off, and the last row clears it without touching
    // white balance. The temperature slider is disabled exactly while white balance is automatic.
    struct Case {
        int event, value;
        bool lowLight, autoWb, tempEnabled;
    } cases[] = {{7, 1, true, false, true},
                 {14, 1, true, true, false},
                 {14, 0, true, false, true},
                 {7, 0, false, false, true}};
    for (const Case &c : cases) {
        panel->handleEvent(eEvent(c.event), c.value);
        SCOPED_TRACE(testing::Message() << c.event << "/" << c.value);
        EXPECT_EQ(c.lowLight, boxes[1]->isChecked());
        EXPECT_EQ(c.autoWb, A::wb(p)->isAutoWB());
        EXPECT_EQ(c.tempEnabled, temp->isEnabled());
    }
    panel->closeDevice();
}

// Event 15 reports the white-balance mode of a camera with the mode form of the colour-gain
// panel; the container enables what the mode allows, and the panel adds its own rule (gains
// only in manual mode, the one-push button only in ROI mode).
TEST_F(Events, WhiteBalanceModePatterns)
{
    delete camera;
    camera = new SpyCamera(4);
    camera->setResList({QSize(640, 480)});
    A::adopt(*panel, camera);
    WxWBPanel *wb = A::wb(*panel);
    ASSERT_EQ(A::rgbModeWb(*panel), wb);
    QList<QPushButton *> buttons = wb->groupBox()->findChildren<QPushButton *>();
    ASSERT_EQ(2, buttons.size()); // push, default
    // Shown rows first in layout order (red, blue), then the green row the form leaves out.
    QList<QSlider *> sliders = wb->groupBox()->findChildren<QSlider *>();
    ASSERT_EQ(3, sliders.size());
    QSlider *red = sliders[0], *blue = sliders[1];
    // Expected state for each mode: 0 allows the gains and the default button, 1 allows nothing, 2
    // allows just the push button. One field covers red and blue, which change together.
    struct Case {
        int value;
        bool rb, push, dft;
    } cases[] = {{0, true, false, true}, {1, false, false, false}, {2, false, true, false}};
    for (const Case &c : cases) {
        // The panel must know the mode before the event arrives, because a control ends up enabled
        // only if both the container's pattern and the panel's own rule allow it. With the old
        // mode still set, value 0 would leave the gains off.
        wb->setWBMode(c.value); // the camera's mode, as it reports it
        panel->handleEvent(eEvent(15), c.value);
        EXPECT_EQ(c.rb, red->isEnabled()) << c.value;
        EXPECT_EQ(c.rb, blue->isEnabled()) << c.value;
        EXPECT_EQ(c.push, buttons[0]->isEnabled()) << c.value;
        EXPECT_EQ(c.dft, buttons[1]->isEnabled()) << c.value;
    }
    // The loop ended with mode 2, so the gains are off and the push button is on. An unknown value
    // must leave precisely that state.
    panel->handleEvent(eEvent(15), 3);
    EXPECT_FALSE(red->isEnabled()) << "3 changes nothing";
    EXPECT_TRUE(buttons[0]->isEnabled());
    // The same event on a mode that forbids them leaves the gains off.
    wb->setWBMode(1);
    // Value 0 switched the gains on in the first row of the loop, where the panel was in mode 0
    // too. With the panel in mode 1 the same event has no such effect.
    panel->handleEvent(eEvent(15), 0);
    EXPECT_FALSE(red->isEnabled()) << "manual not selected";
    panel->closeDevice();

    // The temperature panel of a library camera has no gains and serves only enableBtns.
    camera = makeCamera();
    A::adopt(*panel, camera);
    wb = A::wb(*panel);
    ASSERT_EQ(A::tWb(*panel), wb);
    buttons = wb->groupBox()->findChildren<QPushButton *>();
    ASSERT_EQ(2, buttons.size());
    panel->handleEvent(eEvent(15), 1);
    EXPECT_FALSE(buttons[0]->isEnabled());
    EXPECT_FALSE(buttons[1]->isEnabled());
    // On the mode form value 0 brings the default button back; here it stays off after value 1 had
    // disabled it, since this form does not act on that request.
    panel->handleEvent(eEvent(15), 0);
    EXPECT_FALSE(buttons[1]->isEnabled()) << "enableBtnDft is not the temperature panel's";
    panel->closeDevice();
}

TEST_F(Events, CountdownDialogAndResolutionChange)
{
    A::adopt(*panel, camera);
    // The countdown is up when the event handler returns, without an event loop of its own
    // inside it; a second count restarts the open one instead of stacking another.
    panel->handleEvent(eEvent(38), 30);
    // Asking Qt for the active modal widget finds the dialog without any access to the container's
    // members, and it proves at the same time that the countdown is modal.
    auto *dialog = qobject_cast<WxTimerDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(dialog->isVisible());
    // No event loop has run since the dialog opened, so no timer tick can have been handled and
    // the full 30 must still be there. The same holds for the 12 below.
    EXPECT_EQ(30, dialog->secondsLeft());
    panel->handleEvent(eEvent(38), 12);
    // The same address shows that the open dialog was used again, and the count of shown dialogs
    // rules out a second one behind it.
    EXPECT_EQ(dialog, QApplication::activeModalWidget());
    EXPECT_EQ(12, dialog->secondsLeft());
    EXPECT_EQ(1, shownCount<WxTimerDialog>());
    // Taken before the dialog is closed, since the raw pointer may not be used once the posted
    // delete events have been sent.
    QPointer<WxTimerDialog> gone(dialog);
    dialog->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull()) << "a closed countdown is deleted";
    panel->closeDevice();
}

}  // namespace wxctrlpanel_wiring_test
} // namespace
} // namespace calvex::test
