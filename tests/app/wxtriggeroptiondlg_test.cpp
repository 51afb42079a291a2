// The trigger options dialog: its pages, the enabling rules of the IO page, what OK takes back,
// and the main window's round trip of its values through the settings.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "app/panels/wxsavepanel.h"
#include "app/wxtriggeroptiondlg.h"
#include "tests/app/support/modal_script.h"
#include "tests/support/app/main_window_fixture.h"

// Checks the trigger options dialog alone and then inside the main window. The accessor struct
// gives the tests the dialog's controls, which they set directly or click; they then read back
// enabled flags, box values and the IOParam that OK stores. That parameter block is filled and
// compared as sixteen 32-bit integers, so one vector covers all its fields. The last test scripts
// modal runs of the dialog from a main window, closes that window, reads the settings file and
// lets a second window load the values again.
struct WxTriggerOptionDlgTestAccess {
    using D = WxTriggerOptionDlg;
    static QTabWidget *tabs(D &d) { return d.tabs_; }
    static QWidget *ioPage(D &d) { return d.ioPage_; }
    static QComboBox *line(D &d) { return d.lineCombo_; }
    static QComboBox *gpioMode(D &d) { return d.gpioModeCombo_; }
    static QComboBox *inputAct(D &d) { return d.inputActCombo_; }
    static QComboBox *inverter(D &d) { return d.outInverterCombo_; }
    static QComboBox *outMode(D &d) { return d.outModeCombo_; }
    static QComboBox *strobeMode(D &d) { return d.strobeDelayModeCombo_; }
    static QComboBox *counterSource(D &d) { return d.counterSourceCombo_; }
    static QComboBox *pulseSource(D &d) { return d.pulseSourceCombo_; }
    static QSpinBox *debounce(D &d) { return d.debounceBox_; }
    static QSpinBox *triggerDelay(D &d) { return d.triggerDelayBox_; }
    static QSpinBox *strobeDelay(D &d) { return d.strobeDelayBox_; }
    static QSpinBox *strobeDuration(D &d) { return d.strobeDurationBox_; }
    static QSpinBox *userValue(D &d) { return d.userValueBox_; }
    static QSpinBox *counterValue(D &d) { return d.counterValueBox_; }
    static QLabel *format(D &d) { return d.formatLabel_; }
    static QPushButton *reset(D &d) { return d.resetBtn_; }
    // Counts radio buttons in the order findChildren meets them, so the show modes 0, 1 and 2 must
    // be the first three found. An index past the list gives a null pointer.
    static QRadioButton *mode(D &d, int i) { return d.findChildren<QRadioButton *>().value(i); }
};

