// The frame of the camera exports: trace line, null-handle check, and the call that reaches
// the camera object's operation with the arguments unchanged and its result back unchanged.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/core/icam.h"
#include "camlib/core/trace_log.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/test_models.h"

using calvex::test::describeArg;
using calvex::test::RecordedCall;
using calvex::test::RecordingCamera;

namespace
{

// Positive, so it counts as a success code, yet different from S_OK. An export that answers a
// constant instead of the operation's result is therefore noticed.
constexpr int64_t kScripted = 0x12345;
const std::string kAny = "*"; // an argument the export makes itself (a frame record)

// Addresses the camera never dereferences: the recording camera only prints them.
void *const P1 = reinterpret_cast<void *>(0x1000);
// Each address has its own value, so swapped or dropped arguments show in the recorded text. I1
// and I2 differ for the exports that take two int pointers.
unsigned char *const B1 = reinterpret_cast<unsigned char *>(0x2000);
unsigned *const U1 = reinterpret_cast<unsigned *>(0x3000);
int *const I1 = reinterpret_cast<int *>(0x4000);
int *const I2 = reinterpret_cast<int *>(0x4100);
char *const C1 = reinterpret_cast<char *>(0x5000);
unsigned short *const S1 = reinterpret_cast<unsigned short *>(0x6000);
RECT *const R1 = reinterpret_cast<RECT *>(0x7000);

// The bodies are empty because the tables only need the addresses: a row passes a callback and
// expects the same address among the recorded arguments.
void dataCb(const void *, const BITMAPINFOHEADER *, int, void *) {}
void dataCbV2(const void *, const WexocamFrameInfoV2 *, int, void *) {}
void eventCb(unsigned, void *) {}
void eventCbV2(unsigned, const void *, unsigned, void *) {}
void blackCb(const unsigned short *, void *) {}
void tempTintCb(int, int, void *) {}
void processCb(unsigned, int, unsigned, int, int, const void *, unsigned, void *) {}

// Prints an expected argument with describeArg, chosen by its static type. The null below is cast
// to const void * because a bare nullptr would deduce std::nullptr_t instead of a pointer type.
template <typename T> std::string A(T v)
{
    return describeArg(v);
}
const std::string kNull = A(static_cast<const void *>(nullptr));

// Brings integer and pointer results to one type so that a single table can hold them all. A
// signed failure code keeps its sign when widened. The constexpr branch is needed because
// static_cast from a pointer to an integer does not compile.
template <typename T> int64_t asResult(T v)
{
    if constexpr (std::is_pointer_v<T>)
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(v));
    else
        return static_cast<int64_t>(v);
}

// One export with everything the two table tests expect of it: its answer to a null handle, its
// trace line, and the operation it reaches with which arguments. A new row is picked up by both
// tests.
struct Row {
    const char *exportName;
    // Expected start of the trace line ("Calvexcam_put_ExpoTime"), null when untraced.
    const char *trace;
    // Takes the handle as a parameter, so the same row runs once with null and once with the
    // recording camera.
    std::function<int64_t(HCalvexcam)> call;
    // Serves both as the expected recorded name and as the key under which the scripted result is
    // set. It can differ from the export: DllWritePtr reaches set_Name, and PullImage reaches
    // WaitImage.
    const char *op;
    // Listed in the operation's order, which is not always the export's: DllWritePtr(h, "key", 4,
    // P1) is expected as "key", P1, 4.
    std::vector<std::string> args;
    // The export answers the operation's result (else S_OK).
    bool passesResult = true;
    // Result for a null handle.
    int64_t nullResult = static_cast<int64_t>(E_INVALIDARG);
};

// Wraps an expression in a lambda whose parameter is named h, so the expression must use that
// name. It is evaluated on each call of the row, not while the table is built. An export that
// returns void cannot be wrapped this way.
#define CALL(expr) [](HCalvexcam h) -> int64_t { return asResult(expr); }

