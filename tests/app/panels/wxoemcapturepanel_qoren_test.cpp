// The customer capture panel: its settings, the checks before a timed capture starts, the
// running state, the light level it gives back to the camera, the focus steps and the
// information line with the watermark.

#include <memory>

#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/appclock.h"
#include "app/map_loader.h"
#include "app/panels/wxoemcapturepanel_qoren.h"
#include "tests/app/panels/ctrl_panel_fixture.h"
#include "tests/app/support/capture_panel_test_access.h"
#include "tests/app/support/message_box_script.h"
#include "tests/app/support/string_table_fixture.h"
#include "tests/app/temp_dir.h"
#include "tests/support/app/spy_camera.h"

namespace calvex::test
{
namespace
{
namespace wxoemcapturepanel_qoren_test
{

using A = WxOemCapturePanelTestAccess;
using Panel = WxOemCapturePanel_QOREN;

const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 7, 9));

void fixClock()
{
    AppClock::setFixed(kNow);
}

void useCaptureStrings()
{
    // The expectations below compare ids such as "ids_strtdspz" with the displayed texts, so each
    // id has to stand for its own text.
    identityStrings({"ids_capres", "ids_snap", "ids_reco", "ids_strtdspz", "ids_stopdspz",
                     "ids_capspanerr", "ids_captterr", "ids_capstless", "ids_date", "ids_time",
                     "ids_stemp", "ids_ucelsius"});
}

// Gives each test an empty settings folder, the id strings and a fixed clock. Panels load their
// settings when built and write them when destroyed, so values must be stored before make() and
// read back after the panel is gone.
class OemPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before the first QSettings of the test, so that neither the panel nor
        // store() opens the user's own settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.file("config"));
        useCaptureStrings();
        fixClock();
    }
    // The clock is static state and would carry kNow into the next test.
    void TearDown() override { AppClock::setFixed(QDateTime()); }

    static QSettings store()
    {
        // QSettings cannot be copied; returning the temporary directly works through guaranteed
        // copy elision. The organisation and file name must be the ones the panel uses, or the
        // tests would read another store.
        return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                         QString::fromLocal8Bit(get__APP_ORG_NAME()),
                         QString::fromLocal8Bit(get__CFG_NAME()));
    }
    // The temporary QSettings is destroyed at the end of the statement, which flushes the value
    // before a panel is built.
    static void remember(const char *key, const QVariant &value) { store().setValue(key, value); }
    std::unique_ptr<Panel> make()
    {
        auto p = std::make_unique<Panel>();
        // The one-second tick would add watermarks while a test waits for a message box.
        p->startInfoTimer(false);
        return p;
    }
    static void setInterval(Panel &p, int min, int sec)
    {
        A::intervalMin(p)->setValue(min);
        A::intervalSec(p)->setValue(sec);
    }

    AppTempDir dir;
};

TEST_F(OemPanel, DefaultsWithoutSettings)
{
    auto p = make();
    // The interval in seconds: 5 min * 60 + 0 s = 300.
    EXPECT_EQ(300, p->getCapTime());
    EXPECT_EQ(5, A::intervalMin(*p)->value());
    EXPECT_EQ(0, A::intervalSec(*p)->value());
    EXPECT_EQ(10, A::number(*p)->value());
    EXPECT_EQ(24, A::totalHours(*p)->value());
    EXPECT_EQ(0, A::totalMinutes(*p)->value());
    EXPECT_EQ(3, A::lightCompTime(*p)->value());
    EXPECT_EQ(0, A::capMode(*p));
    EXPECT_TRUE(A::continuous(*p)->isChecked());
    EXPECT_FALSE(A::lightComp(*p)->isChecked());
    // -1 means that no light level is remembered, so there is nothing to give back to a camera.
    EXPECT_EQ(-1, A::lightVal(*p));
    EXPECT_FALSE(A::dateBox(*p)->isChecked());
    EXPECT_FALSE(A::timeBox(*p)->isChecked());
    EXPECT_FALSE(A::tempBox(*p)->isChecked());
    // The getters report 0 for a limit that the mode does not use, although the boxes still hold
    // 10 pieces and 24 hours.
    EXPECT_EQ(0, p->getCapNum()) << "continuous mode";
    EXPECT_EQ(0, p->getCapTotalTime());
    EXPECT_EQ(0, p->getLightCompTime()) << "compensation off";
    EXPECT_EQ("ids_strtdspz", A::start(*p)->text().toStdString());
    EXPECT_EQ(48, A::start(*p)->maximumHeight());
}

