/*
 * Runs FirstOpen, OpenCamera and CloseCamera on simulated cameras and checks what they do and in
 * which order. Overrides in the test cameras, the I/O part and the autofocus controller append
 * lines to the camera's one call log, so an entry's position tells when it happened; other effects
 * are checked through the captured trace log or the camera's fields. A typical case edits the
 * model, builds a camera on it, sets what the device will answer, calls FirstOpen and then closes.
 * The last group repeats the close over a simulated USB transport.
 */
#include "camlib/core/first_open.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "camlib/core/cam_cfg.h"
#include "camlib/core/trace_log.h"
#include "camlib/usb/cio.h"
#include "camlib/usb/cusb.h"
#include "camlib/usb/qarvo_auto_focus.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/pl_test_camera.h"
#include "tests/support/sim_usb.h"
#include "tests/support/sim_usb_regs.h"
#include "tests/support/task_limit.h"
#include "tests/support/virtual_clock.h"

namespace calvex::test
{
namespace
{

// The I/O part of the test camera: its source write lands in the camera's call log.
class RecordingIo : public CIo
{
public:
    explicit RecordingIo(std::vector<std::string> &calls) : calls_(calls) {}
    int32_t IoCtrlType14(uint8_t source) override
    {
        calls_.push_back("IoCtrlType14 " + std::to_string(source));
        return S_OK;
    }

private:
    // A reference to the owning camera's log, not a copy, so this object must not outlive that
    // camera.
    std::vector<std::string> &calls_;
};

// The camera object with a device whose open answers as told and whose calls, together with
// the core's Stop, ROI and I/O writes and the autofocus controller's, land in one call log.
class FirstOpenCamera : public PlTestCamera
{
public:
    FirstOpenCamera(const WexocamModelV2 *model, CamCfg *cfg) : PlTestCamera(model, cfg)
    {
        // Points the core's device and I/O pointers at parts of this same object. The I/O part is
        // held by value, so a test may set io to nullptr to take it away without leaking anything.
        cam = &sim();
        io = &ioPart_;
    }

    // Set it before FirstOpen; OpenCam returns it unchanged.
    int32_t openAnswer = S_OK;
    IspInfo isp;

    int32_t OpenCam(FrontBufferGetFn, FrontBufferPutFn) override
    {
        calls.emplace_back("OpenCam");
        // Failure codes are negative as int32_t: E_FAIL, 0x80004005, leaves open false, while
        // S_OK, which is 0, sets it.
        open = openAnswer >= 0;
        return openAnswer;
    }
    void CloseCam() override { calls.emplace_back("CloseCam"); }
    void GetIspInfo(IspInfo &info) override
    {
        calls.emplace_back("GetIspInfo");
        info = isp;
    }
    int32_t SetHwEvent(uint16_t event, uint8_t state) override
    {
        // The longest text, "SetHwEvent 0xffff 255", takes 21 characters and the terminator, so 32
        // bytes are enough.
        char text[32];
        std::snprintf(text, sizeof text, "SetHwEvent 0x%04x %u", event, state);
        calls.emplace_back(text);
        return S_OK;
    }
    HRESULT Stop() override
    {
        // Records the call without running the base class's Stop, so the log shows that a close
        // asked for the stop and when.
        calls.emplace_back("Stop");
        return S_OK;
    }
    // Notes what arrived and what the camera looked like at that moment.
    HRESULT put_Roi(unsigned x, unsigned y, unsigned width, unsigned height) override
    {
        char text[96];
        // The pipeline and binning state goes into the entry itself, because by the time a test
        // reads the log both may have changed. One string comparison then proves that the settings
        // and the pipeline were in place before the ROI was sent.
        std::snprintf(text, sizeof text, "put_Roi %u %u %u %u, pipeline %d, binning %u", x, y,
                      width, height, hasPipeline() ? 1 : 0, static_cast<unsigned>(binning_));
        calls.emplace_back(text);
        return S_OK;
    }
    HRESULT IoControl(unsigned line, unsigned type, int value, int *) override
    {
        calls.push_back("IoControl " + std::to_string(line) + " " + std::to_string(type) + " " +
                        std::to_string(value));
        return S_OK;
    }

