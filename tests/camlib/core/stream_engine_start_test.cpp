// A stream start that throws or fails at any of its steps, and a restart around a change that
// does: nothing stays started, no thread is left, Stop answers as on a stopped camera and the
// next start streams. Threads are counted in /proc/self/task, with a bounded poll.

#include "camlib/core/stream_engine.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/lib_config.h"
#include "camlib/pipeline/pl_base.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/stream_test_engine.h"
#include "tests/support/task_count.h"

namespace calvex::test
{
namespace
{
namespace stream_engine_start_test
{

// What a step throws, and the start's answer for it.
struct Thrown {
    const char *what;
    void (*raise)();
    HRESULT result;
};

// Thrown by a step as a library of another kind may throw: no std::exception.
struct NotAStdException {
    int code;
};

const Thrown kThrown[] = {
    {"std::bad_alloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
    {"a refused thread", [] { throw std::system_error(EAGAIN, std::generic_category()); },
     E_OUTOFMEMORY},
    {"another std::exception", [] { throw std::runtime_error("insufficient memory"); }, E_FAIL},
    {"no std::exception", [] { throw NotAStdException{7}; }, E_FAIL},
};

StreamCallbacks pullMode(EventLog &events)
{
    StreamCallbacks cb;
    cb.event = &EventLog::callback;
    cb.eventContext = &events;
    return cb;
}

// Band workers for the pipeline (PL_Start starts them in the start's second pipeline step), so
// that a start failing after that step has them running too.
struct EightCpus {
    EightCpus() : saved(loadFacts().onlineCpus) { mutableLoadFacts().onlineCpus = 8; }
    ~EightCpus() { mutableLoadFacts().onlineCpus = saved; }
    int32_t saved;
};

bool called(const StreamRig &rig, const std::string &name)
{
    const std::vector<std::string> calls = rig.calls();
    return std::find(calls.begin(), calls.end(), name) != calls.end();
}

// The camera after a failed start or restart: not started, no thread of its own (the grab,
// pipeline and band workers), device stopped; Stop answers as on a stopped camera; the next
// start streams and stops with nothing left.
void expectNothingStarted(StreamRig &rig, EventLog &ev, const NewTasks &tasks)
{
    EXPECT_EQ(rig.engine->started.load(), 0);
    EXPECT_FALSE(rig.engine->streamRunning());
    EXPECT_FALSE(rig.engine->runBytesSet());
    EXPECT_EQ(rig.pl().ActivePipeline()->Bands.workerCount, 0u) << "the band workers end";
    EXPECT_EQ(tasks.settleAt(0), 0u) << "every thread the start made is joined";
    EXPECT_TRUE(called(rig, "StopSensor")) << "the device is stopped again";
    rig.dev().calls.clear();
    EXPECT_EQ(rig.engine->Stop(), S_OK);
    EXPECT_FALSE(called(rig, "StopSensor")) << "Stop finds a stopped camera";

    rig.dev().fault = nullptr;
    rig.dev().startCamResult = S_OK;
    ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK) << "the next start is not refused";
    EXPECT_GT(tasks.count(), 0u);
    rig.pl().push({2, 1, 1});
    EXPECT_TRUE(ev.waitCount(EVT_IMAGE, 1)) << "and it streams";
    EXPECT_EQ(rig.engine->Stop(), S_OK);
    EXPECT_EQ(tasks.settleAt(0), 0u);
}

TEST(StreamStartFailure, ThrowAtEachStepLeavesNothingStarted)
{
    EightCpus cpus;
    const char *const steps[] = {"OpenCamera", "InitSensor", "FirstPush", "StartDevice",
                                 "StartCam"};
    for (const char *step : steps) {
        for (const Thrown &t : kThrown) {
            SCOPED_TRACE(std::string(t.what) + " from " + step);
            const NewTasks tasks;
            EventLog ev;
            StreamRig rig(PlModelKind::Colour12);
            rig.dev().fault = [&](const std::string &at) {
                if (at == step)
                    t.raise();
            };
            HRESULT hr = S_OK;
            EXPECT_NO_THROW(hr = rig.engine->start(pullMode(ev)));
            EXPECT_EQ(hr, t.result);
            expectNothingStarted(rig, ev, tasks);
        }
    }
}

// The second half of a restart around a change (an option that rebuilds the stream) that
// throws or fails: the camera is stopped, not left started without a stream.
TEST(StreamStartFailure, RefusedRestartStopsTheCamera)
{
    EightCpus cpus;
    struct Case {
        const char *what;
        const Thrown *thrown; // null: StartCam answers result
        HRESULT result;
    };
    std::vector<Case> cases;
    for (const Thrown &t : kThrown)
        cases.push_back({t.what, &t, t.result});
    cases.push_back({"a failure result", nullptr, E_TIMEOUT});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const NewTasks tasks;
        TracedLog log;
        EventLog ev;
        StreamRig rig(PlModelKind::Colour12);
        ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
        rig.engine->stopStep();
        if (c.thrown) {
            rig.dev().fault = [&](const std::string &at) {
                if (at == "StartCam")
                    c.thrown->raise();
            };
        } else {
            rig.dev().startCamResult = c.result;
        }
        rig.dev().calls.clear();
        HRESULT hr = S_OK;
        EXPECT_NO_THROW(hr = rig.engine->restartStep(false));
        EXPECT_EQ(hr, c.result);
        EXPECT_FALSE(log.sink.textsStartingWith("startStep: restart refused").empty());
        expectNothingStarted(rig, ev, tasks);
    }
}

} // namespace stream_engine_start_test
} // namespace
} // namespace calvex::test
