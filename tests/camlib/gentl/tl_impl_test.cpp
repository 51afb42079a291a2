/*
 * Drives TLImpl against a fake GenTL producer whose port is a byte array, and checks which
 * register writes come out. A FakeCamera plugs the fake functions into a TLModule, builds a TLXml
 * description from text, opens the TLImpl and clears the log; the tests then call methods and
 * compare logged addresses and bytes. The port is one global shared by the cameras, and building
 * another camera resets it, so registers and log start afresh with the newest one. Starts fail at
 * the data stream lookup, which leaves just the feature writes to look at.
 */
#include "camlib/gentl/tl_impl.h"

#include <cstring>

#include <gtest/gtest.h>

#include "camlib/core/cam_cfg.h"
#include "camlib/gentl/tl_model.h"
#include "camlib/gentl/tl_registry.h"
#include "tests/camlib/gentl/gentl_fixtures.h"
#include "tests/camlib/gentl/tlsim_access.h"

using namespace calvex;
using namespace calvex::gentl;
using namespace calvex::gentl::test;

namespace
{

// A module whose port is a byte array: every write is logged.
struct PortState {
    std::vector<uint8_t> regs = std::vector<uint8_t>(0x20000);
    std::vector<Write> writes;
};
PortState g_port;

GC_ERROR fakeRead(PORT_HANDLE, uint64_t address, void *buffer, size_t *size)
{
    if (address + *size > g_port.regs.size())
        return GC_ERR_INVALID_ADDRESS;
    std::memcpy(buffer, &g_port.regs[address], *size);
    return 0;
}
GC_ERROR fakeWrite(PORT_HANDLE, uint64_t address, const void *buffer, size_t *size)
{
    const auto *p = static_cast<const uint8_t *>(buffer);
    // Logged before the range check, so a write beyond the array still shows up in the log and
    // returns success, though nothing is stored.
    g_port.writes.push_back({address, std::vector<uint8_t>(p, p + *size)});
    if (address + *size <= g_port.regs.size())
        std::memcpy(&g_port.regs[address], p, *size);
    return 0;
}
int g_device;
GC_ERROR fakeOpen(IF_HANDLE, const char *, int32_t, DEV_HANDLE *dev)
{
    *dev = &g_device;
    return 0;
}
GC_ERROR fakeGetPort(DEV_HANDLE, PORT_HANDLE *port)
{
    *port = &g_device;
    return 0;
}
GC_ERROR fakeClose(DEV_HANDLE)
{
    return 0;
}
// The stream does not open: the start's feature writes are all that happens.
GC_ERROR fakeStreamId(DEV_HANDLE, uint32_t, char *, size_t *)
{
    return GC_ERR_NOT_AVAILABLE;
}

// A camera over the fake port with the description of body; slots is the own model table.
struct FakeCamera {
    TLModule module;
    TLInterface itf{systemClock()};
    std::shared_ptr<TLCam> cam;
    ModelEntry entry{};
    CamCfg cfg;
    // Declared last and so destroyed first, while the camera, model entry and config it was given
    // still exist.
    std::unique_ptr<TLImpl> impl;

