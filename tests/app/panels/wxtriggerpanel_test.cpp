// The trigger capture panel: the trigger time boxes and their enabling by the maximum, the
// exposure texts, the trigger sources, the run state of the three trigger buttons, video and
// trigger mode, and which slider moves reach the camera.

#include <vector>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/panels/wxtriggerpanel.h"
#include "tests/app/panels/slider_input.h"
#include "tests/app/support/capture_panel_test_access.h"
#include "tests/app/support/string_table_fixture.h"

namespace calvex::test
{
namespace
{
namespace wxtriggerpanel_test
{

using A = WxTriggerPanelTestAccess;

// Follows the trigger capture panel from the camera's abilities to the signals it sends: flags and
// I/O count fill the source list, the chosen source opens or closes controls, and the buttons
// start or stop a run. Each test gets a new panel from the TriggerPanel fixture, which reads
// widget states as vectors so that one comparison covers a whole row. Signal spies record what
// would reach the camera. Many tables run on one panel, so a row starts from the state the row
// before it left.
constexpr unsigned kSoftware = 0x80000;
constexpr unsigned kExternal = 0x100000;

// Being a base class, this sets the strings before the panel member of TriggerPanel is
// constructed. Captions made in the panel's constructor are then the plain ids the tests compare
// with.
struct TriggerStrings : ::testing::Test {
    TriggerStrings()
    {
        identityStrings({"ids_capres", "ids_snap", "ids_reco", "ids_stop", "ids_si", "ids_sq",
                         "IDD_CAMERATRIGGER.lp", "ids_sw", "ids_extrigger", "ids_ioctrlii",
                         "ids_ioctrlg0", "ids_ioctrlg1", "ids_ioctrlco", "ids_ioctrlpw"});
    }
};

struct TriggerPanel : TriggerStrings {
    // Values in the order hours, minutes, seconds, milliseconds, microseconds, the same order
    // boxesEnabled() uses.
    std::vector<int> boxes()
    {
        std::vector<int> v;
        for (int i = 0; i < 5; ++i)
            v.push_back(A::timeBox(panel, i)->value());
        return v;
    }
    std::vector<bool> boxesEnabled()
    {
        std::vector<bool> v;
        for (int i = 0; i < 5; ++i)
            v.push_back(A::timeBox(panel, i)->isEnabled());
        return v;
    }
    QStringList sources()
    {
        QStringList out;
        for (int i = 0; i < A::source(panel)->count(); ++i)
            out << A::source(panel)->itemText(i);
        return out;
    }
    // Enabled state of single, loop, sequence.
    std::vector<bool> runButtons()
    {
        return {A::single(panel)->isEnabled(), A::loop(panel)->isEnabled(),
                A::sequence(panel)->isEnabled()};
    }
    // A camera with I/O lines and both trigger kinds, source index as given.
    void ioCamera(int source)
    {
        // The order counts: the maximum decides which time boxes a source may open, and the list
        // must be filled before an index in it can be chosen. 5000000 us is 5 s, so seconds,
        // milliseconds and microseconds are the boxes in use. With both flags and I/O lines, index
        // 5 is the software source.
        panel.setTriggerTimeValue(1000, 5000000);
        panel.initTriggerSource(kSoftware | kExternal, 1);
        panel.setTriggerSourceValue(source, true);
    }
    // The trigger types sent, as numbers: 1 for single, 2 for sequence, 3 for loop and 0 for stop.
    std::vector<int> triggers(const QSignalSpy &spy)
    {
        std::vector<int> out;
        for (const QList<QVariant> &args : spy)
            out.push_back(int(args[0].value<eTriggerType>()));
        return out;
    }

    WxTriggerPanel panel;
};

TEST_F(TriggerPanel, TriggerTimeBoxesSplitTheTimeAndFollowTheMaximum)
{
    QSignalSpy totals(&panel, &WxCapturePanel::triggerTimeChange);
    // 1500 us splits into 1 ms and 500 us. The boxes are filled one after the other, so the total
    // passes through 1000 before it reaches 1500.
    panel.setTriggerTimeValue(1500, 5000000);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 1, 500}), boxes());
    EXPECT_EQ((std::vector<bool>{false, false, true, true, true}), boxesEnabled());
    EXPECT_EQ(1500, panel.getTriggerTimeValue());
    ASSERT_EQ(2, totals.count()) << "one total per box that changed, as the boxes fill";
    EXPECT_EQ(1000u, totals[0][0].toULongLong());
    EXPECT_EQ(1500u, totals[1][0].toULongLong());