TEST_F(OemPanel, SettingsWrittenAtDestructionAndReadBack)
{
    {
        // The inner scope destroys the panel, which is what writes the settings.
        auto p = make();
        setInterval(*p, 1, 30);
        A::number(*p)->setValue(25);
        A::totalHours(*p)->setValue(2);
        A::totalMinutes(*p)->setValue(15);
        A::lightCompTime(*p)->setValue(9);
        A::lightComp(*p)->setChecked(true);
        A::dateBox(*p)->setChecked(true);
        A::numberMode(*p)->click();
        // A slider clamps setValue() to its range, so the range is set first.
        A::light(*p)->setRange(0, 255);
        A::light(*p)->setValue(77);
    }
    QSettings s = store();
    // Times are stored in seconds: 1 min 30 s is 90, and 2 h 15 min is 2 * 3600 + 15 * 60 = 8100.
    EXPECT_EQ(90, s.value("OemCaptureTime").toInt());
    EXPECT_EQ(25, s.value("OemCaptureNumber").toInt());
    EXPECT_EQ(8100, s.value("OemCaptureTotalTime").toInt());
    EXPECT_EQ(9, s.value("OemCaptureLightComp").toInt());
    EXPECT_EQ(1, s.value("OemCaptureMode").toInt());
    // This key holds the compensation check box; the slider level is the separate key below.
    EXPECT_EQ(1, s.value("OemCaptureLight").toInt());
    EXPECT_EQ(77, s.value("OemCaptureLightVal").toInt());
    EXPECT_TRUE(s.value("OemCaptureWatermarkDate").toBool());
    EXPECT_FALSE(s.value("OemCaptureWatermarkTime").toBool());
    EXPECT_FALSE(s.value("OemCaptureWatermarkTemp").toBool());

    auto p = make();
    EXPECT_EQ(90, p->getCapTime());
    EXPECT_EQ(25, p->getCapNum());
    // 8100 is stored, but the restored mode is the number mode, so the total time does not count.
    EXPECT_EQ(0, p->getCapTotalTime()) << "number mode";
    EXPECT_EQ(9, p->getLightCompTime());
    EXPECT_EQ(77, A::lightVal(*p));
    EXPECT_TRUE(A::dateBox(*p)->isChecked());
}

TEST_F(OemPanel, StoredModeSelectsTheRadio)
{
    // The flags say which boxes the mode opens. Stored values outside 0 to 2, here 5 and -1, must
    // select the continuous mode.
    struct Case {
        int stored;
        QRadioButton *(*radio)(Panel &);
        bool number, total;
    } cases[] = {
        {0, A::continuous, false, false},  {1, A::numberMode, true, false},
        {2, A::totalMode, false, true},    {5, A::continuous, false, false},
        {-1, A::continuous, false, false},
    };
    for (const Case &c : cases) {
        remember("OemCaptureMode", c.stored);
        remember("OemCaptureTotalTime", 3600);
        auto p = make();
        SCOPED_TRACE(c.stored);
        EXPECT_TRUE(c.radio(*p)->isChecked());
        EXPECT_EQ(c.number, A::number(*p)->isEnabled());
        EXPECT_EQ(c.total, A::totalHours(*p)->isEnabled());
        EXPECT_EQ(c.total, A::totalMinutes(*p)->isEnabled());
        // No number was stored, so the number mode reports the default 10. The 3600 s stored above
        // come back as 1 h 0 min in the total mode.
        EXPECT_EQ(c.number ? 10 : 0, p->getCapNum());
        EXPECT_EQ(c.total ? 3600 : 0, p->getCapTotalTime());
        p.reset(); // writes the mode back, normalised
        // A stored 5 or -1 is replaced by 0, so an unknown mode does not survive one run of the
        // panel.
        EXPECT_EQ(c.stored == 1 || c.stored == 2 ? c.stored : 0,
                  store().value("OemCaptureMode").toInt());
    }
}