    explicit FakeCamera(const std::string &body, uint64_t extraFlags = 0)
    {
        // Zeroes the registers and empties the log, also for a camera built earlier in the same
        // test that is still alive.
        g_port = PortState{};
        module.fn.GCReadPort = fakeRead;
        module.fn.GCWritePort = fakeWrite;
        module.fn.IFOpenDevice = fakeOpen;
        module.fn.DevGetPort = fakeGetPort;
        module.fn.DevClose = fakeClose;
        module.fn.DevGetDataStreamID = fakeStreamId;
        const std::string text = description(body);
        auto xml = std::make_shared<TLXml>(text.data(), text.size());
        EXPECT_EQ(xml->result, 0);
        entry.model.flag = MODEL_FLAG_GENTL | extraFlags;
        entry.model.preview = 1;
        entry.model.res[0] = {4056, 3040};
        entry.sharpenScale = 500;
        entry.denoiseScale = 8;
        entry.bayer = 1;
        cam = std::make_shared<TLCam>("^0^dev", &itf, 0);
        cam->module = &module;
        cam->model = &entry.model;
        cam->xml = xml;
        module.cameras[cam->id] = cam;
        impl = std::make_unique<TLImpl>(cam, &entry.model, &cfg);
        EXPECT_EQ(impl->OpenCam(nullptr, nullptr), 0);
        g_port.writes.clear();
    }
    // Also runs after tests that closed the camera themselves, so CloseCam must accept a second
    // call.
    ~FakeCamera() { impl->CloseCam(); }
    // The last write, as (address, bytes).
    Write last() const { return g_port.writes.empty() ? Write{} : g_port.writes.back(); }
};

std::string allFeatures()
{
    std::string b;
    // The address steps before use, so ExposureTime lands at 0x110 and the rest follow 16 bytes
    // apart. Indexed writes such as SequencerExposureTime plus 128 run into the registers of later
    // nodes, which does not matter where a test compares the log and not the array.
    uint32_t a = 0x100;
    for (const char *n : {"ExposureTime",
                          "Gain",
                          "Heat",
                          "TECTarget",
                          "Fan",
                          "BlackLevel",
                          "SensorTemperature",
                          "AcquisitionFrameRate",
                          "Sharpen",
                          "DenoiseLevel",
                          "SequencerNumber",
                          "SequencerExposureTime",
                          "SequencerGain",
                          "TecVoltage",
                          "LightSource",
                          "BitRange",
                          "Uptime",
                          "ActualExposureTime",
                          "BurstCounter",
                          "MaxFrameRate",
                          "OffsetX",
                          "OffsetY",
                          "Width",
                          "Height",
                          "TriggerDelay",
                          "SoftwareTriggerDelay",
                          "CounterValue",
                          "Width"})
        b += intReg(n, a += 0x10, 4);
    // On and off values other than 1 and 0 show that a switch writes what its node declares; with
    // no Length the write is four bytes wide.
    b += "<Boolean "
         "Name=\"TECEnable\"><Address>0x400</Address><OnValue>5</OnValue><OffValue>2</OffValue></"
         "Boolean>";
    // to_string prints decimal, so LowNoise at 0x420 appears as 1056 in the XML while the literal
    // nodes use hex; Length 1 makes these switches one-byte writes.
    a = 0x410;
    for (const char *n : {"LowNoise", "DenoiseEnable", "AntiShutter", "GlobalReset", "TriggerMode",
                          "SoftwareTriggerAlwaysEnable", "LowPower", "TailLight",
                          "MechanicalShutter", "SequencerMode"})
        b += "<Boolean Name=\"" + std::string(n) + "\"><Address>" + std::to_string(a += 0x10) +
             "</Address><Length>1</Length></Boolean>";
    b +=
        "<Command "
        "Name=\"DeviceReset\"><Address>0x600</Address><CommandValue>9</CommandValue></Command>"
        "<Command "
        "Name=\"SoftwareTrigger\"><Address>0x610</Address><CommandValue>1</CommandValue></Command>";
    b += enumeration("ConversionGain", 0x700, {{"LCG", 0}, {"HCG", 1}, {"HDR", 2}, {"MCG", 3}});
    b += enumeration("TriggerSource", 0x710, {{"Sw", 0}, {"L0", 1}});
    b += stringReg("HardwareVersion", 0x800, 16) + stringReg("FPGAVersion", 0x820, 16) +
         stringReg("ProductionDate", 0x840, 16);
    return b;
}

uint32_t addressOf(const FakeCamera &c, const char *feature)
{
    return TLFindNode(c.cam->xml.get(), feature)->address;
}

} // namespace

