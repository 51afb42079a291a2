/*
 * Sends messages through the trace writers and checks what reaches the log sink: the time stamp,
 * the thread id, the level filtering, the renamed API prefix and the length limits. Most tests set
 * the flags and install a capturing sink through the fixture's open(), then write and compare
 * whole lines or bare texts. Flags, sink and clock are process-wide, so the load state is reset
 * before and after each test. The last test uses a real file instead, with several threads writing
 * at once.
 */
#include "camlib/core/trace_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/log_sink.h"
#include "camlib/core/static_init.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/fake_sys_env.h"
#include "tests/support/virtual_clock.h"

namespace calvex {
namespace {

class TraceLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetLoadStateForTests();
        setLogClock(&clock_);
    }
    // Runs while clock_ and sink_ still exist, since the fixture's members are destroyed only
    // after TearDown.
    void TearDown() override { resetLoadStateForTests(); }

    // Starts a log at the clock's current time, which is the zero point of the elapsed stamps.
    // Loops call it once per case, after clearing the captured lines.
    void open(uint32_t flags)
    {
        g_privateFlags = flags;
        sink_.install(static_cast<uint32_t>(clock_.monotonicMs()));
    }

    // Matches only lines written by the calling thread.
    static std::string tid() { return std::to_string(gettid()); }

    VirtualClock clock_{5000};
    CaptureLogSink sink_;
};

TEST_F(TraceLog, ElapsedStampCountsFromLogStart)
{
    struct Case {
        uint64_t afterMs;
        const char* stamp;
    };
    const Case cases[] = {
        {0, "[00:00:00.000]"},
        {59999, "[00:00:59.999]"},
        {3661001, "[01:01:01.001]"},
        {100ull * 3600000, "[100:00:00.000]"}, // hours do not wrap at 24
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        sink_.clear();
        // The clock is not set back between cases, so each log starts where the last case left
        // off. The third starts 59999 ms later than the first and must still show 3661001 ms as
        // 01:01:01.001.
        open(PRIVFLAG_LOG_VERBOSE);
        clock_.Advance(c.afterMs);
        logInfo("%s: x", "Tag");
        ASSERT_EQ(sink_.lines().size(), 1u);
        EXPECT_EQ(sink_.lines()[0], std::string(c.stamp) + "[" + tid() + "]Tag: x\n");
        EXPECT_EQ(sink_.texts()[0], "Tag: x");
    }
}