    size_t countOf(const std::string &op) const
    {
        // Compares whole entries, unlike indexOf, so the arguments have to match too.
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), op));
    }
    bool hasPipeline() const { return ActivePipeline() != nullptr; }
    // Index of the first call that starts with prefix; -1 when there is none.
    int indexOf(const std::string &prefix) const
    {
        // rfind with position 0 can match only at the start of the string, which makes it a
        // starts-with test.
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].rfind(prefix, 0) == 0)
                return static_cast<int>(i);
        }
        return -1;
    }

private:
    // calls is inherited, so it is already constructed when this member binds to it.
    RecordingIo ioPart_{calls};
};

// An autofocus controller that notes its start and end in its camera's call log.
class RecordingAf : public QarvoAutoFocus
{
public:
    using QarvoAutoFocus::QarvoAutoFocus;
    // Counted in the destructor, so a test can tell a controller that was destroyed from one that
    // was merely dropped from the camera's af pointer.
    ~RecordingAf() override { ++destroyed; }
    static int created;
    static int destroyed;
    bool init() override
    {
        // Noted before the base class runs, so the entry is there even when the base init fails to
        // start its thread.
        cameraOf()->calls.emplace_back("af.init");
        return QarvoAutoFocus::init();
    }
    void fini() override
    {
        cameraOf()->calls.emplace_back("af.fini");
        QarvoAutoFocus::fini();
    }

private:
    FirstOpenCamera *cameraOf() const
    {
        // Neither cast is checked at run time: the device must really be a FirstOpenCamera, so
        // recordingAfFactory must not be installed for another camera class.
        return static_cast<FirstOpenCamera *>(static_cast<BaseImpl *>(device()));
    }
};
int RecordingAf::created = 0;
int RecordingAf::destroyed = 0;

QarvoAutoFocus *recordingAfFactory(IAF *device, bool networked, Clock &clock)
{
    // Counts attempts, not successes: a controller whose init fails afterwards is still included.
    ++RecordingAf::created;
    return new RecordingAf(device, networked, clock);
}

class FirstOpenTest : public ::testing::Test
{
protected:
    FirstOpenTest() : savedFlags_(g_privateFlags.load())
    {
        // Many tests read trace lines, so both log flags are switched on. The previous mask was
        // saved by the initializer above and comes back in the destructor.
        g_privateFlags.store(PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_ERROR);
        log.install();
        setAutoFocusFactory(recordingAfFactory);
        // The counters are static and carry over from test to test. Only created is zeroed here; a
        // test that reads destroyed has to zero it itself.
        RecordingAf::created = 0;
    }
    ~FirstOpenTest() override
    {
        // The factory and the flag mask are process-wide. Left in place, they would give recording
        // controllers and extra log output to whatever test runs next.
        setAutoFocusFactory(nullptr);
        g_privateFlags.store(savedFlags_);
    }

    // A camera on the model, configured by text; its call log starts empty.
    std::unique_ptr<FirstOpenCamera> make(const char *text = "")
    {
        auto *cfg = new CamCfg;
        Implcfg(cfg, "Test", text);
        std::unique_ptr<FirstOpenCamera> camera(new FirstOpenCamera(model.model(), cfg));
        // Drops whatever construction logged, so that the first entry in the log is the first
        // thing the code under test did.
        camera->calls.clear();
        return camera;
    }
    // A camera with a settings tree (JSON storage that is never written here) holding a
    // binning, a ROI for resolution 0 and one I/O-line value. The bypass flag leaves the
    // camera without a tree.
    std::unique_ptr<FirstOpenCamera> makeWithStoredSettings()
    {
        auto camera = make("json=/nonexistent/first_open.json");
        if (!camera->cfg->tree)
            return camera;
        boost::property_tree::ptree &tree = *camera->cfg->tree;
        tree.put("Binning", 2);
        // The trailing 0 in this key and the four below it is the resolution index, so these
        // values apply while resolution 0 is current.
        tree.put("roi0", 0);
        tree.put("xOffset0", 16);
        tree.put("yOffset0", 8);
        tree.put("xWidth0", 640);
        tree.put("yHeight0", 480);
        tree.put("Io1x4", 7);
        return camera;
    }
    // Close as the export does: the close sequence, then the object ends.
    static void close(std::unique_ptr<FirstOpenCamera> &camera)
    {
        CloseCamera(*camera);
        camera.reset();
    }

