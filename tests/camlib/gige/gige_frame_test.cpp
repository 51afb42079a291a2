/*
 * Checks how the data behind an image is decoded and how a received frame gets into a front
 * buffer. The decoder tests pass hand-built bytes to DecodeSatellite, TimestampOf and
 * DecodeTrailer and compare the fields and flag bits they set. The GigeHandOver fixture builds a
 * GImpl without a camera, cuts a payload into packets for OnFrame, and supplies the buffer and
 * records its return through two callbacks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "camlib/core/cam_cfg.h"
#include "camlib/gige/gige_impl.h"
#include "camlib/gige/gige_stream.h"
#include "tests/camlib/gige/gige_test_env.h"
#include "tests/support/virtual_clock.h"

struct GImplTestAccess {
    static void hooks(GImpl &g, calvex::FrontBufferGetFn get, calvex::FrontBufferPutFn put)
    {
        g.getFront_ = std::move(get);
        g.handBack_ = std::move(put);
    }
};

namespace calvex::test
{
namespace
{

using namespace calvex::gige;

TEST(GigeTrailer, SatelliteBlock)
{
    uint8_t s[60] = {};
    // Digits are stored as values 0 to 9, not as characters. 2 4, 0 1, 0 1 and zeros for the time
    // give 2024-01-01 00:00:00, which is 1704067200 seconds after 1970 and is expected in
    // nanoseconds.
    const uint8_t start[9] = {2, 4, 0, 1, 0, 1, 0, 0, 0};
    std::memcpy(s, start, 9);
    std::memcpy(s + 15, start, 9);
    s[30] = 0;
    s[31] = 7;
    const uint8_t lon[10] = {1, 1, 3, 2, 5, 3, 0, 0, 0, 0}; // 113 deg 25.30000'
    std::memcpy(s + 32, lon, 10);
    s[42] = 'W';
    const uint8_t lat[9] = {4, 5, 0, 1, 0, 0, 0, 0, 0}; // 45 deg 01.00000'
    std::memcpy(s + 43, lat, 9);
    s[52] = 'N';
    s[53] = 1;
    const uint8_t alt[6] = {',', '-', 1, 2, '.', 5};
    std::memcpy(s + 54, alt, 6);
    WexocamFrameInfoExt f{};
    DecodeSatellite(s, f);
    EXPECT_EQ(f.utcstart, 1704067200ull * 1000000000ull);
    // Degrees and minutes become millionths of a degree, cut and not rounded: 113 + 25.3 / 60 =
    // 113.4216666, negative for 'W'; 45 + 1 / 60 = 45.0166666, positive for 'N'. The altitude
    // -12.5 is given in thousandths.
    EXPECT_EQ(f.longitude, -113421666);
    EXPECT_EQ(f.latitude, 45016666);
    EXPECT_EQ(f.altitude, -12500);
    EXPECT_EQ(f.satellite, 7);
    EXPECT_EQ(f.flag, 0x40u);
    // Both count bytes 0x15: no position.
    s[30] = s[31] = 0x15;
    WexocamFrameInfoExt g{};
    DecodeSatellite(s, g);
    EXPECT_EQ(g.longitude, 0);
    EXPECT_EQ(g.altitude, 0);
    // Only the position is left out; the start time is still decoded.
    EXPECT_EQ(g.utcstart, f.utcstart);
}

TEST(GigeTrailer, TimestampIsSetOnlyWhenDefined)
{
    // The result is raw divided by tsclock with the fraction cut: 123456789 / 1000 gives 123456. A
    // clock that is zero, negative, infinite or not a number gives no timestamp, nor does a
    // quotient that does not fit into 64 bits.
    const struct {
        uint64_t raw;
        double tsclock;
        bool set;
        uint64_t ts;
    } cases[] = {
        {123456789, 1000, true, 123456},
        {5, 0, false, 0},
        {5, -1, false, 0},
        {5, std::numeric_limits<double>::infinity(), false, 0},
        {5, std::nan(""), false, 0},
        {~0ull, 0.001, false, 0}, // beyond u64
    };
    for (const auto &c : cases) {
        uint64_t ts = 0;
        EXPECT_EQ(TimestampOf(c.raw, c.tsclock, &ts), c.set) << c.tsclock;
        if (c.set) {
            EXPECT_EQ(ts, c.ts);
        }
    }
}

TEST(GigeTrailer, ItemsAreReadOnlyInsideTheTrailer)
{
    gige::GDesc d = ValidDesc();
    d.tsclock = 1000;
    std::vector<uint8_t> data(100, 0);
    // Item offsets count back from the end of the data, so offset 8 is byte 92 of 100 and offset
    // 16 is byte 84.
    wr32(&data[100 - 8], 42);          // id 0 at offset 8
    wr32(&data[100 - 16], 7000);       // id 1 at offset 16
    wr32(&data[100 - 16 + 4], 0);
    // An item is read only if its offset is at least its own size and at most both the trailer and
    // the data length. Id 1 takes 8 bytes, so offset 4 is too small, and offset 16 does not fit a
    // trailer of 12. Each item read sets the flag bit of its id, 0x1 for id 0 and 0x2 for id 1.
    const struct {
        const char *what;
        std::vector<GFrameInfo> items;
        uint32_t trailer;
        uint32_t flag;
    } cases[] = {
        {"both inside", {{0, 8}, {1, 16}}, 16, 0x3},
        {"offset beyond the trailer", {{0, 8}, {1, 16}}, 12, 0x1},
        {"offset below the item size", {{1, 4}}, 16, 0},
        {"offset beyond the data", {{0, 200}}, 8192, 0},
        {"unknown id", {{14, 8}}, 16, 0},
        {"satellite needs 60 bytes", {{13, 40}}, 64, 0},
    };
    for (const auto &c : cases) {
        d.frameinfo = c.items;
        WexocamFrameInfoExt f{};
        DecodeTrailer(d, data.data(), uint32_t(data.size()), c.trailer, f);
        EXPECT_EQ(f.flag, c.flag) << c.what;
        if (f.flag & 1) {
            EXPECT_EQ(f.seq, 42u) << c.what;
        }
        if (f.flag & 2) {
            // 7000 ticks at a tsclock of 1000.
            EXPECT_EQ(f.timestamp, 7u) << c.what;
        }
    }
}

// The hand-over of one frame into a small pool of front buffers with a recording hand-back.
class GigeHandOver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gige::GDesc d = ValidDesc();
        d.extrabytes = 64;
        d.res[0].width = 32;
        d.res[0].height = 4; // 128 image bytes
        d.res[1].width = 16;
        d.res[1].height = 2;
        // fix_camera gets a copy, which then makes the model entry; the record is built from the
        // unchecked descriptor.
        gige::GDesc checked = d;
        ASSERT_TRUE(fix_camera(checked, "127.0.0.1", 1));
        GCamLink link;
        link.ctx = std::make_shared<GCtx>();
        link.ctx->clock = &clock;
        cam = std::make_shared<GCam>(link, 16, 1408, d, AddGigeModel(checked));
        g = std::make_unique<GImpl>(cam->model, &cfg, cam);
        g->ResolutionIndex = 0;
        buffer.base = buffer.data = memory.data();
        // Far less than the 20000 bytes behind it, so a write past the end lands in the 0xEE
        // filling, where the test can see it.
        buffer.size = 1000;
        buffer.pixelFormat = RAW8;
        // The callbacks an open would install; the record has no camera to open.
        GImplTestAccess::hooks(
            *g, [this](FrontBuffer *) { return &buffer; },
            [this](FrontBuffer *fb, int32_t ok) { handed.push_back({fb, ok}); });
    }
    // Hands over a frame of n payload bytes in packets of 100.
    void frame(uint32_t n)
    {
        handed.clear();
        payload.assign(n, 0);
        for (uint32_t i = 0; i < n; ++i)
            payload[i] = uint8_t(i * 3);
        // Rounds up, so 127 bytes make packets of 100 and 27. The packets point into payload,
        // which must not change until OnFrame returns.
        std::vector<GPkt> pkts((n + 99) / 100);
        std::vector<GPkt *> ptrs;
        for (size_t i = 0; i < pkts.size(); ++i) {
            pkts[i].payload = payload.data() + 100 * i;
            pkts[i].len = uint32_t(std::min<size_t>(100, n - 100 * i));
            ptrs.push_back(&pkts[i]);
        }
        // Clears what the previous frame left, so that a trailer length seen afterwards comes from
        // this one.
        std::memset(&buffer.frame, 0, sizeof buffer.frame);
        buffer.trailerBytes = 0;
        g->OnFrame(ptrs.data(), uint32_t(ptrs.size()));
    }

    GigeLogEnv env;
    VirtualClock clock;
    CamCfg cfg;
    std::shared_ptr<GCam> cam;
    std::unique_ptr<GImpl> g;
    std::vector<uint8_t> memory = std::vector<uint8_t>(20000, 0xEE);
    FrontBuffer buffer{};
    std::vector<uint8_t> payload;
    std::vector<std::pair<FrontBuffer *, int32_t>> handed;
};

TEST_F(GigeHandOver, LengthRules)
{
    // E is the image size, 32 x 4 = 128 bytes at one byte per pixel, and R the received length.
    // The last row is within the trailer limit, but its 1028 bytes exceed the buffer's 1000.
    const struct {
        uint32_t received;
        bool delivered;
        uint32_t trailer;
    } cases[] = {
        {128 + 64, true, 64},    // E + extrabytes
        {128, true, 0},          // E
        {128 + 100, true, 100},  // E <= R <= E + 8192
        {127, false, 0},         // short
        {128 + 8193, false, 0},  // beyond the largest trailer
        {128 + 900, false, 0},   // larger than the buffer's 1000 bytes
    };
    for (const auto &c : cases) {
        frame(c.received);
        // A refused frame is handed back as well, once and with 0, so its buffer is not lost to
        // the pool.
        ASSERT_EQ(handed.size(), 1u) << c.received;
        EXPECT_EQ(handed[0].second, c.delivered ? 1 : 0) << c.received;
        if (c.delivered) {
            EXPECT_EQ(buffer.trailerBytes, c.trailer) << c.received;
            EXPECT_EQ(std::memcmp(memory.data(), payload.data(), c.received), 0) << c.received;
        }
    }
    EXPECT_TRUE(env.log.contains("fix_extrabytes: bad length, frame = 128, extrabytes = 64, "
                                 "recv = 8321"));
    EXPECT_EQ(memory[1000], 0xEE) << "nothing written past the buffer";
}

} // namespace
} // namespace calvex::test