TEST(TLImpl, SlotsWriteTheirFeatureWithTheRowsWidthAndValue)
{
    FakeCamera c(allFeatures(), MODEL_FLAG_CG | MODEL_FLAG_CGHDR);
    TLImpl &t = *c.impl;
    // Expected bytes run low byte first: 300 is 0x12C and gives 2C 01 00 00, and -5 gives FB FF FF
    // FF. offset is the distance from the node's address for the sequencer's indexed features, 64
    // bytes per index: index 2 gives 128. SetTecEnable(256) must write the on value, so its
    // argument may not be cut to eight bits, where it would be 0.
    const struct {
        const char *what;
        std::function<int32_t()> call;
        const char *feature;
        std::vector<uint8_t> bytes;
        uint64_t offset;
    } rows[] = {
        {"expo", [&] { return t.SetExpoTime(0x01020304); }, "ExposureTime", {4, 3, 2, 1}, 0},
        {"gain", [&] { return t.SetExpoGain(300); }, "Gain", {0x2C, 1, 0, 0}, 0},
        {"heat", [&] { return t.SetHeat(7); }, "Heat", {7, 0, 0, 0}, 0},
        {"tec", [&] { return t.SetTecTarget(-5); }, "TECTarget", {0xFB, 0xFF, 0xFF, 0xFF}, 0},
        {"tec on", [&] { return t.SetTecEnable(256); }, "TECEnable", {5, 0, 0, 0}, 0},
        {"tec off", [&] { return t.SetTecEnable(0); }, "TECEnable", {2, 0, 0, 0}, 0},
        {"fan", [&] { return t.SetFanSpeed(3); }, "Fan", {3, 0, 0, 0}, 0},
        {"black", [&] { return t.SetBlackLevel(12); }, "BlackLevel", {12, 0, 0, 0}, 0},
        {"rate", [&] { return t.SetFrameRate(30); }, "AcquisitionFrameRate", {30, 0, 0, 0}, 0},
        {"sharpen", [&] { return t.SetSharpen(250); }, "Sharpen", {250, 0, 0, 0}, 0},
        {"cg 0", [&] { return t.SetConversionGain(0); }, "ConversionGain", {0, 0, 0, 0}, 0},
        {"cg 1", [&] { return t.SetConversionGain(1); }, "ConversionGain", {1, 0, 0, 0}, 0},
        {"cg 2", [&] { return t.SetConversionGain(2); }, "ConversionGain", {2, 0, 0, 0}, 0},
        {"cg 257",
         [&] { return t.SetConversionGain(static_cast<uint8_t>(257)); },
         "ConversionGain",
         {1, 0, 0, 0},
         0},
        {"seq expo",
         [&] { return t.bSetSequencerExpotime(2, 99); },
         "SequencerExposureTime",
         {99, 0, 0, 0},
         128},
        {"seq gain",
         [&] { return t.bSetSequencerExpogain(1, 5); },
         "SequencerGain",
         {5, 0, 0, 0},
         64},
        {"seq mode", [&] { return t.SetSequencerMode(3); }, "SequencerMode", {3}, 0},
        {"light", [&] { return t.SetLightSource(4); }, "LightSource", {4, 0, 0, 0}, 0},
        {"bitrange", [&] { return t.SetBitRange(2); }, "BitRange", {2, 0, 0, 0}, 0},
        {"reset", [&] { return t.ResetDevice(); }, "DeviceReset", {9, 0, 0, 0}, 0},
        {"io 14",
         [&] { return t.IoCtrlType14(static_cast<uint8_t>(0x101)); },
         "TriggerSource",
         {1, 0, 0, 0},
         0},
        {"global", [&] { return t.SetGlobalReset(1); }, "GlobalReset", {1}, 0},
        {"trigger",
         [&] {
             // The argument stays 0; the writes follow these two fields, and with triggerMix_ at 0
             // the last one sends 0.
             t.triggerMode_ = 2;
             t.triggerMix_ = 0;
             return t.SetTriggerMode(0);
         },
         "SoftwareTriggerAlwaysEnable",
         {0},
         0},
    };
    for (const auto &r : rows) {
        g_port.writes.clear();
        EXPECT_EQ(r.call(), 0) << r.what;
        ASSERT_FALSE(g_port.writes.empty()) << r.what;
        EXPECT_EQ(c.last().address, addressOf(c, r.feature) + r.offset) << r.what;
        EXPECT_EQ(c.last().bytes, r.bytes) << r.what;
    }
    // Not admitted: nothing written.
    g_port.writes.clear();
    const int32_t wb[3] = {1, 2, 3};
    EXPECT_EQ(t.IspSetWB(wb), E_NOTIMPL);
    EXPECT_EQ(t.SetRealTime(1), E_NOTIMPL);
    EXPECT_EQ(t.SetReadoutMode(0), E_NOTIMPL);
    EXPECT_EQ(t.SetCDS(1), E_NOTIMPL);
    EXPECT_EQ(t.SetLed(1, 2, 3), E_NOTIMPL);
    EXPECT_EQ(t.Pause(1), E_NOTIMPL);
    EXPECT_EQ(t.SetExpoPreDelay(1), E_NOTIMPL);
    EXPECT_EQ(t.ResetDefect(), E_NOTIMPL);
    EXPECT_TRUE(g_port.writes.empty());

    // SetExpoTime worked above and now reports E_UNEXPECTED, which keeps a closed camera apart
    // from an unsupported feature's E_NOTIMPL.
    t.CloseCam();
    EXPECT_EQ(t.SetExpoTime(1), E_UNEXPECTED);
    EXPECT_EQ(t.put_bool("TECEnable", true), E_UNEXPECTED);
    int32_t out = 0;
    EXPECT_EQ(t.IoCtrl(0, 13, 0, &out), E_UNEXPECTED);
}