    // make() passes this model to the camera, so edits to entry belong before make(). They last
    // for the whole test: a loop over cases must set or restore each field it changes.
    PlTestModel model{PlModelKind::Colour12};
    CaptureLogSink log;

private:
    uint32_t savedFlags_;
};

TEST_F(FirstOpenTest, OpensFirstThenReportsAndBuildsThePipeline)
{
    auto camera = make();
    EXPECT_EQ(FirstOpen(*camera), S_OK);
    ASSERT_FALSE(camera->calls.empty());
    // Being at the front shows that no other logged device call came before the open.
    EXPECT_EQ(camera->calls.front(), "OpenCam");
    EXPECT_TRUE(log.contains("FirstOpen: HrOpen = 0x00000000"));
    EXPECT_TRUE(log.contains("PlbOpen"));
    EXPECT_TRUE(log.contains("log: sensor = color"));
    EXPECT_TRUE(camera->hasPipeline());
    close(camera);
}

// The stored settings are restored into the processing object and the device before the
// pipeline is built; the ROI then goes through the camera's own setter, and the I/O lines
// follow, source first.
TEST_F(FirstOpenTest, RestoresStoredSettingsThenTheRoiThenTheIoLines)
{
    // Two lines, numbered 0 and 1; both show up in the I/O calls checked below.
    model.entry.model.ioctrol = 2;
    auto camera = makeWithStoredSettings();
    ASSERT_TRUE(camera->cfg->tree);
    EXPECT_EQ(FirstOpen(*camera), S_OK);
    EXPECT_TRUE(log.contains("First: 0"));

    const int roi = camera->indexOf("put_Roi ");
    ASSERT_GE(roi, 0);
    // The numbers are the stored xOffset0, yOffset0, xWidth0 and yHeight0. "pipeline 1" means the
    // pipeline already existed when the setter ran, and "binning 2" that the stored binning was
    // already restored.
    EXPECT_EQ(camera->calls[roi], "put_Roi 16 8 640 480, pipeline 1, binning 2");
    EXPECT_EQ(camera->countOf(camera->calls[roi]), 1u);
    const int source = camera->indexOf("IoCtrlType14 ");
    ASSERT_GE(source, 0);
    EXPECT_EQ(camera->calls[source], "IoCtrlType14 5");
    // Entries are appended as calls happen, so a larger index means a later call.
    EXPECT_GT(source, roi);
    const int firstLine = camera->indexOf("IoControl ");
    ASSERT_GE(firstLine, 0);
    EXPECT_EQ(camera->calls[firstLine], "IoControl 0 4 0");
    EXPECT_GT(firstLine, source);
    EXPECT_EQ(camera->countOf("IoControl 1 4 1"), 1u);
    close(camera);
}

// Without a tree the device settings keep their defaults and the pipeline is still built;
// there is no stored ROI or I/O value to send. Without I/O lines, or without an I/O part,
// the lines are left alone even with a tree.
TEST_F(FirstOpenTest, RoiAndIoLinesNeedTheirStoredValuesLinesAndPart)
{
    // The first three rows each take away one thing, the tree, the lines or the I/O part, and the
    // last row has all three. The roi and io columns say which calls are expected: the ROI needs
    // just the tree, the I/O writes need everything.
    const struct {
        bool tree;
        uint32_t lines;
        bool ioPart;
        bool roi;
        bool io;
    } cases[] = {
        {false, 2, true, false, false},
        {true, 0, true, true, false},
        {true, 2, false, true, false},
        {true, 2, true, true, true},
    };
    for (const auto &c : cases) {
        model.entry.model.ioctrol = c.lines;
        // The sink keeps lines across iterations; without the clear, a line from the previous case
        // could satisfy this one's check.
        log.clear();
        auto camera = c.tree ? makeWithStoredSettings() : make();
        // Has to follow construction, since the constructor sets io.
        if (!c.ioPart)
            camera->io = nullptr;
        FirstOpen(*camera);
        // Names the failing row in the output: the third row, tree, 2 lines and no part, reads
        // "120".
        const std::string what = std::to_string(c.tree) + std::to_string(c.lines) +
                                 std::to_string(c.ioPart);
        EXPECT_TRUE(log.contains("First: 0")) << what;
        EXPECT_TRUE(camera->hasPipeline()) << what;
        EXPECT_EQ(camera->indexOf("put_Roi ") >= 0, c.roi) << what;
        EXPECT_EQ(camera->indexOf("IoCtrlType14 ") >= 0, c.io) << what;
        EXPECT_EQ(camera->indexOf("IoControl ") >= 0, c.io) << what;
        close(camera);
    }
}

