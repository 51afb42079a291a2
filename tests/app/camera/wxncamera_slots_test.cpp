// The network camera's parameter slots over the fake network library: the id and value each
// one puts, the panel events it sends and the block record it keeps, and the guarded ones.

#include <functional>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "tests/support/app/nam_camera_fixture.h"

namespace calvex::test
{
namespace
{

using Events = std::vector<std::pair<int, int>>;
using Puts = std::vector<std::string>;

// Adds two short views to the network-camera fixture, the logged parameter writes and the current
// parameter block, so that a test can compare what went to the library with what the camera object
// remembers.
class NamSlots : public NamCameraFixture
{
protected:
    std::vector<std::string> puts() const { return nam.log({"put_Para"}); }
    // Hands out a reference, so a test that compares before and after has to copy the block first,
    // as Table does.
    const CameraParam &cur() const { return cam->currentParams(); }
};

// Defaults of the fake's record: descriptor k defaults to 10 * (k + 1), the exposure time to
// 10000; brightness has no descriptor (0).
TEST_F(NamSlots, Table)
{
    // One slot call and its full effect. Puts and events are compared as whole lists, so an extra,
    // missing or reordered entry fails the row.
    struct Row {
        const char *what;
        std::function<void()> act;
        Puts puts;
        Events events;
        int record; // the current record the slot keeps (-1: none)
        qint64 value;
    };
    // Returns a closure instead of calling at once: the rows are built before the loop opens its
    // camera, and act() runs after that. name and v are captured by value, since the parameters of
    // this lambda are gone by then.
    auto slot = [this](const char *name, int v) {
        return [this, name, v] { call(name, Q_ARG(int, v)); };
    };
    auto toggle = [this](const char *name, bool v) {
        return [this, name, v] { call(name, Q_ARG(bool, v)); };
    };
    // The default rows follow the 10 * (k + 1) rule: for white balance, descriptors 3, 4, 20, 17
    // and 21 give 40, 50, 210, 180 and 220. After its values each group sends event 37 with its
    // own number, 1 to 4. A record of -1 means that the whole block must read as before.
    const Row rows[] = {
        {"exposure time",
         slot("onExpTimeValueChanged", 1234),
         {"put_Para(1,1234)"},
         {{8, 1234}},
         5,
         1234},
        {"auto exposure on", slot("onAutoExpStateChanged", 2), {"put_Para(11,1)"}, {}, 2, 1},
        {"auto exposure off", slot("onAutoExpStateChanged", 1), {"put_Para(11,0)"}, {}, 2, 0},
        {"low-light compensation",
         slot("onLowLightCompStateChanged", 2),
         {"put_Para(17,1)"},
         {},
         4,
         1},
        {"target", slot("onExpTgtValueChanged", 99), {"put_Para(3,99)"}, {{6, 99}}, 3, 99},
        {"gain", slot("onExpGainValueChanged", 55), {"put_Para(2,55)"}, {{9, 55}}, 7, 55},
        {"one-shot white balance", toggle("onWBClicked", true), {"put_Para(12,1)"}, {}, -1, 0},
        {"temperature",
         slot("onWBTempValueChanged", 5000),
         {"put_Para(4,5000)"},
         {{17, 5000}},
         8,
         5000},
        {"tint", slot("onWBTintValueChanged", 900), {"put_Para(5,900)"}, {{16, 900}}, 9, 900},
        {"red gain", slot("onWBRValueChanged", 11), {"put_Para(19,11)"}, {{18, 11}}, 13, 11},
        {"green gain", slot("onWBGValueChanged", 12), {"put_Para(20,12)"}, {{19, 12}}, 14, 12},
        {"blue gain", slot("onWBBValueChanged", 13), {"put_Para(21,13)"}, {{20, 13}}, 15, 13},
        {"hue", slot("onHueValueChanged", 21), {"put_Para(7,21)"}, {{21, 21}}, 21, 21},
        {"saturation", slot("onSatValueChanged", 22), {"put_Para(8,22)"}, {{22, 22}}, 18, 22},
        {"brightness", slot("onBriValueChanged", 23), {"put_Para(9,23)"}, {{25, 23}}, 22, 23},
        {"contrast", slot("onContrastValueChanged", 24), {"put_Para(6,24)"}, {{24, 24}}, 20, 24},
        {"gamma", slot("onGammaValueChanged", 25), {"put_Para(10,25)"}, {{23, 25}}, 19, 25},
        {"monochrome",
         [this] { call("onColorModeClicked", Q_ARG(int, 7), Q_ARG(bool, false)); },
         {"put_Para(128,1)"},
         {},
         28,
         1},
        {"colour",
         [this] { call("onColorModeClicked", Q_ARG(int, 0), Q_ARG(bool, true)); },
         {"put_Para(128,0)"},
         {},
         28,
         0},
        {"vertical flip", toggle("onVFlipClicked", true), {"put_Para(36,1)"}, {}, 27, 1},
        {"horizontal flip", toggle("onHFlipClicked", true), {"put_Para(37,1)"}, {}, 26, 1},
        {"sharpness", slot("onSharpnessValueChanged", 7), {"put_Para(18,7)"}, {{31, 7}}, -1, 0},
        {"denoise", slot("onDenoiseValueChanged", 8), {"put_Para(22,8)"}, {{32, 8}}, -1, 0},
        {"automatic white balance",
         slot("onAWBStateChanged", 1),
         {"put_Para(12,1)"},
         {{14, 1}},
         12,
         1},
        {"automatic white balance unchanged", slot("onAWBStateChanged", 0), {}, {}, 12, 0},
        {"exposure defaults, manual",
         toggle("onExpDftClicked", true),
         {"put_Para(1,10000)", "put_Para(2,20)"},
         {{12, 10000}, {11, 20}, {37, 1}},
         5,
         10000},
        {"exposure defaults, automatic",
         [this] {
             // Automatic exposure must be on first, as it makes the defaults slot put the target,
             // parameter 3, instead of exposure time and gain. This call also accounts for the 1
             // expected in record 2.
             call("onAutoExpStateChanged", Q_ARG(int, 2));
             // Drops the put_Para(11,1) of the preparing call. The events need no clearing,
             // because that slot sends none.
             nam.ClearCalls();
             call("onExpDftClicked", Q_ARG(bool, true));
         },
         {"put_Para(3,30)"},
         {{6, 30}, {37, 1}},
         2,
         1},
        {"white-balance defaults",
         toggle("onWBDftClicked", true),
         {"put_Para(4,40)", "put_Para(5,50)", "put_Para(19,210)", "put_Para(20,180)",
          "put_Para(21,220)"},
         {{17, 40}, {16, 50}, {18, 210}, {19, 180}, {20, 220}, {37, 2}},
         -1,
         0},
        {"colour defaults, offered or not",
         toggle("onColorDftClicked", true),
         {"put_Para(7,140)", "put_Para(8,60)", "put_Para(9,0)", "put_Para(6,90)",
          "put_Para(10,70)"},
         {{21, 140}, {22, 60}, {25, 0}, {24, 90}, {23, 70}, {37, 3}},
         -1,
         0},
        {"miscellaneous defaults",
         [this] { call("onMiscDftClicked"); },
         {"put_Para(22,100)", "put_Para(18,80)"},
         {{32, 100}, {31, 80}, {37, 4}},
         -1,
         0},
    };
    for (const Row &r : rows) {
        // Without this, a value put by one row would be what the next camera reads when it opens.
        resetLibrary();
        openCamera();
        const CameraParam before = cur();
        r.act();
        EXPECT_EQ(r.puts, puts()) << r.what;
        EXPECT_EQ(r.events, events) << r.what;
        // Goes over the whole block, so a slot that writes a second record fails even when the
        // intended one is right.
        for (int i = 0; i < CameraParam::kCount; ++i) {
            const qint64 want = i == r.record ? r.value : before[i].value;
            EXPECT_EQ(want, cur()[i].value) << r.what << ": record " << i;
        }
        cam->closeDevice();
    }
}

TEST_F(NamSlots, GuardedByTheOfferedFlags)
{
    device.range[7].disabled = 1;  // sharpening
    device.range[9].disabled = 1;  // denoise
    device.range[3].disabled = 1;  // temperature
    device.range[17].disabled = 1; // green gain
    openCamera();
    call("onSharpnessValueChanged", Q_ARG(int, 3));
    call("onDenoiseValueChanged", Q_ARG(int, 3));
    EXPECT_TRUE(puts().empty());
    call("onMiscDftClicked");
    EXPECT_TRUE(puts().empty());
    // The closing event comes even with nothing to put. The list was not cleared after the two
    // single slots above, so it also shows that they sent no event.
    EXPECT_EQ((Events{{37, 4}}), events);
    events.clear();
    call("onWBDftClicked", Q_ARG(bool, true));
    // The five default writes shrink to three: parameters 4 and 20, whose descriptors 3 and 17 are
    // off, drop out together with their events 17 and 19.
    EXPECT_EQ((Puts{"put_Para(5,50)", "put_Para(19,210)", "put_Para(21,220)"}), puts());
    EXPECT_EQ((Events{{16, 50}, {18, 210}, {20, 220}, {37, 2}}), events);
}

TEST_F(NamSlots, TemperatureUnderAutomaticWhiteBalance)
{
    // Set ahead of opening, because parameter 12 is among those read while the camera opens.
    nam.SetPara(12, 1);
    openCamera();
    call("onWBTempValueChanged", Q_ARG(int, 4800));
    EXPECT_TRUE(puts().empty()) << "the camera owns the temperature";
    EXPECT_EQ((Events{{17, 4800}}), events);
    EXPECT_EQ(4800, cur()[8].value);
}

TEST_F(NamSlots, LightFrequency)
{
    // Index 2 is put and nothing more. Index 0 or 1 also makes the slot read the exposure time
    // back, except index 0 with flag 0x4000, which switches automatic exposure on instead.
    struct Case {
        int index;
        uint32_t flags;
        Puts puts;
        Events events;
        // Expected in record 5: 10000 is the value read at opening, 8888 the one read back by the
        // slot.
        qint64 exposure;
    } cases[] = {
        {-1, 0, {}, {}, 10000},
        {2, 0, {"put_Para(14,2)"}, {}, 10000},
        {2, 0x4000, {"put_Para(14,2)"}, {}, 10000},
        {0, 0x4000, {"put_Para(14,0)", "put_Para(11,1)"}, {}, 10000},
        {1, 0, {"put_Para(14,1)"}, {{12, 8888}}, 8888},
        {0, 0, {"put_Para(14,0)"}, {{12, 8888}}, 8888},
    };
    const WexonamDevice base = device;
    for (const Case &c : cases) {
        device = base;
        device.flags = c.flags;
        // Set again for each case, because the one before left 8888 in the fake.
        nam.SetPara(1, 10000);
        nam.SetPara(14, 2);
        openCamera();
        nam.SetPara(1, 8888);
        call("onLightFrequencyClicked", Q_ARG(int, c.index), Q_ARG(bool, true));
        EXPECT_EQ(c.puts, puts()) << c.index << " " << c.flags;
        EXPECT_EQ(c.events, events) << c.index << " " << c.flags;
        EXPECT_EQ(c.exposure, cur()[5].value) << c.index << " " << c.flags;
        // A negative index leaves the 2 that was read at opening.
        EXPECT_EQ(c.index < 0 ? 2 : c.index, cur()[23].value);
        if (c.index < 0) {
            EXPECT_TRUE(nam.ops().empty());
        }
        cam->closeDevice();
    }
}

TEST_F(NamSlots, SnapQuickSaveAndRectangleEvents)
{
    openCamera();
    call("onCaptureImageClicked", Q_ARG(bool, false));
    EXPECT_TRUE(WxCameraTestAccess::snapArmed(*cam));
    cam->enableQuickSave(true);
    EXPECT_TRUE(WxCameraTestAccess::quickSaveArmed(*cam));
    // Clicked again before a frame came (as clicks that waited for a save come): a still each.
    call("onCaptureImageClicked", Q_ARG(bool, false));
    cam->enableQuickSave(true);
    // Pending requests are counted, not flagged, so two clicks before a frame give 2.
    EXPECT_EQ(2, WxCameraTestAccess::snapArmed(*cam));
    EXPECT_EQ(2, WxCameraTestAccess::quickSaveArmed(*cam));
    // Switching off drops both pending saves at once, rather than taking one off the count.
    cam->enableQuickSave(false);
    EXPECT_FALSE(WxCameraTestAccess::quickSaveArmed(*cam));
    QSignalSpy rects(cam.get(), &WxCamera::auxRectChanged);
    call("onAWBStateChanged", Q_ARG(int, 1));
    call("onVFlipClicked", Q_ARG(bool, true));
    call("onHFlipClicked", Q_ARG(bool, false));
    // One signal per slot, for a flip switched off as well as on.
    EXPECT_EQ(3, rects.count());
    // The flips use the alternative ids when the record names them.
    cam->closeDevice();
    device.vflipAlt = 1;
    device.hflipAlt = 1;
    openCamera();
    call("onVFlipClicked", Q_ARG(bool, true));
    call("onHFlipClicked", Q_ARG(bool, true));
    EXPECT_EQ((Puts{"put_Para(129,1)", "put_Para(130,1)"}), puts());
}

} // namespace
} // namespace calvex::test