TEST(TLImpl, EdgeValues)
{
    FakeCamera c(allFeatures(), MODEL_FLAG_CG);
    TLImpl &t = *c.impl;
    // With CG alone, 2 selects MCG and writes 3; the table above, with CGHDR set, got HDR's 2 for
    // the same call.
    EXPECT_EQ(t.SetConversionGain(2), 0);
    EXPECT_EQ(c.last().bytes, (std::vector<uint8_t>{3, 0, 0, 0})) << "MCG without CGHDR";

    g_port.writes.clear();
    EXPECT_EQ(t.SetDenoise(0), 0);
    ASSERT_EQ(g_port.writes.size(), 1u);
    EXPECT_EQ(c.last().address, addressOf(c, "DenoiseEnable"));
    EXPECT_EQ(c.last().bytes, std::vector<uint8_t>{0});
    g_port.writes.clear();
    EXPECT_EQ(t.SetDenoise(50), 0);
    ASSERT_EQ(g_port.writes.size(), 2u);
    // With denoiseScale 8, a level of 50 goes out as 4, and the four-byte level is written before
    // the one-byte switch.
    EXPECT_EQ(g_port.writes[0].bytes, (std::vector<uint8_t>{4, 0, 0, 0}));
    EXPECT_EQ(g_port.writes[1].bytes, std::vector<uint8_t>{1});

    const uint32_t temp = addressOf(c, "SensorTemperature");
    int16_t out = 77;
    // -2731 counts as no reading: the call fails and out keeps its 77. A value such as 245 passes
    // unscaled from the four-byte register into the 16-bit result.
    int32_t raw = -2731;
    std::memcpy(&g_port.regs[temp], &raw, 4);
    EXPECT_EQ(t.GetSensorTemperature(&out), E_FAIL);
    EXPECT_EQ(out, 77);
    raw = 245;
    std::memcpy(&g_port.regs[temp], &raw, 4);
    EXPECT_EQ(t.GetSensorTemperature(&out), 0);
    EXPECT_EQ(out, 245);

    char text[16] = "untouched";
    // A return of 0 does not promise that the buffer was written, so a caller has to put a default
    // there first; "serial" gives E_NOTIMPL instead.
    EXPECT_EQ(t.ReadProp("revision", text, sizeof text), 0);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(t.ReadProp("serial", text, sizeof text), E_NOTIMPL);

    // ActualExposureTime: written, read back.
    const uint32_t actual = addressOf(c, "ActualExposureTime");
    EXPECT_EQ(t.GetActualExpoTime(777), 777u);
    // Reading the array directly shows that 777 really reached the register and was not merely
    // handed back, as happens on the bare camera below, which has no such node.
    uint32_t stored;
    std::memcpy(&stored, &g_port.regs[actual], 4);
    EXPECT_EQ(stored, 777u);

    g_port.writes.clear();
    t.triggerMode_ = 2;
    t.triggerMix_ = 1;
    t.SetTriggerMode(0);
    ASSERT_EQ(g_port.writes.size(), 2u);
    EXPECT_EQ(g_port.writes[0].address, addressOf(c, "TriggerMode"));
    EXPECT_EQ(g_port.writes[0].bytes, std::vector<uint8_t>{1});
    EXPECT_EQ(g_port.writes[1].bytes, std::vector<uint8_t>{1});
    // The log is not cleared between the two calls, so index 2 is the second call's first write;
    // mode 0 sends 0 although the argument is the same as before.
    t.triggerMode_ = 0;
    t.SetTriggerMode(0);
    EXPECT_EQ(g_port.writes[2].bytes, std::vector<uint8_t>{0});

    uint32_t events[2] = {};
    t.eventFn_ = [&](uint32_t code, uint64_t, uint64_t) { events[0] = code, ++events[1]; };
    EXPECT_EQ(t.bWriteRoi(Rect{1, 2, 3, 4}), 0);
    EXPECT_EQ(events[0], 11u);
    EXPECT_EQ(events[1], 1u);

    // Resets the shared port, so c's earlier registers and log cannot be checked past this point.
    FakeCamera bare(intReg("Width", 0x10, 4));
    EXPECT_EQ(bare.impl->GetActualExpoTime(777), 777u);
    EXPECT_EQ(bare.impl->SetConversionGain(0), E_NOTIMPL) << "no conversion-gain flags";
}