TEST_F(FirstOpenTest, BypassFlagOrFailedOpenStopsAfterTheOpen)
{
    // With lines configured, the missing I/O calls below come from the early stop and not from a
    // model that has none.
    model.entry.model.ioctrol = 2;
    const struct {
        uint32_t extraFlags;
        int32_t openAnswer;
        const char *line;
    } cases[] = {
        {PRIVFLAG_BYPASS, S_OK, "FirstOpen: HrOpen = 0x00000000"},
        {0, E_FAIL, "FirstOpen: HrOpen = 0x80004005"},
    };
    for (const auto &c : cases) {
        // Stores the whole mask instead of adding to it, so the bypass flag of the first row is
        // gone in the second. It must come before the camera is made, because the flag also
        // decides whether the configuration gets a tree.
        g_privateFlags.store(PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_ERROR | c.extraFlags);
        log.clear();
        auto camera = makeWithStoredSettings();
        camera->openAnswer = c.openAnswer;
        // Both rows return the device's own answer: S_OK under bypass, although the rest of the
        // work was skipped, and E_FAIL for the failed open.
        EXPECT_EQ(FirstOpen(*camera), c.openAnswer) << c.line;
        EXPECT_TRUE(log.contains(c.line)) << c.line;
        EXPECT_FALSE(log.contains("PlbOpen")) << c.line;
        EXPECT_EQ(camera->countOf("GetPixelFormats"), 0u) << c.line;
        // Nothing stored is restored: no settings, no pipeline, no ROI, no I/O line.
        EXPECT_TRUE(log.textsStartingWith("First: ").empty()) << c.line;
        // 2 is the stored binning, so any other value shows that it was not applied.
        EXPECT_NE(camera->binning_, 2) << c.line;
        EXPECT_FALSE(camera->hasPipeline()) << c.line;
        EXPECT_EQ(camera->indexOf("put_Roi "), -1) << c.line;
        EXPECT_EQ(camera->indexOf("IoCtrlType14 "), -1) << c.line;
        EXPECT_EQ(camera->indexOf("IoControl "), -1) << c.line;
        close(camera);
    }
}

TEST_F(FirstOpenTest, FailedDeviceOpenIsNotRetriedAndCloseStillEnds)
{
    auto camera = make();
    camera->openAnswer = E_FAIL;
    FirstOpen(*camera);
    OpenCamera(*camera);
    OpenCamera(*camera);
    // Three attempts, one from FirstOpen and two from OpenCamera, reach the device once. The first
    // result is kept in openResult_, even when it is a failure.
    EXPECT_EQ(camera->countOf("OpenCam"), 1u);
    EXPECT_EQ(camera->openResult_, E_FAIL);
    close(camera);
}

TEST_F(FirstOpenTest, LensModelsGetAnAutofocusControllerUnlessDisabled)
{
    const struct {
        uint64_t flags;
        const char *text;
        bool controller;
        bool events;
    } cases[] = {
        {MODEL_FLAG_LENS_AF, "", true, false},
        {MODEL_FLAG_LENS_AF | MODEL_FLAG_EVENT_HARDWARE, "", true, true},
        {MODEL_FLAG_LENS_AF, "disableaf=1", false, false},
        {0, "", false, false},
    };
    const uint64_t base = model.entry.model.flag;
    for (const auto &c : cases) {
        // Starts from the saved flags in each row, so the flags of an earlier row do not leak into
        // the next.
        model.entry.model.flag = base | c.flags;
        RecordingAf::created = 0;
        auto camera = make(c.text);
        FirstOpen(*camera);
        OpenCamera(*camera); // a controller that exists is not made again
        EXPECT_EQ(RecordingAf::created, c.controller ? 1 : 0) << c.flags << c.text;
        EXPECT_EQ(camera->af != nullptr, c.controller);
        // The two events are switched on only in the row with the hardware event flag, and once
        // each although OpenCamera ran a second time.
        EXPECT_EQ(camera->countOf("SetHwEvent 0xf001 1"), c.events ? 1u : 0u);
        EXPECT_EQ(camera->countOf("SetHwEvent 0xf002 1"), c.events ? 1u : 0u);
        close(camera);
    }
    model.entry.model.flag = base;
}

