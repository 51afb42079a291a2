// The camera object: interface navigation, reference counting, the order of the operation
// table, construction defaults, destruction and the default hooks.

#include "camlib/core/base_impl.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/cam_cfg.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/test_models.h"

using calvex::test::MakeTestCamera;
using calvex::test::TestCamera;
using calvex::test::TestModel;

// Gives the construction tests a read-only look at members of BaseImpl: each function takes a
// const reference and returns a plain value, so a check cannot disturb the camera. The type stands
// at global scope, outside the unnamed namespace below. Moved inside, it would become a different
// type from the one that any other declaration of this name refers to.
struct BaseImplTestAccess {
    static bool hasSoftTrigger(const BaseImpl &b) { return b.softTrigger != nullptr; }
    static uint32_t frontEnd(const BaseImpl &b) { return b.frontEndCount; }
    static uint32_t backEnd(const BaseImpl &b) { return b.backEndCount; }
    // Follows grabSignal without a null test, as pipelineCount does with its own signal, so both
    // need a fully constructed camera. hasSoftTrigger compares the pointer instead, because that
    // signal is absent on some models.
    static uint32_t grabCount(const BaseImpl &b) { return b.grabSignal->count(); }
    static uint32_t pipelineCount(const BaseImpl &b) { return b.pipelineSignal->count(); }
};