TEST(TLImpl, BinningListAndTextKeysKeepToTheirBuffers)
{
    std::vector<std::pair<std::string, uint32_t>> entries;
    // Names repeat from 1x1 to 8x8, and 70 entries overrun the list's limit of 64. The last one
    // kept is entry 63, and 63 % 8 + 1 makes it 8x8.
    for (uint32_t i = 0; i < 70; ++i)
        entries.emplace_back(std::to_string(i % 8 + 1) + "x" + std::to_string(i % 8 + 1), i);
    FakeCamera c(enumeration("Binning", 0x10, entries) + stringReg("HardwareVersion", 0x40, 16));
    BinningList list;
    c.impl->GetBinningList(list);
    EXPECT_EQ(list.count, 64u);
    EXPECT_STREQ(list.names[63], "8x8");

    // A single binning mode yields an empty list; reusing the list also shows that the old count
    // of 64 is replaced.
    FakeCamera one(enumeration("Binning", 0x10, {{"1x1", 0}}));
    one.impl->GetBinningList(list);
    EXPECT_EQ(list.count, 0u);

    // The object was created non-const, so writing through the cast is well defined. Nine
    // characters need ten bytes with the NUL: four are too few and give the HRESULT for more data,
    // leaving the buffer untouched, while ten fit exactly.
    const_cast<TLXml &>(*c.cam->xml).HardwareVersion = "123456789";
    char small[4] = "abc";
    EXPECT_EQ(static_cast<uint32_t>(c.impl->ReadProp("hwversion", small, sizeof small)),
              0x800700EAu);
    EXPECT_STREQ(small, "abc");
    char big[10];
    EXPECT_EQ(c.impl->ReadProp("hwversion", big, sizeof big), 0);
    EXPECT_STREQ(big, "123456789");
}

TEST(TLImpl, AlignRoiFollowsTheNodeLimits)
{
    FakeCamera c(intReg("OffsetX", 0x10, 4, "<Inc>4</Inc>") + intReg("OffsetY", 0x14, 4) +
                 intReg("Width", 0x18, 4, "<Min>64</Min>") + intReg("Height", 0x1C, 4));
    TLImpl &t = *c.impl;
    // The frame is 4056 wide, and an empty region means the full frame. Left 5 drops to 4, a
    // multiple of Inc 4. In the third row 4 to 9 is narrower than Min 64, so right becomes 4 + 64
    // = 68. In the fourth, 4000 + 64 = 4064 would pass 4056, so left moves instead: 4012 - 64 =
    // 3948.
    const struct {
        Rect in;
        Rect out;
    } rows[] = {
        {{0, 0, 0, 0}, {0, 0, 4056, 3040}},
        {{5, 10, 100, 20}, {4, 10, 100, 20}},
        {{5, 10, 9, 20}, {4, 10, 68, 20}},            // widens to the right
        {{4000, 10, 4010, 20}, {3948, 10, 4012, 20}}, // widens to the left
    };
    for (const auto &r : rows) {
        const Rect got = t.AlignRoi(r.in);
        EXPECT_EQ(std::vector<int32_t>({got.left, got.top, got.right, got.bottom}),
                  std::vector<int32_t>({r.out.left, r.out.top, r.out.right, r.out.bottom}))
            << r.in.left << "," << r.in.right;
    }
    // A description without region nodes gives no limits, so the rectangle comes back as it went
    // in.
    FakeCamera none(intReg("Gain", 0x10, 4));
    const Rect got = none.impl->AlignRoi(Rect{5, 6, 7, 8});
    EXPECT_EQ(got.left, 5);
    EXPECT_EQ(got.right, 7);
}