// The controller's thread refused: the controller is destroyed, not kept idle, the first
// open answers E_OUTOFMEMORY without its body, and the camera counts as missing its
// controller (the opener does not hand it out). A later OpenCamera makes one that runs.
TEST_F(FirstOpenTest, RefusedAutofocusThreadKeepsNoController)
{
    // The limit on new tasks needs a process of its own, so the body runs in a child.
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    model.entry.model.flag |= MODEL_FLAG_LENS_AF;
    // The fixture does not reset this counter, and earlier tests in the same process have
    // destroyed controllers.
    RecordingAf::destroyed = 0;
    auto camera = make();
    int32_t hr;
    {
        // Lasts to the end of this block. The OpenCamera call further down must be outside it, or
        // its controller could not start a thread either.
        CALVEX_NO_NEW_TASKS(none);
        hr = FirstOpen(*camera);
    }
    // The failure comes from the controller alone: openResult_, checked below, stays S_OK because
    // the device did open.
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(RecordingAf::created, 1);
    EXPECT_EQ(RecordingAf::destroyed, 1);
    EXPECT_EQ(camera->af, nullptr);
    EXPECT_TRUE(AutoFocusMissing(*camera));
    // The text after the comma is the system's message for EAGAIN, the error thread creation gives
    // when the task limit is reached.
    EXPECT_TRUE(log.contains("init: thread start failed, Resource temporarily unavailable"));
    EXPECT_FALSE(log.contains("PlbOpen"));
    EXPECT_EQ(camera->openResult_, S_OK) << "the device itself opened";

    EXPECT_EQ(OpenCamera(*camera), S_OK);
    ASSERT_NE(camera->af, nullptr);
    EXPECT_FALSE(AutoFocusMissing(*camera));
    close(camera);
    // One for the refused controller and one for the controller ended by this close.
    EXPECT_EQ(RecordingAf::destroyed, 2);
}

TEST_F(FirstOpenTest, DeviceFormatsAreAddedAndTheDefaultBecomesCurrent)
{
    model.entry.model.flag &= ~MODEL_FLAG_RAW12; // the model alone offers RAW8
    model.entry.defPixelFormat = RAW12;
    // count is the model's single RAW8 plus each new valid format: RAW12 and RAW10 make 3, RAW10
    // alone makes 2. The default RAW12 becomes current only if the device lists it; otherwise RAW8
    // stays current.
    const struct {
        std::vector<uint8_t> listed;
        uint8_t count;
        uint8_t current;
    } cases[] = {
        {{RAW12, RAW10}, 3, RAW12},
        {{RAW10}, 2, RAW8},
        {{}, 1, RAW8},    // an empty list leaves the model's table
        {{200}, 1, RAW8}, // not a pixel format
    };
    for (const auto &c : cases) {
        auto camera = make();
        camera->pixelFormats.count = static_cast<uint16_t>(c.listed.size());
        std::copy(c.listed.begin(), c.listed.end(), camera->pixelFormats.formats);
        FirstOpen(*camera);
        EXPECT_EQ(camera->FormatCount, c.count);
        EXPECT_EQ(camera->PixelFormat, c.current);
        for (uint8_t f : c.listed) {
            // Keeps the test from indexing the table with 200, the value that is not a format.
            if (f < kPixelFormatCount) {
                EXPECT_EQ(camera->SupportedFormats[f], 1) << int(f);
            }
        }
        close(camera);
    }
}

TEST_F(FirstOpenTest, IspOffsetFlagLooksOnlyWithinTheReportedCount)
{
    model.entry.model.flag |= MODEL_FLAG_ISP;
    // The interesting rows sit at the edge of the count: with count 2, a value at index 1 is seen
    // and one at index 5 is ignored, and with count 32 the last index, 31, still counts.
    const struct {
        uint16_t count;
        int nonZeroAt; // -1: none
        uint8_t flag;
    } cases[] = {
        {0, -1, 0}, {2, -1, 0}, {2, 1, 1}, {2, 5, 0}, {32, 31, 1}, {40, -1, 0},
    };
    for (const auto &c : cases) {
        auto camera = make();
        camera->isp.count = c.count;
        if (c.nonZeroAt >= 0)
            camera->isp.values[c.nonZeroAt] = 7;
        // Preset to the opposite of the expected flag, 0 where 1 is expected and 1 where 0 is, so
        // the check passes only if FirstOpen writes the field.
        camera->IspOffsetPresent = 1 - c.flag;
        FirstOpen(*camera);
        EXPECT_EQ(camera->IspOffsetPresent, c.flag) << c.count << " " << c.nonZeroAt;
        close(camera);
    }
}

