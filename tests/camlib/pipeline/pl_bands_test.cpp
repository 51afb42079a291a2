// Band workers: how many start, how a frame is split between them and the pipeline thread,
// and that stop and restart never leave a second set behind.

#include "camlib/pipeline/pl_bands.h"

#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/lib_config.h"
#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/pl_test_camera.h"
#include "tests/support/task_count.h"

namespace calvex::test
{
namespace
{

// One record for each time the stage is called, so a test can check how the rows were split and
// which thread ran each band.
struct BandCall {
    uint32_t index, firstRow, rows, width;
    uint8_t *start;
    bool onCaller;
};

// A band stage that counts every row it is given and notes each call.
struct RecordingStage {
    // The first byte of each 16-byte row serves as that row's visit counter and starts at zero.
    // The constructor's height * 16 has to agree with stride.
    std::vector<uint8_t> frame;
    size_t stride = 16;
    // Taken when the stage is built, so build it on the same thread that calls PL_RunBands, or
    // onCaller is meaningless.
    std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex; // protects calls
    std::vector<BandCall> calls;

    explicit RecordingStage(uint32_t height) : frame(height * 16, 0) {}

    static void run(PLPipeline *, const PlBand &band, void *ctx)
    {
        auto *self = static_cast<RecordingStage *>(ctx);
        // Counting up instead of setting a flag tells a row done twice (2) from a row missed (0).
        // No lock is held here because each band is meant to have its own rows; only the shared
        // calls vector needs one.
        for (uint32_t r = 0; r < band.rows; ++r)
            ++band.start[r * band.rowStride];
        std::lock_guard<std::mutex> lock(self->mutex);
        self->calls.push_back({band.index, band.firstRow, band.rows, band.width, band.start,
                               std::this_thread::get_id() == self->caller});
    }

    // The job only borrows frame and this object, so the stage must outlive the run.
    PlBandFrame job(uint32_t height)
    {
        PlBandFrame f;
        f.data = frame.data();
        f.height = height;
        f.rowStride = stride;
        f.frameWidth = 8;
        f.stages = &RecordingStage::run;
        f.ctx = this;
        return f;
    }