namespace
{

// Closes a camera object at scope end, the only way one ends.
struct Closer {
    // Close deletes the object, so nothing may use the pointer afterwards, and a camera held by a
    // CameraPtr must not also be closed by hand. A unique_ptr does not call its deleter for null,
    // so no test is needed here.
    void operator()(TestCamera *c) const { c->handle()->Close(); }
};
using CameraPtr = std::unique_ptr<TestCamera, Closer>;

// Builds the camera through the factory, which also sets its device part, and hands ownership to
// the CameraPtr. A test that supplies its own configuration or has to close the camera midway
// calls MakeTestCamera directly.
CameraPtr make(TestModel variant)
{
    return CameraPtr(MakeTestCamera(variant));
}

// The operation table of ICam, in the order every camera class shares (the exports and model
// classes rely on the positions).
const char *const kExpectedOperations[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "put_Size",
    "get_Size",
    "put_eSize",
    "get_eSize",
    "LevelRangeAuto",
    "GetHistogram",
    "put_ExpoCallback",
    "get_AutoExpoEnable",
    "put_AutoExpoEnable",
    "get_AutoExpoTarget",
    "put_AutoExpoTarget",
    "AwbInit",
    "put_AwbRect",
    "get_AwbRect",
    "put_AwbRectShow",
    "get_AwbRectShow",
    "put_VignetEnable",
    "get_VignetEnable",
    "put_VignetAmount",
    "get_VignetAmount",
    "put_VignetMidPoint",
    "get_VignetMidPoint",
    "put_WhiteBalanceGain",
    "get_WhiteBalanceGain",
    "put_Hue",
    "get_Hue",
    "put_Saturation",
    "get_Saturation",
    "put_Brightness",
    "get_Brightness",
    "get_ExpoTime",
    "put_ExpoTime",
    "get_ExpoAGain",
    "put_ExpoAGain",
    "put_LevelRange",
    "get_LevelRange",
    "get_Contrast",
    "put_Contrast",
    "get_Gamma",
    "put_Gamma",
    "get_Chrome",
    "put_Chrome",
    "get_VFlip",
    "put_VFlip",
    "get_HFlip",
    "put_HFlip",
    "put_Speed",
    "get_Speed",
    "get_MaxSpeed",
    "put_HZ",
    "get_HZ",
    "put_Mode",
    "get_Mode",
    "put_ChromeCallback",
    "get_ExpTimeRange",
    "get_ExpoAGainRange",
    "get_ResolutionNumber",
    "get_Resolution",
    "put_TempTint",
    "get_TempTint",
    "put_VignetAmountInt",
    "get_VignetAmountInt",
    "put_VignetMidPointInt",
    "get_VignetMidPointInt",
    "AwbOnce",
    "put_AWBAuxRect",
    "get_AWBAuxRect",
    "put_AEAuxRect",
    "get_AEAuxRect",
    "get_MonoMode",
    "put_MaxAutoExpoTimeAGain",
    "get_RealExpoTime",
    "get_MaxBitDepth",
    "get_BitDepth",
    "put_BitDepth",
    "get_Temperature",
    "put_Temperature",
    "put_Roi",
    "get_Roi",
    "get_Fan",
    "put_Fan",
    "get_TEC",
    "put_TEC",
    "get_ResolutionRatio",
    "get_TECTarget",
    "put_TECTarget",
    "get_Field",
    "get_PixelSize",
    "get_FanMaxSpeed",
    "get_FrameRate",
    "put_Option",
    "get_Option",
    "put_Linear",
    "put_Curve",
    "put_ColorMatrix",
    "put_InitWBGain",
    "put_BlackBalance",
    "get_BlackBalance",
    "AbbOnce",
    "put_ABBAuxRect",
    "get_ABBAuxRect",
    "get_PixelFormat",
    "put_PixelFormat",
    "FfcOnce",
    "get_FfcStatus",
    "put_FfcStatus",
    "IoControl",
    "DfcOnce",
    "get_DfcStatus",
    "put_DfcStatus",
    "put_RealTime",
    "get_RealTime",
    "Flush",
    "put_Negative",
    "get_Negative",
    "put_LEDState",
    "read_EEPROM",
    "write_EEPROM",
    "read_UART",
    "write_UART",
    "DfcExport",
    "DfcImport",
    "FfcExport",
    "FfcImport",
    "read_Pipe",
    "write_Pipe",
    "feed_Pipe",
    "get_MaxAutoExpoTimeAGain",
    "put_MinAutoExpoTimeAGain",
    "get_MinAutoExpoTimeAGain",
    "get_FocusMotor",
    "get_FinalSize",
    "put_LevelRangeV2",
    "get_LevelRangeV2",
    "get_RawFormat",
    "Trigger",
    "get_ModelFlags",
    "put_RoiN",
    "put_AutoExpoRange",
    "get_AutoExpoRange",
    "get_HwValue",
    "put_SelfTrigger",
    "get_SelfTrigger",
    "get_PixelFormatSupport",
    "put_XY",
    "FpncOnce",
    "get_FpncStatus",
    "put_FpncStatus",
    "FpncExport",
    "FpncImport",
    "get_BinningNumber",
    "get_BinningValue",
    "get_Binning",
    "put_Binning",
    "start",
    "Stop",
    "Close",
    "Snap",
    "Pause",
    "put_RoiMode",
    "get_RoiMode",
    "put_RawCallback",
    "GetHistogramV2",
    "put_Demosaic",
    "VenReq",
    "get_FrameStatistics",
    "export_Cfg",
    "query_Model",
    "rwc_Flash",
    "ResetDefect",
    "ZQR",
    "get_ByteList",
    "RdEEPROM",
    "WrEEPROM",
    "get_LensInfo",
    "get_AFState",
    "put_AFMode",
    "put_AFRoi",
    "put_AFAperture",
    "put_AFFMPos",
    "WaitImage",
    "WaitStillImage",
    "TriggerSync",
    "SetHwEvent",
    "get_AFRoi",
    "query_Value",
    "query_Name",
    "set_Name",
    "put_Process",
};

// Compares the library's name table with the list above, position by position. Adding, removing or
// moving an operation makes this test fail until the list is changed to match.
TEST(BaseImplInterfaces, OperationTableOrder)
{
    // The lengths must agree before the loop runs, because one index walks both arrays. With a
    // shorter expected list the loop would read past its end, hence ASSERT, which leaves the test
    // at once.
    ASSERT_EQ(std::size(kExpectedOperations), calvex::kICamOperationCount);
    for (unsigned i = 0; i < calvex::kICamOperationCount; ++i)
        EXPECT_STREQ(calvex::kICamOperationNames[i], kExpectedOperations[i]) << "position " << i;
}

// Asks for each of the nine identifiers from each of the eight starting interfaces, 72 queries in
// all, and expects the same address for an identifier whatever the start. The answer for IUnknown
// is the ICam part every time, which keeps the COM identity rule: two IUnknown pointers to one
// object compare equal.
TEST(BaseImplInterfaces, QueryInterfaceFromEveryInterface)
{
    CameraPtr camera = make(TestModel::Colour12Trigger);
    BaseImpl &b = *camera;
    ICam *handle = b.handle();
    // Both sides become void pointers first, so raw addresses are compared without any base class
    // adjustment. Equality means that the ICam part lies at the very start of BaseImpl.
    EXPECT_EQ(static_cast<void *>(handle), static_cast<void *>(&b));

    struct Target {
        const char *name;
        calvex::Iid iid;
        // Holds the address of the interface part, not of the whole object. Each row below
        // therefore casts to the interface before the conversion to void; converting &b directly
        // would put the same address in every row.
        void *expected;
    };
    const Target targets[] = {
        {"IUnknown", calvex::kIidIUnknown, static_cast<ICam *>(&b)},
        {"ICam", calvex::kIidICam, static_cast<ICam *>(&b)},
        {"IStillImage", calvex::kIidIStillImage, static_cast<IStillImage *>(&b)},
        {"ISerialNumber", calvex::kIidISerialNumber, static_cast<ISerialNumber *>(&b)},
        {"IInternal", calvex::kIidIInternal, static_cast<IInternal *>(&b)},
        {"IPreset", calvex::kIidIPreset, static_cast<IPreset *>(&b)},
        {"IVersion", calvex::kIidIVersion, static_cast<IVersion *>(&b)},
        {"IST4", calvex::kIidIST4, static_cast<IST4 *>(&b)},
        {"IUpdate", calvex::kIidIUpdate, static_cast<IUpdate *>(&b)},
    };
    // Every interface with an IUnknown part is a starting point.
    IUnknown *const starts[] = {
        static_cast<ICam *>(&b),          static_cast<IStillImage *>(&b),
        static_cast<ISerialNumber *>(&b), static_cast<IInternal *>(&b),
        static_cast<IPreset *>(&b),       static_cast<IVersion *>(&b),
        static_cast<IST4 *>(&b),          static_cast<IUpdate *>(&b),
    };
    for (IUnknown *from : starts) {
        for (const auto &t : targets) {
            SCOPED_TRACE(t.name);
            void *out = nullptr;
            // A failed query ends the test here, since the address check that follows means
            // nothing without a result. The trace names the target interface, but not the one the
            // query started from.
            ASSERT_EQ(from->QueryInterface(t.iid, &out), S_OK);
            EXPECT_EQ(out, t.expected);
        }
        // Starts from a non-null value, so the null check below proves that a refused query clears
        // the output. Starting from null would let an untouched pointer pass.
        void *out = reinterpret_cast<void *>(0x1);
        EXPECT_EQ(from->QueryInterface(calvex::Iid{}, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        // The identifier is a known one, so the refusal can come from nothing but the missing
        // output pointer.
        EXPECT_EQ(from->QueryInterface(calvex::kIidICam, nullptr), E_POINTER);
    }
    // The distinct interfaces really are distinct addresses.
    EXPECT_NE(static_cast<void *>(static_cast<IStillImage *>(&b)), static_cast<void *>(handle));

    // The identifiers keep their textual form's byte order.
    const uint8_t camIid[16] = {0xb5, 0xea, 0xb8, 0x66, 0x94, 0xb5, 0x41, 0x41,
                                0x95, 0xfc, 0x69, 0x1a, 0x81, 0xb4, 0x45, 0xf6};
    // Compares all 16 bytes in storage order, so an identifier with the right digits but a swapped
    // byte order within a group would fail.
    EXPECT_EQ(std::memcmp(calvex::kIidICam.bytes, camIid, 16), 0);
    const uint8_t unknownIid[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(std::memcmp(calvex::kIidIUnknown.bytes, unknownIid, 16), 0);
}

// Both calls answer a constant 2 and leave the lifetime alone; the camera ends through Close.
// Callers therefore cannot destroy it with one Release too many, nor keep it alive past Close with
// an extra AddRef.
TEST(BaseImplInterfaces, AddRefAndReleaseDoNotCount)
{
    CameraPtr camera = make(TestModel::Mono8);
    ICam *h = camera->handle();
    // A second interface of the same object, so that AddRef goes through ICam and Release through
    // IVersion. Both must give the same constant.
    IVersion *v = camera.get();
    for (int i = 0; i < 1000; ++i) {
        // A real counter would make the Release result one lower than the AddRef result before it.
        // Here both stay at 2 in each of the 1000 rounds.
        EXPECT_EQ(h->AddRef(), 2u);
        EXPECT_EQ(v->Release(), 2u);
    }
    // These 1000 releases have no matching AddRef. With a real count the object would be gone
    // early in the loop, and the call after it would reach freed memory.
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(h->Release(), 2u);
    // Still alive and usable.
    EXPECT_EQ(h->get_Hue(nullptr), E_NOTIMPL);
}

// Tests built on this fixture change process-wide settings, the library configuration and the
// private flags, and read the log through the sink. GoogleTest makes a new fixture object for each
// test, so each one starts with its own sink.
class BaseImplConstruction : public ::testing::Test
{
protected:
    // Copies the current settings before anything is changed, so TearDown can put back exactly
    // what was there.
    void SetUp() override
    {
        saved_ = calvex::libConfig();
        savedFlags_ = calvex::privateFlags();
        // The store replaces the whole flag word instead of adding one bit, so these tests run
        // with the debug log flag alone, whatever was set before.
        calvex::g_privateFlags.store(PRIVFLAG_LOG_DEBUG);
        sink_.install();
    }
    // Runs after the test body has returned, even when an ASSERT cut it short. Cameras held in
    // local variables are closed by then, still under the settings of their test.
    void TearDown() override
    {
        calvex::mutableLibConfig() = saved_;
        calvex::g_privateFlags.store(savedFlags_);
    }
    calvex::CaptureLogSink sink_;
    calvex::LibConfig saved_;
    uint32_t savedFlags_ = 0;
};

// Builds one camera per model and checks the state before any start. The models differ in two
// respects: the soft trigger signal is missing for Colour12Trigger and present for the other two,
// and networked is 1 for Gige alone.
TEST_F(BaseImplConstruction, DefaultsFollowModelAndConfiguration)
{
    struct Case {
        TestModel variant;
        bool softTrigger;
        uint8_t networked;
    };
    const Case cases[] = {
        {TestModel::Colour12Trigger, false, 0},
        {TestModel::Mono8, true, 0},
        {TestModel::Gige, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.variant));
        CameraPtr camera = make(c.variant);
        const BaseImpl &b = *camera;
        EXPECT_EQ(BaseImplTestAccess::hasSoftTrigger(b), c.softTrigger);
        EXPECT_EQ(b.networked, c.networked);
        EXPECT_EQ(b.saveAtStop, 1);
        // The three stream states do not start alike: the first is 0, the other two are 1. The
        // same pattern holds for all three models.
        EXPECT_EQ(b.streamState[0], 0);
        EXPECT_EQ(b.streamState[1], 1);
        EXPECT_EQ(b.streamState[2], 1);
        // The flag is reached through a pointer and is already 1 before the camera starts, so a 1
        // here does not mean that a stream is running; started, checked below, is still 0.
        EXPECT_EQ(b.runFlag->load(), 1);
        // These five helper pointers stay null after construction and the factory, so code that
        // can run this early has to cope with null.
        EXPECT_EQ(b.usb, nullptr);
        EXPECT_EQ(b.pl, nullptr);
        EXPECT_EQ(b.io, nullptr);
        EXPECT_EQ(b.wheel, nullptr);
        EXPECT_EQ(b.af, nullptr);
        EXPECT_EQ(b.started, 0);
        // The two signals start with different counts, one for the grab signal and none for the
        // pipeline signal, and exchanging them would fail here.
        EXPECT_EQ(BaseImplTestAccess::grabCount(b), 1u);
        EXPECT_EQ(BaseImplTestAccess::pipelineCount(b), 0u);
        // The factory sets the device part; construction never touched it.
        EXPECT_EQ(b.cam, static_cast<Cam *>(camera.get()));
        // An empty call record shows that neither the constructor nor the factory talked to the
        // simulated device.
        EXPECT_TRUE(camera->sim().calls.empty());
    }

    // Construction alone leaves the device part unset; only the factory points it.
    std::unique_ptr<TestCamera> bare(
        new TestCamera(calvex::test::TestModelRecord(TestModel::Mono8), new CamCfg));
    // This camera came from new, not from the factory, and is held by a plain unique_ptr, so it
    // ends through delete. It is the one camera in these tests that does not end through Close.
    EXPECT_EQ(bare->cam, nullptr);
    EXPECT_TRUE(bare->sim().calls.empty());
}

// Changes the library configuration before building a camera and checks that the values arrive in
// it. The counts 8 and 5 differ on purpose, since equal ones would hide an exchange of front end
// and back end.
TEST_F(BaseImplConstruction, BufferCountsAndPaddingFromLoadTimeConfiguration)
{
    // A reference to the shared configuration, not a copy: each assignment below takes effect at
    // once for cameras built later, and the fixture undoes them.
    auto &lc = calvex::mutableLibConfig();
    lc.frontEnd = 8;
    lc.backEnd = 5;
    lc.zeroPadding = true;
    {
        // The inner block closes this camera before the setting changes. The second camera, built
        // afterwards, then shows that padding follows the configuration in force when a camera is
        // built.
        CameraPtr camera = make(TestModel::Mono8);
        EXPECT_EQ(BaseImplTestAccess::frontEnd(*camera), 8u);
        EXPECT_EQ(BaseImplTestAccess::backEnd(*camera), 5u);
        EXPECT_EQ(camera->zeroPadding, 1);
    }
    lc.zeroPadding = false;
    CameraPtr camera = make(TestModel::Mono8);
    EXPECT_EQ(camera->zeroPadding, 0);
}

TEST_F(BaseImplConstruction, LogsConstructionAndDestructionAndFreesConfiguration)
{
    // The camera takes over this pointer, so the test never deletes it. The entries put in next
    // give the configuration a tree, so that its release is exercised as well.
    auto *cfg = new CamCfg;
    Implcfg(cfg, "Model", "eeprom");
    cfg->PutInt("Gamma", 100);
    // Held as a raw pointer because the test has to close the camera itself and look at the log
    // afterwards. A CameraPtr would close it a second time at the end of the scope.
    TestCamera *camera = MakeTestCamera(TestModel::Colour12Trigger, cfg);
    EXPECT_EQ(camera->cfg, cfg);
    EXPECT_TRUE(sink_.contains("BaseImpl"));
    // The destructor's text contains the constructor's, so the check above could also be met by a
    // destruction line. This one rules that out while the camera is still alive.
    EXPECT_FALSE(sink_.contains("~BaseImpl"));
    // Close runs the deleting destructor; the configuration and its tree go with it (the
    // address sanitizer build reports a leak otherwise).
    camera->handle()->Close();
    // Both camera and cfg point to freed memory from here on. The sink belongs to the fixture and
    // can still be read.
    EXPECT_TRUE(sink_.contains("~BaseImpl"));
}

TEST(BaseImplHooks, DefaultStillHooks)
{
    CameraPtr camera = make(TestModel::Colour12Trigger);
    StillResult r;
    // Fills the record with a pattern that matches none of the expected values, so each field
    // checked below must have been written by the hook and not left over.
    std::memset(&r, 0x5A, sizeof r);
    // The hook gets null for both pointers after the result, so it must report failure without
    // reading through them. It marks the failure with status -1, no pixel format and a zero width.
    camera->ProcessStill(&r, nullptr, nullptr, 24, camera->runFlag, 0);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.pixelFormat, PIXELFORMAT_NONE);
    EXPECT_EQ(r.frame.width, 0u);
    camera->StillCapture(1, 1, 0);
    EXPECT_TRUE(camera->sim().calls.empty());
}

// Covers an operation that returns its number directly instead of an HRESULT. get_FanMaxSpeed is
// listed as offered, so the sweep further down skips it; here the model has no such feature and
// the error code comes back as an int.
TEST(BaseImplHooks, OperationsNotYetOfferedAnswerNotImplementedByResultType)
{
    CameraPtr camera = make(TestModel::Colour12Trigger);
    ICam *h = camera->handle();
    // Operations that answer a number answer the code cast to their type.
    EXPECT_EQ(h->get_FanMaxSpeed(), static_cast<int>(E_NOTIMPL));
    EXPECT_TRUE(camera->sim().calls.empty());
}

// Argument types of a lambda, so that every operation can be called with zeros and nulls.
template <typename F> struct LambdaArgs : LambdaArgs<decltype(&F::operator())> {
};
// Matches the const call operator of a lambda and collects its parameter types. A lambda taking
// (int, short *) gives std::tuple<int, short *>. The decay drops references and const, so the
// tuple can be created empty. A mutable or generic lambda does not match and fails to compile.
template <typename C, typename R, typename... A> struct LambdaArgs<R (C::*)(A...) const> {
    using Tuple = std::tuple<std::decay_t<A>...>;
};

// Calls the operation with zeros and checks the answer according to its result type: nothing for
// void, null for a pointer, the cast error code otherwise. The branches must be if constexpr,
// because a void result cannot be compared and the code cannot be static_cast to a pointer, so the
// unused ones must not be instantiated.
template <typename R, typename F> void expectNotImplemented(const char *name, F call)
{
    // The empty braces value-initialise each element, so numbers become 0 and pointers null.
    typename LambdaArgs<F>::Tuple zeros{};
    if constexpr (std::is_void_v<R>)
        std::apply(call, zeros);
    else if constexpr (std::is_pointer_v<R>)
        EXPECT_EQ(std::apply(call, zeros), nullptr) << name;
    else
        EXPECT_EQ(std::apply(call, zeros), static_cast<R>(E_NOTIMPL)) << name;
}

// Operations that are offered already; each has tests of its own (sizes, streaming, frame
// delivery, options, close). Every other operation must still answer "not implemented":
// when one gets its body, move it here and give it its tests.
const char *const kOfferedOperations[] = {
    "FfcOnce",
    "get_FfcStatus",
    "put_FfcStatus",
    "DfcOnce",
    "get_DfcStatus",
    "put_DfcStatus",
    "DfcExport",
    "DfcImport",
    "FfcExport",
    "FfcImport",
    "FpncOnce",
    "get_FpncStatus",
    "put_FpncStatus",
    "FpncExport",
    "FpncImport",
    "Snap",
    "Trigger",
    "TriggerSync",
    "get_MonoMode",
    "get_MaxBitDepth",
    "get_BitDepth",
    "get_Field",
    "get_PixelSize",
    "get_ModelFlags",
    "get_HwValue",
    "put_SelfTrigger",
    "get_SelfTrigger",
    "get_PixelFormatSupport",
    "query_Model",
    "get_ByteList",
    "SetHwEvent",
    "Close",
    "Flush",
    "Pause",
    "Stop",
    "WaitImage",
    "WaitStillImage",
    "get_FrameRate",
    "get_FrameStatistics",
    "get_Option",
    "get_PixelFormat",
    "get_Resolution",
    "get_ResolutionNumber",
    "get_ResolutionRatio",
    "get_Size",
    "get_eSize",
    "put_BitDepth",
    "put_Option",
    "put_PixelFormat",
    "put_Size",
    "put_eSize",
    "start",
    // Exposure and gain control.
    "get_AutoExpoEnable",
    "put_AutoExpoEnable",
    "get_AutoExpoTarget",
    "put_AutoExpoTarget",
    "get_ExpoTime",
    "put_ExpoTime",
    "get_ExpoAGain",
    "put_ExpoAGain",
    "put_HZ",
    "get_HZ",
    "get_ExpTimeRange",
    "get_ExpoAGainRange",
    "put_AEAuxRect",
    "get_AEAuxRect",
    "put_MaxAutoExpoTimeAGain",
    "get_RealExpoTime",
    "get_MaxAutoExpoTimeAGain",
    "put_MinAutoExpoTimeAGain",
    "get_MinAutoExpoTimeAGain",
    "put_AutoExpoRange",
    "get_AutoExpoRange",
    // Device services.
    "IoControl",
    "put_LEDState",
    "read_EEPROM",
    "write_EEPROM",
    "read_UART",
    "write_UART",
    "read_Pipe",
    "write_Pipe",
    "feed_Pipe",
    "VenReq",
    "export_Cfg",
    "rwc_Flash",
    "ResetDefect",
    "ZQR",
    "RdEEPROM",
    "WrEEPROM",
    // Temperature, cooling, real-time mode and lens focus.
    "get_Temperature",
    "put_Temperature",
    "get_Fan",
    "put_Fan",
    "get_TEC",
    "put_TEC",
    "get_TECTarget",
    "put_TECTarget",
    "get_FanMaxSpeed",
    "put_RealTime",
    "get_RealTime",
    "get_LensInfo",
    "get_AFState",
    "put_AFMode",
    "put_AFRoi",
    "put_AFAperture",
    "put_AFFMPos",
    "get_AFRoi",
    // Capability queries and named values.
    "query_Value",
    "query_Name",
    "set_Name",
    "get_RawFormat",
    "get_FocusMotor",
    // Balance, image adjustments, callbacks, ROI, binning and speed.
    "AbbOnce",
    "AwbInit",
    "AwbOnce",
    "GetHistogram",
    "GetHistogramV2",
    "LevelRangeAuto",
    "get_ABBAuxRect",
    "get_AWBAuxRect",
    "get_AwbRect",
    "get_AwbRectShow",
    "get_Binning",
    "get_BinningNumber",
    "get_BinningValue",
    "get_BlackBalance",
    "get_Brightness",
    "get_Chrome",
    "get_Contrast",
    "get_FinalSize",
    "get_Gamma",
    "get_HFlip",
    "get_Hue",
    "get_LevelRange",
    "get_LevelRangeV2",
    "get_MaxSpeed",
    "get_Mode",
    "get_Negative",
    "get_Roi",
    "get_RoiMode",
    "get_Saturation",
    "get_Speed",
    "get_TempTint",
    "get_VFlip",
    "get_VignetAmount",
    "get_VignetAmountInt",
    "get_VignetEnable",
    "get_VignetMidPoint",
    "get_VignetMidPointInt",
    "get_WhiteBalanceGain",
    "put_ABBAuxRect",
    "put_AWBAuxRect",
    "put_AwbRect",
    "put_AwbRectShow",
    "put_Binning",
    "put_BlackBalance",
    "put_Brightness",
    "put_Chrome",
    "put_ChromeCallback",
    "put_ColorMatrix",
    "put_Contrast",
    "put_Curve",
    "put_Demosaic",
    "put_ExpoCallback",
    "put_Gamma",
    "put_HFlip",
    "put_Hue",
    "put_InitWBGain",
    "put_LevelRange",
    "put_LevelRangeV2",
    "put_Linear",
    "put_Mode",
    "put_Negative",
    "put_Process",
    "put_RawCallback",
    "put_Roi",
    "put_RoiMode",
    "put_RoiN",
    "put_Saturation",
    "put_Speed",
    "put_TempTint",
    "put_VFlip",
    "put_VignetAmount",
    "put_VignetAmountInt",
    "put_VignetEnable",
    "put_VignetMidPoint",
    "put_VignetMidPointInt",
    "put_WhiteBalanceGain",
    "put_XY",
};

// Looks for an exact, case-sensitive match in the list above. The answer decides at run time
// whether the sweep skips an operation or calls it.
bool offered(const char *name)
{
    for (const char *o : kOfferedOperations)
        if (std::strcmp(o, name) == 0)
            return true;
    return false;
}

TEST(BaseImplHooks, EveryOperationNotYetOfferedAnswersNotImplemented)
{
    CameraPtr camera = make(TestModel::Colour12Trigger);
    ICam *cam = camera->handle();
    // The counters make the sweep check itself. A name in the offered list that is misspelt or
    // entered twice matches no additional operation, so skipped stays below the length of the
    // list.
    unsigned checked = 0;
    unsigned skipped = 0;
// The parameter and argument lists arrive with their parentheses. An entry (HRESULT, get_X, (int
// *p), (p)) becomes a lambda [cam](int *p) whose body returns cam->get_X(p). The call is compiled
// for offered operations too, but it is not run for them.
#define CALVEX_CHECK_OPERATION(R, name, params, args)                                              \
    if (offered(#name)) {                                                                          \
        ++skipped;                                                                                 \
    } else {                                                                                       \
        expectNotImplemented<R>(#name, [cam] params { return cam->name args; });                   \
        ++checked;                                                                                 \
    }
    CALVEX_ICAM_OPS(CALVEX_CHECK_OPERATION)
#undef CALVEX_CHECK_OPERATION
    // Every offered name is a real operation (a misspelt entry would hide nothing silently).
    EXPECT_EQ(skipped, std::size(kOfferedOperations));
    // The three left out are QueryInterface, AddRef and Release, which stand at the head of the
    // operation table but are not in the macro's list.
    EXPECT_EQ(checked + skipped, calvex::kICamOperationCount - 3);
    EXPECT_TRUE(camera->sim().calls.empty());
}

} // namespace