TEST_F(FirstOpenTest, ReportReadsTheDeviceFeatureWord)
{
    // Both trigger flags are removed so that the first row has no trigger at all. That row then
    // reports "na" and leaves out the triggermix, uart and ioctrol lines, even though the model
    // has two I/O lines.
    const uint64_t base = model.entry.model.flag & ~(MODEL_FLAG_TRIGGER_SOFTWARE |
                                                     MODEL_FLAG_TRIGGER_EXTERNAL);
    model.entry.model.ioctrol = 2;
    model.entry.maxRoiN = 4;
    // Not every item switches on with a feature bit: with no features lut reads hardware, and the
    // second row's features turn it to software while usm and denoise go from software to
    // hardware.
    const struct {
        uint64_t flags;
        uint32_t features;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {base,
         0,
         {"log: lut = hardware", "log: usm = software", "log: denoise = software",
          "log: sequencer = false", "log: loop trigger = false", "log: hwdefect = false",
          "log: max roin = 4", "log: trigger = na"},
         {"log: triggermix = false", "log: uart = false", "log: ioctrol = 2"}},
        {base | MODEL_FLAG_TRIGGER_EXTERNAL,
         0x4 | 0x8 | 0x20 | 0x40 | 0x10000 | 0x10000000,
         {"log: lut = software", "log: usm = hardware", "log: denoise = hardware",
          "log: sequencer = true", "log: loop trigger = true", "log: hwdefect = true",
          "log: trigger = external, multiple", "log: ioctrol = 2", "log: triggermix = false",
          "log: uart = false"},
         {}},
        {base | MODEL_FLAG_TRIGGER_EXTERNAL | MODEL_FLAG_TRIGGER_SOFTWARE,
         0x2 | 0x800 | 0x8000000 | 0x20000000,
         {"log: trigger = software, external, multiple", "log: triggermix = true",
          "log: uart = true", "log: sequencer expotime precise = true", "log: bit range = true",
          "log: sequencer = false"},
         {}},
    };
    for (const auto &c : cases) {
        model.entry.model.flag = c.flags;
        log.clear();
        auto camera = make();
        // Has to be set before FirstOpen, which writes the report from it.
        camera->featureFlags = c.features;
        FirstOpen(*camera);
        for (const std::string &line : c.present)
            EXPECT_TRUE(log.contains(line)) << line;
        for (const std::string &line : c.absent)
            EXPECT_FALSE(log.contains(line)) << line;
        close(camera);
    }
}

TEST_F(FirstOpenTest, ReportHasOneLineForEachItem)
{
    // Without a trigger flag the ioctrol, triggermix and uart lines are left out and the list
    // below could not be complete.
    model.entry.model.flag |= MODEL_FLAG_TRIGGER_EXTERNAL;
    auto camera = make();
    FirstOpen(*camera);
    const char *items[] = {
        "loop trigger", "ioctrol", "triggermix", "uart", "ddr", "roi", "max roin", "isp",
        "isp offset", "lut", "usm", "denoise", "reload", "sequencer", "sequencer expotime precise",
        "hw percent", "anti shutter", "delay", "global reset", "low power", "readout", "hdrkb",
        "hwdefect", "hwfpnc", "expo active mode", "cds", "zero offset", "tail light",
        "reset seq timestamp", "trigger cancel mode", "mechanical shutter", "uptime", "bit range",
        "7415"};
    // The " = " in the prefix keeps similar names apart: "sequencer" does not also match
    // "sequencer expotime precise", nor "isp" match "isp offset".
    for (const char *item : items)
        EXPECT_EQ(log.textsStartingWith(std::string("log: ") + item + " = ").size(), 1u) << item;
    const std::vector<std::string> lines = log.textsStartingWith("log: ");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "log: USB2");
    close(camera);
}

