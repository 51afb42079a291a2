// The control container in the main window over the simulated camera library: its panels, the
// camera list, opening and closing, hot plug, network events, the status texts and the
// histogram hand-over from the library's thread.

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/appclock.h"
#include "app/camera/video_recorder.h"
#include "app/camera/wxlibloader.h"
#include "app/camera/wxncamera.h"
#include "app/camera/wxscamera.h"
#include "app/panels/wxadvbar.h"
#include "app/panels/wxdockbar.h"
#include "app/panels/wxhistwidget.h"
#include "app/panels/wxoemcapturepanel_qoren.h"
#include "app/panels/wxsavepanel.h"
#include "app/views/wxpresentwidget.h"
#include "app/views/wxvideoview.h"
#include "app/wxsetdlg.h"
#include "app/wxstatusbaritem.h"
#include "app/wxtabwidget.h"
#include "tests/app/panels/ctrl_panel_fixture.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/gated_video_writer.h"
#include "tests/support/app/spy_camera.h"
#include "tests/support/app/view_test_access.h"
#include "tests/support/paths/test_paths.h"

namespace calvex::test
{
namespace
{
namespace wxctrlpanel_test
{
using A = WxCtrlPanelTestAccess;

using ContainerConstruction = ContainerFixture;

// Both lists are compared as whole vectors, so an added, dropped or moved panel fails here. The
// layout holds 28 panels. The dock bar takes 21 of them, leaving out the seven that are checked as
// hidden at the end of the test.
TEST_F(ContainerConstruction, PanelsInTheirOrderAndCollapsedStates)
{
    WxCtrlPanel &p = *panel;
    const std::vector<WxPanel *> layout = {
        A::list(p),        A::nCapture(p),  A::trigger(p), A::nExp(p),      A::llExp(p),
        A::tWb(p),         A::aWb(p),       A::rgbWb(p),   A::rgbModeWb(p), A::roiWb(p),
        A::bl(p),          A::bb(p),        A::color(p),   A::power(p),     A::frame(p),
        A::chromaPlain(p), A::chromaNeg(p), A::flip(p),    A::sample(p),    A::bitdepth(p),
        A::hist(p),        A::dfc(p),       A::ffc(p),     A::fpnc(p),      A::gain(p),
        A::tec(p),         A::heat(p),      A::misc(p)};
    EXPECT_EQ(layout, A::layout(p)) << "no customer panel outside the customer build";
    // The dock bar has its own order and is not the layout with gaps: here the bb panel comes
    // before bl, and tWb follows both, while the layout has tWb first and then bl before bb.
    const std::vector<WxPanel *> dock = {
        A::list(p),     A::nCapture(p), A::nExp(p),  A::bb(p),          A::bl(p),   A::tWb(p),
        A::color(p),    A::power(p),    A::frame(p), A::chromaPlain(p), A::flip(p), A::sample(p),
        A::bitdepth(p), A::hist(p),     A::dfc(p),   A::ffc(p),         A::fpnc(p), A::gain(p),
        A::tec(p),      A::heat(p),     A::misc(p)};
    EXPECT_EQ(dock, p.dockBarPanels());

    // Seven of these nine are the hidden panels, so of the panels that can be seen at start just
    // the list and the capture panel are open. Another visible panel that starts expanded has to
    // be added here.
    const std::vector<WxPanel *> expanded = {A::list(p),      A::nCapture(p), A::trigger(p),
                                             A::llExp(p),     A::aWb(p),      A::rgbWb(p),
                                             A::rgbModeWb(p), A::roiWb(p),    A::chromaNeg(p)};
    for (WxPanel *panel : layout) {
        const bool shouldExpand =
            std::find(expanded.begin(), expanded.end(), panel) != expanded.end();
        EXPECT_EQ(!shouldExpand, panel->isCollapse()) << panel->title.toStdString();
    }
    for (WxPanel *hidden :
         {static_cast<WxPanel *>(A::trigger(p)), static_cast<WxPanel *>(A::llExp(p)),
          static_cast<WxPanel *>(A::aWb(p)), static_cast<WxPanel *>(A::rgbWb(p)),
          static_cast<WxPanel *>(A::rgbModeWb(p)), static_cast<WxPanel *>(A::roiWb(p)),
          static_cast<WxPanel *>(A::chromaNeg(p))})
        EXPECT_TRUE(hidden->isHidden());
}

// The name has to match in full and in case: a longer name with the right beginning, the
// lower-case spelling and the empty name give no panel.
TEST_F(ContainerConstruction, CustomerPanelOnlyForTheExactName)
{
    struct Case {
        const char *name;
        bool made;
    } cases[] = {{"Qoren", true}, {"Qorenx", false}, {"qoren", false}, {"", false}};
    for (const Case &c : cases) {
        WxOemCapturePanel *oem = panel->makeCaptureOem(c.name);
        EXPECT_EQ(c.made, oem != nullptr) << c.name;
        EXPECT_TRUE(!oem || qobject_cast<WxOemCapturePanel_QOREN *>(oem)) << c.name;
        // The panel made here is not put into the layout, so the test deletes it itself. For the
        // names that give no panel this deletes a null pointer, which does nothing.
        delete oem;
    }
    // A null name is a different input from the empty string in the table and must also give no
    // panel instead of being read.
    EXPECT_EQ(nullptr, panel->makeCaptureOem(nullptr));
}

TEST_F(ContainerConstruction, DockBarHoldsOneActionPerPanel)
{
    window->dockBar->resetBar();
    // Counted after the reset and before the panels are laid out, so the test depends on the
    // growth by 21 and not on how many actions the bar has of its own.
    const int fixed = window->dockBar->actions().size();
    window->reLayoutActions();
    EXPECT_EQ(21, window->dockBar->panels().size());
    EXPECT_EQ(fixed + 21, window->dockBar->actions().size());
}

using ContainerList = ContainerFixture;

// An expected line reads kind:text:index. Kind 0 is the placeholder, 1 a camera of the simulated
// library and 2 a network camera. The index counts within its kind: with one camera and two
// network ones the network lines start again at 0, which gives 1:SimCam C1:0, 2:Net n1:0, 2:Net
// n2:1.
TEST_F(ContainerList, EnumerationTable)
{
    struct Case {
        const char *what;
        int cameras;
        std::vector<std::string> network;
        bool askNetwork;
        QStringList lines;
    };
    const Case cases[] = {
        {"two cameras", 2, {}, false, {"1:SimCam C1:0", "1:SimCam C1 #2:1"}},
        {"none", 0, {}, false, {"0:ids_nodevice:0"}},
        {"network replaces the placeholder", 0, {"n1"}, true, {"2:Net n1:0"}},
        {"network not asked", 0, {"n1"}, false, {"0:ids_nodevice:0"}},
        {"no network camera keeps the list", 1, {}, true, {"1:SimCam C1:0"}},
        {"network after cameras",
         1,
         {"n1", "n2"},
         true,
         {"1:SimCam C1:0", "2:Net n1:0", "2:Net n2:1"}},
    };
    for (const Case &c : cases) {
        // The rows share one panel and one simulated library, so each row sets the count, the name
        // and the network ids again. A row that relied on what the one before left behind would
        // depend on the order of the table.
        fake.profile().count = c.cameras;
        if (c.cameras == 0)
            fake.profile().name.clear();
        else
            fake.profile().name = "SimCam C1";
        namScript().ids = c.network;
        // The argument is the reverse of the table's column: true lists without the network
        // library, false asks it as well.
        panel->enumCamList(!c.askNetwork);
        EXPECT_EQ(c.lines.join("|").toStdString(), lines().join("|").toStdString()) << c.what;
    }
}

// No network call may have been counted by the time the fixture's window stands. The two rebuilds
// that follow are there for the hot-plug part: if a rebuild connected the signal once more, a
// single device report would enumerate several times and the count of 1 would fail.
TEST_F(ContainerList, StartUpAsksNoNetworkAndKeepsOneHotPlugConnection)
{
    EXPECT_EQ(0, namScript().calls) << "construction lists without the network library";
    EXPECT_EQ(QStringList{"1:SimCam C1:0"}, lines());
    panel->enumCamList(false);
    panel->enumCamList(true);
    ASSERT_NE(nullptr, WxSCameraF::m_pSCam);
    // The enumerations of the two rebuilds are in the log already and have to go before the one
    // caused by the signal is counted.
    fake.clearLog();
    emit WxSCameraF::m_pSCam->scmosHotPlug(QString());
    EXPECT_EQ(1u, fake.log({"DllEnumCamera"}).size()) << "one rebuild per device report";
}

// With no camera the list still has a line to click, the placeholder. The click must neither set a
// current camera nor reach the library's open call.
TEST_F(ContainerList, NoDeviceLineOpensNothing)
{
    fake.profile().count = 0;
    fake.profile().name.clear();
    panel->enumCamList(true);
    fake.clearLog();
    clickFirst();
    EXPECT_EQ(nullptr, panel->curCamera());
    EXPECT_TRUE(fake.log({"Open"}).empty());
}

using ContainerOpen = ContainerFixture;

TEST_F(ContainerOpen, ClickOpensWithLiveTabAndConfiguredPanels)
{
    QSignalSpy errors(panel, &WxCtrlPanel::errorOccured);
    clickFirst();
    ASSERT_NE(nullptr, panel->curCamera());
    EXPECT_EQ(0, errors.count());
    // The info timer exists while a camera is open: it is null after a failed open and after a
    // close, so later tests use the null pointer as a sign that nothing is polled any more.
    ASSERT_NE(nullptr, A::infoTimer(*panel));
    EXPECT_EQ(1000, A::infoTimer(*panel)->interval());
    EXPECT_TRUE(A::infoTimer(*panel)->isActive());
    ASSERT_EQ(1, window->tabWidget->count());
    EXPECT_EQ("ids_video[SimCam C1]", window->tabWidget->tabText(0).toStdString());
    auto *view = qobject_cast<WxVideoView *>(window->videoView());
    ASSERT_NE(nullptr, view);
    // The advanced bar may be absent from the window, so its state is looked at only where there
    // is one.
    if (window->advBar) {
        EXPECT_TRUE(window->advBar->stitchAction()->isEnabled()) << "resetAdvStatus(true)";
    }
    // reConfigPanels: the resolutions are in both lists, the controls are enabled.
    QComboBox *preview = A::capture(*panel)->previewBox();
    ASSERT_EQ(2, preview->count());
    EXPECT_EQ("1280 x 960", preview->itemText(0).toStdString());
    EXPECT_EQ(2, A::capture(*panel)->snapBox()->count());
    EXPECT_TRUE(A::color(*panel)->groupBox()->isEnabled());
    EXPECT_TRUE(fake.log({"GetHistogram"}).empty()) << "the histogram panel starts collapsed";

    // A second click while a camera is open is ignored.
    fake.clearLog();
    // The same pointer and an empty log are both needed: the pointer alone could be equal after a
    // close and reopen that reuses the address, and the log alone would not show that the camera
    // was dropped.
    WxCamera *first = panel->curCamera();
    clickFirst();
    EXPECT_EQ(first, panel->curCamera());
    EXPECT_TRUE(fake.log({"Open"}).empty());
}

// The dock with the English texts and a camera open, every panel expanded.
class ContainerDock : public ContainerFixture
{
protected:
    void TearDown() override
    {
        // The window goes while the language table it was built with is still in place. Only then
        // is the global table put back for the base class and the tests that follow.
        window.reset();
        identityStrings({}); // the global table again
        ContainerFixture::TearDown();
    }
    // A window with the table of that language at 1000 x 720, the camera open and every panel
    // that shows expanded.
    void openIn(const char *code)
    {
        // The old window is destroyed before the table is replaced, and the new table is loaded
        // before the new window is made, because the widgets take their texts while they are
        // built. Changing the order would measure the texts of the wrong language.
        window.reset();
        table = std::make_unique<MapLoader>(); // becomes g_ml
        table->loadXML(QString(QString(CALVEX_SOURCE_DIR) + "/i18n/%1.xml").arg(code), false);
        makeWindow();
        // The event filter belongs to one window. Qt drops it when that window is destroyed, so it
        // has to be installed again for each new one.
        qApp->installEventFilter(window.get());
        window->resize(1000, 720);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        clickFirst();
        ASSERT_NE(nullptr, panel->curCamera());
        // Expanding waits until the camera is open, since the camera decides which panels show.
        // changePanelStatus toggles, so a panel that is already expanded must be left out or it
        // would be collapsed, and its controls would escape the width check.
        for (WxPanel *p : A::layout(*panel))
            if (p->isVisible() && p->isCollapse())
                p->changePanelStatus();
    }
    // The controls of the dock that do not show whole: cut at the dock's right edge or
    // squeezed below the width their text needs.
    QStringList cutControls()
    {
        auto *scroll = panel->findChild<QScrollArea *>();
        QWidget *viewport = scroll->viewport();
        QStringList cut;
        // The search goes through all levels below the scroll area's content, so controls nested
        // in group boxes are found too. Plain containers are passed over, as they carry no text
        // that could be cut.
        for (QWidget *w : scroll->widget()->findChildren<QWidget *>()) {
            const bool control = qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) ||
                                 qobject_cast<QComboBox *>(w) ||
                                 qobject_cast<QAbstractSpinBox *>(w) ||
                                 qobject_cast<QLineEdit *>(w);
            // A spin box sizes its own line editor.
            const bool inner = qobject_cast<QAbstractSpinBox *>(w->parentWidget()) ||
                               qobject_cast<QComboBox *>(w->parentWidget());
            // Visibility is asked relative to the scroll area's content. That leaves out controls
            // in hidden or collapsed parts but keeps those that are merely scrolled out of sight
            // vertically.
            if (!control || inner || !w->isVisibleTo(scroll->widget()))
                continue;
            // The right edge is taken in viewport coordinates. A control 100 wide that starts at
            // 250 ends at 350 and counts as cut in a viewport of 340. One that fits but is
            // narrower than its minimum size hint counts as well, because a layout can squeeze a
            // control without moving it past the edge.
            const int right = w->mapTo(viewport, QPoint(w->width(), 0)).x();
            if (right > viewport->width() || w->width() < w->minimumSizeHint().width())
                cut << QString("%1 '%2' right %3 of %4, width %5 of %6")
                           .arg(w->metaObject()->className(), w->property("text").toString())
                           .arg(right)
                           .arg(viewport->width())
                           .arg(w->width())
                           .arg(w->minimumSizeHint().width());
        }
        return cut;
    }
    std::unique_ptr<MapLoader> table;
};

// At first start the dock is as wide as its panels need, in English and in the languages whose
// panels need the most room (Bulgarian the most, German the longest panel title).
TEST_F(ContainerDock, FirstStartShowsEveryPanelWhole)
{
    for (const char *code : {"en", "bg", "fr", "de"}) {
        SCOPED_TRACE(code);
        openIn(code);
        QStringList cut;
        // The layout settles over several passes of the event loop, so the check is repeated until
        // nothing is cut. The lambda keeps its latest result, and on a timeout the message names
        // the controls that were still cut.
        EXPECT_TRUE(waitUntil([&] { return (cut = cutControls()).isEmpty(); }))
            << cut.join("\n").toStdString();
        // Equality works in both directions: a narrower dock would cut controls and a wider one
        // would take room from the view. The next check caps the width, so that a long translation
        // cannot widen the dock without limit.
        EXPECT_EQ(window->cameraDock->minimumSizeHint().width(), window->cameraDock->width())
            << "no wider than it needs";
        EXPECT_LE(window->cameraDock->width(), DpiScale(640));
    }

    // Maximised on a wide screen the dock keeps its width, the view takes the rest.
    const int dock = window->cameraDock->width();
    window->resize(1900, 1000);
    // This goes on with the last window of the loop. The wait is for the view to grow, with 40
    // pixels of slack: a dock of 400 needs a view wider than 1460. Checking the dock's width
    // before that could pass merely because the resize had not been laid out yet.
    EXPECT_TRUE(waitUntil([&] { return window->tabWidget->width() > 1900 - dock - 40; }));
    EXPECT_EQ(dock, window->cameraDock->width());
    EXPECT_TRUE(cutControls().isEmpty());
}

TEST_F(ContainerDock, RememberedWidthIsKept)
{
    // Written before openIn, which builds and shows a new window; the window made by the fixture's
    // set-up was built without this value.
    QSettings(get__APP_ORG_NAME(), get__CFG_NAME()).setValue("PanelWidth", 600);
    openIn("en");
    EXPECT_TRUE(waitUntil([&] { return window->cameraDock->width() == 600; }))
        << window->cameraDock->width();
    EXPECT_TRUE(cutControls().isEmpty());
}

TEST_F(ContainerOpen, ViewRectanglesReachTheCamera)
{
    clickFirst();
    auto *view = qobject_cast<WxVideoView *>(window->videoView());
    ASSERT_NE(nullptr, view);
    // Rectangles sent while the camera was being opened must not count, so the single call found
    // below comes from the view's signal.
    fake.clearLog();
    emit view->auxRectChanged(QRect(10, 20, 64, 48), eAuxWB);
    EXPECT_EQ(1u, fake.log({"put_AWBAuxRect"}).size()) << "the camera sent the rectangle on";
}

// The library holds a callback only while the panel is expanded: opening the camera with the panel
// expanded registers it, collapsing passes null and expanding registers again. The log is compared
// as a whole list each time, so a call made twice fails as well.
TEST_F(ContainerOpen, HistogramCallbackFollowsThePanel)
{
    WxHistPanel *hist = A::hist(*panel);
    cfgWrite("PanelStatus", "PanelHist", 0); // expanded once the camera's panels are loaded
    clickFirst();
    ASSERT_FALSE(hist->isCollapse());
    ASSERT_EQ(std::vector<std::string>{"GetHistogram(cb)"}, fake.log({"GetHistogram"}));
    fake.clearLog();
    hist->changePanelStatus(); // collapsed, docked: removed
    EXPECT_EQ(std::vector<std::string>{"GetHistogram(null)"}, fake.log({"GetHistogram"}));
    fake.clearLog();
    hist->changePanelStatus();
    EXPECT_EQ(std::vector<std::string>{"GetHistogram(cb)"}, fake.log({"GetHistogram"}));
    fake.clearLog();
    A::histChanged(*panel, 2); // another panel's hide status
    EXPECT_TRUE(fake.log({"GetHistogram"}).empty());
}

TEST_F(ContainerOpen, FailedOpenLeavesNothingBehind)
{
    fake.script("Open", HRESULT(0x80004005));
    // The message box script is in place before the click, so that the box raised by the failed
    // open finds its answer waiting.
    MessageBoxScript boxes({0x80});
    QSignalSpy errors(panel, &WxCtrlPanel::errorOccured);
    clickFirst();
    EXPECT_EQ(nullptr, panel->curCamera());
    ASSERT_EQ(1, errors.count());
    EXPECT_EQ(eErrPreview, errors[0][0].value<eErrors>());
    ASSERT_TRUE(boxes.settle());
    ASSERT_EQ(1u, boxes.seen.size());
    EXPECT_EQ("ids_previewfail", boxes.seen[0].text.toStdString());
    EXPECT_EQ(0, window->tabWidget->count()) << "no live tab for a camera that did not open";
    EXPECT_FALSE(A::color(*panel)->groupBox()->isEnabled());
    EXPECT_FALSE(A::capture(*panel)->previewBox()->isEnabled());
    EXPECT_EQ(nullptr, A::infoTimer(*panel));
}

TEST_F(ContainerOpen, CloseDeviceAndCloseView)
{
    clickFirst();
    ASSERT_NE(nullptr, panel->curCamera());
    // A guarded pointer turns null when the camera object is destroyed, so the test can tell a
    // camera that was let go from one that was deleted.
    QPointer<WxCamera> camera = panel->curCamera();
    // The exposure panel starts collapsed and this one toggle expands it, while the colour panel
    // is left alone. Closing the view therefore has to save 0 for the first and 1 for the second.
    A::exp(*panel)->changePanelStatus(); // expanded: saved as 0
    fake.clearLog();
    panel->closeView(eProView);
    EXPECT_NE(nullptr, panel->curCamera()) << "a result view closing keeps the camera";
    panel->closeView(eVideoView);
    EXPECT_EQ(nullptr, panel->curCamera());
    EXPECT_EQ(nullptr, A::infoTimer(*panel));
    EXPECT_FALSE(fake.log({"Close"}).empty());
    EXPECT_EQ(0, A::capture(*panel)->previewBox()->count()) << "the live view's lists cleared";
    EXPECT_FALSE(A::color(*panel)->groupBox()->isEnabled());
    EXPECT_EQ(0, cfgRead("PanelStatus", "PanelExposure", 7, 0, 9));
    EXPECT_EQ(1, cfgRead("PanelStatus", "PanelColor", 7, 0, 9));
    if (window->advBar) {
        EXPECT_FALSE(window->advBar->stitchAction()->isEnabled()) << "resetAdvStatus(false)";
    }
    EXPECT_FALSE(camera.isNull()) << "deleted only once control is back in the event loop";
    // Qt holds back objects passed to deleteLater until control returns to the event loop. The
    // test never returns to one, so it sends the deferred deletions itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(camera.isNull());
}

// A store that cannot be written while a camera is open: closing the live tab writes the panels'
// states and the camera's settings, and says once that they were not kept; the program's close
// writes those and its own, and says it once more, after all of them.
TEST_F(ContainerOpen, AStoreThatCannotBeWrittenIsToldOncePerClose)
{
    // The text gets a real %s, so the expected message can contain the path of the store. With the
    // bare id as text a wrong path would go unnoticed.
    g_ml->insert("ids_savefilefail2", "The file %s could not be saved.", false);
    const QString file = QSettings(get__APP_ORG_NAME(), get__CFG_NAME()).fileName();
    const QString folder = QFileInfo(file).absolutePath();
    const std::string told =
        ("The file " + QDir::toNativeSeparators(file) + " could not be saved.\n" +
         QString::fromLocal8Bit(std::strerror(ENOTDIR)))
            .toStdString();
    window->show();
    clickFirst();
    ASSERT_NE(nullptr, panel->curCamera());
    // The settings folder is removed and a plain file takes its place. Any path below it then
    // fails with ENOTDIR, the reason that the expected message ends with.
    QDir(folder).removeRecursively();
    dir.write(QDir(dir.path()).relativeFilePath(folder), "not a folder");
    {
        // This script covers the closing of the tab alone. It ends with the block, so the box
        // raised by the program's close is counted by the second script and not added to this one.
        MessageBoxScript boxes({0x80});
        window->tabWidget->closeWidgetAt(0);
        ASSERT_EQ(nullptr, panel->curCamera());
        EXPECT_TRUE(boxes.faults.isEmpty()) << boxes.faults.join("; ").toStdString();
        ASSERT_TRUE(boxes.settle());
        ASSERT_EQ(1u, boxes.seen.size());
        EXPECT_EQ(told, boxes.seen[0].text.toStdString());
    }
    clickFirst();
    ASSERT_NE(nullptr, panel->curCamera());
    MessageBoxScript boxes({0x80});
    EXPECT_TRUE(window->close());
    EXPECT_EQ(nullptr, panel->curCamera());
    // The window is destroyed before the boxes are counted, so a second message raised during its
    // destruction would break the count of one.
    window.reset();
    EXPECT_TRUE(boxes.faults.isEmpty()) << boxes.faults.join("; ").toStdString();
    // Read before the close returned.
    ASSERT_EQ(1u, boxes.seen.size());
    EXPECT_EQ(told, boxes.seen[0].text.toStdString());
}

using ContainerHotPlug = ContainerFixture;

TEST_F(ContainerHotPlug, ShrinkingListClosesTheOpenCamera)
{
    struct Case {
        const char *what;
        int before, after;
        bool open, closed;
    } cases[] = {
        {"another device left", 2, 1, true, true},
        {"the only camera left", 1, 0, true, true},
        {"nothing open", 2, 1, false, false},
        {"a device arrived", 1, 2, true, false},
    };
    for (const Case &c : cases) {
        // Each row starts with a new window, so a camera left open by one row, as in the last one,
        // does not carry over into the next.
        makeWindow();
        fake.profile().name = "SimCam C1";
        fake.profile().count = c.before;
        panel->enumCamList(true);
        if (c.open)
            clickFirst();
        ASSERT_EQ(c.open, panel->curCamera() != nullptr) << c.what;
        fake.profile().count = c.after;
        if (c.after == 0)
            fake.profile().name.clear();
        // An answer is scripted only for the rows in which the open camera goes. The other rows
        // expect no error signal and so no box.
        MessageBoxScript boxes(c.closed ? std::vector<unsigned>{0x80} : std::vector<unsigned>{});
        QSignalSpy errors(panel, &WxCtrlPanel::errorOccured);
        // The library calls the hot-plug callback on its own thread.
        ASSERT_NE(nullptr, libCalls().hotPlugCb) << c.what;
        fake.clearLog();
        std::thread lib([] { libCalls().hotPlugCb(libCalls().hotPlugCtx); });
        lib.join();
        // The rebuild runs queued on this thread, in one go.
        ASSERT_TRUE(waitUntil([&] { return !fake.log({"DllEnumCamera"}).empty(); })) << c.what;
        // An empty list still shows the placeholder line, so going from 1 camera to 0 leaves one
        // line and not none.
        EXPECT_EQ(std::max(c.after, 1), int(lines().size())) << c.what;
        // The camera is also null when none was opened, so the null pointer alone does not mean a
        // close. In the row with nothing open the right side is true && false, which matches
        // closed = false.
        EXPECT_EQ(c.closed, panel->curCamera() == nullptr && c.open) << c.what;
        EXPECT_EQ(c.closed ? 1 : 0, errors.count()) << c.what;
        if (c.closed) {
            ASSERT_TRUE(boxes.settle());
            ASSERT_EQ(1u, boxes.seen.size()) << c.what;
            EXPECT_EQ("ids_surpriseremoval", boxes.seen[0].text.toStdString());
        }
        QCoreApplication::processEvents();
    }
}

// A network camera that opens.
class OpenNetworkCamera : public WxNCamera
{
public:
    using WxNCamera::WxNCamera;
    // Opening succeeds without a network library behind it, so the panel can hold a network camera
    // that it treats like a real one.
    int openDevice() override { return 0; }
    std::vector<std::pair<uint, uint>> events;
};

TEST_F(ContainerHotPlug, NetworkEvents)
{
    namScript().ids = {"n1", "n2"};
    panel->enumCamList(false);
    WexonamDevice first{};
    std::strcpy(first.id, "n1");
    auto *camera = new OpenNetworkCamera(first);
    QObject::connect(camera, &WxCamera::eventOccurred, [camera](uint e, uint v) {
        camera->events.push_back({e, v});
    });
    // The panel is told which device is open before it adopts the camera, because on a change of
    // the network list it looks for that device's id among those reported.
    A::setNetworkDevice(*panel, first);
    A::adopt(*panel, camera);

    // An event that does not concern the list goes to the camera with both numbers unchanged.
    panel->notifyEvent(7, 3);
    ASSERT_EQ(1u, camera->events.size());
    EXPECT_EQ(std::make_pair(7u, 3u), camera->events[0]);

    const int calls = namScript().calls;
    panel->notifyEvent(1, 0); // the list changed, still holding n1
    EXPECT_EQ(calls + 2, namScript().calls) << "once for the check, once for the list";
    EXPECT_EQ(camera, panel->curCamera());

    // The id of the open camera is now missing from the network list, so the same event that kept
    // the camera a moment ago closes it and reports a removal.
    namScript().ids = {"n2"};
    MessageBoxScript boxes({0x80});
    QSignalSpy errors(panel, &WxCtrlPanel::errorOccured);
    panel->notifyEvent(1, 0);
    EXPECT_EQ(nullptr, panel->curCamera());
    ASSERT_EQ(1, errors.count());
    EXPECT_EQ(eErrRemoved, errors[0][0].value<eErrors>());
    // The list is rebuilt after the loss as well: n2 moves up to index 0, and the line of the
    // simulated camera stays before it.
    EXPECT_EQ("1:SimCam C1:0|2:Net n2:0", lines().join("|").toStdString());
}

// Network events are passed on to network cameras only. For another kind of camera the panel must
// not emit eventOccurred, even when that camera is the current one.
TEST_F(ContainerHotPlug, EventsOfOtherKindsAreIgnored)
{
    auto *spy = new SpyCamera(1);
    A::adopt(*panel, spy);
    QSignalSpy occurred(spy, &WxCamera::eventOccurred);
    panel->notifyEvent(7, 3);
    EXPECT_EQ(0, occurred.count());
    panel->closeDevice();
}

// A camera that goes away leaves its live tab with the last frame, marked as disconnected and
// with no live figures in the status bar; a recording is finalised. Frames that stop without a
// loss are reported over the live view until the next one comes.
class ContainerLoss : public ContainerFixture
{
protected:
    void SetUp() override
    {
        ContainerFixture::SetUp();
        identityStrings({"ids_noframe", "ids_framerate", "ids_frame", "ids_record"});
        videoLog().clear();
        // The library's video functions are replaced by ones that just log their call. The open
        // function returns the address of the log as its handle, since the recorder needs
        // something other than null to go on with. The lambdas capture nothing, as plain function
        // pointers are needed, and so reach the log through a static function.
        loader.Nam_OpenVideo = [](int, int, int, int, int, const char *, int) noexcept -> void * {
            videoLog().push_back("open");
            return &videoLog();
        };
        loader.Nam_WriteVideo = [](void *, const void *, int64_t) noexcept {
            videoLog().push_back("write");
            return 0;
        };
        loader.Nam_CloseVideo = [](void *) noexcept {
            videoLog().push_back("close");
            return 0;
        };
        freshWindow();
    }
    // A new window listing the one simulated camera, recording into the temporary home.
    void freshWindow()
    {
        makeWindow();
        fake.profile().name = "SimCam C1";
        fake.profile().count = 1;
        panel->enumCamList(true);
        SSParam p = window->setDlg->savePanel()->getParams();
        p.videoPath = dir.file("movies");
        window->setDlg->savePanel()->setParams(p);
        // Replacing the window can end what the previous case had open and log it. Clearing last
        // gives openLive the empty log it needs to find a single open.
        videoLog().clear();
    }
    static std::vector<std::string> &videoLog()
    {
        static std::vector<std::string> log;
        return log;
    }
    WxVideoView *liveView() const { return qobject_cast<WxVideoView *>(window->videoView()); }
    QString notice() const
    {
        WxVideoView *view = liveView();
        // A missing view gives a text of its own, so a check for an empty notice fails when the
        // live tab is gone instead of passing by accident.
        return view ? WxPresentWidgetTestAccess::notice(*view->canvas()) : QString("no view");
    }
    // A frame from the library's thread, handled on this one.
    void frame()
    {
        // The count is read before the event is fired. Read afterwards, it might already include
        // the new frame, and the wait for a higher number would run into its timeout. A camera has
        // to be open when this is called.
        const int before = WxCameraTestAccess::libFrameCount(*panel->curCamera());
        fake.fire(EVT_IMAGE);
        ASSERT_TRUE(waitUntil(
            [&] { return WxCameraTestAccess::libFrameCount(*panel->curCamera()) > before; }));
    }
    // Open, showing frames, recording, with the live figures in the status bar.
    void openLive()
    {
        clickFirst();
        ASSERT_NE(nullptr, panel->curCamera());
        frame();
        frame();
        // The slot is called by name through the meta-object system. Camera and test share a
        // thread, so it has run by the time the call returns and the log can be compared at once.
        ASSERT_TRUE(QMetaObject::invokeMethod(panel->curCamera(), "onRecordVideoClicked",
                                              Q_ARG(bool, true)));
        ASSERT_EQ(std::vector<std::string>{"open"}, videoLog());
        // The status texts are sent only while the live view is the current one, so the tab change
        // is run before showInfo is asked for them.
        window->onCurTabChanged(window->tabWidget->indexOf(window->videoView()));
        ASSERT_EQ(window->videoView(), window->curView);
        A::showInfo(*panel);
        ASSERT_FALSE(window->fpsItem->text().isEmpty());
        ASSERT_FALSE(window->recordItem->text().isEmpty());
        ASSERT_TRUE(notice().isEmpty());
        ASSERT_TRUE(window->quickSaveAction->isEnabled());
    }
};

TEST_F(ContainerLoss, TheLiveTabSaysTheCameraIsGone)
{
    struct Case {
        const char *what;
        std::function<void(FakeCamLib &)> lose;
        eErrors error;
        const char *box;
    } cases[] = {
        {"the library reports the device gone", [](FakeCamLib &lib) { lib.fire(EVT_DISCONNECTED); },
         eErrRemoved, "ids_surpriseremoval"},
        {"the library reports a device error", [](FakeCamLib &lib) { lib.fire(EVT_ERROR); },
         eErrDevice, "ids_previewfail"},
        {"the hot-plug list lost it",
         [](FakeCamLib &lib) {
             lib.profile().count = 0;
             lib.profile().name.clear();
             std::thread notifier([] { libCalls().hotPlugCb(libCalls().hotPlugCtx); });
             notifier.join();
         },
         eErrRemoved, "ids_surpriseremoval"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        freshWindow();
        openLive();
        // A deep copy, so that the comparison after the loss is made against the picture as it was
        // and not against memory shared with the view.
        const QImage last = liveView()->presented().copy();
        MessageBoxScript boxes({0x80});
        QSignalSpy errors(panel, &WxCtrlPanel::errorOccured);
        c.lose(fake);
        ASSERT_TRUE(waitUntil([&] { return errors.count() == 1; }));
        EXPECT_EQ(c.error, errors[0][0].value<eErrors>());
        EXPECT_EQ(nullptr, panel->curCamera());
        ASSERT_TRUE(boxes.settle());
        ASSERT_EQ(1u, boxes.seen.size());
        EXPECT_EQ(c.box, boxes.seen[0].text.toStdString());
        EXPECT_EQ("close", videoLog().back()) << "the recording is finalised";
        for (WxStatusBarItem *item :
             {window->fpsItem, window->recordItem, window->tempItem, window->autoCapItem})
            EXPECT_TRUE(item->text().isEmpty()) << item->text().toStdString();
        ASSERT_EQ(1, window->tabWidget->count()) << "the live tab stays";
        // The notice over the view is the same for the three kinds of loss, while the message box
        // differs: a device error shows ids_previewfail in the box and still leaves this text over
        // the last frame.
        EXPECT_EQ("ids_surpriseremoval", notice().toStdString());
        EXPECT_EQ(last, liveView()->presented()) << "with the last frame";
        // The info timer is gone with the camera: nothing writes live figures again.
        EXPECT_EQ(nullptr, A::infoTimer(*panel));
        // Nothing can be saved from the lost camera: Quick Save is greyed like Time-lapse, and
        // stays so when the tab becomes current again.
        EXPECT_FALSE(window->quickSaveAction->isEnabled());
        EXPECT_FALSE(window->timeLapseAction->isEnabled());
        window->onCurTabChanged(window->tabWidget->currentIndex());
        EXPECT_FALSE(window->quickSaveAction->isEnabled());
    }
}

TEST_F(ContainerLoss, OpeningAgainReplacesTheLostTab)
{
    openLive();
    MessageBoxScript boxes({0x80});
    fake.fire(EVT_DISCONNECTED);
    ASSERT_TRUE(waitUntil([&] { return panel->curCamera() == nullptr; }));
    ASSERT_EQ("ids_surpriseremoval", notice().toStdString());
    // The guarded pointer shows that the lost view is destroyed during the click that opens the
    // camera again. With the count of one tab below, this tells a replaced tab from one added
    // beside it.
    QPointer<WxView> lost = window->videoView();
    clickFirst();
    ASSERT_NE(nullptr, panel->curCamera());
    EXPECT_TRUE(lost.isNull());
    ASSERT_EQ(1, window->tabWidget->count());
    EXPECT_EQ(window->videoView(), window->curView);
    EXPECT_TRUE(notice().isEmpty());
    EXPECT_TRUE(window->quickSaveAction->isEnabled()) << "the new camera can be saved from";
    frame();
    EXPECT_TRUE(notice().isEmpty());
}

TEST_F(ContainerLoss, NoFrameTimeoutOfTheLibraryIsShownUntilTheNextFrame)
{
    openLive();
    // Takes the part of the status text before the first comma, the rate alone, so the frame count
    // behind it may change freely.
    auto rate = [&] { return window->fpsItem->text().section(',', 0, 0).toStdString(); };
    ASSERT_EQ("ids_framerate: 25.0", rate());
    fake.fire(EVT_NOFRAMETIMEOUT);
    ASSERT_TRUE(waitUntil([&] { return !notice().isEmpty(); }));
    EXPECT_EQ("ids_noframe", notice().toStdString());
    EXPECT_NE(nullptr, panel->curCamera()) << "the camera stays open";
    // Just the open is in the log: no frame has come since the recording began, and the timeout
    // has not closed the file.
    EXPECT_EQ(std::vector<std::string>{"open"}, videoLog()) << "and goes on recording";
    // The status bar agrees with the notice at once and on every later look.
    EXPECT_EQ("ids_framerate: 0.0", rate());
    A::showInfo(*panel);
    EXPECT_EQ("ids_framerate: 0.0", rate());
    frame();
    EXPECT_TRUE(notice().isEmpty());
    A::showInfo(*panel);
    EXPECT_EQ("ids_framerate: 25.0", rate()) << "live figures come back with the frames";
    // The library watches this camera itself: the window's own count never fires for it.
    AppClock::advanceMs(3600 * 1000);
    A::showInfo(*panel);
    A::showInfo(*panel);
    EXPECT_TRUE(notice().isEmpty());
}

// A writer that falls behind the camera: the frames it cannot take are counted, and the count
// shows in the status bar's recording field while recording and in the message at its end.
class ContainerRecordDrops : public ContainerLoss
{
protected:
    void SetUp() override
    {
        // The base class installs its own texts and its own write function, so both replacements
        // have to come after it.
        ContainerLoss::SetUp();
        identityStrings({}).insert("ids_recorddropped", "dropped %d", false);
        GatedVideoWriter::get().reset();
        loader.Nam_WriteVideo = &GatedVideoWriter::write;
    }
    void TearDown() override
    {
        // The gate opens before the window is taken down. A test that stops early may leave the
        // writer blocked inside a write, and ending the recording waits for the frames already
        // accepted.
        GatedVideoWriter::get().release();
        ContainerLoss::TearDown();
    }
};

TEST_F(ContainerRecordDrops, TheStatusBarCountsTheFramesTheWriterCouldNotTake)
{
    GatedVideoWriter &gate = GatedVideoWriter::get();
    // Shut before the recording starts, so that the first recorded frame is sure to be the one
    // that blocks the writer.
    gate.shut();
    openLive();
    EXPECT_FALSE(window->recordItem->text().contains("dropped")) << "nothing dropped yet";
    WxCamera *cam = panel->curCamera();
    // The first frame holds the writer; the pool then takes slots - 1 more, the rest drop.
    frame();
    // The writer must hold its frame before more are sent; otherwise it could still hand a slot
    // back and the number of drops would depend on timing.
    ASSERT_TRUE(gate.waitForBlockedWrite());
    const int slotCount = VideoRecorder::slotsFor(size_t(cam->header().biSizeImage));
    // The loop sends slotCount + 2 frames. With 4 slots that is 6: the blocked frame has one slot,
    // three more are accepted and the remaining three are dropped.
    for (int i = 1; i < slotCount + 3; ++i)
        frame();
    EXPECT_EQ(3u, cam->droppedFrames());
    A::showInfo(*panel);
    EXPECT_TRUE(window->recordItem->text().startsWith("ids_record: 00:00:"))
        << window->recordItem->text().toStdString();
    EXPECT_TRUE(window->recordItem->text().endsWith(", dropped 3"))
        << window->recordItem->text().toStdString();

    // The end: every accepted frame is written, and the message says what was dropped.
    gate.release();
    // The slot works as a toggle: the same call with true that started the recording in openLive
    // ends it here. The gate has to be open by then so that the accepted frames can be written.
    ASSERT_TRUE(QMetaObject::invokeMethod(cam, "onRecordVideoClicked", Q_ARG(bool, true)));
    EXPECT_EQ(size_t(slotCount), gate.numbers().size());
    // No write appears in this log because the gated writer has taken the place of the logging
    // one; the frames it wrote are counted through its own numbers.
    EXPECT_EQ(std::vector<std::string>({"open", "close"}), videoLog());
    const QString message = window->statusBar()->currentMessage();
    EXPECT_TRUE(message.endsWith("/0001.mp4, dropped 3")) << message.toStdString();
    A::showInfo(*panel);
    EXPECT_TRUE(window->recordItem->text().isEmpty());

    // The next recording starts from nothing.
    ASSERT_TRUE(QMetaObject::invokeMethod(cam, "onRecordVideoClicked", Q_ARG(bool, true)));
    frame();
    ASSERT_TRUE(QMetaObject::invokeMethod(cam, "onRecordVideoClicked", Q_ARG(bool, true)));
    EXPECT_EQ(0u, cam->droppedFrames());
    EXPECT_TRUE(window->statusBar()->currentMessage().endsWith("/0002.mp4"))
        << window->statusBar()->currentMessage().toStdString();
}

using ContainerInfo = ContainerFixture;

TEST_F(ContainerInfo, StatusTextsInOrderOnlyOverTheLiveView)
{
    clickFirst();
    QStringList order;
    QObject::connect(panel, &WxCtrlPanel::notifyFpsInfo, [&] { order << "fps"; });
    QObject::connect(panel, &WxCtrlPanel::notifyTempInfo, [&] { order << "temp"; });
    QObject::connect(panel, &WxCtrlPanel::notifyRecordInfo, [&] { order << "record"; });
    QObject::connect(panel, &WxCtrlPanel::notifyAutoCapInfo, [&] { order << "autocap"; });
    QObject::connect(panel, &WxCtrlPanel::notifyProfileInfo, [&] { order << "profile"; });
    // The current view is set by hand, so the test controls the one condition showInfo depends on
    // without going through the tab widget.
    window->curView = window->videoView();
    A::showInfo(*panel);
    EXPECT_EQ("fps,temp,record,autocap,profile", order.join(",").toStdString());
    order.clear();
    WxView *live = window->curView;
    window->curView = nullptr;
    A::showInfo(*panel);
    EXPECT_TRUE(order.isEmpty());
    // The current view is put back so that the window is taken down in the state in which it was
    // found.
    window->curView = live;
}

// The library thread hands histograms over while the GUI thread paints, is busy, or hides the
// panel; the panel ends with the newest one and the callback never waits for the GUI thread.
using ContainerHistogram = ContainerFixture;

// The test has three parts: callbacks while the GUI thread paints, callbacks while it runs no
// events, and callbacks while the panel is hidden. The last histogram sent in the first two must
// be the one shown at the end.
TEST_F(ContainerHistogram, HandOverFromTheLibraryThread)
{
    window->show();
    WxHistPanel *hist = A::hist(*panel);
    hist->changePanelStatus();
    ASSERT_TRUE(waitUntil([&] { return hist->isVisible(); }));
    WxHistWidget *widget = hist->histWidget();
    constexpr int kCalls = 2000;
    std::atomic<int> returned{0};
    std::atomic<bool> stop{false};
    // Channel c of call n rises from 4n + c to just below 4n + c + 1, so no two calls or channels
    // share a value and a mixed or swapped histogram is noticed. For call 2000 and channel 2 the
    // last bin is 8002.99609375, which a float holds exactly.
    auto histogramOf = [](int n, float(&h)[4][256]) {
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 256; ++i)
                h[c][i] = float(n * 4 + c) + float(i) / 256.0f;
    };
    std::thread lib([&] {
        float h[4][256];
        for (int n = 1; n <= kCalls && !stop; ++n) {
            histogramOf(n, h);
            // The library passes (a, b, c, d); the panel keeps them as d, c, b, a.
            WxCtrlPanel::histogramCallback(h[3], h[2], h[1], h[0], panel);
            // Counted after the callback has returned, so a callback that waits for the GUI thread
            // stops the count.
            returned.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(1000));
        }
    });
    // Keep the GUI thread painting meanwhile, then hold it busy without an event loop: the
    // callbacks must keep returning.
    ASSERT_TRUE(waitUntil([&] { return returned.load() >= kCalls / 4; }));
    const int before = returned.load();
    QElapsedTimer busy;
    busy.start();
    // This loop handles no events, so a callback that needed the GUI thread could not finish. It
    // ends after 50 more calls, or after 20 seconds so that a blocked callback fails the test
    // instead of hanging the loop.
    while (returned.load() < before + 50 && busy.elapsed() < 20000)
        std::this_thread::yield();
    EXPECT_GE(returned.load(), before + 50) << "a callback waited for the GUI thread";
    lib.join();
    // The widget keeps the histograms normalised: colours by their common peak, grey by its own.
    float last[4][256];
    histogramOf(kCalls, last);
    // Values grow with the channel and with the bin, so the last bin of channel 2 is the common
    // peak of the three colours and the last bin of channel 3 is the peak of grey.
    const float colourPeak = last[2][255];
    const float greyPeak = last[3][255];
    for (int c = 0; c < 4; ++c)
        for (float &v : last[c])
            v = v / (c < 3 ? colourPeak : greyPeak);
    // The first bin of the first channel is 4n / (4n + 2.996), which grows with n, so it reaches
    // this value only once the histogram of the last call has arrived. The bins are then compared
    // bit for bit.
    ASSERT_TRUE(waitUntil([&] { return widget->bins()[0][0] == last[0][0]; }));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(0, std::memcmp(last[c], widget->bins()[c], sizeof(last[c]))) << c;

    // Hidden: nothing is delivered.
    hist->hide();
    // Read after hiding, so an update that hiding itself might cause is not blamed on the
    // callbacks.
    const int updates = widget->updates();
    float h[4][256];
    histogramOf(1, h);
    std::thread hidden([&] {
        for (int n = 0; n < 20; ++n)
            WxCtrlPanel::histogramCallback(h[3], h[2], h[1], h[0], panel);
    });
    hidden.join();
    A::deliver(*panel); // as if a delivery had been pending
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, widget->updates());
}

}  // namespace wxctrlpanel_test
} // namespace
} // namespace calvex::test