namespace calvex::test
{
namespace
{
namespace wxtriggeroptiondlg_test
{
using A = WxTriggerOptionDlgTestAccess;

void triggerStrings()
{
    identityStrings({"ids_ioctrlop", "ids_ioctrl", "ids_us", "ids_ioctrloc", "ids_format",
                     "ids_reset", "ids_ok", "ids_cancel", "IDD_AUTO.sv", "IDD_AUTO.sw",
                     "IDD_AUTO.sd"});
}

// Gives every field its own value, so a mixed-up pair shows in a comparison: field i holds base +
// i, and numbered(100) puts 105 into debounceIso, field 5. This relies on IOParam being sixteen
// 32-bit integers in a row; a field added, moved or resized shifts the expected numbers in the
// tests.
IOParam numbered(int base)
{
    IOParam io;
    auto *f = reinterpret_cast<qint32 *>(&io);
    for (int i = 0; i < 16; ++i)
        f[i] = base + i;
    return io;
}

// Copies the fields in memory order, which lets a test compare a whole IOParam at once and print
// all values when it fails.
std::vector<qint32> fields(const IOParam &io)
{
    const auto *f = reinterpret_cast<const qint32 *>(&io);
    return std::vector<qint32>(f, f + 16);
}

// Enabled flags of the IO page's controls, in a fixed order: gpio mode, debouncer, input
// activation, trigger delay, output inverter, output mode, strobe mode, strobe delay, strobe
// duration, user value.
std::string enabled(WxTriggerOptionDlg &d)
{
    std::string s;
    // The list type is spelled out because the controls have different classes and need a common
    // pointer type.
    for (QWidget *w : std::initializer_list<QWidget *>{
             A::gpioMode(d), A::debounce(d), A::inputAct(d), A::triggerDelay(d), A::inverter(d),
             A::outMode(d), A::strobeMode(d), A::strobeDelay(d), A::strobeDuration(d),
             A::userValue(d)})
        s += w->isEnabled() ? '1' : '0';
    return s;
}

// Everything the line rules touch.
std::string pageState(WxTriggerOptionDlg &d)
{
    // One string per state keeps the step table below short: "1111000000 TTL inv1 deb300" means
    // the first four controls are enabled, the format label reads TTL, the inverter combo is at
    // index 1 and the debouncer shows 300.
    return enabled(d) + " " + A::format(d)->text().toStdString() + " inv" +
           std::to_string(A::inverter(d)->currentIndex()) + " deb" +
           std::to_string(A::debounce(d)->value());
}

TEST(WxTriggerOptionDlg, PagesRangesAndLabels)
{
    triggerStrings();
    WxTriggerOptionDlg d;
    QTabWidget *tabs = A::tabs(d);
    ASSERT_EQ(2, tabs->count());
    EXPECT_EQ("ids_ioctrlop", tabs->tabText(0).toStdString());
    EXPECT_EQ("ids_ioctrl", tabs->tabText(1).toStdString());
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "fixed size";
    EXPECT_TRUE(d.ioSupp());
    EXPECT_EQ(TriggerShowVideo, d.getTriggerShowMode());

    struct Range {
        QSpinBox *box;
        int min, max, value;
    };
    // The value column is what a fresh dialog shows. The counter box starts at 1 because its range
    // excludes 0.
    for (const Range &r :
         {Range{A::debounce(d), 0, 20000, 0}, Range{A::triggerDelay(d), 0, 15000000, 0},
          Range{A::strobeDelay(d), 0, 15000000, 0}, Range{A::strobeDuration(d), 0, 15000000, 0},
          Range{A::userValue(d), 0, 99, 0}, Range{A::counterValue(d), 1, 1023, 1}}) {
        EXPECT_EQ(r.min, r.box->minimum());
        EXPECT_EQ(r.max, r.box->maximum());
        EXPECT_EQ(r.value, r.box->value());
    }
    QStringList labels;
    // Searches the IO page only, so labels on the other page can't add to the counts.
    for (QLabel *l : A::ioPage(d)->findChildren<QLabel *>())
        labels << l->text();
    EXPECT_EQ(1, labels.count("[0,20000]ids_us"));
    // Trigger delay, strobe delay and strobe duration share this range, hence three equal labels.
    EXPECT_EQ(3, labels.count("[0,15000000]ids_us"));
    EXPECT_EQ(1, labels.count("[1,1023]"));
    EXPECT_EQ(1, labels.count("ids_format:"));
    EXPECT_EQ("ids_ioctrloc", A::format(d)->text().toStdString());
    EXPECT_EQ(4, A::line(d)->count());
    EXPECT_EQ(6, A::outMode(d)->count());
    EXPECT_EQ(3, A::pulseSource(d)->count());
}

TEST(WxTriggerOptionDlg, ShowModeAndIOPage)
{
    triggerStrings();
    WxTriggerOptionDlg d;
    struct Case {
        int mode, checked, stored;
        bool saving;
    };
    // The modes run on one dialog, so order matters: 0 after 2 shows that the save panel is
    // disabled again, and 7 after 2 shows that an unknown mode falls back to 0 instead of leaving
    // the previous choice.
    for (const Case c : {Case{1, 1, 1, false}, Case{2, 2, 2, true}, Case{0, 0, 0, false},
                         Case{2, 2, 2, true}, Case{7, 0, 0, false}, Case{-1, 0, 0, false}}) {
        d.setTriggerShowMode(eTriggerShowMode(c.mode));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(i == c.checked, A::mode(d, i)->isChecked()) << c.mode << " " << i;
        EXPECT_EQ(c.stored, int(d.getTriggerShowMode())) << c.mode;
        EXPECT_EQ(c.saving, d.savePanel()->isEnabled()) << c.mode;
    }
    // The same result has to come from the user's click as from the setter.
    A::mode(d, 2)->click();
    EXPECT_EQ(TriggerSaveFile, d.getTriggerShowMode());
    EXPECT_TRUE(d.savePanel()->isEnabled());
    EXPECT_FALSE(d.savePanel()->showsSelector());

    QTabWidget *tabs = A::tabs(d);
    // Each call is made twice: repeating it must neither remove a second tab nor add the page
    // again.
    d.setIOSupp(false);
    d.setIOSupp(false);
    EXPECT_EQ(1, tabs->count());
    // The page leaves the tab widget but isn't deleted; the same widget has to return at index 1
    // with its title.
    EXPECT_EQ(-1, tabs->indexOf(A::ioPage(d)));
    d.setIOSupp(true);
    d.setIOSupp(true);
    ASSERT_EQ(2, tabs->count());
    EXPECT_EQ(A::ioPage(d), tabs->widget(1));
    EXPECT_EQ("ids_ioctrl", tabs->tabText(1).toStdString());
}

TEST(WxTriggerOptionDlg, LineGpioAndOutputModesEnableTheirControls)
{
    triggerStrings();
    WxTriggerOptionDlg d;
    IOParam io;
    // Two different values tell which debouncer field the box is showing: 100 for the isolated
    // input, 300 for GPIO0.
    io.debounceIso = 100;
    io.debounceGpio0 = 300;
    d.setIOParam(io);
    // Order: gpio, debouncer, input act, trigger delay, inverter, out mode, strobe mode, strobe
    // delay, strobe duration, user value.
    EXPECT_EQ("0111000000 ids_ioctrloc inv0 deb100", pageState(d)) << "line 0 from the start";

    struct Step {
        const char *what;
        std::function<void()> act;
        std::string state; // "" = unchanged
    };
    const std::vector<Step> steps = {
        {"line 1", [&] { A::line(d)->setCurrentIndex(1); }, "0000110000 ids_ioctrloc inv0 deb0"},
        {"out 2", [&] { A::outMode(d)->setCurrentIndex(2); }, "0000111110 ids_ioctrloc inv0 deb0"},
        {"out 4", [&] { A::outMode(d)->setCurrentIndex(4); }, ""},
        {"out 3", [&] { A::outMode(d)->setCurrentIndex(3); }, "0000110001 ids_ioctrloc inv0 deb0"},
        {"out 4", [&] { A::outMode(d)->setCurrentIndex(4); }, ""},
        {"out 5", [&] { A::outMode(d)->setCurrentIndex(5); }, "0000111110 ids_ioctrloc inv0 deb0"},
        {"out 1", [&] { A::outMode(d)->setCurrentIndex(1); }, "0000110000 ids_ioctrloc inv0 deb0"},
        {"line 2", [&] { A::line(d)->setCurrentIndex(2); }, "1111000000 TTL inv1 deb300"},
        {"gpio out", [&] { A::gpioMode(d)->setCurrentIndex(1); }, "1000110000 TTL inv1 deb300"},
        {"line 3", [&] { A::line(d)->setCurrentIndex(3); }, ""},
        {"line -1", [&] { d.onLsComboIndexChanged(-1); }, ""},
        {"gpio 7", [&] { d.onGmComboIndexChanged(7); }, ""},
        {"line 0", [&] { A::line(d)->setCurrentIndex(0); }, "0111000000 ids_ioctrloc inv0 deb100"},
        {"line 2 again", [&] { A::line(d)->setCurrentIndex(2); },
         "1111000000 TTL inv1 deb300"}, // the GPIO combo may show output: input all the same
    };
    for (const Step &s : steps) {
        // Taken before the action, so that an empty expected state can mean "same as before".
        const std::string before = pageState(d);
        s.act();
        EXPECT_EQ(s.state.empty() ? before : s.state, pageState(d)) << s.what;
    }
    EXPECT_EQ(1, A::gpioMode(d)->currentIndex());
}

TEST(WxTriggerOptionDlg, OkReadsTheControlsAndKeepsEachDebouncerInItsField)
{
    triggerStrings();
    WxTriggerOptionDlg d;
    // The numbers are the fields' positions plus 100, such as 107 for the trigger delay in field
    // 7. Field 0 holds 100, yet the line combo stays at 0, since setIOParam leaves the combos
    // alone.
    d.setIOParam(numbered(100));
    EXPECT_EQ(105, A::debounce(d)->value()) << "line 0 shows the isolated input's value";
    EXPECT_EQ(107, A::triggerDelay(d)->value());
    EXPECT_EQ(110, A::strobeDelay(d)->value());
    EXPECT_EQ(111, A::strobeDuration(d)->value());
    EXPECT_EQ(99, A::userValue(d)->value()) << "112 clamped to the box's range";
    EXPECT_EQ(114, A::counterValue(d)->value());
    EXPECT_EQ(0, A::line(d)->currentIndex()) << "the combos are the user's";

    // The line is chosen before the debouncer is typed, because a line change can refill that box.
    // The numbers 11 to 16 are all different, so a control read into the wrong field is noticed.
    A::line(d)->setCurrentIndex(3);
    A::gpioMode(d)->setCurrentIndex(1);
    A::inverter(d)->setCurrentIndex(1);
    A::inputAct(d)->setCurrentIndex(2);
    A::debounce(d)->setValue(11);
    A::triggerDelay(d)->setValue(12);
    A::outMode(d)->setCurrentIndex(5);
    A::strobeMode(d)->setCurrentIndex(1);
    A::strobeDelay(d)->setValue(13);
    A::strobeDuration(d)->setValue(14);
    A::userValue(d)->setValue(15);
    A::counterSource(d)->setCurrentIndex(2);
    A::counterValue(d)->setValue(16);
    A::pulseSource(d)->setCurrentIndex(1);
    d.onAccept();
    EXPECT_EQ(QDialog::Accepted, d.result());
    // line, gpio, reserved, inverter, activation, iso, gpio0, delay, out mode, strobe mode,
    // strobe delay, duration, user, counter source, counter, pulse source.
    EXPECT_EQ((std::vector<qint32>{3, 1, 102, 1, 2, 11, 106, 12, 5, 1, 13, 14, 15, 2, 16, 1}),
              fields(d.getIOParam()));

    // Line 2: the box stands for the GPIO0 field, both when filled and on OK.
    IOParam io;
    io.debounceIso = 100;
    io.debounceGpio0 = 300;
    A::line(d)->setCurrentIndex(2);
    d.setIOParam(io);
    EXPECT_EQ(300, A::debounce(d)->value());
    // OK without an edit must write 300 back where it came from; the isolated input's 100 would
    // change if the box went to the wrong field.
    d.onAccept();
    EXPECT_EQ(100, d.getIOParam().debounceIso);
    EXPECT_EQ(300, d.getIOParam().debounceGpio0);
    A::debounce(d)->setValue(350);
    d.onAccept();
    EXPECT_EQ(100, d.getIOParam().debounceIso);
    EXPECT_EQ(350, d.getIOParam().debounceGpio0);

    // Line 1 (isolated output) has no debouncer: OK leaves the isolated input's value.
    A::line(d)->setCurrentIndex(1);
    EXPECT_EQ(0, A::debounce(d)->value());
    d.onAccept();
    EXPECT_EQ(100, d.getIOParam().debounceIso);
    d.setIOParam(io);
    A::debounce(d)->setValue(55);
    d.onAccept();
    EXPECT_EQ(100, d.getIOParam().debounceIso);
    EXPECT_EQ(1, d.getIOParam().lineSelect);
}

TEST(WxTriggerOptionDlg, ResetActsAtOnceAndTheDialogStays)
{
    triggerStrings();
    WxTriggerOptionDlg d;
    d.setIOParam(numbered(1));
    QSignalSpy resets(&d, &WxTriggerOptionDlg::counterReset);
    // open() returns at once, unlike exec(), so the test can go on to click in the shown dialog.
    d.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QTest::mouseClick(A::reset(d), Qt::LeftButton);
    EXPECT_EQ(1, resets.count());
    EXPECT_TRUE(d.isVisible());
    // No OK has run, so the stored parameters must equal the ones put in, even though the reset
    // signal was sent.
    EXPECT_EQ(fields(numbered(1)), fields(d.getIOParam()));
    d.reject();
}

using TriggerOptionsRoundTrip = MainWindowFixture;

TEST_F(TriggerOptionsRoundTrip, AcceptedRunsReachTheSettingsAndComeBack)
{
    triggerStrings();
    // Keeps the path of the settings file, so the test can later read it without going through a
    // window.
    const QString ini = QSettings(get__APP_ORG_NAME(), get__CFG_NAME()).fileName();
    // Makes one scripted dialog run that ends with OK. The arguments are captured by value because
    // the entry is used after this call has returned. The line is set before the debouncer, since
    // a line change can overwrite the typed number.
    auto run = [](int line, int debounce, int mode) {
        return ModalScript::Entry{"WxTriggerOptionDlg", [=](QWidget *w) {
                                      auto &d = *static_cast<WxTriggerOptionDlg *>(w);
                                      A::line(d)->setCurrentIndex(line);
                                      A::debounce(d)->setValue(debounce);
                                      A::triggerDelay(d)->setValue(1500);
                                      A::strobeDelay(d)->setValue(20);
                                      A::strobeDuration(d)->setValue(30);
                                      A::userValue(d)->setValue(7);
                                      A::counterValue(d)->setValue(12);
                                      A::mode(d, mode)->click();
                                      w->findChild<QPushButton *>("ok")->click();
                                  }};
    };
    {
        MainWindow w;
        {
            ModalScript script({run(0, 100, 1), run(2, 300, 2)});
            w.onOpenTriggerOptionDlg();
            w.onOpenTriggerOptionDlg();
            EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join(";").toStdString();
        }
        EXPECT_EQ(2, w.triggerShowMode);
        EXPECT_EQ(100, w.ioParam.debounceIso);
        EXPECT_EQ(300, w.ioParam.debounceGpio0);

        // Cancel, Escape and the close button leave the window's values alone.
        const IOParam kept = w.ioParam;
        // Changes a number and the mode before each dismissal, 1500 to 9 and 2 to 0, so that
        // values taken over by mistake would show.
        auto edit = [](QWidget *w) {
            auto &d = *static_cast<WxTriggerOptionDlg *>(w);
            A::triggerDelay(d)->setValue(9);
            A::mode(d, 0)->click();
        };
        // One entry for each way out of the dialog, used up in order by the three calls below.
        ModalScript dismissed({{"WxTriggerOptionDlg",
                                [&](QWidget *w) {
                                    edit(w);
                                    w->findChild<QPushButton *>("cancel")->click();
                                }},
                               {"WxTriggerOptionDlg",
                                [&](QWidget *w) {
                                    edit(w);
                                    ModalScript::escape()(w);
                                }},
                               {"WxTriggerOptionDlg", [&](QWidget *w) {
                                    edit(w);
                                    w->close();
                                }}});
        for (int i = 0; i < 3; ++i)
            w.onOpenTriggerOptionDlg();
        EXPECT_TRUE(dismissed.allFaults().isEmpty())
            << dismissed.allFaults().join(";").toStdString();
        EXPECT_EQ(fields(kept), fields(w.ioParam));
        EXPECT_EQ(2, w.triggerShowMode);
        w.show();
        ASSERT_TRUE(w.close());
    }
    {
        // Read only after the window has been closed and destroyed. The default of -1 below
        // matches no expected value, so a missing key fails as well.
        QSettings s(ini, QSettings::IniFormat);
        const std::pair<const char *, int> keys[] = {
            {"TriggerDelay", 1500},    {"StrobeDelayTime", 20}, {"StrobeDuration", 30},
            {"UserValue", 7},          {"CounterValue", 12},    {"DebouncerTime_ISO", 100},
            {"DebouncerTime_G0", 300}, {"Trigger_ShowMode", 2}};
        for (const auto &k : keys)
            EXPECT_EQ(k.second, s.value(k.first, -1).toInt()) << k.first;
    }
    // A new window can get these values only from the stored settings, which completes the round
    // trip.
    MainWindow again;
    const IOParam &io = again.ioParam;
    EXPECT_EQ((std::vector<int>{1500, 20, 30, 7, 12, 100, 300}),
              (std::vector<int>{io.triggerDelay, io.strobeDelayTime, io.strobeDuration,
                                io.userValue, io.counterValue, io.debounceIso, io.debounceGpio0}));
    EXPECT_EQ(2, again.triggerShowMode);
    // The dialog owned by the new window must show the restored mode too, not just the window's
    // own copy.
    EXPECT_EQ(TriggerSaveFile, again.triggerOptionDlg->getTriggerShowMode());
}

}  // namespace wxtriggeroptiondlg_test
} // namespace
} // namespace calvex::test