// Holds the conversions that exports make as well as plain forwarding. Pause(7) arrives as 1, and
// DllIspEnable(-1) as put_Option(95, -1). Snap(2) becomes 2, 1, 0, null, while SnapR(2, 5) becomes
// 2, 5, 1, null. The pull exports pass a timeout of 0, and a nonzero still argument selects
// WaitStillImage. The Dll twins and the OnePush names may trace under another export's name.
std::vector<Row> frameRows()
{
    // Static, so the lambdas made by CALL can name these arrays without a capture and the pointers
    // stay valid after the function returns.
    static const char kKey[] = "key";
    static const char kCamName[] = "cam1";
    static const char kPath[] = "/tmp/x";
    return {
        // Family 1: traced forwarders.
        {"put_ExpoTime",
         "Calvexcam_put_ExpoTime",
         CALL(Calvexcam_put_ExpoTime(h, 100)),
         "put_ExpoTime",
         {"100"}},
        {"put_Roi",
         "Calvexcam_put_Roi",
         CALL(Calvexcam_put_Roi(h, 1, 2, 3, 4)),
         "put_Roi",
         {"1", "2", "3", "4"}},
        {"IoControl",
         "Calvexcam_IoControl",
         CALL(Calvexcam_IoControl(h, 1, 0x10, -3, I1)),
         "IoControl",
         {"1", "16", "-3", A(I1)}},
        {"put_AutoExpoRange",
         "Calvexcam_put_AutoExpoRange",
         CALL(Calvexcam_put_AutoExpoRange(h, 900, 10, 3000, 100)),
         "put_AutoExpoRange",
         {"900", "10", "3000", "100"}},
        {"put_LEDState",
         "Calvexcam_put_LEDState",
         CALL(Calvexcam_put_LEDState(h, 1, 2, 500)),
         "put_LEDState",
         {"1", "2", "500"}},
        {"Pause", "Calvexcam_Pause", CALL(Calvexcam_Pause(h, 7)), "Pause", {"1"}},
        {"ZQR", "Calvexcam_ZQR", CALL(Calvexcam_ZQR(h, 3, 4, I1)), "ZQR", {"3", "4", A(I1)}},
        {"put_Temperature",
         "Calvexcam_put_Temperature",
         CALL(Calvexcam_put_Temperature(h, -50)),
         "put_Temperature",
         {"-50"}},
        {"put_Option",
         "Calvexcam_put_Option",
         CALL(Calvexcam_put_Option(h, 0x1A, 3)),
         "put_Option",
         {"26", "3"}},
        {"put_AEAuxRect",
         "Calvexcam_put_AEAuxRect",
         CALL(Calvexcam_put_AEAuxRect(h, R1)),
         "put_AEAuxRect",
         {A(R1)}},
        {"FfcImport",
         "Calvexcam_FfcImport",
         CALL(Calvexcam_FfcImport(h, kPath)),
         "FfcImport",
         {"\"/tmp/x\""}},
        {"put_Process",
         "Calvexcam_put_Process",
         CALL(Calvexcam_put_Process(h, processCb, P1)),
         "put_Process",
         {A(processCb), A(P1)},
         false},
        {"Stop", "Calvexcam_Stop", CALL(Calvexcam_Stop(h)), "Stop", {}, false},
        {"Close",
         "Calvexcam_Close",
         [](HCalvexcam h) -> int64_t {
             // Calvexcam_Close returns nothing, so this lambda supplies the 0 itself. That is why
             // the row expects 0 for a null handle and its result says nothing about the
             // operation.
             Calvexcam_Close(h);
             return 0;
         },
         "Close",
         {},
         false,
         0},
        // Family 2: untraced forwarders.
        {"get_ExpoTime", nullptr, CALL(Calvexcam_get_ExpoTime(h, U1)), "get_ExpoTime", {A(U1)}},
        {"get_Resolution",
         nullptr,
         CALL(Calvexcam_get_Resolution(h, 1, I1, I2)),
         "get_Resolution",
         {"1", A(I1), A(I2)}},
        {"get_MonoMode", nullptr, CALL(Calvexcam_get_MonoMode(h)), "get_MonoMode", {}},
        {"get_ResolutionNumber",
         nullptr,
         CALL(Calvexcam_get_ResolutionNumber(h)),
         "get_ResolutionNumber",
         {}},
        {"get_Option", nullptr, CALL(Calvexcam_get_Option(h, 5, I1)), "get_Option", {"5", A(I1)}},
        {"get_PixelFormatSupport",
         nullptr,
         CALL(Calvexcam_get_PixelFormatSupport(h, -1, I1)),
         "get_PixelFormatSupport",
         {"-1", A(I1)}},
        {"query_Model", nullptr, CALL(Calvexcam_query_Model(h)), "query_Model", {}, true, 0},
        // Family 3.
        {"DllWritePtr",
         nullptr,
         CALL(DllWritePtr(h, kKey, 4, P1)),
         "set_Name",
         {"\"key\"", A(P1), "4"}},
        {"DllReadPtr",
         nullptr,
         CALL(DllReadPtr(h, kKey, 8, P1)),
         "query_Name",
         {"\"key\"", A(P1), "8"}},
        {"DllSetHwEvent",
         nullptr,
         CALL(DllSetHwEvent(h, 3, 1, 77)),
         "SetHwEvent",
         {"3", "1", "77"}},
        {"DllWrEEPROM", nullptr, CALL(DllWrEEPROM(h, 16, B1, 4)), "WrEEPROM", {"16", A(B1), "4"}},
        {"DllRdEEPROM", nullptr, CALL(DllRdEEPROM(h, 16, B1, 4)), "RdEEPROM", {"16", A(B1), "4"}},
        {"DllIspEnable", nullptr, CALL(DllIspEnable(h, -1)), "put_Option", {"95", "-1"}},
        {"DllResetDefect", nullptr, CALL(DllResetDefect(h)), "ResetDefect", {}},
        {"DllVenReq",
         nullptr,
         CALL(DllVenReq(h, 1, 2, 3, 4, 5, B1, 6, U1)),
         "VenReq",
         {"1", "2", "3", "4", "5", A(B1), "6", A(U1)}},
        {"DllRwcFlash",
         "DllRwcFlash",
         CALL(DllRwcFlash(h, 4, 0x100, 16, P1)),
         "rwc_Flash",
         {"4", "256", "16", A(P1)}},
        {"query_Name",
         nullptr,
         CALL(Calvexcam_query_Name(h, C1)),
         "query_Name",
         {"\"name\"", A(C1), "0"}},
        {"set_Name",
         "Calvexcam_set_Name",
         CALL(Calvexcam_set_Name(h, kCamName)),
         "set_Name",
         {"\"name\"", A(static_cast<const void *>(kCamName)), "0"}},
        // Family 4: secondary interfaces.
        {"get_SerialNumber",
         nullptr,
         CALL(Calvexcam_get_SerialNumber(h, C1)),
         "get_SerialNumber",
         {A(C1)}},
        {"get_FwVersion", nullptr, CALL(Calvexcam_get_FwVersion(h, C1)), "get_FwVersion", {A(C1)}},
        {"get_HwVersion", nullptr, CALL(Calvexcam_get_HwVersion(h, C1)), "get_HwVersion", {A(C1)}},
        {"get_ProductionDate",
         nullptr,
         CALL(Calvexcam_get_ProductionDate(h, C1)),
         "get_ProductionDate",
         {A(C1)}},
        {"get_FpgaVersion",
         nullptr,
         CALL(Calvexcam_get_FpgaVersion(h, C1)),
         "get_FpgaVersion",
         {A(C1)}},
        {"get_Revision", nullptr, CALL(Calvexcam_get_Revision(h, S1)), "get_Revision", {A(S1)}},
        {"get_StillResolutionNumber",
         nullptr,
         CALL(Calvexcam_get_StillResolutionNumber(h)),
         "get_StillResolutionNumber",
         {}},
        {"get_StillResolution",
         nullptr,
         CALL(Calvexcam_get_StillResolution(h, 2, I1, I2)),
         "get_StillResolution",
         {"2", A(I1), A(I2)}},
        {"ST4PlusGuide",
         "Calvexcam_ST4PlusGuide",
         CALL(Calvexcam_ST4PlusGuide(h, 1, 500)),
         "ST4PlusGuide",
         {"1", "500"}},
        {"ST4PlusGuideState",
         nullptr,
         CALL(Calvexcam_ST4PlusGuideState(h)),
         "ST4PlusGuideState",
         {}},
        // Family 5.
        {"StartPushMode",
         "Calvexcam_StartPushMode",
         CALL(Calvexcam_StartPushMode(h, dataCb, P1)),
         "start",
         {A(dataCb), kNull, kNull, kNull, kNull, A(P1), kNull, kNull, kNull}},
        {"StartPushModeV2",
         "Calvexcam_StartPushModeV2",
         CALL(Calvexcam_StartPushModeV2(h, dataCbV2, P1)),
         "start",
         {kNull, A(dataCbV2), kNull, kNull, kNull, A(P1), kNull, kNull, kNull}},
        {"StartPushModeV3",
         "Calvexcam_StartPushModeV3",
         CALL(Calvexcam_StartPushModeV3(h, dataCbV2, P1, eventCb, I1)),
         "start",
         {kNull, A(dataCbV2), kNull, kNull, kNull, A(P1), A(eventCb), kNull, A(I1)}},
        {"StartPullModeWithCallback",
         "Calvexcam_StartPullModeWithCallback",
         CALL(Calvexcam_StartPullModeWithCallback(h, eventCb, I1)),
         "start",
         {kNull, kNull, kNull, kNull, kNull, kNull, A(eventCb), kNull, A(I1)}},
        {"DllStartPullModeWithCallback",
         "Calvexcam_StartPullModeWithCallback",
         CALL(DllStartPullModeWithCallback(h, eventCb, I1)),
         "start",
         {kNull, kNull, kNull, kNull, kNull, kNull, A(eventCb), kNull, A(I1)}},
        {"DllStartPullModeWithCallbackExt",
         "DllStartPullModeWithCallbackExt",
         CALL(DllStartPullModeWithCallbackExt(h, eventCbV2, I1)),
         "start",
         {kNull, kNull, kNull, kNull, kNull, kNull, kNull, A(eventCbV2), A(I1)}},
        {"Snap", "Calvexcam_Snap", CALL(Calvexcam_Snap(h, 2)), "Snap", {"2", "1", "0", kNull}},
        {"SnapN",
         "Calvexcam_SnapN",
         CALL(Calvexcam_SnapN(h, 2, 5)),
         "Snap",
         {"2", "5", "0", kNull}},
        {"SnapR",
         "Calvexcam_SnapR",
         CALL(Calvexcam_SnapR(h, 2, 5)),
         "Snap",
         {"2", "5", "1", kNull}},
        {"TriggerSync",
         "Calvexcam_TriggerSync",
         CALL(Calvexcam_TriggerSync(h, 1000, P1, 24, 0, nullptr)),
         "TriggerSync",
         {"1000", A(P1), "24", "0", kAny}},
        {"TriggerSyncV4",
         "Calvexcam_TriggerSyncV4",
         CALL(Calvexcam_TriggerSyncV4(h, 0, P1, 32, 64, nullptr)),
         "TriggerSync",
         {"0", A(P1), "32", "64", kAny}},
        {"PullImage",
         "Calvexcam_PullImage",
         CALL(Calvexcam_PullImage(h, P1, 24, nullptr, nullptr)),
         "WaitImage",
         {"0", A(P1), "24", "0", kAny}},
        {"PullStillImage",
         "Calvexcam_PullStillImage",
         CALL(Calvexcam_PullStillImage(h, P1, 24, nullptr, nullptr)),
         "WaitStillImage",
         {"0", A(P1), "24", "0", kAny}},
        {"PullImageWithRowPitch",
         "Calvexcam_PullImageWithRowPitch",
         CALL(Calvexcam_PullImageWithRowPitch(h, P1, 24, 6000, nullptr, nullptr)),
         "WaitImage",
         {"0", A(P1), "24", "6000", kAny}},
        {"PullStillImageWithRowPitch",
         "Calvexcam_PullStillImageWithRowPitch",
         CALL(Calvexcam_PullStillImageWithRowPitch(h, P1, 24, 6000, nullptr, nullptr)),
         "WaitStillImage",
         {"0", A(P1), "24", "6000", kAny}},
        {"PullImageV2",
         "Calvexcam_PullImageV2",
         CALL(Calvexcam_PullImageV2(h, P1, 24, nullptr)),
         "WaitImage",
         {"0", A(P1), "24", "0", kAny}},
        {"PullImageWithRowPitchV2",
         "Calvexcam_PullImageWithRowPitchV2",
         CALL(Calvexcam_PullImageWithRowPitchV2(h, P1, 24, 7000, nullptr)),
         "WaitImage",
         {"0", A(P1), "24", "7000", kAny}},
        // The Dll twins share their export's trace name.
        {"DllPullImageWithRowPitchV2",
         "Calvexcam_PullImageWithRowPitchV2",
         CALL(DllPullImageWithRowPitchV2(h, P1, 24, 7000, nullptr)),
         "WaitImage",
         {"0", A(P1), "24", "7000", kAny}},
        {"PullStillImageWithRowPitchV2",
         "Calvexcam_PullStillImageWithRowPitchV2",
         CALL(Calvexcam_PullStillImageWithRowPitchV2(h, P1, 24, 7000, nullptr)),
         "WaitStillImage",
         {"0", A(P1), "24", "7000", kAny}},
        {"PullImageV3",
         "Calvexcam_PullImageV3",
         CALL(Calvexcam_PullImageV3(h, P1, 0, 24, 8000, nullptr)),
         "WaitImage",
         {"0", A(P1), "24", "8000", kAny}},
        {"DllPullImageV3",
         "Calvexcam_PullImageV3",
         CALL(DllPullImageV3(h, P1, 1, 24, 8000, nullptr)),
         "WaitStillImage",
         {"0", A(P1), "24", "8000", kAny}},
        {"PullImageV4",
         "Calvexcam_PullImageV4",
         CALL(Calvexcam_PullImageV4(h, P1, 1, 24, 9000, nullptr)),
         "WaitStillImage",
         {"0", A(P1), "24", "9000", kAny}},
        {"DllPullImageV4",
         "Calvexcam_PullImageV4",
         CALL(DllPullImageV4(h, P1, 0, 24, 9000, nullptr)),
         "WaitImage",
         {"0", A(P1), "24", "9000", kAny}},
        {"WaitImageV3",
         "Calvexcam_WaitImageV3",
         CALL(Calvexcam_WaitImageV3(h, 300, P1, 0, 24, 100, nullptr)),
         "WaitImage",
         {"300", A(P1), "24", "100", kAny}},
        {"PullStillImageV2",
         "Calvexcam_PullStillImageV2",
         CALL(Calvexcam_PullStillImageV2(h, P1, 24, nullptr)),
         "WaitStillImage",
         {"0", A(P1), "24", "0", kAny}},
        {"WaitImageV4",
         "Calvexcam_WaitImageV4",
         CALL(Calvexcam_WaitImageV4(h, 250, P1, 1, 48, 96, nullptr)),
         "WaitStillImage",
         {"250", A(P1), "48", "96", kAny}},
        {"DllPullImageExt",
         "DllPullImageExt",
         CALL(DllPullImageExt(h, P1, 0, 8, 4, nullptr)),
         "WaitImage",
         {"0", A(P1), "8", "4", kAny}},
        {"AbbOnce",
         "Calvexcam_AbbOnce",
         CALL(Calvexcam_AbbOnce(h, blackCb, P1)),
         "AbbOnce",
         {A(blackCb), A(P1)}},
        {"AbbOnePush",
         "Calvexcam_AbbOnce",
         CALL(Calvexcam_AbbOnePush(h, blackCb, P1)),
         "AbbOnce",
         {A(blackCb), A(P1)}},
        {"AwbOnce",
         "Calvexcam_AwbOnce",
         CALL(Calvexcam_AwbOnce(h, tempTintCb, P1)),
         "AwbOnce",
         {A(tempTintCb), A(P1)}},
        {"AwbOnePush",
         "Calvexcam_AwbOnce",
         CALL(Calvexcam_AwbOnePush(h, tempTintCb, P1)),
         "AwbOnce",
         {A(tempTintCb), A(P1)}},
        {"DfcOnce", "Calvexcam_DfcOnce", CALL(Calvexcam_DfcOnce(h)), "DfcOnce", {}},
        {"DfcOnePush", "Calvexcam_DfcOnce", CALL(Calvexcam_DfcOnePush(h)), "DfcOnce", {}},
        {"FfcOnce", "Calvexcam_FfcOnce", CALL(Calvexcam_FfcOnce(h)), "FfcOnce", {}},
        {"FfcOnePush", "Calvexcam_FfcOnce", CALL(Calvexcam_FfcOnePush(h)), "FfcOnce", {}},
    };
}