    bool everyRowOnce() const
    {
        for (size_t r = 0; r < frame.size() / stride; ++r) {
            if (frame[r * stride] != 1)
                return false;
        }
        return true;
    }
};

struct Pipeline {
    // pl is a plain pointer obtained through rig.pl and is not to be used once rig.pl is reset.
    explicit Pipeline(PlModelKind kind) : rig(kind)
    {
        rig.build().PlbNew(nullptr);
        pl = rig.pl->ActivePipeline();
    }
    PlRig rig;
    PLPipeline *pl;
};

TEST(PlBands, FrameIsSplitBetweenWorkersAndPipelineThread)
{
    struct Case {
        int32_t cpus;
        uint32_t height;
        uint32_t workers;
        uint32_t workerRows;
        uint32_t callerRows;
    };
    // Rows per worker are height / (workers + 1), rounded down, and the pipeline thread takes the
    // remainder too: 1001 rows with 3 workers give 250 each and 251 for the caller, 5 rows give 1
    // each and 2.
    const Case cases[] = {
        {4, 1000, 1, 500, 500}, {7, 1000, 1, 500, 500}, {8, 1000, 3, 250, 250},
        {8, 1001, 3, 250, 251}, {16, 5, 3, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cpus << " cpus, " << c.height << " rows");
        // Must be in place before PL_Start, as the number of workers started follows the processor
        // count.
        ScopedCpus cpus(c.cpus);
        Pipeline p(PlModelKind::Colour12);
        PL_Start(p.pl);
        ASSERT_EQ(p.pl->Bands.workerCount, c.workers);

        RecordingStage stage(c.height);
        PL_RunBands(p.pl, stage.job(c.height));
        EXPECT_TRUE(stage.everyRowOnce());
        ASSERT_EQ(stage.calls.size(), c.workers + 1);
        for (const BandCall &call : stage.calls) {
            EXPECT_EQ(call.start, stage.frame.data() + call.firstRow * stage.stride);
            // Bands may finish in any order, so a call is recognised by its index, not its place
            // in the vector. The caller's band carries kMaxBandWorkers however many workers run.
            if (call.index == kMaxBandWorkers) {
                EXPECT_TRUE(call.onCaller);
                EXPECT_EQ(call.rows, c.callerRows);
                // The caller's band comes last: with 1001 rows and 3 workers it starts at row 750
                // and runs to the end.
                EXPECT_EQ(call.firstRow, c.workers * c.workerRows);
            } else {
                EXPECT_FALSE(call.onCaller);
                EXPECT_EQ(call.rows, c.workerRows);
                EXPECT_EQ(call.firstRow, call.index * c.workerRows);
            }
        }
        PL_Stop(p.pl);
    }
}

TEST(PlBands, ManyFramesEachRowExactlyOnce)
{
    ScopedCpus cpus(8);
    Pipeline p(PlModelKind::Colour12);
    PL_Start(p.pl);
    ASSERT_EQ(p.pl->Bands.workerCount, 3u);
    for (int frame = 0; frame < 200; ++frame) {
        // A new stage for each frame means that a band left over from the frame before, or run
        // twice, shows up as a wrong count. The 97 rows split unevenly, 24 for each worker and 25
        // for the caller.
        RecordingStage stage(97);
        PL_RunBands(p.pl, stage.job(97));
        ASSERT_TRUE(stage.everyRowOnce()) << "frame " << frame;
    }
    PL_Stop(p.pl);
}

TEST(PlBands, NoWorkersWhereTheyAreNotWanted)
{
    struct Case {
        const char *what;
        PlModelKind kind;
        int32_t cpus;
        bool allowed;
    };
    // Each case changes one condition of a setup that otherwise gets workers; three processors is
    // just below the four that give one worker above.
    const Case cases[] = {
        {"mono model", PlModelKind::Mono8, 8, true},
        {"ISP model", PlModelKind::Isp, 8, true},
        {"three processors", PlModelKind::Colour12, 3, true},
        {"workers not allowed", PlModelKind::Colour12, 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScopedCpus cpus(c.cpus);
        Pipeline p(c.kind);
        p.pl->BandWorkersAllowed = c.allowed ? 1 : 0;
        // Created after the pipeline and before PL_Start, so that the count shows what the start
        // adds.
        const NewTasks tasks;
        PL_Start(p.pl);
        EXPECT_EQ(p.pl->Bands.workerCount, 0u);
        EXPECT_EQ(tasks.count(), 0u);

        RecordingStage stage(100);
        // Without workers the frame is still processed, as a single band of all 100 rows on the
        // calling thread.
        PL_RunBands(p.pl, stage.job(100));
        EXPECT_TRUE(stage.everyRowOnce());
        ASSERT_EQ(stage.calls.size(), 1u);
        EXPECT_TRUE(stage.calls[0].onCaller);
        EXPECT_EQ(stage.calls[0].rows, 100u);
        PL_Stop(p.pl);
    }
}

TEST(PlBands, StopAndRestartKeepExactlyOneSet)
{
    ScopedCpus cpus(8);
    Pipeline p(PlModelKind::Colour12);
    const NewTasks tasks;

    PL_Stop(p.pl); // never started: nothing to do
    PL_Stop(nullptr);
    EXPECT_EQ(p.pl->Bands.workerCount, 0u);

    PL_Start(p.pl);
    // workerCount alone would not reveal threads left over from an earlier set, so the running
    // tasks are counted as well.
    EXPECT_EQ(tasks.settleAt(3), 3u);
    PL_Start(p.pl); // a second start on a running set adds nothing
    EXPECT_EQ(p.pl->Bands.workerCount, 3u);
    EXPECT_EQ(tasks.settleAt(3), 3u);

    PL_Stop(p.pl);
    PL_Stop(p.pl);
    EXPECT_EQ(p.pl->Bands.workerCount, 0u);
    EXPECT_EQ(tasks.settleAt(0), 0u);

    PL_Start(p.pl); // the restart of a camera whose pipeline was kept
    EXPECT_EQ(p.pl->Bands.workerCount, 3u);
    EXPECT_EQ(tasks.settleAt(3), 3u);
    RecordingStage stage(40);
    PL_RunBands(p.pl, stage.job(40));
    EXPECT_TRUE(stage.everyRowOnce());
    // Deleting the pipeline stops its workers.
    p.rig.pl.reset();
    // p.pl is dangling from here on, so only the task count is checked and there is no closing
    // PL_Stop.
    EXPECT_EQ(tasks.settleAt(0), 0u);
}

TEST(PlBands, BandWidth)
{
    struct Case {
        uint32_t frameWidth, roiWidth, binning, expected;
    };
    // A roiWidth of 0 means the full frame width. The width is divided by binning and an odd
    // result loses one pixel: 1000 / 3 is 333, giving 332, while 1001 / 2 is already 500.
    const Case cases[] = {
        {1920, 0, 1, 1920}, {1921, 0, 1, 1920}, {1920, 801, 1, 800},
        {1920, 0, 3, 640},  {1000, 0, 3, 332},  {1920, 1001, 2, 500},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlBandWidth(c.frameWidth, c.roiWidth, c.binning), c.expected)
            << c.frameWidth << " " << c.roiWidth << " " << c.binning;

    ScopedCpus cpus(8);
    Pipeline p(PlModelKind::Colour12);
    PL_Start(p.pl);
    RecordingStage stage(8);
    PlBandFrame job = stage.job(8);
    // Wider than the stage's 16-byte rows, which does no harm because the stage writes only the
    // first byte of a row and merely records the width.
    job.frameWidth = 1920;
    job.roiWidth = 1001;
    job.binning = 2;
    PL_RunBands(p.pl, job);
    for (const BandCall &call : stage.calls)
        EXPECT_EQ(call.width, 500u);
    PL_Stop(p.pl);
}

} // namespace
} // namespace calvex::test
