// The trigger options from the main window to the camera: over the simulated camera library,
// the IO page follows the model's IO lines, OK reaches the camera's IO calls and the counter
// reset acts at once.

#include <cstring>

#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include "app/wxtriggeroptiondlg.h"
#include "tests/app/panels/ctrl_panel_fixture.h"
#include "tests/app/support/modal_script.h"

namespace calvex::test
{
namespace
{

// The tests run the whole path at once: a profile goes into the simulated library, the first
// listed camera is opened, and the window opens its trigger dialog while a ModalScript works the
// widgets inside it. What happened is then read from the dialog's tab count, the window's ioParam
// and the library's log of IoControl calls. The script has to exist before onOpenTriggerOptionDlg
// is called, and the log has to be cleared after the camera opens, or calls from opening would mix
// with those of the dialog.
class TriggerOptionsRoad : public ContainerFixture
{
protected:
    void SetUp() override
    {
        ContainerFixture::SetUp();
        // The base SetUp has already built one window without this text, so makeWindow runs a
        // second time and replaces both window and panel.
        identityStrings({"ids_reset"});
        makeWindow(); // the dialog is made with the window: now with the reset button's text
    }
    void openCamera(const FakeProfile &profile)
    {
        fake.setProfile(profile);
        panel->enumCamList(true);
        clickFirst();
        ASSERT_NE(nullptr, panel->curCamera());
        fake.clearLog();
    }
    static int tabs(QWidget *dialog) { return dialog->findChild<QTabWidget *>()->count(); }
};

TEST_F(TriggerOptionsRoad, WithoutIOLinesThereIsNoIOPage)
{
    openCamera(monoProfile());
    // Starts at 0, so a script that never reached the dialog fails the count below as well.
    int count = 0;
    ModalScript script({{"WxTriggerOptionDlg", [&](QWidget *w) {
                             count = tabs(w);
                             w->findChild<QPushButton *>("ok")->click();
                         }}});
    window->onOpenTriggerOptionDlg();
    EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join(";").toStdString();
    EXPECT_EQ(1, count);
    EXPECT_TRUE(fake.log({"IoControl"}).empty()) << "a camera without lines gets no IO calls";
}

TEST_F(TriggerOptionsRoad, OkReachesTheCameraCancelDoesNotAndResetActsAtOnce)
{
    openCamera(colourProfile());
    // Mostly distinct values, so a mixed-up field shows in the log: 300 can only come from
    // debounceGpio0 and 1500 only from triggerDelay.
    IOParam io;
    io.lineSelect = 2;
    io.gpioMode = 1;
    io.reserved = 9;
    io.outputInverter = 1;
    io.inputActivation = 3;
    io.debounceIso = 100;
    io.debounceGpio0 = 300;
    io.triggerDelay = 1500;
    io.outputMode = 5;
    io.strobeDelayMode = 1;
    io.strobeDelayTime = 20;
    io.strobeDuration = 30;
    io.userValue = 7;
    io.counterSource = 2;
    io.counterValue = 12;
    io.pulseSource = 1;
    window->ioParam = io;

    int count = 0;
    {
        ModalScript cancel({{"WxTriggerOptionDlg", [&](QWidget *w) {
                                 count = tabs(w);
                                 w->findChild<QPushButton *>("cancel")->click();
                             }}});
        window->onOpenTriggerOptionDlg();
        EXPECT_TRUE(cancel.allFaults().isEmpty()) << cancel.allFaults().join(";").toStdString();
    }
    EXPECT_EQ(2, count) << "four IO lines: the IO page is there";
    EXPECT_TRUE(fake.log({"IoControl"}).empty());

    // Accepted: the dialog's record becomes the window's and reaches the camera.
    {
        ModalScript ok({{"WxTriggerOptionDlg", [&](QWidget *w) {
                             auto *d = static_cast<WxTriggerOptionDlg *>(w);
                             d->setIOParam(io); // the combos are the user's: take the record's
                             d->accept();
                         }}});
        window->onOpenTriggerOptionDlg();
        EXPECT_TRUE(ok.allFaults().isEmpty()) << ok.allFaults().join(";").toStdString();
    }
    // The order of calls is compared too. The first argument is 2, the value of lineSelect, or 0;
    // the third is the field's value. With lineSelect at 2 the debounce call carries 300, and
    // neither the 100 of debounceIso nor the 9 of reserved is sent.
    EXPECT_EQ(
        std::vector<std::string>({"IoControl(2,4,1)", "IoControl(2,8,1)", "IoControl(2,10,3)",
                                  "IoControl(0,38,30)", "IoControl(2,12,300)", "IoControl(2,20,2)",
                                  "IoControl(0,22,12)", "IoControl(2,32,5)", "IoControl(0,40,7)",
                                  "IoControl(0,34,1)", "IoControl(0,36,20)", "IoControl(0,16,1500)",
                                  "IoControl(2,30,1)"}),
        fake.log({"IoControl"}));

    // Compares the whole record byte by byte, so it also covers fields that no call carries, such
    // as reserved.
    EXPECT_EQ(0, std::memcmp(&io, &window->ioParam, sizeof io));

    fake.clearLog();
    std::vector<std::string> whileOpen;
    ModalScript reset({{"WxTriggerOptionDlg", [&](QWidget *w) {
                            for (QPushButton *b : w->findChildren<QPushButton *>())
                                if (b->text() == "ids_reset")
                                    b->click();
                            // The log is copied before Cancel is clicked, which proves the reset
                            // was sent while the dialog was still open. If no button carried the
                            // text, the copy would stay empty and the check below would fail.
                            whileOpen = fake.log({"IoControl"});
                            w->findChild<QPushButton *>("cancel")->click();
                        }}});
    window->onOpenTriggerOptionDlg();
    EXPECT_TRUE(reset.allFaults().isEmpty()) << reset.allFaults().join(";").toStdString();
    EXPECT_EQ(std::vector<std::string>{"IoControl(0,24,0)"}, whileOpen);
    EXPECT_EQ(std::vector<std::string>{"IoControl(0,24,0)"}, fake.log({"IoControl"}))
        << "Cancel afterwards sends nothing";
}

} // namespace
} // namespace calvex::test
