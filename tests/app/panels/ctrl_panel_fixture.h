#pragma once
// The control container inside a main window over the simulated camera library, with a scripted
// network enumeration, and the test access to its panels.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "app/camera/wxcamera.h"
#include "app/mainwindow.h"
#include "app/panels/wxbbpanel.h"
#include "app/panels/wxbitdepthpanel.h"
#include "app/panels/wxblacklevelpanel.h"
#include "app/panels/wxcapturepanel.h"
#include "app/panels/wxchromapanel.h"
#include "app/panels/wxcolorpanel.h"
#include "app/panels/wxctrlpanel.h"
#include "app/panels/wxdfcpanel.h"
#include "app/panels/wxexppanel.h"
#include "app/panels/wxffcpanel.h"
#include "app/panels/wxflippanel.h"
#include "app/panels/wxfpncpanel.h"
#include "app/panels/wxframepanel.h"
#include "app/panels/wxgainpanel.h"
#include "app/panels/wxheatpanel.h"
#include "app/panels/wxhistpanel.h"
#include "app/panels/wxmiscpanel.h"
#include "app/panels/wxncapturepanel.h"
#include "app/panels/wxoemcapturepanel.h"
#include "app/panels/wxpowerpanel.h"
#include "app/panels/wxsamplepanel.h"
#include "app/panels/wxtecpanel.h"
#include "app/panels/wxtriggerpanel.h"
#include "app/panels/wxwbpanel.h"
#include "tests/app/support/ctrl_panel_test_access.h"
#include "tests/app/support/message_box_script.h"
#include "tests/support/app/fakecamlib/fake_cam_lib.h"
#include "tests/support/app/main_window_fixture.h"

namespace calvex::test
{

// What the scripted network library answers to _Enum.
struct NamScript {
    std::vector<std::string> ids;
    int calls = 0;
};

inline NamScript &namScript()
{
    static NamScript script;
    return script;
}

inline int scriptedNamEnum(WexonamDevice *devices, int n) noexcept
{
    NamScript &s = namScript();
    ++s.calls;
    int i = 0;
    for (; i < int(s.ids.size()) && i < n; ++i) {
        std::memset(&devices[i], 0, sizeof(devices[i]));
        std::strncpy(devices[i].id, s.ids[i].c_str(), sizeof(devices[i].id) - 1);
        std::strncpy(devices[i].name, ("Net " + s.ids[i]).c_str(), sizeof(devices[i].name) - 1);
    }
    return i;
}

class ContainerFixture : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        namScript() = NamScript{};
        // The simulated library binds every camera export; the window's hot-plug registration
        // stays the recording one of the main-window fixture.
        const auto hotPlug = loader.Calvexcam_HotPlug;
        fake.install(loader);
        loader.Calvexcam_HotPlug = hotPlug;
        loader.Nam_Enum = scriptedNamEnum;
        identityStrings({"ids_nodevice", "ids_video", "ids_previewfail", "ids_surpriseremoval",
                         "ids_glsh", "ids_rosh", "ids_globalrs", "ids_cameralist", "ids_ok"});
        makeWindow();
    }
    void TearDown() override
    {
        window.reset();
        MainWindowFixture::TearDown();
    }
    void makeWindow()
    {
        window.reset();
        window = std::make_unique<MainWindow>();
        panel = window->ctrlPanel;
    }
    QStringList lines() const
    {
        QStringList out;
        for (const WXCamList &e : WxCtrlPanelTestAccess::list(*panel)->getCamList())
            out << QString("%1:%2:%3").arg(e.type).arg(e.name).arg(e.index);
        return out;
    }
    // Clicks the first line of the list.
    void clickFirst()
    {
        WxCtrlPanelTestAccess::click(*panel,
                                     WxCtrlPanelTestAccess::list(*panel)->getCamList().first());
    }
    // Lists the cameras and opens the first as the simulated colour camera at 640 x 480: the
    // open camera, or null when none opened.
    WxCamera *openColourCamera()
    {
        fake.setProfile(colourProfile());
        fake.esize = 1; // 640 x 480
        panel->enumCamList(true);
        clickFirst();
        return panel->curCamera();
    }

    FakeCamLib fake;
    std::unique_ptr<MainWindow> window;
    WxCtrlPanel *panel = nullptr;
};

// Polls the event loop until cond holds, at most about timeoutMs (20 s unless asked).
template <typename F> bool waitUntil(F cond, qint64 timeoutMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace calvex::test