TEST_F(FirstOpenTest, AccessoryEndsAfterTheReportAndSkipsStop)
{
    model.entry.model.flag |= MODEL_FLAG_FILTERWHEEL;
    auto camera = make();
    FirstOpen(*camera);
    EXPECT_TRUE(log.contains("log: sensor = color"));
    EXPECT_FALSE(camera->hasPipeline());
    // Called directly and not through close(), which would destroy the camera before its call log
    // could be read.
    CloseCamera(*camera);
    EXPECT_EQ(camera->countOf("Stop"), 0u);
    EXPECT_EQ(camera->countOf("CloseCam"), 1u);
    camera.reset();
}

TEST_F(FirstOpenTest, StoredStillSizeIsReadFromTheEeprom)
{
    // Two sizes each, so the valid still indexes are 0 and 1.
    model.entry.model.preview = 2;
    model.entry.model.still = 2;
    model.res[1] = {960, 540, 60, 2, 1};
    model.entry.resList = model.res;
    const struct {
        const char *stored;
        uint32_t index;
    } cases[] = {{"1", 1}, {"9", 1}, {"0", 0}};
    // "9" lies beyond the two sizes and ends as index 1, while the tree keeps the text "9" as it
    // was read.
    for (const auto &c : cases) {
        auto camera = make("eeprom=0");
        ASSERT_TRUE(camera->cfg->tree);
        {
            // The block as a previous session left it, in the user area (192 bytes into the
            // device's EEPROM).
            CamCfg stored;
            // A second configuration object builds the stored block, so the value can reach the
            // camera's own tree only through the EEPROM.
            Implcfg(&stored, "Test", "eeprom=0");
            stored.tree->put("StillSize", c.stored);
            EepromIo io;
            io.write = [&](uint32_t addr, const uint8_t *buf, uint32_t len) {
                // Shifts the block's own addresses into the device's memory: block address 0 lands
                // at byte 192. Returning the length reports that all bytes were written.
                std::copy(buf, buf + len, camera->eeprom.begin() + 192 + addr);
                return static_cast<int32_t>(len);
            };
            ASSERT_GE(DumpCfgToEeprom(&stored, io, -1), 0);
        }
        FirstOpen(*camera);
        EXPECT_EQ(camera->cfg->tree->get<std::string>("StillSize", ""), c.stored);
        EXPECT_EQ(camera->stillIndex, c.index) << c.stored;
        close(camera);
    }
}

TEST_F(FirstOpenTest, CloseStopsThenEndsTheControllerThenClosesTheDevice)
{
    model.entry.model.flag |= MODEL_FLAG_LENS_AF;
    auto camera = make();
    FirstOpen(*camera);
    // Discards the calls made during the open, so the list below can be compared exactly: an
    // extra, missing or reordered step fails.
    camera->calls.clear();
    log.clear();
    CloseCamera(*camera);
    EXPECT_EQ(camera->calls, (std::vector<std::string>{"Stop", "af.fini", "CloseCam"}));
    // The pointer has to be cleared as well, since the camera object lives on after CloseCamera.
    EXPECT_EQ(camera->af, nullptr);
    const std::vector<std::string> lines = log.texts();
    EXPECT_EQ(lines.front(), "close: <--");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "fini: -->"), lines.end());
    camera.reset();
}

TEST_F(FirstOpenTest, CloseOfACameraThatNeverStreamedLeavesItsIniFileAlone)
{
    // mkdtemp replaces the XXXXXX in place, so this must be a writable array and not a pointer to
    // a literal.
    char dir[] = "/tmp/first_open_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/cam.ini";
    const std::string content = "Gain=250\nStillSize=0\nExpoTime=12000\n";
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before the camera reads it.
    std::ofstream(path) << content;

    auto camera = make(("ini=" + path).c_str());
    FirstOpen(*camera);
    close(camera);

    std::ifstream in(path);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, content);
    // rmdir removes only an empty directory, so the file has to go first.
    std::remove(path.c_str());
    rmdir(dir);
}