// A recording camera behind a handle, and debug tracing into a capture sink.
class ExportFrame : public ::testing::Test
{
protected:
    // The private flags are global to the process and the tests overwrite them. They are saved
    // here and put back in TearDown, so that later tests do not inherit a debug trace level.
    void SetUp() override
    {
        savedFlags_ = calvex::privateFlags();
        sink_.install();
    }
    void TearDown() override { calvex::g_privateFlags.store(savedFlags_); }

    // Gives the exports the opaque handle type they take. The fixture goes on owning the camera:
    // in the table tests the Close row is followed by more rows on the same object.
    HCalvexcam handle() { return calvex::handleOf(camera_->handle()); }

    std::unique_ptr<RecordingCamera> camera_ = std::make_unique<RecordingCamera>();
    calvex::CaptureLogSink sink_;
    uint32_t savedFlags_ = 0;
};

// Runs the whole table with a null handle. The trace comes before the check, so a traced export
// must write its line even though the call is refused.
TEST_F(ExportFrame, NullHandleIsRefusedAfterTheTraceLine)
{
    calvex::g_privateFlags.store(PRIVFLAG_LOG_DEBUG);
    for (const Row &row : frameRows()) {
        SCOPED_TRACE(row.exportName);
        // Leaves only this row's lines in the sink, which the exact count below relies on.
        sink_.clear();
        EXPECT_EQ(row.call(nullptr), row.nullResult);
        const auto texts = sink_.texts();
        if (row.trace) {
            ASSERT_EQ(texts.size(), 1u);
            // Compares only the start of the line, since the arguments differ from row to row. The
            // name is the row's trace name, not its export name: AbbOnePush is expected to write
            // "Calvexcam_AbbOnce: arg = (".
            EXPECT_EQ(texts[0].rfind(std::string(row.trace) + ": arg = (", 0), 0u) << texts[0];
        } else {
            // The message after << is evaluated only when the expectation fails, so texts[0] is
            // not read from an empty list.
            EXPECT_TRUE(texts.empty()) << texts[0];
        }
    }
    // Checked once after the loop: none of the refused calls got through to the camera.
    EXPECT_TRUE(camera_->recorded.empty());
}

