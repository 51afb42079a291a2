// Raw frame buffers: their size per model and format, allocation, and the list rules.

#include "camlib/core/stream_front_pool.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{
namespace
{

// Each case describes a camera model and a stream setting, and compares the computed size with a
// formula built from the resolution it selects.
TEST(StreamFrontPool, BufferSize)
{
    // These must match resolutions 0 and 1 of the Colour12 test model, because the expected sizes
    // are computed from them and not read from the model.
    constexpr uint64_t w0 = 1920, h0 = 1080, w1 = 960, h1 = 540;
    struct Case {
        const char *what;
        uint64_t flags;
        uint32_t frameBufSize;
        uint32_t res;
        uint8_t format;
        uint8_t binX, binY;
        uint64_t expected;
    };
    // A model's own estimate is replaced only where it equals the default rule for resolution 0.
    // For 8 bits that is 1920 * 1080 + 0x2000 = 2081792, which becomes 960 * 540 + 0x2000 = 526592
    // on resolution 1, while 5000000 matches no rule and is returned unchanged. Networked models
    // ignore the estimate (here 1): binning by 3 gives 640 x 360, so (230400 + 8192) * 2 = 477184.
    const Case cases[] = {
        {"networked: binned, even, + 8192", MODEL_FLAG_GIGE1 | MODEL_FLAG_RAW12, 1, 0, RAW12, 3, 3,
         (640 * 360 + 8192) * 2},
        {"ROI-grid camera is networked too", MODEL_FLAG_NET51 | MODEL_FLAG_RAW8, 1, 1, RAW8, 1, 1,
         (w1 * h1 + 8192)},
        {"two-byte default rule replaced", MODEL_FLAG_RAW8 | MODEL_FLAG_RAW12,
         static_cast<uint32_t>(w0 * h0 * 2 + 0x4000), 1, RAW12, 1, 1, (w1 * h1 + 0x2000) * 2},
        {"three-byte default rule replaced", MODEL_FLAG_RGB888,
         static_cast<uint32_t>(w0 * h0 * 3 + 0x6000), 1, RGB888, 1, 1, (w1 * h1 + 0x2000) * 3},
        {"8-bit default rule replaced off resolution 0", MODEL_FLAG_RAW8,
         static_cast<uint32_t>(w0 * h0 + 0x2000), 1, RAW8, 1, 1, w1 * h1 + 0x2000},
        {"8-bit default rule kept on resolution 0", MODEL_FLAG_RAW8,
         static_cast<uint32_t>(w0 * h0 + 0x2000), 0, RAW8, 1, 1, w0 * h0 + 0x2000},
        {"non-default estimate kept", MODEL_FLAG_RAW8, 5000000, 1, RAW8, 1, 1, 5000000},
        {"8-bit estimate of a RAW11 model raised to the deep size",
         MODEL_FLAG_RAW8 | MODEL_FLAG_RAW11, static_cast<uint32_t>(w0 * h0 + 0x2000), 0, RAW11, 1,
         1, (w0 * h0 + 0x2000) * 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PlTestModel model(PlModelKind::Colour12);
        model.usePerResolutionExposure();
        model.entry.model.flag = MODEL_FLAG_CMOS | c.flags;
        model.entry.frameBufSize = c.frameBufSize;
        FrontSizeInput in;
        in.model = model.model();
        in.resIndex = c.res;
        in.format = c.format;
        in.binX = c.binX;
        in.binY = c.binY;
        EXPECT_EQ(frontBufferSize(in), c.expected);
    }
}

TEST(StreamFrontPool, AllocationIsAlignedAndStopsAtTheFirstFailure)
{
    FrontPool pool;
    EXPECT_EQ(pool.allocate(6, 5000), 6u);
    EXPECT_EQ(pool.freeCount(), 6u);
    for (uint32_t i = 0; i < pool.count(); ++i) {
        const FrontBuffer *fb = pool.table()[i];
        EXPECT_EQ(reinterpret_cast<uintptr_t>(fb->base) % 1024, 0u);
        EXPECT_EQ(fb->data, fb->base);
        EXPECT_EQ(fb->size, 5000u);
        EXPECT_EQ(fb->pixelFormat, PIXELFORMAT_NONE);
    }
    // The third argument is the index whose allocation is made to fail. Counts of 2 also show that
    // a new allocate() replaces the six earlier buffers instead of adding to them.
    EXPECT_EQ(pool.allocate(6, 5000, 2), 2u) << "index 2 fails: 0 and 1 stay";
    EXPECT_EQ(pool.freeCount(), 2u);
    EXPECT_EQ(pool.table()[2], nullptr);
    // A request above the table's capacity is cut to kCapacity.
    EXPECT_EQ(pool.allocate(2000, 64), FrontPool::kCapacity);
}

// The end that receives a released buffer depends on the configured front-end length, so the test
// runs on both sides of the limit of five.
TEST(StreamFrontPool, ReleasedBufferGoesToTailBelowFiveElseHead)
{
    for (uint32_t frontEnd : {4u, 5u}) {
        SCOPED_TRACE(frontEnd);
        FrontPool pool;
        pool.setFrontEndLength(frontEnd);
        pool.allocate(frontEnd, 64);
        FrontBuffer *a = pool.takeFree();
        // Taking only two buffers leaves others on the free list, so head and tail differ: with
        // length 4 the released buffer lands at index 2, behind two others, and with 5 it lands at
        // index 0, ahead of three.
        FrontBuffer *b = pool.takeFree();
        ASSERT_NE(b, nullptr);
        pool.releaseBuffer(a);
        if (frontEnd < 5)
            EXPECT_EQ(pool.freeAt(pool.freeCount() - 1), a);
        else
            EXPECT_EQ(pool.freeAt(0), a);
    }
}

TEST(StreamFrontPool, ReadyListDropAndNewest)
{
    FrontPool pool;
    pool.allocate(5, 64);
    FrontBuffer *f[4];
    for (FrontBuffer *&fb : f) {
        fb = pool.takeFree();
        pool.queueReady(fb, false);
    }
    EXPECT_EQ(pool.readyCount(), 4u);
    EXPECT_EQ(pool.freeCount(), 1u);

    // The newest is taken, the three older ones go to the front of the free list.
    EXPECT_EQ(pool.takeNewest(), f[3]);
    EXPECT_EQ(pool.readyCount(), 0u);
    // The one buffer never taken plus the three older ready ones; f[3] stays with the caller.
    EXPECT_EQ(pool.freeCount(), 4u);

    // A queue with drop leaves only the new buffer ready.
    FrontBuffer *x = pool.takeFree();
    FrontBuffer *y = pool.takeFree();
    pool.queueReady(x, false);
    EXPECT_EQ(pool.queueReady(y, true), 1u);
    EXPECT_EQ(pool.readyCount(), 1u);
    EXPECT_EQ(pool.takeOldest(), y);
    // An empty ready list gives null.
    EXPECT_EQ(pool.takeOldest(), nullptr);
}

TEST(StreamFrontPool, CycleModeHandsBuffersBackToTheDevice)
{
    FrontPool pool;
    pool.allocate(3, 64);
    int handedBack = 0;
    // With a cycle callback set, a released buffer goes to the callback instead of the free list,
    // and its format is already reset by then.
    pool.setCycle([&](FrontBuffer *fb) {
        EXPECT_EQ(fb->pixelFormat, PIXELFORMAT_NONE);
        ++handedBack;
    });
    FrontBuffer *fb = pool.takeFree();
    // A format other than PIXELFORMAT_NONE makes the reset checked in the callback visible.
    fb->pixelFormat = RAW8;
    pool.releaseBuffer(fb);
    EXPECT_EQ(handedBack, 1);
    EXPECT_EQ(pool.freeCount(), 2u) << "not put on the free list";
}

} // namespace
} // namespace calvex::test