TEST_F(TraceLog, LocalTimeStampUsesWallClock)
{
    const char* oldTz = getenv("TZ");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    const std::string savedTz = oldTz ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // 2024-03-05 07:08:09.123 UTC
    clock_.setRealtimeNs(1709622489123000000ull);
    open(PRIVFLAG_LOG_VERBOSE | PRIVFLAG_LOG_LOCALTIME);
    logError("%s: y", "Tag");
    ASSERT_EQ(sink_.lines().size(), 1u);
    EXPECT_EQ(sink_.lines()[0], "[0305 07:08:09.123][" + tid() + "]Tag: y\n");
    // An unset TZ is removed again rather than left as an empty string, which would be a different
    // setting.
    if (oldTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(TraceLog, LevelBitsGateEachWriter)
{
    enum Writer { Info, Error, Frame };
    struct Case {
        uint32_t flags;
        Writer writer;
        bool written;
    };
    // The error bit passes only errors, the debug bit passes info but not frame lines, and verbose
    // passes all three. The last row sets flags without any level bit, so even an error is
    // dropped.
    const Case cases[] = {
        {PRIVFLAG_LOG_ERROR, Info, false},   {PRIVFLAG_LOG_ERROR, Error, true},
        {PRIVFLAG_LOG_ERROR, Frame, false},  {PRIVFLAG_LOG_DEBUG, Info, true},
        {PRIVFLAG_LOG_DEBUG, Frame, false},  {PRIVFLAG_LOG_VERBOSE, Info, true},
        {PRIVFLAG_LOG_VERBOSE, Frame, true}, {PRIVFLAG_LOG_VERBOSE, Error, true},
        {PRIVFLAG_SIMD | PRIVFLAG_IPP | PRIVFLAG_LOG_TRANSFER, Error, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " writer " << c.writer);
        sink_.clear();
        open(c.flags);
        if (c.writer == Info)
            logInfo("%s", "line");
        else if (c.writer == Error)
            logError("%s", "line");
        else
            logFrame("%s", "line");
        EXPECT_EQ(sink_.lines().size(), c.written ? 1u : 0u);
    }
}

TEST_F(TraceLog, NothingIsWrittenWithoutAnOpenLog)
{
    g_privateFlags = PRIVFLAG_LOG_VERBOSE;
    // Verbose flags alone do not enable logging; a sink must be installed as well.
    EXPECT_FALSE(logEnabled(kLogErrorMask));
    // No sink: every writer must return quietly.
    logError("%s", "x");
    LogMessage("%s", "x");
    FormatApiTrace("Wexocam_Open", "%s", "x");
    TraceWrite("x");
    EXPECT_TRUE(sink_.lines().empty());
}

TEST_F(TraceLog, ApiTraceCarriesTheExportPrefix)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    // A leading Wexocam becomes Calvexcam, while a name without it passes through unchanged.
    const Case cases[] = {
        {"Wexocam_HotPlug", "Calvexcam_HotPlug: arg = (7, on)"},
        {"Wexocam_put_ExpoTime", "Calvexcam_put_ExpoTime: arg = (7, on)"},
        {"DllPullImageExt", "DllPullImageExt: arg = (7, on)"},
    };
    open(PRIVFLAG_LOG_DEBUG);
    for (const Case& c : cases)
        FormatApiTrace(c.name, "%d, %s", 7, "on");
    const std::vector<std::string> texts = sink_.texts();
    ASSERT_EQ(texts.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(texts[i], cases[i].expected);
}

TEST_F(TraceLog, ApiTraceNeedsDebugOrVerbose)
{
    // The casts give the list elements one type, which the braced list needs to compile.
    for (uint32_t flags : {0u, unsigned(PRIVFLAG_LOG_ERROR), unsigned(PRIVFLAG_LOG_TRANSFER)}) {
        sink_.clear();
        open(flags);
        // How %p prints a null pointer is up to the C library, so only the number of lines is
        // checked.
        FormatApiTrace("Wexocam_HotPlug", "%p", static_cast<void*>(nullptr));
        EXPECT_TRUE(sink_.lines().empty()) << std::hex << flags;
    }
    for (uint32_t flags : {unsigned(PRIVFLAG_LOG_DEBUG), unsigned(PRIVFLAG_LOG_VERBOSE)}) {
        sink_.clear();
        open(flags);
        FormatApiTrace("Wexocam_HotPlug", "%p", static_cast<void*>(nullptr));
        EXPECT_EQ(sink_.lines().size(), 1u) << std::hex << flags;
    }
}

// LogMessage and logInfo keep 1023 characters of text, the other three writers 2047. The cut must
// not cost the line its newline.
TEST_F(TraceLog, OverLongTextIsCutToOneWholeLine)
{
    const std::string longText(5000, 'a');
    open(PRIVFLAG_LOG_VERBOSE);
    LogMessage("%s", longText.c_str());
    LogFormat("%s", longText.c_str());
    logInfo("%s", longText.c_str());
    FormatApiTrace("Wexocam_Put", "%s", longText.c_str());
    TraceWrite(longText.c_str());

    const std::vector<std::string> lines = sink_.lines();
    const std::vector<std::string> texts = sink_.texts();
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1);
    }
    EXPECT_EQ(texts[0], longText.substr(0, 1023));
    EXPECT_EQ(texts[1], longText.substr(0, 2047));
    EXPECT_EQ(texts[2], longText.substr(0, 1023));
    // The limit covers the function name and the ": arg = (" part too, so fewer than 2047
    // characters of the argument remain.
    EXPECT_EQ(texts[3].size(), 2047u);
    EXPECT_EQ(texts[3].rfind("Calvexcam_Put: arg = (aaaa", 0), 0u);
    EXPECT_EQ(texts[4], longText.substr(0, 2047));
}

TEST_F(TraceLog, ConcurrentWritersToAFileKeepEveryLineWhole)
{
    FakeSysEnv dir;
    const std::string path = dir.path("trace.log");
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    FileLogSink fileSink(file);
    g_privateFlags = PRIVFLAG_LOG_VERBOSE;
    setLogSink(&fileSink, 0);

    constexpr int kThreads = 4;
    constexpr int kLines = 10000;
    // The length must agree with p{150} in the pattern below.
    const std::string payload(150, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it; payload can be a
        // reference because the threads are joined before it goes away.
        threads.emplace_back([t, &payload] {
            for (int i = 0; i < kLines; ++i)
                logFrame("W: %d %d %s end", t, i, payload.c_str());
        });
    }
    for (std::thread& th : threads)
        th.join();
    // Detached only after the joins, so no writer is still using the sink. It still exists while
    // the file is read, so each line must have reached the file by now.
    setLogSink(nullptr, 0);

    std::ifstream in(path);
    // A single digit stands for the thread, which limits kThreads to ten.
    const std::regex whole(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\]\[\d+\]W: (\d) (\d+) p{150} end$)");
    std::vector<int> next(kThreads, 0);
    std::string line;
    int count = 0;
    std::smatch m;
    while (std::getline(in, line)) {
        ASSERT_TRUE(std::regex_match(line, m, whole)) << "line " << count << ": " << line;
        const int t = std::stoi(m[1]);
        // Lines of different threads may interleave, but each thread's own counter must run 0, 1,
        // 2 without a gap.
        EXPECT_EQ(std::stoi(m[2]), next[t]++);
        ++count;
    }
    // Catches lines lost from the end of a thread's run, which leave no gap for the check above.
    EXPECT_EQ(count, kThreads * kLines);
}

} // namespace
} // namespace calvex