TEST_F(ExportFrame, TraceLineShowsArguments)
{
    calvex::g_privateFlags.store(PRIVFLAG_LOG_DEBUG);
    // A null handle is enough here, because the line is written before the handle is checked.
    Calvexcam_put_ExpoTime(nullptr, 100);
    ASSERT_EQ(sink_.texts().size(), 1u);
    const std::string line = sink_.texts()[0];
    EXPECT_EQ(line.rfind("Calvexcam_put_ExpoTime: arg = (", 0), 0u) << line;
    // The handle's printed form depends on the platform, so only the last six characters, ",
    // 100)", are compared.
    EXPECT_EQ(line.substr(line.size() - 6), ", 100)") << line;

    // Without a level nothing is written.
    calvex::g_privateFlags.store(0);
    sink_.clear();
    // Uses a real handle, so the silence comes from the cleared flags and not from a refused call.
    Calvexcam_put_ExpoTime(handle(), 100);
    EXPECT_TRUE(sink_.texts().empty());
}

// "%p" as the platform prints it (the handle, pointers, null).
std::string pointerText(const void *p)
{
    // 32 characters are ample: a 64-bit address takes at most "0x", 16 digits and the terminator,
    // 19 in all. Going through snprintf avoids fixing the null form, which differs between C
    // libraries.
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// Each argument kind in its trace form: option codes and flash addresses in hexadecimal with
// their widths, texts as they are (a null text as "(null)"), pointers as "%p".
TEST_F(ExportFrame, TraceLinesFormatEachArgumentKind)
{
    calvex::g_privateFlags.store(PRIVFLAG_LOG_DEBUG);
    const HCalvexcam h = handle();
    const std::string hp = pointerText(h);
    const std::string np = pointerText(nullptr);
    struct Case {
        // Captures the handle by value and drops the result, because only the trace line matters
        // here.
        std::function<void()> call;
        // The complete line, compared for equality. It also labels the case when something fails.
        std::string line;
    };
    // The widths differ by kind: option 0x1A prints as 0x1a, EEPROM address 0x12 as 0x0012 with
    // four digits, and control code 0x10 as 0x00000010 with eight. Counts and signed values stay
    // decimal. Null pointers use the platform's own form, taken from pointerText, while a null
    // text prints as "(null)".
    const Case cases[] = {
        {[h] { Calvexcam_put_Option(h, 0x1A, -3); },
         "Calvexcam_put_Option: arg = (" + hp + ", 0x1a, -3)"},
        {[h] { Calvexcam_put_Speed(h, 65535); }, "Calvexcam_put_Speed: arg = (" + hp + ", 65535)"},
        {[h] { Calvexcam_IoControl(h, 1, 0x10, -3, nullptr); },
         "Calvexcam_IoControl: arg = (" + hp + ", 1, 0x00000010, -3, " + np + ")"},
        {[h] { Calvexcam_write_EEPROM(h, 0x12, B1, 4); },
         "Calvexcam_write_EEPROM: arg = (" + hp + ", 0x0012, " + pointerText(B1) + ", 4)"},
        {[h] { Calvexcam_FfcImport(h, "/tmp/x"); },
         "Calvexcam_FfcImport: arg = (" + hp + ", /tmp/x)"},
        {[h] { Calvexcam_set_Name(h, nullptr); }, "Calvexcam_set_Name: arg = (" + hp + ", (null))"},
        {[h] { DllRwcFlash(h, 4, 0x100, 16, nullptr); },
         "DllRwcFlash: arg = (" + hp + ", 0x00000004, 0x00000100, 16, " + np + ")"},
        {[h] { Calvexcam_put_AutoExpoRange(h, 900, 10, 3000, 100); },
         "Calvexcam_put_AutoExpoRange: arg = (" + hp + ", 900 10, 3000, 100)"},
        {[h] { Calvexcam_WaitImageV4(h, 250, nullptr, 1, 48, -1, nullptr); },
         "Calvexcam_WaitImageV4: arg = (" + hp + ", 250, " + np + ", 1, 48, -1, " + np + ")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        sink_.clear();
        c.call();
        const auto texts = sink_.texts();
        // Must stop the test on failure, since the next line reads the first element.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], c.line);
    }
}

// Runs the whole table against the recording camera. Each row scripts a result for its operation,
// calls the export, and then compares the single recorded call and the returned value with the
// row.
TEST_F(ExportFrame, HandleReachesOperationWithArgumentsAndResultUnchanged)
{
    for (const Row &row : frameRows()) {
        SCOPED_TRACE(row.exportName);
        camera_->recorded.clear();
        // Several rows share an operation name and all share one camera, so recorded calls and
        // scripted results are both cleared. Otherwise the previous row's values would still be
        // there.
        camera_->script.clear();
        camera_->script[row.op] = kScripted;
        const int64_t result = row.call(handle());
        // Exactly one operation per export call; a second, hidden call to the camera would fail
        // here.
        ASSERT_EQ(camera_->recorded.size(), 1u);
        const RecordedCall &call = camera_->recorded[0];
        EXPECT_EQ(call.name, row.op);
        // The counts must agree before the loop indexes both lists with the same i.
        ASSERT_EQ(call.args.size(), row.args.size());
        // Arguments marked kAny are skipped because the export passes a record of its own, whose
        // address the table cannot know.
        for (size_t i = 0; i < row.args.size(); ++i)
            if (row.args[i] != kAny) {
                EXPECT_EQ(call.args[i], row.args[i]) << "argument " << i;
            }
        // Exports that hide the operation's result must answer S_OK although kScripted was set.
        // Close is left out, because its 0 comes from the table's lambda.
        if (row.passesResult) {
            EXPECT_EQ(result, kScripted);
        } else if (std::string(row.op) != "Close") {
            EXPECT_EQ(result, S_OK);
        }
    }
}

// A failing operation is scripted because a successful one could not show whether the result is
// passed on. The null handle is still refused, so S_OK is not the answer to everything.
TEST_F(ExportFrame, StopAnswersOkWhateverTheOperationSays)
{
    camera_->script["Stop"] = static_cast<int32_t>(E_UNEXPECTED);
    EXPECT_EQ(Calvexcam_Stop(handle()), S_OK);
    EXPECT_EQ(Calvexcam_Stop(nullptr), E_INVALIDARG);
}

// Pins the order of the checks in the exports that take a name and a data pointer. Each call
// leaves out one thing more or less than the one before, so the returned code tells which check
// answered.
TEST_F(ExportFrame, NamedPointerExportsCheckPointersFirst)
{
    unsigned value = 0;
    // The name is tested before the handle.
    EXPECT_EQ(DllWritePtr(nullptr, nullptr, 4, &value), E_POINTER);
    // Handle and name are both good, so only the missing data pointer can cause E_POINTER.
    EXPECT_EQ(DllWritePtr(handle(), "key", 4, nullptr), E_POINTER);
    // With both pointers present, the null handle decides the result.
    EXPECT_EQ(DllWritePtr(nullptr, "key", 4, &value), E_INVALIDARG);

    struct Case {
        const char *name;
        HRESULT hr;
        // Expected content after the call; 7 means the export left the variable alone.
        unsigned value;
    };
    // Two names are answered without any handle, the pixel limit being one less than the size:
    // 0x100000 - 1 = 1048575. The other two show that a name must match in full and in case. They
    // fall through to the null-handle result.
    const Case cases[] = {
        {"maxdefectpixel", S_OK, 1048575u},
        {"maxdefectsize", S_OK, 0x100000u},
        {"maxdefect", E_INVALIDARG, 7u},
        {"MaxDefectPixel", E_INVALIDARG, 7u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, or a value written by an earlier one would look like an answer.
        value = 7;
        EXPECT_EQ(DllReadPtr(nullptr, c.name, sizeof value, &value), c.hr);
        EXPECT_EQ(value, c.value);
    }
    // Even a name that needs no handle needs somewhere to write its value.
    EXPECT_EQ(DllReadPtr(nullptr, "maxdefectpixel", 4, nullptr), E_POINTER);
    EXPECT_EQ(DllReadPtr(nullptr, nullptr, 4, &value), E_POINTER);
    // Covers the call above that was made with a real handle: it was refused before it reached the
    // camera.
    EXPECT_TRUE(camera_->recorded.empty());
}

// First shows that the version export works, then makes the camera withhold the interface behind
// it. The same export must then answer E_NOTIMPL.
TEST_F(ExportFrame, SecondaryInterfaceMissingGivesNotImplemented)
{
    char text[64] = {};
    EXPECT_EQ(Calvexcam_get_FwVersion(handle(), text), S_OK);
    EXPECT_EQ(camera_->recorded.size(), 1u);

    camera_->refuseVersion = true;
    camera_->recorded.clear();
    EXPECT_EQ(Calvexcam_get_FwVersion(handle(), text), E_NOTIMPL);
    // A null output pointer does not change the answer: the missing interface decides the result.
    EXPECT_EQ(Calvexcam_get_Revision(handle(), nullptr), E_NOTIMPL);
    // Nothing was recorded, so E_NOTIMPL is the export's own answer and not an operation's result.
    EXPECT_TRUE(camera_->recorded.empty());
    // Other interfaces still work.
    EXPECT_EQ(Calvexcam_get_SerialNumber(handle(), text), S_OK);
}

// Push mode needs its data callback and the extended pull mode its event callback, while plain
// pull mode accepts null. The refused calls must not reach the camera's start operation.
TEST_F(ExportFrame, StartExportsCheckTheirCallbacks)
{
    EXPECT_EQ(Calvexcam_StartPushMode(handle(), nullptr, P1), E_INVALIDARG);
    EXPECT_EQ(Calvexcam_StartPushModeV2(handle(), nullptr, P1), E_INVALIDARG);
    // A valid event callback does not make up for the missing data callback.
    EXPECT_EQ(Calvexcam_StartPushModeV3(handle(), nullptr, P1, eventCb, P1), E_INVALIDARG);
    EXPECT_EQ(DllStartPullModeWithCallbackExt(handle(), nullptr, P1), E_INVALIDARG);
    EXPECT_TRUE(camera_->recorded.empty());

    // Pull mode without a callback still gets an event callback, one that does nothing.
    for (auto start : {Calvexcam_StartPullModeWithCallback, DllStartPullModeWithCallback}) {
        camera_->recorded.clear();
        ASSERT_EQ(start(handle(), nullptr, I1), S_OK);
        ASSERT_EQ(camera_->recorded.size(), 1u);
        // Positions in the start operation: 0 and 1 take the two kinds of data callback and 5
        // their context, 6 takes the event callback, 7 the extended event callback, and 8 the
        // event context. Only 6 and 8 may be set here.
        const auto &args = camera_->recorded[0].args;
        // The caller passed null, yet the operation receives a function, and the caller's context
        // still travels with it.
        EXPECT_NE(args[6], kNull);
        EXPECT_EQ(args[8], A(I1));
        for (int i : {0, 1, 2, 3, 4, 5, 7})
            EXPECT_EQ(args[i], kNull) << i;
    }
}

// The first `copied` bytes of an out record filled with 0xCC hold the recording camera's
// record (1, 2, 3 ...); the rest are untouched.
::testing::AssertionResult copiedPrefix(const uint8_t *out, size_t size, size_t copied)
{
    // Byte i must be 1 + i while i < copied, and 0xCC after that. The longest record checked is
    // 112 bytes, so the pattern ends at 112 and cannot be confused with the fill value 204.
    // Passing copied = 0 demands that nothing was written.
    for (size_t i = 0; i < size; ++i) {
        const uint8_t want = i < copied ? static_cast<uint8_t>(1 + i) : 0xCC;
        if (out[i] != want)
            return ::testing::AssertionFailure()
                   << "byte " << i << " is " << int{out[i]} << ", expected " << int{want};
    }
    return ::testing::AssertionSuccess();
}

// Both exports reach the same operation and differ in how much of the record they hand back. Each
// is run once with success and once with failure.
TEST_F(ExportFrame, TriggerSyncCopiesOnlyOnSuccess)
{
    struct Case {
        const char *name;
        // Takes the record as void *, so exports with different record types fit in one table.
        std::function<HRESULT(HCalvexcam, void *)> call;
        // Length of the record the export must copy: 40 bytes for the V3 form and 104 for V4.
        size_t bytes;
    };
    const Case cases[] = {
        {"TriggerSync",
         [](HCalvexcam h, void *out) {
             return Calvexcam_TriggerSync(h, 5, P1, 24, 0, static_cast<WexocamFrameInfoV3 *>(out));
         },
         40},
        {"TriggerSyncV4",
         [](HCalvexcam h, void *out) {
             return Calvexcam_TriggerSyncV4(h, 5, P1, 24, 0,
                                            static_cast<WexocamFrameInfoV4 *>(out));
         },
         104},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int64_t scripted : {int64_t{S_OK}, int64_t{E_UNEXPECTED}}) {
            // Eight bytes longer than the largest record here, 104, so a copy that runs too far is
            // caught inside the array.
            uint8_t out[112];
            std::memset(out, 0xCC, sizeof out);
            camera_->script["TriggerSync"] = scripted;
            EXPECT_EQ(c.call(handle(), out), static_cast<HRESULT>(scripted));
            // Failure codes are negative, so scripted >= 0 separates the two runs: the full record
            // on success, no byte on failure.
            ASSERT_TRUE(copiedPrefix(out, sizeof out, scripted >= 0 ? c.bytes : 0));
        }
    }
}

// Every pull and wait export: what it asks of the camera and what it copies back.
struct PullRow {
    const char *name;
    // Both pointers are parameters, because the test also calls each row without a buffer, without
    // an out record, and without either.
    std::function<HRESULT(HCalvexcam, void *buffer, void *out)> call;
    // Tells which queue is asked: WaitImage for video frames, WaitStillImage for stills. It is
    // also the key for the scripted result.
    const char *op;
    // Milliseconds are not interpreted here, only forwarded: the pull forms must pass 0 and the
    // wait forms the caller's value.
    unsigned timeout;
    int rowPitch;
    // How many bytes of the out record the export fills. Successive record versions grow from 24
    // to 40, 104 and 112 bytes, and the plain forms write two unsigned values, 8 bytes.
    size_t bytes;
    bool plain; // width and height through two pointers
};

// Each lambda turns the untyped out pointer into the type its export takes. Where an export has a
// still argument, the rows use both zero and nonzero values, so both queues are covered.
std::vector<PullRow> pullRows()
{
    return {
        {"PullImage",
         [](HCalvexcam h, void *b, void *o) {
             // Width goes to the first unsigned and height to the one right after it, so the two
             // together read as one 8-byte record in copiedPrefix. A null out must become two null
             // pointers, hence the conditional instead of adding 1 to null.
             return Calvexcam_PullImage(h, b, 24, static_cast<unsigned *>(o),
                                        o ? static_cast<unsigned *>(o) + 1 : nullptr);
         },
         "WaitImage", 0, 0, 8, true},
        {"PullStillImage",
         [](HCalvexcam h, void *b, void *o) {
             return Calvexcam_PullStillImage(h, b, 24, static_cast<unsigned *>(o),
                                             o ? static_cast<unsigned *>(o) + 1 : nullptr);
         },
         "WaitStillImage", 0, 0, 8, true},
        {"PullImageWithRowPitch",
         [](HCalvexcam h, void *b, void *o) {
             return Calvexcam_PullImageWithRowPitch(h, b, 24, 6000, static_cast<unsigned *>(o),
                                                    o ? static_cast<unsigned *>(o) + 1 : nullptr);
         },
         "WaitImage", 0, 6000, 8, true},
        {"PullStillImageWithRowPitch",
         [](HCalvexcam h, void *b, void *o) {
             return Calvexcam_PullStillImageWithRowPitch(h, b, 24, 6000, static_cast<unsigned *>(o),
                                                         o ? static_cast<unsigned *>(o) + 1
                                                           : nullptr);
         },
         "WaitStillImage", 0, 6000, 8, true},
        {"PullImageV2",
         [](HCalvexcam h, void *b, void *o) {
             return Calvexcam_PullImageV2(h, b, 24, static_cast<WexocamFrameInfoV2 *>(o));
         },
         "WaitImage", 0, 0, 24, false},
        {"PullStillImageV2",
         [](HCalvexcam h, void *b, void *o) {
             return Calvexcam_PullStillImageV2(h, b, 24, static_cast<WexocamFrameInfoV2 *>(o));
         },
         "WaitStillImage", 0, 0, 24, false},
        {"PullImageWithRowPitchV2",
         [](HCalvexcam h, void *b, void *o) {
             return Calvexcam_PullImageWithRowPitchV2(h, b, 24, 7000,
                                                      static_cast<WexocamFrameInfoV2 *>(o));
         },
         "WaitImage", 0, 7000, 24, false},
        {"DllPullImageWithRowPitchV2",
         [](HCalvexcam h, void *b, void *o) {
             return DllPullImageWithRowPitchV2(h, b, 24, 7000,
                                               static_cast<WexocamFrameInfoV2 *>(o));
         },
         "WaitImage", 0, 7000, 24, false},
        {"PullStillImageWithRowPitchV2",
         [](HCalvexcam h, void *b, void *o) {
             return Calvexcam_PullStillImageWithRowPitchV2(h, b, 24, 7000,
                                                           static_cast<WexocamFrameInfoV2 *>(o));
         },
         "WaitStillImage", 0, 7000, 24, false},
        {"PullImageV3 video",
         [](HCalvexcam h, void *b, void *o) {
             // The third argument is the still flag: 0 here selects the video queue, and 1 in the
             // next row selects the still queue.
             return Calvexcam_PullImageV3(h, b, 0, 24, 8000, static_cast<WexocamFrameInfoV3 *>(o));
         },
         "WaitImage", 0, 8000, 40, false},
        {"DllPullImageV3 still",
         [](HCalvexcam h, void *b, void *o) {
             return DllPullImageV3(h, b, 1, 24, 8000, static_cast<WexocamFrameInfoV3 *>(o));
         },
         "WaitStillImage", 0, 8000, 40, false},
        {"PullImageV4 still",
         [](HCalvexcam h, void *b, void *o) {
             return Calvexcam_PullImageV4(h, b, 1, 24, 9000, static_cast<WexocamFrameInfoV4 *>(o));
         },
         "WaitStillImage", 0, 9000, 104, false},
        {"DllPullImageV4 video",
         [](HCalvexcam h, void *b, void *o) {
             return DllPullImageV4(h, b, 0, 24, 9000, static_cast<WexocamFrameInfoV4 *>(o));
         },
         "WaitImage", 0, 9000, 104, false},
        {"WaitImageV3",
         [](HCalvexcam h, void *b, void *o) {
             // The wait forms put the timeout before the buffer. The 300 must arrive as the
             // operation's first argument, where the pull forms send 0.
             return Calvexcam_WaitImageV3(h, 300, b, 0, 24, 100,
                                          static_cast<WexocamFrameInfoV3 *>(o));
         },
         "WaitImage", 300, 100, 40, false},
        {"WaitImageV4",
         [](HCalvexcam h, void *b, void *o) {
             return Calvexcam_WaitImageV4(h, 400, b, 1, 24, 100,
                                          static_cast<WexocamFrameInfoV4 *>(o));
         },
         "WaitStillImage", 400, 100, 104, false},
        {"DllPullImageExt",
         [](HCalvexcam h, void *b, void *o) {
             // Passes 2 as the still flag, which shows that a nonzero value other than 1 also
             // selects the still queue.
             return DllPullImageExt(h, b, 2, 24, 100, static_cast<WexocamFrameInfoExt *>(o));
         },
         "WaitStillImage", 0, 100, 112, false},
    };
}

// Takes each row through the possible combinations of buffer and out record. With both present, a
// success and a failure are scripted in turn. The cases without one or both pointers follow.
TEST_F(ExportFrame, PullExportsChooseQueueAndCopyTheirRecord)
{
    for (const PullRow &row : pullRows()) {
        SCOPED_TRACE(row.name);
        // E_PENDING is a failure code, so the result must come back unchanged while the out record
        // stays as it was.
        for (int64_t scripted : {int64_t{S_OK}, int64_t{E_PENDING}}) {
            camera_->recorded.clear();
            camera_->script[row.op] = scripted;
            // Eight bytes more than the largest record, 112, so that an overlong copy shows up as
            // a changed fill byte.
            uint8_t out[120];
            std::memset(out, 0xCC, sizeof out);
            ASSERT_EQ(row.call(handle(), P1, out), static_cast<HRESULT>(scripted));
            ASSERT_EQ(camera_->recorded.size(), 1u);
            const auto &call = camera_->recorded[0];
            EXPECT_EQ(call.name, row.op);
            // The timeout is printed as the unsigned value it is and the row pitch as a signed
            // int, matching the types in PullRow.
            EXPECT_EQ(call.args[0], A(row.timeout));
            EXPECT_EQ(call.args[1], A(P1));
            EXPECT_EQ(call.args[2], "24");
            EXPECT_EQ(call.args[3], A(row.rowPitch));
            // The operation is given a record of the export's own. The caller's out pointer is
            // filled from it afterwards, which is how a failed call can leave it untouched.
            EXPECT_NE(call.args[4], kNull);
            ASSERT_TRUE(copiedPrefix(out, sizeof out, scripted >= 0 ? row.bytes : 0));
        }
        // The loop ends with E_PENDING scripted, which would otherwise answer the calls below that
        // expect S_OK.
        camera_->script.clear();

        // A buffer without an out pointer pulls and copies nothing.
        camera_->recorded.clear();
        EXPECT_EQ(row.call(handle(), P1, nullptr), S_OK);
        EXPECT_EQ(camera_->recorded.size(), 1u);

        // Nothing to fill at all.
        camera_->recorded.clear();
        // With neither a buffer nor an out record, the export refuses the call itself. The next
        // line has a buffer but no handle, and is refused with the same code.
        EXPECT_EQ(row.call(handle(), nullptr, nullptr), E_INVALIDARG);
        EXPECT_EQ(row.call(nullptr, P1, nullptr), E_INVALIDARG);
        EXPECT_TRUE(camera_->recorded.empty());

        // Only the out record: the next frame's description.
        uint32_t info[30] = {};
        // The array is 30 * 4 = 120 bytes, enough for the longest record of 112. Without a buffer
        // the call still succeeds, because there is an out record to fill.
        EXPECT_EQ(row.call(handle(), nullptr, info), S_OK);
    }

    // The plain forms need both size pointers when there is no buffer.
    unsigned w = 0;
    // One pointer is missing in each of the four calls, by turns the height and the width, so a
    // check of just one of them would be noticed.
    EXPECT_EQ(Calvexcam_PullImage(handle(), nullptr, 24, &w, nullptr), E_INVALIDARG);
    EXPECT_EQ(Calvexcam_PullStillImage(handle(), nullptr, 24, nullptr, &w), E_INVALIDARG);
    EXPECT_EQ(Calvexcam_PullImageWithRowPitch(handle(), nullptr, 24, 0, &w, nullptr), E_INVALIDARG);
    EXPECT_EQ(Calvexcam_PullStillImageWithRowPitch(handle(), nullptr, 24, 0, nullptr, &w),
              E_INVALIDARG);
}

} // namespace