// A start needs an interval above zero, a total time in the total mode, and an interval long
// enough for the light compensation. With 3 s of light, 6 s is refused and 7 s accepted. The
// total-mode row with 100 for the light and a 5 s interval still starts, so that last check does
// not hold it back.
TEST_F(OemPanel, StartChecks)
{
    auto p = make();
    QSignalSpy started(p.get(), &WxCapturePanel::startCapture);
    struct Case {
        const char *what;
        int min, sec;
        bool totalMode;
        int hours, minutes;
        int lightComp;     // 0: box unchecked
        const char *error; // nullptr: starts
    } cases[] = {
        {"no interval", 0, 0, false, 0, 0, 0, "ids_capspanerr"},
        {"60 s", 0, 60, false, 0, 0, 0, nullptr},
        {"no total time", 0, 10, true, 0, 0, 0, "ids_captterr"},
        {"light 3 s in 6 s", 0, 6, false, 0, 0, 3, "ids_capstless"},
        {"light 3 s in 7 s", 0, 7, false, 0, 0, 3, nullptr},
        {"total time, long light", 0, 5, true, 1, 0, 100, nullptr},
        {"no interval in total mode", 0, 0, true, 1, 0, 0, "ids_capspanerr"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One panel serves all cases, so each case sets the interval, the mode, the total time and
        // the compensation box again; otherwise values of the previous row would decide the
        // result.
        setInterval(*p, c.min, c.sec);
        (c.totalMode ? A::totalMode(*p) : A::continuous(*p))->click();
        A::totalHours(*p)->setValue(c.hours);
        A::totalMinutes(*p)->setValue(c.minutes);
        A::lightComp(*p)->setChecked(c.lightComp != 0);
        if (c.lightComp)
            A::lightCompTime(*p)->setValue(c.lightComp);
        started.clear();
        // In place before the click, because the box opens within it. A refused start gets one
        // scripted answer, an accepted one gets none.
        MessageBoxScript boxes(c.error ? std::vector<unsigned>{128} : std::vector<unsigned>{});
        A::start(*p)->click();
        EXPECT_TRUE(boxes.faults.isEmpty()) << boxes.faults.join("; ").toStdString();
        if (c.error) {
            // Fatal, because the next lines index the first box.
            ASSERT_EQ(1u, boxes.seen.size());
            EXPECT_EQ(c.error, boxes.seen[0].text.toStdString());
            EXPECT_EQ(std::vector<unsigned>{128}, boxes.seen[0].ids);
            EXPECT_EQ(0, started.count());
            // A refused start must leave the button offering a start, not a stop.
            EXPECT_EQ("ids_strtdspz", A::start(*p)->text().toStdString());
        } else {
            EXPECT_TRUE(boxes.seen.empty());
            ASSERT_EQ(1, started.count());
            EXPECT_TRUE(started[0][0].toBool());
            EXPECT_EQ("ids_stopdspz", A::start(*p)->text().toStdString());
            // Without this the next case's click would stop the run instead of passing through the
            // start checks.
            p->setAutoCapStatus(false); // the run ends
        }
    }
}

// The button must decide from the running state. With one table both captions are "Time-lapse",
// with the other neither id has an entry, so a decision based on the caption could not tell start
// from stop.
TEST_F(OemPanel, SecondClickStopsWhateverTheTexts)
{
    MapLoader equal, missing;
    equal.insert("ids_strtdspz", "Time-lapse", false);
    equal.insert("ids_stopdspz", "Time-lapse", false);
    for (MapLoader *table : {&equal, &missing}) {
        g_ml = table;
        auto p = make();
        // A valid interval, so that the first and third clicks pass the start checks without a
        // message box.
        setInterval(*p, 0, 10);
        QSignalSpy started(p.get(), &WxCapturePanel::startCapture);
        A::start(*p)->click();
        EXPECT_FALSE(A::intervalMin(*p)->isEnabled()) << "running";
        A::start(*p)->click();
        ASSERT_EQ(2, started.count());
        EXPECT_TRUE(started[0][0].toBool());
        EXPECT_FALSE(started[1][0].toBool()) << "the second click stops the run";
        EXPECT_TRUE(A::intervalMin(*p)->isEnabled());
        A::start(*p)->click();
        ASSERT_EQ(3, started.count());
        EXPECT_TRUE(started[2][0].toBool()) << "and a third starts again";
    }
    // g_ml still points to a table local to this test, so the usual strings are installed before
    // it goes out of scope.
    useCaptureStrings();
}

// The start checks must apply to starting only. The interval is emptied during a run, which would
// refuse a start with "ids_capspanerr", yet the click has to stop the run without a message.
TEST_F(OemPanel, StopIsNeverRefused)
{
    auto p = make();
    setInterval(*p, 0, 10);
    QSignalSpy started(p.get(), &WxCapturePanel::startCapture);
    A::start(*p)->click();
    ASSERT_EQ(1, started.count());
    // Back on the live view the container enables code 15 again; the user empties the
    // interval during the run.
    p->enableUI(15, true);
    setInterval(*p, 0, 0);
    // An empty script: no box is expected, and both lists are checked after the click.
    MessageBoxScript boxes({});
    A::start(*p)->click();
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_TRUE(boxes.faults.isEmpty()) << boxes.faults.join("; ").toStdString();
    ASSERT_EQ(2, started.count());
    EXPECT_FALSE(started[1][0].toBool());
    EXPECT_EQ("ids_strtdspz", A::start(*p)->text().toStdString());
}

TEST_F(OemPanel, RunningStateDisablesTheControlsOnce)
{
    auto p = make();
    // Enables the controls first, so that the disabled state seen below comes from the run.
    p->enableUI(15, true);
    EXPECT_FALSE(A::number(*p)->isEnabled()) << "continuous: no number";
    p->setAutoCapStatus(true);
    EXPECT_FALSE(A::intervalMin(*p)->isEnabled());
    EXPECT_FALSE(A::light(*p)->isEnabled());
    EXPECT_FALSE(A::dateBox(*p)->isEnabled());
    EXPECT_TRUE(A::start(*p)->isEnabled()) << "the start button stops the run";
    EXPECT_EQ("ids_stopdspz", A::start(*p)->text().toStdString());
    // Kept for two comparisons: the button shows this icon while running and must no longer show
    // it afterwards.
    const QImage stop = QIcon(":/images/qorenstop.svg").pixmap(32, 32).toImage();
    EXPECT_EQ(stop, A::start(*p)->icon().pixmap(32, 32).toImage());

    // A marker: if the second call with the same state repeated its work, it would disable this
    // box again.
    A::intervalMin(*p)->setEnabled(true);
    p->setAutoCapStatus(true);
    EXPECT_TRUE(A::intervalMin(*p)->isEnabled()) << "the second call does nothing";

    p->setAutoCapStatus(false);
    EXPECT_TRUE(A::light(*p)->isEnabled());
    EXPECT_EQ("ids_strtdspz", A::start(*p)->text().toStdString());
    // The exact start icon is not checked, only that the stop icon is gone.
    EXPECT_NE(stop, A::start(*p)->icon().pixmap(32, 32).toImage());

    // Code 15 opens the boxes of the chosen mode and of a checked compensation only.
    A::totalMode(*p)->click();
    // Set before the code is switched off and on, so that the enabling has a mode and a checked
    // box to look at.
    A::lightComp(*p)->setChecked(true);
    p->enableUI(15, false);
    EXPECT_FALSE(A::start(*p)->isEnabled());
    p->enableUI(15, true);
    EXPECT_FALSE(A::number(*p)->isEnabled());
    EXPECT_TRUE(A::totalHours(*p)->isEnabled());
    EXPECT_TRUE(A::lightCompTime(*p)->isEnabled());
    // The box also opens and closes its time field at once, without another enableUI() call.
    A::lightComp(*p)->click();
    EXPECT_FALSE(A::lightCompTime(*p)->isEnabled());
    A::lightComp(*p)->click();
    EXPECT_TRUE(A::lightCompTime(*p)->isEnabled());
}

// A remembered level is limited to the camera's range, shown, and sent only if it differs from the
// level the camera reports. With a range of 0 to 255 and a camera at 40, 300 becomes 255 and is
// sent, 100 is sent as it is, and 40 sends nothing. A negative level counts as not remembered, so
// -20 leaves the camera's 40.
TEST_F(OemPanel, LightLevelGivenBackToTheCamera)
{
    struct Case {
        int remembered; // -1: nothing stored
        int value, min, max;
        int shown;
        int emitted; // -1: nothing
    } cases[] = {
        {-1, 50, 100, 100, 0, -1}, // empty range: nothing at all
        {-1, 40, 0, 255, 40, -1},  {300, 40, 0, 255, 255, 255}, {-20, 40, 0, 255, 40, -1},
        {40, 40, 0, 255, 40, -1},  {100, 40, 0, 255, 100, 100},
    };
    for (const Case &c : cases) {
        // Has to precede make(), because the panel loads the remembered level when it is built.
        remember("OemCaptureLightVal", c.remembered);
        auto p = make();
        // Attached before the level is set, since that call is the one that may send the
        // remembered level.
        QSignalSpy sent(p.get(), &WxCapturePanel::lightValueChanged);
        p->setLightSourceValue(c.value, c.min, c.max);
        SCOPED_TRACE(testing::Message() << c.remembered << " " << c.value);
        EXPECT_EQ(std::to_string(c.shown), A::lightValue(*p)->text().toStdString());
        EXPECT_EQ(c.shown, A::light(*p)->value());
        if (c.emitted < 0) {
            EXPECT_EQ(0, sent.count());
        } else {
            ASSERT_EQ(1, sent.count());
            EXPECT_EQ(c.emitted, sent[0][0].toInt());
        }
    }
    // A drag reports each position; a keyboard step reports nothing.
    auto p = make();
    p->setLightSourceValue(10, 0, 255);
    // Attached after the level is set, so that giving back the 100 remembered from the last case
    // is not counted as part of the drag.
    QSignalSpy sent(p.get(), &WxCapturePanel::lightValueChanged);
    QSlider *light = A::light(*p);
    // QAbstractSlider emits sliderMoved only while the slider is down, so this turns the position
    // change below into a drag.
    light->setSliderDown(true);
    light->setSliderPosition(60);
    light->setSliderDown(false);
    ASSERT_EQ(1, sent.count());
    EXPECT_EQ(60, sent[0][0].toInt());
    EXPECT_EQ("60", A::lightValue(*p)->text().toStdString());
    // Moves the value with the slider up, so no sliderMoved follows and the count stays at 1.
    light->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(1, sent.count());
}

TEST_F(OemPanel, FocusStepsAndTheInvertedSlider)
{
    auto p = make();
    QSignalSpy focus(p.get(), &WxCapturePanel::focusValueChanged);
    p->setFocusValue(5, 0, 1000);
    // The slider runs against the focus position: 1000 - 5 = 995.
    EXPECT_EQ(995, A::focus(*p)->value());
    EXPECT_EQ("1000", A::focusMax(*p)->text().toStdString());
    EXPECT_EQ("0", A::focusMin(*p)->text().toStdString());
    EXPECT_EQ(0, focus.count()) << "a setter sends nothing";

    // A coarse step is 10. From 5 it gives -5, which is sent as it is, while the slider would need
    // 1005 and stays at 1000.
    A::coarseAdd(*p)->click();
    ASSERT_EQ(1, focus.count());
    EXPECT_EQ(-5, focus[0][0].toInt()) << "the unclamped step";
    EXPECT_EQ(1000, A::focus(*p)->value()) << "the slider stops at its end";

    p->setFocusValue(5, 0, 0);
    EXPECT_EQ(1000, A::focus(*p)->maximum()) << "(0, 0) keeps the range";
    EXPECT_EQ("0", A::focusMax(*p)->text().toStdString()) << "the labels show the arguments";
    struct Step {
        QPushButton *(*button)(Panel &);
        // The position each click must send, counted on from the 5 set above: 5 + 10 = 15, 15 - 2
        // = 13, 13 - 10 = 3. The buttons marked Add lower the position.
        int position;
    } steps[] = {{A::coarseReduce, 15}, {A::fineAdd, 13}, {A::coarseAdd, 3}};
    for (const Step &s : steps) {
        focus.clear();
        s.button(*p)->click();
        ASSERT_EQ(1, focus.count());
        EXPECT_EQ(s.position, focus[0][0].toInt());
    }
    focus.clear();
    A::focus(*p)->setValue(400);
    EXPECT_EQ(0, focus.count()) << "only a release reports the slider";
    // Emitted by hand in place of a mouse release. The slider at 400 stands for position 1000 -
    // 400 = 600.
    emit A::focus(*p)->sliderReleased();
    ASSERT_EQ(1, focus.count());
    EXPECT_EQ(600, focus[0][0].toInt());
}

// With no camera the temperature is empty, but its box still adds the separating space after a
// date or time: date and temperature give "2024.03.05 " with a trailing space. The temperature
// alone gives an empty mark, with no space.
TEST_F(OemPanel, InformationLineWithoutCamera)
{
    auto p = make();
    QSignalSpy marks(p.get(), &WxCapturePanel::showWatermark);
    struct Case {
        bool date, time, temp;
        const char *mark;
    } cases[] = {
        {true, true, true, "2024.03.05 14:07:09 "}, {false, false, true, ""},
        {true, false, false, "2024.03.05"},         {false, true, false, "14:07:09"},
        {true, false, true, "2024.03.05 "},         {false, false, false, ""},
    };
    for (const Case &c : cases) {
        A::dateBox(*p)->setChecked(c.date);
        A::timeBox(*p)->setChecked(c.time);
        A::tempBox(*p)->setChecked(c.temp);
        // Drops whatever the box changes may have sent, so that only showInfo() is counted.
        marks.clear();
        p->showInfo();
        SCOPED_TRACE(c.mark);
        ASSERT_EQ(1, marks.count()) << "emitted also when empty";
        EXPECT_EQ(c.mark, marks[0][0].toString().toStdString());
    }
    // The last case has no box checked, so the value labels are filled whatever the watermark
    // contains.
    EXPECT_EQ("2024.03.05", A::dateValue(*p)->text().toStdString());
    EXPECT_EQ("14:07:09", A::timeValue(*p)->text().toStdString());
    EXPECT_EQ("", A::tempValue(*p)->text().toStdString());

    marks.clear();
    // The last case left all boxes unchecked, so this click checks the time alone.
    A::timeBox(*p)->click();
    ASSERT_EQ(1, marks.count()) << "a click on a box refreshes the line";
    EXPECT_EQ("14:07:09", marks[0][0].toString().toStdString());
}

TEST_F(OemPanel, InformationTimerLivesWithThePanel)
{
    // Built directly, because make() would stop the timer that this test is about.
    Panel p;
    auto *timer = p.findChild<QTimer *>();
    ASSERT_NE(nullptr, timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(1000, timer->interval());
    p.startInfoTimer(false);
    // The timer must be gone from the panel's children at once, without a pass through the event
    // loop.
    EXPECT_EQ(nullptr, p.findChild<QTimer *>());
    // Stopping again with no timer left must be harmless, and a later start must still create an
    // active one.
    p.startInfoTimer(false);
    p.startInfoTimer(true);
    ASSERT_NE(nullptr, p.findChild<QTimer *>());
    EXPECT_TRUE(p.findChild<QTimer *>()->isActive());
}

// A camera that reports a sensor temperature.
class WarmCamera : public SpyCamera
{
public:
    // 25.5 has an exact float value, so the expected text "25.5" does not depend on rounding.
    float getTemp() const override { return 25.5f; }
};

class OemPanelInContainer : public ContainerFixture
{
protected:
    void SetUp() override
    {
        // The base fixture runs first here and last in TearDown(), so the strings and the clock
        // are set on top of its state and the clock is released before it goes.
        ContainerFixture::SetUp();
        useCaptureStrings();
        fixClock();
    }
    void TearDown() override
    {
        AppClock::setFixed(QDateTime());
        ContainerFixture::TearDown();
    }
};

TEST_F(OemPanelInContainer, TemperatureOfTheOpenCamera)
{
    // The container is passed as the parent; the temperature appears once that container has a
    // camera.
    Panel oem(panel);
    oem.startInfoTimer(false);
    A::dateBox(oem)->setChecked(true);
    A::timeBox(oem)->setChecked(true);
    A::tempBox(oem)->setChecked(true);
    QSignalSpy marks(&oem, &WxCapturePanel::showWatermark);
    // Called once before and once after the camera is set, so the two marks differ by the
    // temperature alone.
    oem.showInfo();
    WarmCamera camera;
    WxCtrlPanelTestAccess::setCamera(*panel, &camera);
    oem.showInfo();
    // The camera is a local object, so the container must let go of its pointer before the test
    // ends.
    WxCtrlPanelTestAccess::setCamera(*panel, nullptr);
    ASSERT_EQ(2, marks.count());
    EXPECT_EQ("2024.03.05 14:07:09 ", marks[0][0].toString().toStdString()) << "no camera";
    EXPECT_EQ("2024.03.05 14:07:09 25.5ids_ucelsius", marks[1][0].toString().toStdString());
    EXPECT_EQ("25.5ids_ucelsius", A::tempValue(oem)->text().toStdString());
}

}  // namespace wxoemcapturepanel_qoren_test
} // namespace
} // namespace calvex::test