TEST(TLImpl, IoControlTypesAndLines)
{
    FakeCamera c(allFeatures());
    TLImpl &t = *c.impl;
    int32_t out = 0;
    EXPECT_EQ(t.IoCtrl(0, 2, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(t.IoCtrl(0, 99, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(t.IoCtrl(0, 13, 0, nullptr), E_POINTER);
    EXPECT_EQ(t.IoCtrl(0, 3, 0, &out), E_NOTIMPL) << "GPIODir absent";
    const int32_t delay = 1234;
    std::memcpy(&g_port.regs[addressOf(c, "SoftwareTriggerDelay")], &delay, 4);
    EXPECT_EQ(t.IoCtrl(4, 15, 0, &out), 0);
    EXPECT_EQ(out, 1234);
    EXPECT_EQ(t.IoCtrl(2, 22, 9, nullptr), 0);
    EXPECT_EQ(c.last().address, addressOf(c, "CounterValue") + 32) << "per-line write";
}

TEST(TLImpl, FeatureWordHoldsExactlyTheFeaturesPresent)
{
    FakeCamera none(intReg("Gain", 0x10, 4));
    EXPECT_EQ(none.impl->InitFeatureFlags(), 0u);
    FakeCamera bremto(intReg("Gain", 0x10, 4), MODEL_FLAG_BREMTO);
    // The same description gave 0 above, so this bit comes from the model flag and not from a
    // node.
    EXPECT_EQ(bremto.impl->InitFeatureFlags(), 0x00010000u);
    FakeCamera all(allFeatures() + enumeration("ResetSeqTimestamp", 0x900, {{"a", 0}}) +
                   enumeration("ExpoActiveMode", 0x904, {{"a", 0}}) +
                   "<Boolean Name=\"UARTEnable\"/>");
    EXPECT_EQ(all.impl->InitFeatureFlags(),
              0x2u | 0x8u | 0x10u | 0x20u | 0x100u | 0x400u | 0x1000u | 0x40000u | 0x800000u |
                  0x2000000u | 0x4000000u | 0x8000000u | 0x10000000u | 0x20000000u);
    all.impl->CloseCam();
    EXPECT_EQ(all.impl->InitFeatureFlags(), 0u);
}

TEST(TLImpl, StartWritesFormatBinningAndRegion)
{
    const std::string roi = intReg("OffsetX", 0x10, 4) + intReg("OffsetY", 0x14, 4) +
                            intReg("Width", 0x18, 4) + intReg("Height", 0x1C, 4);
    // The two count nodes are eight bytes wide, the rest four. Entries of the per-region nodes lie
    // 64 bytes apart, so region 2, counted from 0, has its horizontal offset at 0x100 + 128.
    const std::string multi =
        intReg("HorizontalMultiROINumber", 0x40, 8) + intReg("VerticalMultiROINumber", 0x48, 8) +
        intReg("HorizontalMultiROIOffset", 0x100, 4) + intReg("HorizontalMultiROIWidth", 0x104, 4) +
        intReg("VerticalMultiROIOffset", 0x200, 4) + intReg("VerticalMultiROIHeight", 0x204, 4);
    const std::string formats =
        enumeration("PixelFormat", 0x20, {{"BayerRG8", 8}, {"BayerRG14", 14}});
    const std::string binning = enumeration("Binning", 0x24, {{"1x1", 0}, {"2x2", 1}});
    FrontBuffer fb{};
    FrontBuffer *table[1] = {&fb};
    const auto writesAt = [](uint64_t address) {
        std::vector<std::vector<uint8_t>> out;
        for (const Write &w : g_port.writes) {
            if (w.address == address)
                out.push_back(w.bytes);
        }
        return out;
    };
    const auto u32 = [](uint32_t v) {
        return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    };
    {
        FakeCamera c(roi + formats + binning +
                     "<Command Name=\"ROIEnable\"><Address>0x30</Address>"
                     "<CommandValue>1</CommandValue></Command>");
        TLImpl &t = *c.impl;
        t.PixelFormat = RAW14;
        // Index 1 picks "2x2". With no region set, the size written is the full frame divided by
        // the factors: 4056 / 2 = 2028 and 3040 / 2 = 1520.
        t.hwBinIndex_ = 1;
        t.hwBinX_ = 2;
        t.hwBinY_ = 2;
        // The return code reports the failed stream, yet format, binning and region have been
        // written by then, which the checks below depend on.
        EXPECT_EQ(static_cast<uint32_t>(t.StartCam(table, 1)), 0x8000000Au) << "stream fails";
        EXPECT_EQ(writesAt(0x20), std::vector<std::vector<uint8_t>>{u32(14)}) << "BayerRG14";
        EXPECT_EQ(writesAt(0x24), std::vector<std::vector<uint8_t>>{u32(1)});
        EXPECT_EQ(writesAt(0x10).back(), u32(0));
        EXPECT_EQ(writesAt(0x14).back(), u32(0));
        EXPECT_EQ(writesAt(0x18).back(), u32(2028));
        EXPECT_EQ(writesAt(0x1C).back(), u32(1520));
        EXPECT_EQ(writesAt(0x30).size(), 1u) << "ROIEnable sent";
        t.StartCam(nullptr, 0);

        g_port.writes.clear();
        // The TLImpl was given a pointer to this model, so the next start sees the new width; 1001
        // is rounded down to 1000.
        c.entry.model.res[0].width = 1001;
        t.hwBinX_ = t.hwBinY_ = 1;
        t.roi_ = Rect{0, 0, 1001, 3040};
        t.StartCam(table, 1);
        EXPECT_EQ(writesAt(0x18).back(), u32(1000)) << "an even width; a full-frame ROI is no ROI";
        t.StartCam(nullptr, 0);
    }
    {
        FakeCamera c(roi + formats + multi);
        TLImpl &t = *c.impl;
        t.PixelFormat = RAW8;
        // The first list uses left and right, the second top and bottom; the other two sides stay
        // 0. That makes 3 and 2 regions, with a second width of 50 - 20 = 30 and a first height of
        // 15 - 5 = 10.
        t.coreList1_ = {Rect{0, 0, 10, 0}, Rect{20, 0, 50, 0}, Rect{60, 0, 61, 0}};
        t.coreList2_ = {Rect{0, 5, 0, 15}, Rect{0, 30, 0, 40}};
        t.StartCam(table, 1);
        EXPECT_EQ(writesAt(0x40).back(), (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(writesAt(0x48).back(), (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(writesAt(0x100 + 128).back(), u32(60));
        EXPECT_EQ(writesAt(0x104 + 64).back(), u32(30));
        EXPECT_EQ(writesAt(0x200 + 64).back(), u32(30));
        EXPECT_EQ(writesAt(0x204).back(), u32(10));
        EXPECT_TRUE(writesAt(0x18).empty()) << "no single region";
        t.StartCam(nullptr, 0);

        g_port.writes.clear();
        // Multi-region output needs both lists filled; clearing one brings the single region back
        // and stops the count writes.
        t.coreList2_.clear();
        t.StartCam(table, 1);
        EXPECT_FALSE(writesAt(0x18).empty()) << "one list empty: the single region";
        EXPECT_TRUE(writesAt(0x40).empty());
        t.StartCam(nullptr, 0);
    }
}