    // A box is open when the maximum holds at least one of its unit: 999 opens microseconds alone,
    // 1000 adds milliseconds, 60000000 minutes and 3600000000 hours. Zero and negative maxima
    // close all five.
    struct Case {
        long long max;
        std::vector<bool> enabled; // h, m, s, ms, us
    } cases[] = {
        {0, {false, false, false, false, false}},       {999, {false, false, false, false, true}},
        {1000, {false, false, false, true, true}},      {60000000, {false, true, true, true, true}},
        {3600000000LL, {true, true, true, true, true}}, {-5, {false, false, false, false, false}},
    };
    for (const Case &c : cases) {
        panel.enableTriggerTimeSpinbox(c.max);
        EXPECT_EQ(c.enabled, boxesEnabled()) << c.max;
    }

    // 3723004005 us is 1 h, 2 min, 3 s, 4 ms and 5 us. It lies above the maximum passed with it
    // and is still shown in full: the maximum governs which boxes are open and does not clamp the
    // time.
    panel.setTriggerTimeValue(3723004005LL, 3600000000LL);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), boxes());
    EXPECT_EQ(3723004005LL, panel.getTriggerTimeValue());
    totals.clear();
    // Dropping the one hour takes 3600000000 off the total and leaves 123004005.
    A::timeBox(panel, 0)->setValue(0);
    ASSERT_EQ(1, totals.count()) << "an edited box sends the new total";
    EXPECT_EQ(123004005u, totals[0][0].toULongLong());
}

TEST_F(TriggerPanel, ExposureTexts)
{
    // Minutes and seconds appear from one minute on, so 59999999 stays in milliseconds and rounds
    // up to 60000.00ms. In the same way 999 us is 0.999 ms and prints as 1.00ms. Hours appear once
    // there is one, and the parts before the milliseconds have two digits.
    struct Case {
        unsigned us;
        const char *text;
    } times[] = {{1500, "1.50ms"}, {61250000, "01m01s250.00ms"}, {3723004005u, "01h02m03s4.00ms"},
                 {999, "1.00ms"},  {59999999, "60000.00ms"},     {0, "0.00ms"}};
    for (const Case &c : times) {
        panel.setExpTimeLabel(c.us);
        EXPECT_EQ(c.text, A::timeBtn(panel)->text().toStdString()) << c.us;
    }
    // The gain is in percent and shown as a factor with one decimal: 1234 is 12.34 and prints as
    // 12.3.
    struct Gain {
        int gain;
        const char *text;
    } gains[] = {{100, "1.0"}, {150, "1.5"}, {1234, "12.3"}};
    for (const Gain &g : gains) {
        panel.setExpGainLabel(g.gain);
        EXPECT_EQ(g.text, A::gainValue(panel)->text().toStdString()) << g.gain;
    }
    panel.setExpTgtLabel(77);
    EXPECT_EQ("77", A::targetValue(panel)->text().toStdString());
}

TEST_F(TriggerPanel, SliderSetters)
{
    panel.setExpTimeValue(50, 0, 100);
    EXPECT_EQ(50, panel.getExpTimeSliderPos());
    // A position just one step from the current one is ignored: from 50, both 51 and 49 leave the
    // slider alone, while 52 moves it. The next 50 is two steps from 52 and is taken. The rows
    // depend on their order, since each starts where the last one ended.
    struct Case {
        int position, expected;
    } cases[] = {{51, 50}, {49, 50}, {52, 52}, {50, 50}, {48, 48}, {100, 100}};
    for (const Case &c : cases) {
        panel.setExpTimeValue(c.position, 0, 0);
        EXPECT_EQ(c.expected, panel.getExpTimeSliderPos()) << c.position;
    }
    EXPECT_EQ(100, A::time(panel)->maximum()) << "(0, 0) keeps the range";

    panel.setExpTgtValue(200, 16, 255);
    panel.setExpTgtValue(120, 0, 0);
    EXPECT_EQ(255, A::target(panel)->maximum());
    EXPECT_EQ(120, A::target(panel)->value());
    panel.setExpGainValue(250, 100, 500);
    EXPECT_EQ(250, panel.getExpGainSliderPos());
    EXPECT_EQ(500, A::gain(panel)->maximum());
}