// A camera object over the USB transport, whose close steps land in one call log.
class UsbCloseCamera : public BaseImpl, public CUsb
{
public:
    // BaseImpl is the first base and is built first, so the configuration it was given is
    // available as cfg when CUsb is constructed.
    UsbCloseCamera(const WexocamModelV2 *model, UsbBackend &backend, Clock &clock)
        : BaseImpl(model, new CamCfg),
          CUsb(&resIndex_, 1, model, cfg, "wx-1-5-0547-1a2b", 4, 0, backend, clock)
    {
        cam = static_cast<CUsb *>(this);
        usb = static_cast<CUsb *>(this);
    }

    std::vector<std::string> calls;

    HRESULT InitSensor(uint8_t) override { return S_OK; }
    void StopSensor() override {}
    HRESULT Stop() override
    {
        calls.emplace_back("Stop");
        return S_OK;
    }
    void CloseUSB() override
    {
        calls.emplace_back("CloseUSB");
        // Runs the real transport close after noting it, so the device handle is really released.
        // Stop and CloseCam only leave their entry.
        CUsb::CloseUSB();
    }
    void CloseCam() override { calls.emplace_back("CloseCam"); }

private:
    uint8_t resIndex_ = 0;
};

class UsbCloseTest : public ::testing::Test
{
protected:
    UsbCloseTest() : savedFlags_(g_privateFlags.load()) {}
    ~UsbCloseTest() override { g_privateFlags.store(savedFlags_); }

    std::vector<std::string> closeWith(uint64_t extraFlags, uint16_t firmware)
    {
        // The flags are added to the fixture's model and stay there for later calls in the same
        // test, so a call that adds a flag changes all that follow it.
        model.entry.model.flag |= extraFlags;
        auto camera = std::make_unique<UsbCloseCamera>(model.model(), usb, clock);
        camera->firmwareLevel_ = firmware;
        CloseCamera(*camera);
        // The log is copied into the result before the camera is destroyed.
        return camera->calls;
    }

    PlTestModel model{PlModelKind::Colour12};
    // Declared before usb, which is built on it and therefore has to be destroyed first.
    VirtualClock clock;
    SimUsb usb{clock};

private:
    uint32_t savedFlags_;
};

TEST_F(UsbCloseTest, TransportClosesByKindFirmwareAndBypassFlag)
{
    using Calls = std::vector<std::string>;
    // 0x0100 is the lowest firmware level at which the transport is closed; one below, 0x00FF,
    // just stops, unless the bypass flag is set.
    EXPECT_EQ(closeWith(0, 0x0100), (Calls{"Stop", "CloseUSB"}));
    EXPECT_EQ(closeWith(0, 0x00FF), (Calls{"Stop"}));
    g_privateFlags.store(g_privateFlags.load() | PRIVFLAG_BYPASS);
    EXPECT_EQ(closeWith(0, 0x00FF), (Calls{"Stop", "CloseUSB"}));
    // Cleared again so that the accessory case shows a close caused by the model flag and not by
    // the bypass.
    g_privateFlags.store(g_privateFlags.load() & ~PRIVFLAG_BYPASS);
    // An accessory closes at once and never stops.
    EXPECT_EQ(closeWith(MODEL_FLAG_FILTERWHEEL, 0x00FF), (Calls{"CloseUSB"}));
}

// The close order releases the device handle itself, before the object ends: the handle is
// gone (and the device sees its last close) while the camera object still exists.
TEST_F(UsbCloseTest, CloseReleasesTheDeviceHandleBeforeTheObjectEnds)
{
    usb.addDevice(UsbDeviceInfo{1, 5, 0x0547, 0x1a2b, 0x0100});
    auto camera = std::make_unique<UsbCloseCamera>(model.model(), usb, clock);
    CUsbTestAccess::Attach(*camera, 1, 5, 0x1234, 0x0100, 56);
    ASSERT_TRUE(CUsbTestAccess::HasHandle(*camera));
    // Proves that one handle is open beforehand, so the 0 after CloseCamera means it was released
    // and not that it never existed.
    ASSERT_EQ(usb.counters(1, 5).openHandles, 1);

    CloseCamera(*camera);

    // Checked while camera still holds the object, so its destructor cannot be what released the
    // handle.
    EXPECT_FALSE(CUsbTestAccess::HasHandle(*camera));
    EXPECT_EQ(usb.counters(1, 5).openHandles, 0);
    EXPECT_EQ(camera->calls, (std::vector<std::string>{"Stop", "CloseUSB"}));
}

} // namespace
} // namespace calvex::test
