/*
 * Pins down what the Cam base class does when a transport overrides nothing optional: the answer
 * of each default operation, the initial member values, the feature flags taken from the model,
 * and event delivery. BareCam supplies just enough to be instantiated, and CamDefaults owns the
 * model entry and resolution index that it points to. The last test lets one thread replace
 * eventFn_ while another raises events, because a replacement must never disturb a call in
 * progress.
 */
#include "camlib/usb/cam.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/models/model_entry.h"

namespace
{

using calvex::Rect;

// The smallest transport: only the operations every transport must provide.
class BareCam final : public Cam
{
public:
    using Cam::Cam;
    // An override added here hides the base default, so an operation listed in this class cannot
    // be checked by the table of defaults below. A new pure virtual in Cam needs a line here
    // before the tests compile again.
    bool IsOpen() override { return false; }
    int32_t ResetDevice() override { return 0; }
    int32_t IspEn(uint8_t) override { return 0; }
    uint32_t ReadDefect(std::vector<uint8_t> &) override { return 0; }
    Rect AlignRoi(const Rect &r) override { return r; }
    int32_t SetLed(uint16_t, uint16_t, uint16_t) override { return 0; }
    int32_t ReadEEPROM(uint32_t, uint8_t *, uint32_t) override { return 0; }
    int32_t WriteEEPROM(uint32_t, const uint8_t *, uint32_t) override { return 0; }
    int32_t GetEEPROMSize(uint32_t *) override { return 0; }
    int32_t IspSetWB(const int32_t *) override { return 0; }
    int32_t IspSetBB(const uint16_t *) override { return 0; }
    int32_t IspSetMatrix(const double *) override { return 0; }
    int32_t IspSetAWBRect(uint16_t, uint16_t, uint16_t, uint16_t) override { return 0; }
    int32_t IspSetAERect(uint16_t, uint16_t, uint16_t, uint16_t) override { return 0; }
    int32_t IspSetABBRect(uint16_t, uint16_t, uint16_t, uint16_t) override { return 0; }
    int32_t IspSetGamma(const uint16_t *, uint8_t) override { return 0; }
    int32_t Pause(int32_t) override { return 0; }
    int32_t DdrFlush() override { return 0; }
    int32_t SetRealTime(int32_t) override { return 0; }
    int32_t bSetSequencerNumber(uint32_t) override { return 0; }
    int32_t GetHwEvent(uint16_t) override { return 0; }
    int32_t SetHwEvent(uint16_t, uint8_t) override { return 0; }
    int32_t SetTestPattern(int32_t) override { return 0; }
};

// The result is 64 bits wide so that one table can hold negative 32-bit error codes, bools and
// full unsigned values. 0xFFFFFFFF from GetActualExpoTime stays 4294967295 here and cannot be
// confused with -1.
struct DefaultCase {
    const char *name;
    std::function<int64_t(Cam &)> call;
    int64_t expected;
};

class CamDefaults : public ::testing::Test
{
protected:
    // The zeroed entry leaves the model flag at 0, which is why InitFeatureFlags is expected to
    // answer 0 in the table. Tests that need other flags set them before they build their BareCam.
    CamDefaults()
    {
        std::memset(&entry, 0, sizeof(entry));
        entry.model.name = "Bare";
    }
    // The camera keeps the addresses of entry.model and resIndex, so both live in the fixture and
    // outlast the BareCam that each test creates locally.
    ModelEntry entry;
    uint8_t resIndex = 0;
};

TEST_F(CamDefaults, EveryOperationAnswersItsDefault)
{
    BareCam cam(&resIndex, &entry.model, nullptr);
    Rect r{1, 2, 3, 4};
    // The 7s are marks: the queries below get these variables as out parameters, and the checks
    // after the loop find the 7s again only if no default wrote to them.
    uint8_t b = 7;
    uint16_t w = 7;
    uint32_t u = 7;
    int32_t i = 7;
    int16_t s = 7;
    const int64_t NI = E_NOTIMPL;
    // Most rows expect E_NOTIMPL, but some defaults are real answers that callers can use:
    // StartCam and FirstPush give 1, GetMinFrameRate 1, GetLevelRangeChannels 4, and
    // GetActualExpoTime returns its argument unchanged. The last two rows try that with an
    // ordinary value and with the largest 32-bit one, which a signed step on the way would turn
    // negative. A changed default in Cam must be changed here as well.
    const std::vector<DefaultCase> cases = {
        {"InitFeatureFlags", [](Cam &c) { return c.InitFeatureFlags(); }, 0},
        {"OpenCam", [](Cam &c) { return c.OpenCam(nullptr, nullptr); }, NI},
        {"StartCam", [](Cam &c) { return c.StartCam(nullptr, 0); }, 1},
        {"CycleBuffer", [](Cam &c) { return c.CycleBuffer(nullptr, 0); }, NI},
        {"interrupt_grab", [](Cam &c) { return c.interrupt_grab(true) ? 0 : -1; }, 0},
        {"SetExpoTime", [](Cam &c) { return c.SetExpoTime(1000); }, NI},
        {"SetExpoGain", [](Cam &c) { return c.SetExpoGain(100); }, NI},
        {"SetExpoBoth", [](Cam &c) { return c.SetExpoBoth(1000, 100); }, NI},
        {"SetSpeedInternal", [](Cam &c) { return c.SetSpeedInternal(1); }, NI},
        {"FirstPush", [](Cam &c) { return c.FirstPush(); }, 1},
        {"TriggerSoft", [](Cam &c) { return c.TriggerSoft(1); }, NI},
        {"bWriteRoi", [&](Cam &c) { return c.bWriteRoi(r); }, NI},
        {"bWriteRoiN", [&](Cam &c) { return c.bWriteRoiN(&r, 1, r); }, NI},
        {"SetMultiRoi", [&](Cam &c) { return c.SetMultiRoi(&r, &r, 1); }, NI},
        {"RwcFlash", [](Cam &c) { return c.RwcFlash(3, 0, 0, nullptr); }, NI},
        {"SetBinSkip", [](Cam &c) { return c.SetBinSkip(); }, NI},
        {"SetHeat", [](Cam &c) { return c.SetHeat(1); }, NI},
        {"SetTecEnable", [](Cam &c) { return c.SetTecEnable(1); }, NI},
        {"SetTecTarget", [](Cam &c) { return c.SetTecTarget(-100); }, NI},
        {"SetFanSpeed", [](Cam &c) { return c.SetFanSpeed(1); }, NI},
        {"SetConversionGain", [](Cam &c) { return c.SetConversionGain(1); }, NI},
        {"SetBlackLevel", [](Cam &c) { return c.SetBlackLevel(1); }, NI},
        {"GetSensorTemperature", [&](Cam &c) { return c.GetSensorTemperature(&s); }, NI},
        {"SetLowNoise", [](Cam &c) { return c.SetLowNoise(); }, NI},
        {"SetHighFullwell", [](Cam &c) { return c.SetHighFullwell(1); }, NI},
        {"GetMaxFrameRate", [](Cam &c) { return c.GetMaxFrameRate(); }, 0},
        {"GetMinFrameRate", [](Cam &c) { return c.GetMinFrameRate(); }, 1},
        {"SetFrameRate", [](Cam &c) { return c.SetFrameRate(10); }, NI},
        {"EnablePreciseFrameRate", [](Cam &c) { return c.EnablePreciseFrameRate(50, 1); }, NI},
        {"SetSharpen", [](Cam &c) { return c.SetSharpen(1); }, NI},
        {"SetDenoise", [](Cam &c) { return c.SetDenoise(1); }, NI},
        {"Reload", [](Cam &c) { return c.Reload(); }, NI},
        {"SetHwPercent", [](Cam &c) { return c.SetHwPercent(1); }, NI},
        {"SetAntiShutter", [](Cam &c) { return c.SetAntiShutter(1); }, NI},
        {"SetExpoPostDelay", [](Cam &c) { return c.SetExpoPostDelay(1); }, NI},
        {"SetExpoPreDelay", [](Cam &c) { return c.SetExpoPreDelay(1); }, NI},
        {"SetLinePostDelay", [](Cam &c) { return c.SetLinePostDelay(1); }, NI},
        {"SetLinePreDelay", [](Cam &c) { return c.SetLinePreDelay(1); }, NI},
        {"GetPower", [&](Cam &c) { return c.GetPower(&i); }, NI},
        {"SetGlobalReset", [](Cam &c) { return c.SetGlobalReset(1); }, NI},
        {"GetSequencerMode", [&](Cam &c) { return c.GetSequencerMode(&b); }, NI},
        {"SetSequencerMode", [](Cam &c) { return c.SetSequencerMode(1); }, NI},
        {"bSetSequencerExpotime", [](Cam &c) { return c.bSetSequencerExpotime(0, 1); }, NI},
        {"bSetSequencerExpogain", [](Cam &c) { return c.bSetSequencerExpogain(0, 1); }, NI},
        {"GetHeartbeat", [&](Cam &c) { return c.GetHeartbeat(&u); }, NI},
        {"SetHeartbeat", [](Cam &c) { return c.SetHeartbeat(1); }, NI},
        {"bEnableLevelRange", [](Cam &c) { return c.bEnableLevelRange(1); }, NI},
        {"GetLevelRangeChannels", [](Cam &c) { return c.GetLevelRangeChannels(); }, 4},
        {"bWriteLevelRange",
         [](Cam &c) { return c.bWriteLevelRange(0, nullptr, nullptr, nullptr); }, NI},
        {"GetChamberHT", [&](Cam &c) { return c.GetChamberHT(&i); }, NI},
        {"GetEnvHT", [&](Cam &c) { return c.GetEnvHT(&i); }, NI},
        {"GetTecVoltage", [](Cam &c) { return c.GetTecVoltage(); }, NI},
        {"bSetTecVoltageMax", [](Cam &c) { return c.bSetTecVoltageMax(1); }, NI},
        {"SetLightSource", [](Cam &c) { return c.SetLightSource(1); }, NI},
        {"FeedPipe", [](Cam &c) { return c.FeedPipe(1); }, NI},
        {"ReadPipe", [&](Cam &c) { return c.ReadPipe(3, &u, 4, &b); }, NI},
        {"WritePipe", [&](Cam &c) { return c.WritePipe(3, &u, 4); }, NI},
        {"UARTWrite", [&](Cam &c) { return c.UARTWrite(&b, 1); }, NI},
        {"UARTRead", [&](Cam &c) { return c.UARTRead(&b, 1); }, NI},
        {"ST4PlusGuide", [](Cam &c) { return c.ST4PlusGuide(1, 100); }, NI},
        {"ST4PlusGuideState", [](Cam &c) { return c.ST4PlusGuideState(); }, 0},
        {"SetFocusPos", [](Cam &c) { return c.SetFocusPos(1); }, NI},
        {"GetFocusPos", [&](Cam &c) { return c.GetFocusPos(&w); }, NI},
        {"CheckFocusPos", [](Cam &c) { return c.CheckFocusPos(); }, 0},
        {"GetDigitalGain", [&](Cam &c) { return c.GetDigitalGain(&w); }, NI},
        {"SetDigitalGain", [](Cam &c) { return c.SetDigitalGain(1); }, NI},
        {"SetHdrKb", [](Cam &c) { return c.SetHdrKb(1, 1); }, NI},
        {"SetHdrThreshold", [](Cam &c) { return c.SetHdrThreshold(1); }, NI},
        {"SetHdrGain", [](Cam &c) { return c.SetHdrGain(1, 1); }, NI},
        {"ReservedA", [](Cam &c) { return c.ReservedA(); }, NI},
        {"WriteDefect", [](Cam &c) { return c.WriteDefect(1, nullptr); }, NI},
        {"ReadCfgBlock", [&](Cam &c) { return c.ReadCfgBlock(1, &b); }, NI},
        {"SetOverClock", [](Cam &c) { return c.SetOverClock(1); }, NI},
        {"SetBitRange", [](Cam &c) { return c.SetBitRange(1); }, NI},
        {"GetOverClockMax", [](Cam &c) { return c.GetOverClockMax(); }, 0},
        {"ResetSensor", [](Cam &c) { return c.ResetSensor(); }, NI},
        {"ResetSeqTimestamp", [](Cam &c) { return c.ResetSeqTimestamp(1); }, NI},
        {"SetMotorNumber", [](Cam &c) { return c.SetMotorNumber(1); }, NI},
        {"SetMotorPos", [](Cam &c) { return c.SetMotorPos(0, 1); }, NI},
        {"SetSelfTrigger", [](Cam &c) { SelfTriggerParams p{}; return c.SetSelfTrigger(p); }, NI},
        {"PutXY", [](Cam &c) { return c.PutXY(1, 1); }, NI},
        {"ResetDefect", [](Cam &c) { return c.ResetDefect(); }, NI},
        {"SetLowPower", [](Cam &c) { return c.SetLowPower(1); }, NI},
        {"WriteRegister", [](Cam &c) { return c.WriteRegister(1, 1); }, NI},
        {"ReadRegister", [&](Cam &c) { return c.ReadRegister(1, &w); }, NI},
        {"SetDefectHW", [](Cam &c) { return c.SetDefectHW(1); }, NI},
        {"SetReadoutMode", [](Cam &c) { return c.SetReadoutMode(1); }, NI},
        {"SetTailLight", [](Cam &c) { return c.SetTailLight(1); }, NI},
        {"ReservedB", [](Cam &c) { return c.ReservedB(); }, NI},
        {"ReservedC", [](Cam &c) { return c.ReservedC(); }, NI},
        {"SetFpncHW", [](Cam &c) { return c.SetFpncHW(1); }, NI},
        {"ReadProp", [](Cam &c) { return c.ReadProp("revision", nullptr, 0); }, NI},
        {"WriteProp", [](Cam &c) { return c.WriteProp("k", "v", 1); }, NI},
        {"SetCDS", [](Cam &c) { return c.SetCDS(1); }, NI},
        {"SetZeroOffset", [](Cam &c) { return c.SetZeroOffset(1); }, NI},
        {"SetTriggerCancelMode", [](Cam &c) { return c.SetTriggerCancelMode(1); }, NI},
        {"SetMechanicalShutter", [](Cam &c) { return c.SetMechanicalShutter(1); }, NI},
        {"GetOption119", [](Cam &c) { return c.GetOption119(); }, 0},
        {"GetUptime", [&](Cam &c) { return c.GetUptime(&u); }, NI},
        {"GetActualExpoTime", [](Cam &c) { return c.GetActualExpoTime(123457); }, 123457},
        {"GetActualExpoTime max", [](Cam &c) { return c.GetActualExpoTime(0xFFFFFFFFu); },
         0xFFFFFFFFll},
    };
    // EXPECT lets the loop go on after a mismatch, so one run names each row that differs.
    for (const auto &c : cases)
        EXPECT_EQ(c.call(cam), c.expected) << c.name;
    // Out parameters of refused queries are left alone.
    EXPECT_EQ(b, 7);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(s, 7);
}

TEST_F(CamDefaults, ListsReportNoEntries)
{
    BareCam cam(&resIndex, &entry.model, nullptr);
    calvex::IspInfo isp;
    // The count is preset to 9 so that a 0 afterwards proves the call itself wrote it. Unlike the
    // refused queries, the list getters must always set their result, since they return no error
    // that would warn a caller off a stale count.
    isp.count = 9;
    cam.GetIspInfo(isp);
    calvex::PixelFormatList formats;
    formats.count = 9;
    cam.GetPixelFormats(formats);
    calvex::ResPixelFormatList resFormats;
    resFormats.count = 9;
    cam.GetResPixelFormats(0, resFormats);
    calvex::BinningList binning;
    binning.count = 9;
    cam.GetBinningList(binning);
    EXPECT_EQ(isp.count, 0);
    EXPECT_EQ(formats.count, 0);
    EXPECT_EQ(resFormats.count, 0);
    EXPECT_EQ(binning.count, 0);
}

TEST_F(CamDefaults, MembersStartAtTheirInitialValues)
{
    BareCam cam(&resIndex, &entry.model, nullptr);
    // Before any open the stored result is already a failure, so reading it early cannot look like
    // success.
    EXPECT_EQ(cam.openResult_, E_UNEXPECTED);
    // The binning factors are multipliers, so their neutral start is 1 and not 0.
    EXPECT_EQ(cam.binning_, 1);
    EXPECT_EQ(cam.hwBinX_, 1);
    EXPECT_EQ(cam.hwBinY_, 1);
    EXPECT_EQ(cam.triggerMode_, 0);
    EXPECT_EQ(cam.roiPending_, 0);
    // The addresses are compared, not the values: the camera must refer to the caller's index and
    // model and not to copies of them.
    EXPECT_EQ(cam.resIndex_, &resIndex);
    EXPECT_EQ(cam.model_, &entry.model);
}

TEST_F(CamDefaults, DefectCorrectionFeatureFollowsFlagBit56)
{
    struct Case {
        uint64_t flags;
        uint32_t features;
    };
    // The last row sets each flag bit except the tested one and still expects 0, which shows that
    // no other flag brings in a feature by this route. The single flag maps to bit 16 of the
    // features, 0x10000.
    const Case cases[] = {
        {0, 0},
        {MODEL_FLAG_BREMTO, 0x10000},
        {~MODEL_FLAG_BREMTO, 0},
    };
    for (const auto &c : cases) {
        entry.model.flag = c.flags;
        BareCam cam(&resIndex, &entry.model, nullptr);
        EXPECT_EQ(cam.InitFeatureFlags(), c.features) << std::hex << c.flags;
    }
}

TEST_F(CamDefaults, RaiseEventCallsTheInstalledFunctionWithZeroArguments)
{
    BareCam cam(&resIndex, &entry.model, nullptr);
    cam.RaiseEvent(11); // nothing installed: nothing happens
    // The vector starts empty and is filled only by the function, so the comparison also fails if
    // the second RaiseEvent calls nothing.
    std::vector<uint64_t> seen;
    cam.eventFn_ = [&](uint32_t code, uint64_t a, uint64_t b2) { seen = {code, a, b2}; };
    cam.RaiseEvent(11);
    EXPECT_EQ(seen, (std::vector<uint64_t>{11, 0, 0}));
}

// Every stream start installs a new event function while the transports' threads raise
// events through it. Each function checks the state it carries: a call that ran a function
// half replaced (its target from one, its captures from another) would see a stranger's.
TEST_F(CamDefaults, AnEventDuringAReplacementRunsTheOldOrTheNewFunctionWhole)
{
    BareCam cam(&resIndex, &entry.model, nullptr);
    // Both counters are atomic because the functions run on the raising thread while the replacing
    // thread reads calls to see whether its function was reached.
    std::atomic<uint32_t> calls{0}, torn{0};
    // Each function carries its number twice, once by value and once behind a shared pointer of
    // its own. A call that mixed two functions would find the two numbers different, and one that
    // outlived its closure would read released memory.
    const auto functionNumber = [&](uint32_t n) {
        auto mine = std::make_shared<uint32_t>(n);
        return [&calls, &torn, mine, n](uint32_t code, uint64_t, uint64_t) {
            // The whole comparison is evaluated before the addition, so a bad call adds exactly 1
            // whether the number, the code or both are wrong.
            torn += *mine != n || code != 11;
            ++calls;
        };
    };
    std::atomic<bool> replaced{false};
    std::atomic<uint32_t> unanswered{0};
    // This thread plays the stream starts and the test's own thread plays the transports, raising
    // events without a pause until the replacements are done.
    std::thread starts([&] {
        for (uint32_t n = 1; n <= 2000; ++n) {
            // Each seventh step removes the function instead of replacing it, so RaiseEvent also
            // meets the change between a function and none, where testing for a function and then
            // calling it must act on the same one.
            if (n % 7 == 0)
                cam.eventFn_ = nullptr;
            else
                cam.eventFn_ = functionNumber(n);
            // Only steps 1, 51, 101 and so on go on to wait, and not those divisible by 7: with no
            // function installed the count could not rise and the wait would run to its limit.
            if (n % 50 != 1 || n % 7 == 0) {
                std::this_thread::yield();
                continue;
            }
            // Now and then the events must reach a function this thread installed, so that
            // calls and replacements overlap however the threads are scheduled (bounded).
            const uint32_t before = calls.load();
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (calls.load() == before && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
            // A wait that timed out is only counted here and is judged after the join, so this
            // thread always reaches the line that ends the other loop.
            unanswered += calls.load() == before;
        }
        replaced = true;
    });
    while (!replaced.load())
        cam.RaiseEvent(11);
    // The join comes before the counters are judged and before the locals captured by reference go
    // out of scope.
    starts.join();
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_EQ(unanswered.load(), 0u);
    // There are 40 steps of the form 50k + 1 up to 1951, and 5 of them are divisible by 7, which
    // leaves 35 waits. Each wait that was answered saw at least one further call.
    EXPECT_GE(calls.load(), 35u); // the functions 1, 51, ... 1951 but 301, 651, ... 1701

    // A function may replace itself while it runs: the call keeps the function it took.
    std::vector<int> order;
    // The closure is the only owner of first, so reading it after the assignment works only while
    // the running call holds the function itself. Holding a plain lock during the call, and taking
    // the same lock to assign, would hang here.
    cam.eventFn_ = [&cam, &order, first = std::make_shared<int>(1)](uint32_t, uint64_t, uint64_t) {
        cam.eventFn_ = [&order](uint32_t, uint64_t, uint64_t) { order.push_back(2); };
        order.push_back(*first); // the closure this runs in is still alive
    };
    // The first event runs the old function to its end, which adds 1, and the second one finds the
    // replacement, which adds 2.
    cam.RaiseEvent(11);
    cam.RaiseEvent(11);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

} // namespace