TEST_F(TriggerPanel, SourcesWithAndWithoutIoLines)
{
    QSignalSpy chosen(&panel, &WxCapturePanel::triggerSourceChange);
    // The external flag gives five I/O entries when io is 1 and the single ids_extrigger when it
    // is 0; the software flag adds ids_sw, which comes after the I/O entries but before
    // ids_extrigger. A list with fewer than two entries is disabled, as there is nothing to
    // choose.
    struct Case {
        unsigned flags, io;
        QStringList items;
        bool enabled;
    } cases[] = {
        {kSoftware | kExternal,
         1,
         {"ids_ioctrlii", "ids_ioctrlg0", "ids_ioctrlg1", "ids_ioctrlco", "ids_ioctrlpw", "ids_sw"},
         true},
        {kSoftware | kExternal, 0, {"ids_sw", "ids_extrigger"}, true},
        {kSoftware, 0, {"ids_sw"}, false},
        {kExternal, 0, {"ids_extrigger"}, false},
        {kExternal,
         1,
         {"ids_ioctrlii", "ids_ioctrlg0", "ids_ioctrlg1", "ids_ioctrlco", "ids_ioctrlpw"},
         true},
        {kSoftware, 1, {"ids_sw"}, false},
        {0, 0, {}, false},
    };
    for (const Case &c : cases) {
        panel.setTriggerSourceValue(1, true); // a current index the refill must change
        chosen.clear();
        panel.initTriggerSource(c.flags, c.io);
        SCOPED_TRACE(testing::Message() << c.flags << "/" << c.io);
        EXPECT_EQ(c.items, sources());
        EXPECT_EQ(c.enabled, A::source(panel)->isEnabled());
        EXPECT_EQ(0, chosen.count()) << "filling the list emits nothing";
    }

    // The software source has no fixed index: it is 5 behind the five I/O entries and 0 without
    // them. Code that asks for it has to use isSoftware() and not a number.
    panel.initTriggerSource(kSoftware | kExternal, 1);
    EXPECT_TRUE(panel.isSoftware(5));
    EXPECT_FALSE(panel.isSoftware(0));
    panel.initTriggerSource(kSoftware | kExternal, 0);
    EXPECT_TRUE(panel.isSoftware(0));
    EXPECT_FALSE(panel.isSoftware(5));
}

TEST_F(TriggerPanel, SourceChoiceEnablesItsControls)
{
    QSignalSpy chosen(&panel, &WxCapturePanel::triggerSourceChange);
    // With I/O lines just index 5, software, opens the run buttons. Index 4 closes the time boxes
    // and the number, index 3 the number alone.
    struct Case {
        int index;
        std::vector<bool> runs; // single, loop, sequence
        bool timeBoxes;         // the three boxes the 5 s maximum leaves on
        bool number;
    } cases[] = {
        {4, {false, false, false}, false, false}, {3, {false, false, false}, true, false},
        {5, {true, true, true}, true, true},      {0, {false, false, false}, true, true},
        {2, {false, false, false}, true, true},
    };
    // Starting at 5 makes the first row, 4, a real change. Neighbouring rows differ as well, which
    // the count of one signal per row relies on.
    ioCamera(5);
    for (const Case &c : cases) {
        chosen.clear();
        panel.setTriggerSourceValue(c.index, true);
        SCOPED_TRACE(c.index);
        EXPECT_EQ(c.runs, runButtons());
        EXPECT_EQ((std::vector<bool>{false, false, c.timeBoxes, c.timeBoxes, c.timeBoxes}),
                  boxesEnabled());
        EXPECT_EQ(c.number, A::number(panel)->isEnabled());
        ASSERT_EQ(1, chosen.count());
        EXPECT_EQ(c.index, chosen[0][0].toInt());
    }
    chosen.clear();
    // The second argument governs the list itself: false disables it even though the index stays
    // the same.
    panel.setTriggerSourceValue(2, false);
    EXPECT_EQ(0, chosen.count()) << "the current index again";
    EXPECT_FALSE(A::source(panel)->isEnabled());

    // Without I/O lines index 3 and 4 do not exist and nothing is special.
    panel.initTriggerSource(kSoftware | kExternal, 0);
    // In this list index 0 is software and 1 external, so the run buttons close at 1 and open at
    // 0.
    panel.setTriggerSourceValue(1, true);
    EXPECT_EQ((std::vector<bool>{false, false, false}), runButtons());
    EXPECT_TRUE(A::number(panel)->isEnabled());
    panel.setTriggerSourceValue(0, true);
    EXPECT_EQ((std::vector<bool>{true, true, true}), runButtons());
}

