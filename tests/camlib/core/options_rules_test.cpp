// Option rows with rules of their own: the format choice of the bit-depth switch, the restart
// of a running stream around a change (and its refusal on a worker thread), the trigger apply
// step, precise frame rate, HDR, the sequencer tables and the thread priority's failure path.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/stream_engine.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/qarvo_auto_focus.h"
#include "tests/support/option_test_camera.h"
#include "tests/support/stream_test_engine.h"

namespace calvex::test
{
namespace
{

// Value 0 asks for the shallow format and any other value for a deep one, as the row with 7 shows.
// For the Full variant the candidates are tried in the order RAW10, RAW12, RAW12PACK, and when all
// are excluded the call fails and RAW8 stays. The Deep variant with both candidates excluded stays
// on RAW11 and reports S_FALSE instead.
TEST(OptionBitDepth, TakesTheFirstDeepFormatTheResolutionAllows)
{
    const struct {
        OptVariant variant;
        std::vector<uint8_t> excluded;
        int32_t value;
        HRESULT result;
        uint8_t format; // the format afterwards
        const char *log;
    } cases[] = {
        {OptVariant::Full, {}, 0, S_FALSE, RAW8, "putOption: bitdepth, sfalse, 0"},
        {OptVariant::Full, {}, 1, S_OK, RAW10, "putOption: bitdepth, ok"},
        {OptVariant::Full, {RAW10}, 1, S_OK, RAW12, "putOption: bitdepth, ok"},
        {OptVariant::Full, {RAW10, RAW12}, 7, S_OK, RAW12PACK, "putOption: bitdepth, ok"},
        {OptVariant::Full,
         {RAW10, RAW12, RAW12PACK},
         1,
         E_INVALIDARG,
         RAW8,
         "putOption: bitdepth, invalidarg, 19"},
        {OptVariant::Gmcy, {}, 0, S_FALSE, GMCY8, "putOption: bitdepth, sfalse, 9"},
        {OptVariant::Gmcy, {}, 1, S_OK, GMCY12, "putOption: bitdepth, ok"},
        {OptVariant::Deep, {}, 0, E_INVALIDARG, RAW11, "putOption: bitdepth, invalidarg, 19"},
        {OptVariant::Deep, {}, 1, S_OK, RAW14, "putOption: bitdepth, ok"},
        {OptVariant::Deep, {RAW14}, 1, S_OK, RAW16, "putOption: bitdepth, ok"},
        {OptVariant::Deep, {RAW14, RAW16}, 1, S_FALSE, RAW11, "putOption: bitdepth, sfalse, 13"},
        {OptVariant::Mono8, {}, 1, E_NOTIMPL, RAW8, "putOption: bitdepth = 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(variantName(c.variant)) + " " + std::to_string(c.value) + " " +
                     std::to_string(c.excluded.size()));
        // Each case gets its own rig, because the format chosen by one case would otherwise be the
        // starting format of the next.
        OptionRig rig(c.variant);
        // The count is also the write index, so the excluded formats lie packed from the front of
        // the array.
        ResPixelFormatList list;
        for (uint8_t f : c.excluded)
            list.formats[list.count++] = f;
        rig.camera->resExclusions = {list};
        EXPECT_EQ(rig.api().put_Option(OPT_BITDEPTH, c.value), c.result);
        EXPECT_EQ(rig.camera->PixelFormat, c.format);
        EXPECT_TRUE(rig.logged(c.log)) << c.log;
    }
}

// A streaming camera whose frames raise EVT_IMAGE.
struct Streaming {
    // Starts the camera and waits for two images, so a test begins with a stream that is known to
    // deliver and not just with one that was asked to start.
    explicit Streaming(OptVariant v = OptVariant::Full) : rig(v)
    {
        // EXPECT and not ASSERT, since the fatal form returns from the function and cannot be used
        // in a constructor.
        EXPECT_EQ(rig.api().start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  &EventLog::callback, nullptr, &events),
                  S_OK);
        rig.camera->push(2, 2);
        EXPECT_TRUE(events.waitCount(EVT_IMAGE, 2));
    }
    size_t stops() const { return rig.camera->count("StartCam stop"); }
    size_t starts() const { return rig.camera->count("StartCam start"); }
    // Declared before rig on purpose: members are destroyed in reverse order, so the camera goes
    // first and its callback never reaches a destroyed event log.
    EventLog events;
    OptionRig rig;
};

// Each row changes one option on a fresh stream and must cause exactly one stop and one start,
// after which frames arrive again and the new value reads back.
TEST(OptionRestart, RowsRestartARunningStreamOnceAndFramesKeepComing)
{
    const struct {
        uint32_t code;
        int32_t value;
        const char *okLine;
    } cases[] = {
        {OPT_BITDEPTH, 1, "putOption: bitdepth, ok"},
        {OPT_PIXEL_FORMAT, RAW12, "putOption: pixel format, ok"},
        {OPT_BINNING, 2, "putOption: binning, ok"},
        {OPT_ROTATE, 90, "putOption: rotate, ok"},
        {OPT_BYTEORDER, 1, "putOption: byteorder, ok"},
        {OPT_TRIGGER, 2, "putOption: trigger, ok"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        Streaming s;
        // Counted before the change because the first start has already been logged; only the
        // difference belongs to the option.
        const size_t stops = s.stops(), starts = s.starts();
        EXPECT_EQ(s.rig.api().put_Option(c.code, c.value), S_OK);
        EXPECT_EQ(s.stops(), stops + 1);
        EXPECT_EQ(s.starts(), starts + 1);
        EXPECT_TRUE(s.rig.logged(c.okLine)) << c.okLine;
        EXPECT_EQ(s.rig.camera->started, 1);
        // Taken after the restart, so the wait below is met by two further images and not by the
        // ones that arrived before the change.
        const size_t images = s.events.count(EVT_IMAGE);
        s.rig.camera->push(2, 2);
        EXPECT_TRUE(s.events.waitCount(EVT_IMAGE, images + 2)) << "frames after the restart";
        // Starts at a value no row uses, so a read that left it untouched would be noticed.
        int32_t value = -1;
        EXPECT_EQ(s.rig.api().get_Option(c.code, &value), S_OK);
        EXPECT_EQ(value, c.value);
    }
}

// Turning from 0 to 180 keeps the stream running, whereas 90 in the test above restarts it. The
// unchanged rows also differ in their answer: a repeated angle gives S_OK, but binning 1 and RAW8,
// already in force, give S_FALSE.
TEST(OptionRestart, RotationWithinAGroupAndUnchangedRowsDoNotRestart)
{
    Streaming s;
    const size_t stops = s.stops();
    EXPECT_EQ(s.rig.api().put_Option(OPT_ROTATE, 180), S_OK);
    EXPECT_EQ(s.rig.api().put_Option(OPT_ROTATE, 180), S_OK) << "an unchanged angle is S_OK";
    EXPECT_EQ(s.rig.api().put_Option(OPT_BINNING, 1), S_FALSE);
    EXPECT_EQ(s.rig.api().put_Option(OPT_PIXEL_FORMAT, RAW8), S_FALSE);
    EXPECT_EQ(s.stops(), stops);
    int32_t angle = 0;
    EXPECT_EQ(s.rig.api().get_Option(OPT_ROTATE, &angle), S_OK);
    EXPECT_EQ(angle, 180);
}

TEST(OptionRestart, BinningDiscardsTheCorrectionData)
{
    OptionRig rig(OptVariant::Full);
    PLPipeline *p = rig.camera->ActivePipeline();
    // The three flags are set by hand in place of real correction data; after the binning change
    // each option must report status 0 again.
    p->FfcReady = p->DfcReady = p->FpncReady = 1;
    EXPECT_EQ(rig.api().put_Option(OPT_BINNING, 0x83), S_OK);
    for (uint32_t code : {OPT_FFC, OPT_DFC, OPT_FPNC}) {
        int32_t status = -1;
        EXPECT_EQ(rig.api().get_Option(code, &status), S_OK);
        EXPECT_EQ(status, 0) << code;
    }
}

// The number in the logged call is the mode being left, not the one being entered: going from 0 to
// 1 logs SetTriggerMode 0, and going from 1 to 2 logs SetTriggerMode 1.
TEST(OptionRestart, TriggerChangeTellsTheDeviceThePreviousMode)
{
    Streaming s;
    EXPECT_EQ(s.rig.api().put_Option(OPT_TRIGGER, 1), S_OK);
    EXPECT_EQ(s.rig.camera->count("SetTriggerMode 0"), 1u);
    EXPECT_EQ(s.rig.api().put_Option(OPT_TRIGGER, 2), S_OK);
    EXPECT_EQ(s.rig.camera->count("SetTriggerMode 1"), 1u);
}

TEST(OptionRestart, FromADataCallbackEveryRestartRowIsRefused)
{
    // These variables are static because the callback below has to convert to a plain function
    // pointer, which a lambda with captures cannot do. Static variables can be used in it without
    // a capture.
    static const uint32_t codes[][2] = {
        {OPT_BITDEPTH, 1},  {OPT_PIXEL_FORMAT, RAW12}, {OPT_BINNING, 2}, {OPT_ROTATE, 90},
        {OPT_BYTEORDER, 1}, {OPT_TRIGGER, 1},          {OPT_FACTORY, 0}};
    static OptionRig *rig = nullptr;
    static std::mutex lock;
    static std::vector<HRESULT> results;
    static std::atomic<bool> done{false};
    OptionRig local(OptVariant::Full);
    // Statics outlive the test body, so they are set anew for a repeated run, and before start()
    // since the callback uses them from its first frame.
    rig = &local;
    results.clear();
    done = false;
    const CalvexcamDataCallbackV2 cb = [](const void *, const WexocamFrameInfoV2 *, int, void *) {
        // Two frames are pushed, and only the first may try the rows; a second pass would double
        // the results.
        if (done.load())
            return;
        std::lock_guard<std::mutex> guard(lock);
        for (const auto &c : codes)
            results.push_back(rig->api().put_Option(c[0], static_cast<int>(c[1])));
        // Set only after the last result and while the lock is held, so the test thread, which
        // waits for it and then takes the lock, sees the complete list.
        done = true;
    };
    ASSERT_EQ(local.api().start(nullptr, cb, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr),
              S_OK);
    const size_t stops = local.camera->count("StartCam stop");
    local.camera->push(2);
    ASSERT_TRUE(waitUntil([] { return done.load(); }));
    std::lock_guard<std::mutex> guard(lock);
    // One refusal is expected for each of the seven rows. The checks below show that each call was
    // turned away before it had an effect: no stop, the same format and binning, and no preset
    // loaded for the factory row.
    EXPECT_EQ(results, std::vector<HRESULT>(std::size(codes), E_WRONG_THREAD));
    EXPECT_EQ(local.camera->count("StartCam stop"), stops);
    EXPECT_EQ(local.camera->PixelFormat, RAW8);
    EXPECT_EQ(local.camera->binning_, 1);
    EXPECT_EQ(local.camera->count("LoadPreset"), 0u);
}

// Runs the same change with the god setting off and on. With it on, the exposure becomes the
// stored TriggerExposure of 12345; with it off, the 20000 set before the change stays.
TEST(OptionTrigger, ApplyStepClearsTheHistoryAndRestoresTheModeExposure)
{
    for (bool god : {false, true}) {
        SCOPED_TRACE(god);
        OptionRig rig(OptVariant::Full);
        rig.camera->cfg->god = god ? 1 : 0;
        rig.camera->TriggerExposure = 12345;
        static_cast<PlBase &>(*rig.camera).SetExpoTime(20000);
        // Two queued frames give the rate history something to lose; without them the check for 0
        // frames below would pass even if nothing was cleared.
        rig.camera->stream().rate.onQueued(10);
        rig.camera->stream().rate.onQueued(20);
        EXPECT_EQ(rig.api().put_Option(OPT_TRIGGER, 1), S_OK);
        EXPECT_EQ(rig.camera->stream().rate.snapshot().frames, 0u);
        unsigned t = 0;
        EXPECT_EQ(rig.api().get_ExpoTime(&t), S_OK);
        EXPECT_EQ(t, god ? 12345u : 20000u);
        EXPECT_EQ(rig.camera->count("SetTriggerMode"), 0u) << "not streaming: stored only";
    }
}

TEST(OptionTrigger, ApplyStepSetsTheFrameMemoryMode)
{
    OptionRig rig(OptVariant::Ddr);
    EXPECT_EQ(rig.api().put_Option(OPT_TRIGGER, 1), S_OK);
    EXPECT_TRUE(rig.logged("putOption: simulated trigger"));
    // The search compares whole entries, so it finds only a call logged under exactly this name.
    EXPECT_NE(std::find(rig.camera->calls.begin(), rig.camera->calls.end(), "SetRealTime"),
              rig.camera->calls.end());
}

// Modes 2 and 3 differ only in the mix flag, so a comparison of the external trigger alone would
// take 3 to 2 for no change. The flag has to count: that step gives S_OK, and only the repeated 2
// gives S_FALSE.
TEST(OptionTrigger, MixIsExternalWithTheMixFlag)
{
    OptionRig rig(OptVariant::Full);
    rig.camera->featureFlags = 0x2;
    EXPECT_EQ(rig.api().put_Option(OPT_TRIGGER, 3), S_OK);
    int32_t mode = 0;
    EXPECT_EQ(rig.api().get_Option(OPT_TRIGGER, &mode), S_OK);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(rig.api().put_Option(OPT_TRIGGER, 2), S_OK) << "the mix flag changes";
    EXPECT_EQ(rig.api().get_Option(OPT_TRIGGER, &mode), S_OK);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(rig.api().put_Option(OPT_TRIGGER, 2), S_FALSE);
}

TEST(OptionPrecise, RangeAndStoredKey)
{
    OptionRig rig(OptVariant::Full);
    rig.camera->maxFrameRate = 300;
    uint32_t minimum = 0, maximum = 0;
    rig.camera->PlbGetPreciseRange(&minimum, &maximum);
    ASSERT_EQ(maximum, 300u);
    // Makes sure that 250 lies inside the range, since the accepted call further down depends on
    // it.
    ASSERT_LT(minimum, 250u);
    // Cleared by hand so that the test can see which call sets it: the refused values must leave
    // it at 0 and the first accepted one turns it to 1.
    rig.camera->BandwidthExplicit = 0;
    EXPECT_EQ(rig.api().put_Option(OPT_PRECISE_FRAMERATE, 301), E_INVALIDARG);
    EXPECT_TRUE(rig.logged("putOption: 301, out of range [" + std::to_string(minimum) + ", 300]"));
    // With a minimum of 0 the range has no lower neighbour to try, so the check is skipped.
    if (minimum > 0) {
        EXPECT_EQ(rig.api().put_Option(OPT_PRECISE_FRAMERATE, static_cast<int>(minimum) - 1),
                  E_INVALIDARG);
    }
    EXPECT_EQ(rig.camera->BandwidthExplicit, 0);
    EXPECT_EQ(rig.api().put_Option(OPT_PRECISE_FRAMERATE, 250), S_OK);
    EXPECT_EQ(rig.camera->BandwidthExplicit, 1);
    EXPECT_TRUE(rig.logged("SetPreciseLoose: 250"));
    int32_t value = 0;
    EXPECT_EQ(rig.api().get_Option(OPT_PRECISE_FRAMERATE, &value), S_OK);
    EXPECT_EQ(value, 250);
    // The key joins the format number and the resolution index without a separator, so format 3 at
    // resolution 1 would be stored under Precise31. Each such pair keeps its own rate.
    const std::string key = "Precise" + std::to_string(rig.camera->PixelFormat) +
                            std::to_string(rig.camera->ResolutionIndex);
    const auto stored = rig.camera->cfg->tree->get_optional<std::string>(key);
    ASSERT_TRUE(stored.has_value()) << key;
    EXPECT_EQ(*stored, "250");
    EXPECT_EQ(rig.api().put_Option(OPT_PRECISE_FRAMERATE, 250), S_FALSE);
    // The upper bound itself is allowed, while 301 was refused above.
    EXPECT_EQ(rig.api().put_Option(OPT_PRECISE_FRAMERATE, 300), S_OK);
}

// The rows share one camera and run in order, so a refused row must read back what the row before
// it left. The first value carries two numbers, one in the upper and one in the lower 16 bits:
// (111 << 16) | 22 holds the first two defaults. The upper one may run from 1 to 25500, the
// threshold from 0 to 4094, and -1 brings back the defaults for either option.
TEST(OptionHdr, DefaultsAndBounds)
{
    OptionRig rig(OptVariant::Full);
    rig.camera->featureFlags = 0x4000;
    rig.camera->DeviceReady = 1;
    rig.camera->HdrDefaults[0] = 111;
    rig.camera->HdrDefaults[1] = 22;
    rig.camera->HdrDefaults[2] = 3000;
    const struct {
        uint32_t code;
        int32_t value;
        HRESULT result;
        int32_t read;
    } cases[] = {
        {OPT_HDR_KB, -1, S_OK, (111 << 16) | 22},
        {OPT_HDR_KB, 0 << 16, E_INVALIDARG, (111 << 16) | 22},
        {OPT_HDR_KB, static_cast<int32_t>(25501u << 16), E_INVALIDARG, (111 << 16) | 22},
        {OPT_HDR_KB, static_cast<int32_t>((25500u << 16) | 7), S_OK,
         static_cast<int32_t>((25500u << 16) | 7)},
        {OPT_HDR_KB, (1 << 16) | 9, S_OK, (1 << 16) | 9},
        {OPT_HDR_THRESHOLD, -1, S_OK, 3000},
        {OPT_HDR_THRESHOLD, 4095, E_INVALIDARG, 3000},
        {OPT_HDR_THRESHOLD, 4094, S_OK, 4094},
        {OPT_HDR_THRESHOLD, 0, S_OK, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.value));
        const HRESULT hr = rig.api().put_Option(c.code, c.value);
        // Folds every success code into S_OK, so a row does not depend on whether the call
        // reported a change; error codes are compared as they are.
        EXPECT_EQ(hr >= 0 ? S_OK : hr, c.result);
        int32_t read = 0;
        EXPECT_EQ(rig.api().get_Option(c.code, &read), S_OK);
        EXPECT_EQ(read, c.read);
    }
    EXPECT_TRUE(rig.logged("putOption: hdr kb = 1, 9"));
    EXPECT_TRUE(rig.logged("SetHdrThreshold: 4094"));
}

// A number of n gives tables of n - 1 entries, so 4 gives three. The old contents are not kept:
// {5, 6} becomes three zeros and not {5, 6, 0}.
TEST(OptionSequencer, NumberResizesBothTablesWithZeros)
{
    OptionRig rig(OptVariant::Full);
    rig.camera->featureFlags = 0x10000000;
    rig.camera->SequencerExpoTimes = {5, 6};
    rig.camera->SequencerGains = {7, 8};
    EXPECT_EQ(rig.api().put_Option(OPT_SEQUENCER_NUMBER, 4), S_OK);
    EXPECT_EQ(rig.camera->SequencerExpoTimes, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(rig.camera->SequencerGains, (std::vector<uint16_t>{0, 0, 0}));
    // Index i is entry i - 1; n itself lies beyond the table.
    rig.camera->DeviceReady = 1;
    EXPECT_EQ(rig.api().put_Option(OPT_SEQUENCER_EXPOTIME + 1, 3000), S_OK);
    EXPECT_EQ(rig.camera->SequencerExpoTimes[0], 3000u);
    EXPECT_EQ(rig.api().put_Option(OPT_SEQUENCER_EXPOTIME + 4, 3000), E_INVALIDARG);
    EXPECT_EQ(rig.api().put_Option(OPT_SEQUENCER_EXPOGAIN + 3, 400), S_OK);
    EXPECT_EQ(rig.camera->SequencerGains[2], 400);
}

// Scheduling calls seen by the failing seam: (policy, priority).
std::vector<std::pair<int, int>> g_sched;
// Counts the calls made through failSecond, which refuses only when this reaches 2. Each use of
// that function therefore has to set it back to 0 first.
int g_schedCalls = 0;
// Lets the first call pass, refuses the second with EPERM and accepts those after it, so the step
// that undoes the first call can succeed. The error is the return value, as with
// pthread_setschedparam, and not errno.
int failSecond(pthread_t, int policy, const struct sched_param *param)
{
    g_sched.emplace_back(policy, param->sched_priority);
    return ++g_schedCalls == 2 ? EPERM : 0;
}
// Records like failSecond but accepts every call, for the change that is meant to go through.
int succeed(pthread_t, int policy, const struct sched_param *param)
{
    g_sched.emplace_back(policy, param->sched_priority);
    return 0;
}

// The option holds the policy in the upper 16 bits and the priority in the lower ones: (1 << 16) |
// 5 is SCHED_FIFO at 5, (2 << 16) | 1 is SCHED_RR at 1. The two worker threads are changed one
// after the other, so a refusal for the second has to be undone on the first, or they would run
// with different scheduling.
TEST(OptionThreadPriority, AFailureRestoresThePreviousPriorityEverywhere)
{
    Streaming s;
    // Nothing stored yet: the grab thread goes back to the scheduling it was created with.
    s.rig.camera->stream().schedSet = failSecond;
    g_sched.clear();
    g_schedCalls = 0;
    EXPECT_EQ(s.rig.api().put_Option(OPT_THREAD_PRIORITY, (1 << 16) | 5), E_ACCESSDENIED);
    EXPECT_EQ(g_sched, (std::vector<std::pair<int, int>>{
                           {SCHED_FIFO, 5}, {SCHED_FIFO, 5}, {SCHED_OTHER, 0}}));
    int32_t stored = 0;
    EXPECT_EQ(s.rig.api().get_Option(OPT_THREAD_PRIORITY, &stored), S_OK);
    // The refused value must not be stored either; -1 is still the default.
    EXPECT_EQ(stored, -1);

    s.rig.camera->stream().schedSet = succeed;
    g_sched.clear();
    // This success gives the next failure something to go back to: the undo step there must return
    // to SCHED_RR at 1 and no longer to SCHED_OTHER.
    EXPECT_EQ(s.rig.api().put_Option(OPT_THREAD_PRIORITY, (2 << 16) | 1), S_OK);
    EXPECT_EQ(g_sched, (std::vector<std::pair<int, int>>{{SCHED_RR, 1}, {SCHED_RR, 1}}));

    s.rig.camera->stream().schedSet = failSecond;
    g_sched.clear();
    // Without this the count would go on from 3 and the second call would not be refused.
    g_schedCalls = 0;
    EXPECT_EQ(s.rig.api().put_Option(OPT_THREAD_PRIORITY, (1 << 16) | 5), E_ACCESSDENIED);
    // Grab changed, pipeline refused, grab back to the previous value.
    EXPECT_EQ(g_sched,
              (std::vector<std::pair<int, int>>{{SCHED_FIFO, 5}, {SCHED_FIFO, 5}, {SCHED_RR, 1}}));
    int32_t value = 0;
    EXPECT_EQ(s.rig.api().get_Option(OPT_THREAD_PRIORITY, &value), S_OK);
    EXPECT_EQ(value, (2 << 16) | 1);
}

// Scheduling calls made by the worker threads as they start: (policy, priority).
std::mutex g_startLock; // protects g_startSched
std::vector<std::pair<int, int>> g_startSched;
// Runs on the worker threads themselves, possibly on both at once, hence the lock around the
// shared list.
int recordStart(pthread_t, int policy, const struct sched_param *param)
{
    std::lock_guard<std::mutex> lock(g_startLock);
    g_startSched.emplace_back(policy, param->sched_priority);
    return 0;
}
// Returns a copy made under the lock, so a test compares a fixed list even if a thread adds to it
// meanwhile.
std::vector<std::pair<int, int>> startSched()
{
    std::lock_guard<std::mutex> lock(g_startLock);
    return g_startSched;
}

// The stored default leaves the threads alone; a priority stored while stopped is taken by the
// grab and the pipeline thread when they start, at every start.
TEST(OptionThreadPriority, StoredWhileStoppedTheThreadsTakeItWhenTheyStart)
{
    OptionRig rig(OptVariant::Full);
    rig.camera->stream().schedSet = recordStart;
    {
        // The list is global, so entries from an earlier run have to go before the first start.
        std::lock_guard<std::mutex> lock(g_startLock);
        g_startSched.clear();
    }
    int32_t value = 0;
    EXPECT_EQ(rig.api().get_Option(OPT_THREAD_PRIORITY, &value), S_OK);
    EXPECT_EQ(value, -1);
    EventLog events;
    const auto start = [&] {
        return rig.api().start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &EventLog::callback, nullptr, &events);
    };
    ASSERT_EQ(start(), S_OK);
    rig.camera->push(2);
    // A delivered frame has passed both threads' start.
    ASSERT_TRUE(events.waitCount(EVT_IMAGE, 1));
    // With the default of -1 in force, neither thread may touch its scheduling.
    EXPECT_TRUE(startSched().empty());
    ASSERT_EQ(rig.api().Stop(), S_OK);

    EXPECT_EQ(rig.api().put_Option(OPT_THREAD_PRIORITY, (2 << 16) | 3), S_OK);
    EXPECT_EQ(rig.api().put_Option(OPT_THREAD_PRIORITY, (2 << 16) | 3), S_FALSE);
    EXPECT_TRUE(startSched().empty()) << "no thread to apply it to";
    EXPECT_EQ(rig.api().get_Option(OPT_THREAD_PRIORITY, &value), S_OK);
    EXPECT_EQ(value, (2 << 16) | 3);
    for (size_t run = 1; run <= 2; ++run) {
        ASSERT_EQ(start(), S_OK);
        rig.camera->push(2);
        ASSERT_TRUE(events.waitCount(EVT_IMAGE, 1 + run));
        // Each start adds one entry for the grab thread and one for the pipeline thread, and the
        // list is not cleared between runs: two entries after the first run, four after the
        // second.
        EXPECT_EQ(startSched(), (std::vector<std::pair<int, int>>(2 * run, {SCHED_RR, 3})));
        ASSERT_EQ(rig.api().Stop(), S_OK);
    }
}

// The lens-state record at the start of the lens area (device address 106 on USB): what a
// save writes, what a load hands back to the controller, and that a refused load leaves the
// controller as it was.
TEST(OptionLensState, SavesAndRestoresTheControllersRecord)
{
    constexpr size_t kAt = 106;
    using Bytes = std::vector<uint8_t>;
    // The controller starts on lens 4146 (0x1032) with aperture index 7 and the target below.
    const struct {
        const char *name;
        int32_t target;     // the controller's target position before the call
        int32_t value;
        // The six bytes are a leading 1, the aperture index, the lens id and the target position,
        // the last two low byte first. In {1, 9, 0x32, 0x10, 0x18, 0xFC} the aperture is 9, the
        // lens 0x1032 = 4146 and the target 0xFC18, which is -1000 as a signed 16-bit number.
        Bytes stored;       // the record in the lens area before the call (empty: erased)
        int32_t readLimit;  // -1: whole reads
        size_t eepromSize;  // 0: the simulated EEPROM as it is
        // A save returns the number of bytes written, 6, while a load returns S_OK.
        HRESULT result;
        Bytes after;        // the record afterwards (empty: not checked)
        int32_t targetAfter;
        uint8_t apertureAfter;
    } cases[] = {
        {"save", -2, 1, {}, -1, 0, 6, {1, 7, 0x32, 0x10, 0xFE, 0xFF}, -2, 7},
        {"save keeps the low 16 bits of the target", 0x1FFFE, 1, {}, -1, 0, 6,
         {1, 7, 0x32, 0x10, 0xFE, 0xFF}, 0x1FFFE, 7},
        {"load widens the position with its sign", -2, 0, {1, 9, 0x32, 0x10, 0x18, 0xFC}, -1, 0,
         S_OK, {1, 9, 0x32, 0x10, 0x18, 0xFC}, -1000, 9},
        {"any value but 1 loads", -2, 5, {1, 0, 0x32, 0x10, 0x10, 0x27}, -1, 0, S_OK,
         {1, 0, 0x32, 0x10, 0x10, 0x27}, 10000, 0},
        {"load from another lens", -2, 0, {1, 9, 0x33, 0x10, 0x18, 0xFC}, -1, 0, E_CRC,
         {1, 9, 0x33, 0x10, 0x18, 0xFC}, -2, 7},
        {"load of an erased area", -2, 0, {}, -1, 0, E_CRC, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         -2, 7},
        {"short read", -2, 0, {1, 9, 0x32, 0x10, 0x18, 0xFC}, 4, 0, E_FAIL,
         {1, 9, 0x32, 0x10, 0x18, 0xFC}, -2, 7},
        {"short write", -2, 1, {}, -1, kAt + 3, E_FAIL, {}, -2, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, since both the EEPROM and the controller keep what a case did
        // to them.
        OptionRig rig(OptVariant::Full);
        OptionTestCamera &cam = *rig.camera;
        QarvoAutoFocus &lens = rig.installLens();
        LensInfo info = {};
        info.lensId = 4146;
        lens.setLensInfo(info);
        lens.setAperture(7);
        lens.setMotorTarget(c.target);
        // An empty record leaves the area as the simulator made it, which is how the erased case
        // gets its 0xFF bytes.
        if (!c.stored.empty())
            std::copy(c.stored.begin(), c.stored.end(), cam.eeprom.begin() + kAt);
        cam.readLimit = c.readLimit;
        // Comes after the copy above and leaves 109 bytes, room for only the first three of the
        // record's six, so the write falls short.
        if (c.eepromSize)
            cam.eeprom.resize(c.eepromSize);

        EXPECT_EQ(rig.api().put_Option(OPT_LENSSTATE, c.value), c.result);
        // Skipped for the short write, where the record would reach past the end of the EEPROM;
        // the size check guards the iterators in the other cases.
        if (!c.after.empty()) {
            ASSERT_GE(cam.eeprom.size(), kAt + 6);
            EXPECT_EQ(Bytes(cam.eeprom.begin() + kAt, cam.eeprom.begin() + kAt + 6), c.after);
        }
        EXPECT_EQ(lens.motorTarget(), c.targetAfter);
        EXPECT_EQ(lens.aperture(), c.apertureAfter);
        // The id in the record only decides whether a load is accepted. Neither a save nor a load
        // may change the lens the controller has.
        EXPECT_EQ(lens.lensInfo().lensId, 4146);
    }
}

// Saves, moves the controller away and loads again, so the final values can only have come from
// the record. The negative target also checks the sign on the way back: -700 is stored as 0xFD44
// and would read as 64836 if it were widened without it.
TEST(OptionLensState, ASavedRecordRestoresTheControllerAfterItMoved)
{
    OptionRig rig(OptVariant::Full);
    QarvoAutoFocus &lens = rig.installLens();
    LensInfo info = {};
    info.lensId = 241;
    lens.setLensInfo(info);
    lens.setAperture(3);
    lens.setMotorTarget(-700);
    ASSERT_EQ(rig.api().put_Option(OPT_LENSSTATE, 1), 6);
    lens.setAperture(11);
    lens.setMotorTarget(1234);
    EXPECT_EQ(rig.api().put_Option(OPT_LENSSTATE, 0), S_OK);
    EXPECT_EQ(lens.motorTarget(), -700);
    EXPECT_EQ(lens.aperture(), 3);
}

} // namespace
} // namespace calvex::test
