// The trace log on a full disk: a simulated USB camera streams with every per-frame line
// switched on while the log file refuses every byte (/dev/full, a full tmpfs). The frames keep
// coming, and each failed line is dropped: once the disk has room again the next line is
// written whole and nothing of the lines that failed follows it.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/core/log_sink.h"
#include "camlib/core/trace_log.h"
#include "tests/camlib/models/api_stream_support.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/failing_disk.h"
#include "tests/support/sim_usb_device.h"

namespace calvex::test
{
namespace
{
namespace log_sink_test
{

// A USB 2.0 CMOS model of the simulator, streamed at its resolution 1.
constexpr uint16_t kPid = 0x11fc;
constexpr uint32_t kFrameBytes = 1280 * 720;
constexpr uint32_t kFrames = 30;

std::string contentOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Streams with the trace log going through sink, every per-frame line switched on, and
// pulls kFrames frames; returns how many came (the pulls wait, bounded, for each frame).
uint32_t streamWithLog(FileLogSink &sink)
{
    EnumTestEnv t(PRIVFLAG_LOG_VERBOSE | PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_ERROR);
    SimCamera camera(t.usb, usbDevice(1, 9, kPid));
    FrameSource source;
    answerAsUsb2Cmos(t.usb, camera, source);
    ClockPump pump(t.clock);
    setLogSink(&sink, 0);
    uint32_t pulled = 0;
    WexocamDeviceV2 list[128] = {};
    HCalvexcam h = Calvexcam_EnumV2(list) == 1 ? Calvexcam_Open(list[0].id) : nullptr;
    Images images;
    if (h && Calvexcam_put_eSize(h, 1) == S_OK) {
        source.restart(kFrameBytes);
        if (Calvexcam_StartPullModeWithCallback(h, &Images::callback, &images) == S_OK) {
            while (pulled < kFrames) {
                const uint32_t announced = images.taken();
                WexocamFrameInfoV2 info{};
                const HRESULT hr = Calvexcam_PullImageV2(h, nullptr, 24, &info);
                if (hr == S_OK)
                    ++pulled;
                else if (hr != E_PENDING || !images.waitFor(announced + 1))
                    break;
            }
            Calvexcam_Stop(h);
        }
    }
    if (h)
        Calvexcam_Close(h);
    setLogSink(&t.log, 0);
    return pulled;
}

TEST(FileLogSink, StreamGoesOnWhileTheLogDeviceIsFull)
{
    FILE *file = std::fopen("/dev/full", "w");
    if (!file)
        GTEST_SKIP() << "no /dev/full on this machine";
    FileLogSink sink(file);
    EXPECT_EQ(streamWithLog(sink), kFrames);
    EXPECT_NE(ferror(file), 0) << "the log's writes failed";
}

TEST(FileLogSink, StreamGoesOnWhileTheLogDiskIsFullAndTheLogResumesAfter)
{
    SmallDisk disk(64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << "no small disk: " << disk.reason();
    const std::string path = disk.path() + "/trace.log";
    FILE *file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    FileLogSink sink(file);
    ASSERT_TRUE(disk.fill());
    EXPECT_EQ(streamWithLog(sink), kFrames);
    EXPECT_NE(ferror(file), 0) << "the log's writes failed";
    EXPECT_EQ(contentOf(path), "") << "no line fitted";

    // The same file: what failed is not waiting in its buffer to go out first.
    disk.unfill();
    const uint32_t saved = g_privateFlags.load();
    g_privateFlags.store(PRIVFLAG_LOG_ERROR);
    setLogSink(&sink, 0);
    logError("%s: after the disk had room again", "LogSinkTest");
    setLogSink(nullptr, 0);
    g_privateFlags.store(saved);
    const std::string text = contentOf(path);
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
    EXPECT_NE(text.find("]LogSinkTest: after the disk had room again\n"), std::string::npos)
        << text;
}

// A file-size limit under the log (EFBIG, in a child): the lines up to the limit are written,
// the rest dropped, and the stream goes on.
TEST(FileLogSink, StreamGoesOnPastTheLogsFileSizeLimit)
{
    char tmpl[] = "/tmp/log_limit_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/trace.log";
    constexpr uint64_t kLimit = 4096;
    const std::optional<int32_t> pulled = inChildWithFileSizeLimit(kLimit, [&path] {
        FILE *file = std::fopen(path.c_str(), "w");
        if (!file)
            return int32_t{-1};
        FileLogSink sink(file);
        return static_cast<int32_t>(streamWithLog(sink));
    });
    ASSERT_TRUE(pulled.has_value()) << "the child ended abnormally";
    EXPECT_EQ(*pulled, static_cast<int32_t>(kFrames));
    const std::string text = contentOf(path);
    EXPECT_EQ(text.size(), kLimit) << "lines were written up to the limit";
    std::remove(path.c_str());
    ::rmdir(tmpl);
}

} // namespace log_sink_test
} // namespace
} // namespace calvex::test