TEST_F(TriggerPanel, RunsOfTheThreeButtons)
{
    ioCamera(5);
    QSignalSpy sent(&panel, &WxCapturePanel::trigger);
    QPushButton *single = A::single(panel), *loop = A::loop(panel), *seq = A::sequence(panel);

    // A press while idle sends the button's type and turns its caption to stop; the next press
    // sends 0 and restores the caption.
    single->click();
    EXPECT_EQ("ids_stop", single->text().toStdString());
    single->click();
    EXPECT_EQ("ids_si", single->text().toStdString());
    loop->click();
    EXPECT_EQ("ids_stop", loop->text().toStdString());
    loop->click();
    seq->click();
    EXPECT_EQ("ids_stop", seq->text().toStdString());
    seq->click();
    EXPECT_EQ((std::vector<int>{1, 0, 3, 0, 2, 0}), triggers(sent));

    // Another button while running stops the run; the first keeps its stop text.
    sent.clear();
    // Single sends 1, and the press on loop then counts as a stop and sends 0. It starts no loop
    // and changes no caption, so single keeps "ids_stop" until triggerDone() resets it.
    single->click();
    loop->click();
    EXPECT_EQ((std::vector<int>{1, 0}), triggers(sent));
    EXPECT_EQ("ids_stop", single->text().toStdString());
    EXPECT_EQ("IDD_CAMERATRIGGER.lp", loop->text().toStdString());
    EXPECT_FALSE(A::running(panel));
    panel.triggerDone();
    EXPECT_EQ("ids_si", single->text().toStdString());
    EXPECT_EQ((std::vector<int>{1, 0, 0}), triggers(sent)) << "triggerDone also when idle";

    // A hardware source cannot run a sequence.
    sent.clear();
    panel.setTriggerSourceValue(1, true);
    // Choosing source 1 has disabled the button, and click() on a disabled button does nothing.
    // Opening it by hand lets the press reach the panel's own test of the source.
    panel.enableUI(13, true);
    seq->click();
    EXPECT_TRUE(triggers(sent).empty());
    EXPECT_EQ("ids_sq", seq->text().toStdString());
    EXPECT_FALSE(A::running(panel));
}

TEST_F(TriggerPanel, RunRefusedAtOnceLeavesThePanelIdle)
{
    // The container answers a start whose time is out of range with triggerDone, from inside
    // the trigger signal.
    ioCamera(5);
    QSignalSpy sent(&panel, &WxCapturePanel::trigger);
    // Connected after the spy, so the spy notes a start before the stop that this handler causes
    // inside it; the other way round the list would read 0, 1. triggerDone() itself emits trigger
    // with stop, and the test for eTriggerStop keeps that from calling it again without end.
    QObject::connect(&panel, &WxCapturePanel::trigger, &panel, [this](eTriggerType t) {
        if (t != eTriggerStop)
            panel.triggerDone();
    });
    // triggerDone() has already reset the panel when the signal returns. A running flag or stop
    // caption set after the emit would overwrite that reset and make the next press a stop.
    A::single(panel)->click();
    EXPECT_FALSE(A::running(panel));
    EXPECT_EQ("ids_si", A::single(panel)->text().toStdString());
    A::single(panel)->click();
    EXPECT_EQ((std::vector<int>{1, 0, 1, 0}), triggers(sent)) << "the next press starts again";
}

TEST_F(TriggerPanel, ModesAndTheGainSlider)
{
    QSignalSpy modes(&panel, &WxCapturePanel::captureModeChanged);
    QSignalSpy gain(&panel, &WxCapturePanel::expGainValueChanged);
    panel.setExpGainValue(100, 100, 300);
    gain.clear();
    // Auto exposure takes over the gain in video mode alone; in trigger mode the slider stays open
    // and its moves are sent with auto exposure on or off.
    struct Case {
        bool video, ae;
        bool gainEnabled, gainSent;
    } cases[] = {
        {true, false, true, true},
        {true, true, false, false},
        {false, true, true, true},
        {false, false, true, true},
    };
    int value = 100;
    for (const Case &c : cases) {
        panel.setAutoExp(c.ae);
        // The mode change has to work out the gain slider's state anew: in the third row auto
        // exposure was already on, and leaving video mode is what opens the slider again.
        panel.setVideoModeOn(c.video);
        SCOPED_TRACE(testing::Message() << "video " << c.video << " ae " << c.ae);
        EXPECT_EQ(c.video, !panel.isTriggerMode());
        EXPECT_EQ(c.video, A::videoMode(panel)->isChecked());
        EXPECT_EQ(c.video, A::videoGroup(panel)->isEnabled());
        EXPECT_EQ(!c.video, A::triggerGroup(panel)->isEnabled());
        EXPECT_EQ(c.gainEnabled, A::gain(panel)->isEnabled());
        gain.clear();
        // A slider signals only when its value changes, so the value goes up by one in each row.
        // setValue() also works on a disabled slider, so in the second row it is the panel that
        // holds the signal back.
        A::gain(panel)->setValue(++value);
        EXPECT_EQ(c.gainSent ? 1 : 0, gain.count());
    }
    modes.clear();
    panel.setVideoModeOn(true);
    panel.setVideoModeOn(true);
    EXPECT_EQ(2, modes.count()) << "emitted even when nothing changes";

    // A click on a radio goes the same way.
    modes.clear();
    // One click toggles both radios but gives one signal, true for video and false for trigger.
    A::triggerMode(panel)->click();
    A::videoMode(panel)->click();
    ASSERT_EQ(2, modes.count());
    EXPECT_FALSE(modes[0][0].toBool());
    EXPECT_TRUE(modes[1][0].toBool());
}

TEST_F(TriggerPanel, AutoExposureAndEnableCodes)
{
    QSignalSpy state(&panel, &WxCapturePanel::aexpStateChanged);
    QSignalSpy target(&panel, &WxCapturePanel::expTgtValueChanged);
    panel.expTimeEditable = true;
    panel.setAutoExp(true);
    ASSERT_EQ(1, state.count());
    // Auto exposure switched on is reported as 2, not as 1.
    EXPECT_EQ(2, state[0][0].toInt());
    EXPECT_TRUE(A::target(panel)->isEnabled());
    EXPECT_FALSE(A::time(panel)->isEnabled());
    EXPECT_FALSE(A::timeBtn(panel)->isEnabled());
    EXPECT_FALSE(A::gain(panel)->isEnabled());
    A::target(panel)->setValue(150);
    ASSERT_EQ(1, target.count()) << "auto exposure on: the target is sent";
    EXPECT_EQ("150", A::targetValue(panel)->text().toStdString());
    panel.setAutoExp(false);
    EXPECT_TRUE(A::timeBtn(panel)->isEnabled());
    A::target(panel)->setValue(160);
    EXPECT_EQ(1, target.count()) << "off: only the label follows";
    EXPECT_EQ("160", A::targetValue(panel)->text().toStdString());

    panel.expTimeEditable = false;
    // Code 7 opens the time slider, but the time button needs expTimeEditable as well.
    panel.enableUI(7, true);
    EXPECT_TRUE(A::time(panel)->isEnabled());
    EXPECT_FALSE(A::timeBtn(panel)->isEnabled()) << "the time is not typed in";

    // Code 4 opens the group of the checked mode only.
    panel.setVideoModeOn(false);
    panel.enableUI(4, false);
    EXPECT_FALSE(A::videoMode(panel)->isEnabled());
    EXPECT_FALSE(A::triggerGroup(panel)->isEnabled());
    panel.enableUI(4, true);
    EXPECT_TRUE(A::triggerMode(panel)->isEnabled());
    EXPECT_FALSE(A::videoGroup(panel)->isEnabled());
    EXPECT_TRUE(A::triggerGroup(panel)->isEnabled());

    // Codes 11 to 13 each govern one run button directly. No source has been set up in this test,
    // so they open the buttons without regard to it.
    struct Case {
        int code;
        QPushButton *button;
    } cases[] = {{11, A::single(panel)}, {12, A::loop(panel)}, {13, A::sequence(panel)}};
    for (const Case &c : cases) {
        panel.enableUI(c.code, false);
        EXPECT_FALSE(c.button->isEnabled()) << c.code;
        panel.enableUI(c.code, true);
        EXPECT_TRUE(c.button->isEnabled()) << c.code;
    }
}

TEST_F(TriggerPanel, EnableTriggerPanelFollowsTheBlock)
{
    ioCamera(5);
    CameraParam param{};
    // Entry 41 carries the trigger time, with 5000000 as the maximum that decides the open boxes.
    // Entry 42, filled per row, carries the source index, and its last field says whether the
    // source list may be used.
    param[41] = stParam{1000, 1, 5000000, true};
    // Off closes everything whatever the source. With source 1 single and loop are closed while
    // sequence is left open; a press on it is still refused by the test of the source. A false
    // source flag closes the list and nothing else.
    struct Case {
        bool on;
        int source;
        bool sourceFlag;
        std::vector<bool> runs; // single, loop, sequence
        bool list, number, option;
        std::vector<bool> boxes;
    } cases[] = {
        {false,
         5,
         true,
         {false, false, false},
         false,
         false,
         false,
         {false, false, false, false, false}},
        {true, 5, true, {true, true, true}, true, true, true, {false, false, true, true, true}},
        {true, 1, true, {false, false, true}, true, true, true, {false, false, true, true, true}},
        {true, 5, false, {true, true, true}, false, true, true, {false, false, true, true, true}},
    };
    for (const Case &c : cases) {
        param[42] = stParam{c.source, 0, 5, c.sourceFlag};
        panel.enableTriggerPanel(c.on, param);
        SCOPED_TRACE(testing::Message() << c.on << "/" << c.source << "/" << c.sourceFlag);
        EXPECT_EQ(c.on, A::videoMode(panel)->isEnabled());
        EXPECT_EQ(c.runs, runButtons());
        EXPECT_EQ(c.list, A::source(panel)->isEnabled());
        EXPECT_EQ(c.number, A::number(panel)->isEnabled());
        EXPECT_EQ(c.option, A::option(panel)->isEnabled());
        EXPECT_EQ(c.boxes, boxesEnabled());
    }
    // The maximum given here is the one a later source change applies.
    param[41].max = 999;
    panel.enableTriggerPanel(true, param);
    // Source 0 allows the time boxes, so what remains visible is the new maximum: 999 us leaves
    // the microseconds box alone.
    panel.setTriggerSourceValue(0, true);
    EXPECT_EQ((std::vector<bool>{false, false, false, false, true}), boxesEnabled());
}

TEST_F(TriggerPanel, NumberOptionAndCollapse)
{
    QSignalSpy number(&panel, &WxCapturePanel::triggerNumberChange);
    QSignalSpy option(&panel, &WxCapturePanel::btnOptionClicked);
    QSignalSpy edit(&panel, &WxCapturePanel::valueExpTimeEdit);
    QSignalSpy hidden(&panel, &WxCapturePanel::expPanelHideStatusChanged);
    // The setter itself sends the number; its second argument decides whether the box can be
    // edited.
    panel.setTriggerNumberValue(7, false);
    ASSERT_EQ(1, number.count());
    EXPECT_EQ(7, number[0][0].toInt());
    EXPECT_FALSE(A::number(panel)->isEnabled());
    A::option(panel)->click();
    EXPECT_EQ(1, option.count());
    // Both steps are needed to open the time button, and without them the click below would have
    // no effect.
    panel.expTimeEditable = true;
    panel.enableUI(7, true);
    A::timeBtn(panel)->click();
    EXPECT_EQ(1, edit.count());
    // The panel folds and unfolds, with one report per call; the first carries 1.
    panel.changePanelStatus();
    panel.changePanelStatus();
    ASSERT_EQ(2, hidden.count());
    EXPECT_EQ(1, hidden[0][0].toInt());
}

TEST_F(TriggerPanel, OnlyADragOfTheTimeSliderSendsTheTime)
{
    // The size and show() give the slider a real geometry, which mouse events of a drag need to
    // hit its handle.
    panel.resize(400, 700);
    panel.show();
    QSlider *time = A::time(panel);
    time->setRange(0, 1000);
    time->setValue(100);
    QSignalSpy moved(&panel, &WxCapturePanel::expTimeValueChanged);
    QSignalSpy released(&panel, &WxCapturePanel::expTimeSliderReleased);
    dragSlider(time, 40);
    EXPECT_GT(moved.count(), 1) << "every step of the drag";
    EXPECT_EQ(time->value(), moved.last()[0].toInt());
    EXPECT_EQ(1, released.count());

    moved.clear();
    // The key press and setValue() change the position without a mouse drag, so the panel sends no
    // time for either.
    QTest::keyClick(time, Qt::Key_Right);
    time->setValue(900);
    EXPECT_EQ(0, moved.count()) << "keyboard and setters send nothing";

    panel.setAutoExp(true);
    // Auto exposure has closed the slider. Opening it by hand lets the drag move it, so the
    // silence comes from the panel's check and not from a disabled widget.
    time->setEnabled(true);
    dragSlider(time, -40);
    EXPECT_EQ(0, moved.count()) << "auto exposure owns the time";
}

}  // namespace wxtriggerpanel_test
} // namespace
} // namespace calvex::test
