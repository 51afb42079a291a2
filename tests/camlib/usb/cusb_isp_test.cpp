/*
 * Checks how image settings turn into control requests: rectangles, colour matrix, white balance,
 * gamma tables, the level range block, the frame memory flush and the ROI restore. Each test
 * builds a camera with make(), calls the method under test and compares the request log of the
 * simulated registers. Single writes and bulk blocks are both reduced to (register, value) pairs,
 * so one expectation can serve either form. The log adds up over calls, so a test that uses one
 * device twice clears it in between, while make() leaves it empty.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/usb/cusb.h"
#include "tests/camlib/usb/usb_fixture.h"

namespace calvex::test
{
namespace
{

class IspTest : public UsbFixture
{
protected:
    // (register, value) pairs of the camera-register writes logged so far.
    std::vector<std::pair<uint16_t, uint16_t>> writes() const
    {
        std::vector<std::pair<uint16_t, uint16_t>> out;
        for (const auto &r : regs->log(0x0B))
            out.emplace_back(r.plainIndex, r.plainValue);
        return out;
    }
    // (register, value) pairs of a bulk block.
    static std::vector<std::pair<uint16_t, uint16_t>> pairsOf(const std::vector<uint8_t> &data)
    {
        std::vector<std::pair<uint16_t, uint16_t>> out;
        // A group is four bytes, low byte first in both halves; an incomplete last group is
        // ignored.
        for (size_t i = 0; i + 4 <= data.size(); i += 4)
            out.emplace_back(uint16_t(data[i] | data[i + 1] << 8),
                             uint16_t(data[i + 2] | data[i + 3] << 8));
        return out;
    }
};

using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;

TEST_F(IspTest, RectanglesGoAsWritesOrOneBulkByDeviceVersion)
{
    struct Case {
        const char *name;
        std::function<int32_t(CUsb &)> call;
        Pairs pairs;
    };
    // The arguments are left, width, top and height. The horizontal values are divided by four,
    // 100 / 4 = 25 and 640 / 4 = 160, while 8 and 480 go out unchanged. The registers are sent in
    // the order left, top, width, height.
    const Case cases[] = {
        {"AE",
         [](CUsb &d) { return d.IspSetAERect(100, 640, 8, 480); },
         {{0x7200, 25}, {0x7400, 8}, {0x7600, 160}, {0x7800, 480}}},
        {"AWB",
         [](CUsb &d) { return d.IspSetAWBRect(100, 640, 8, 480); },
         {{0x3200, 25}, {0x3400, 8}, {0x3600, 160}, {0x3800, 480}}},
    };
    for (const auto &c : cases) {
        // The last argument is the device version. 50 is the highest that still gets four single
        // writes; from 51 the same pairs travel in one request of 4 * 4 = 16 bytes.
        CUsb &old = make(0, 0x100, 50);
        EXPECT_EQ(c.call(old), S_OK) << c.name;
        EXPECT_EQ(regs->log().size(), 4u) << c.name;
        EXPECT_EQ(writes(), c.pairs) << c.name;

        CUsb &bulk = make(0, 0x100, 51);
        EXPECT_EQ(c.call(bulk), S_OK) << c.name;
        const auto log = regs->log();
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0].request, 0xDA);
        EXPECT_EQ(log[0].length, 16);
        EXPECT_EQ(pairsOf(log[0].data), c.pairs) << c.name;
    }
}

TEST_F(IspTest, MatrixCoefficientsInTenBitFixedPoint)
{
    CUsb &d = make(0);
    const double m[9] = {-0.5, 1.0, 0.999, -1.5, 0.0, 2.0, -0.0009, 0.25, 31.0};
    EXPECT_EQ(d.IspSetMatrix(m), S_OK);
    // Each coefficient is multiplied by 1023 and cut towards zero, then stored in two's
    // complement. -0.5 gives -511.5, so -511 or 0xFE01; 0.999 gives 1021.98, so 1021; -0.0009
    // gives -0.92, so 0. Rounding to nearest or downwards would fail here.
    const Pairs expected = {{0x6000, 0xFE01}, {0x6200, 1023}, {0x6400, 1021},
                            {0x6600, 0xFA02}, {0x6800, 0},    {0x6A00, 2046},
                            {0x6C00, 0},      {0x6E00, 255},  {0x7000, 31713}};
    EXPECT_EQ(writes(), expected);
}

TEST_F(IspTest, WhiteBalanceWritesTheLow16Bits)
{
    CUsb &d = make(0);
    // Chosen to show plain truncation without clamping: 0x12345 loses its top digit and -1 becomes
    // 0xFFFF.
    const int32_t gains[3] = {0x12345, -1, 256};
    EXPECT_EQ(d.IspSetWB(gains), S_OK);
    EXPECT_EQ(writes(), (Pairs{{0xD400, 0x2345}, {0xD600, 0xFFFF}, {0xD800, 0x0100}}));
}

TEST_F(IspTest, BlackBalanceIsNotOffered)
{
    // Version 60 is above the bulk limit, so the refusal is not a matter of an old device.
    CUsb &d = make(0, 0x100, 60);
    const uint16_t offsets[3] = {1, 2, 3};
    EXPECT_EQ(d.IspSetBB(offsets), E_NOTIMPL);
    EXPECT_EQ(d.IspSetABBRect(0, 64, 0, 64), E_NOTIMPL);
    EXPECT_TRUE(regs->log().empty());
}

TEST_F(IspTest, GammaBlocksAndIndexes)
{
    struct Case {
        uint8_t depth;
        std::vector<uint16_t> indexes;
    };
    std::vector<uint16_t> sixteen;
    // 65536 entries make 64 blocks of 1024. At this depth the index grows by 1 per block, up to
    // 0x223F, whereas the four blocks of a 12-bit table are 0x200 apart.
    for (uint16_t i = 0; i < 64; ++i)
        sixteen.push_back(uint16_t(0x2200 + i));
    const Case cases[] = {
        {12, {0x2200, 0x2400, 0x2600, 0x2800}},
        {10, {0x2200}},
        {16, sixteen},
    };
    for (const auto &c : cases) {
        std::vector<uint16_t> table(size_t(1) << c.depth);
        // Multiplying by 3 gives every entry of even the largest table a different 16-bit value,
        // so a block taken from the wrong offset cannot match.
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = uint16_t(i * 3 + 1);
        CUsb &d = make(0);
        EXPECT_EQ(d.IspSetGamma(table.data(), c.depth), S_OK);
        const auto log = regs->log();
        ASSERT_EQ(log.size(), c.indexes.size()) << int(c.depth);
        for (size_t b = 0; b < log.size(); ++b) {
            EXPECT_EQ(log[b].request, 0xD9);
            EXPECT_EQ(log[b].value, 0);
            EXPECT_EQ(log[b].index, c.indexes[b]);
            // Fatal on purpose, because the comparison below reads 2048 bytes. The offset b * 1024
            // counts 16-bit entries, which is also 2048 bytes per block.
            ASSERT_EQ(log[b].length, 2048);
            EXPECT_EQ(0, std::memcmp(log[b].data.data(), table.data() + b * 1024, 2048))
                << int(c.depth) << " block " << b;
        }
    }
}

TEST_F(IspTest, ShortGammaTableIsNeverReadPastItsEnd)
{
    // The table ends exactly where an inaccessible page begins.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void *mem = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<uint8_t *>(mem) + page, page, PROT_NONE), 0);
    // Steps back 256 entries, or 512 bytes, from the page boundary. Reading even one entry too
    // many hits the protected page and crashes the test.
    uint16_t *table = reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(mem) + page) - 256;
    for (int i = 0; i < 256; ++i)
        table[i] = uint16_t(i * 257);

    CUsb &d = make(0);
    EXPECT_EQ(d.IspSetGamma(table, 8), S_OK);
    const auto log = regs->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].index, 0x2200);
    ASSERT_EQ(log[0].length, 2048);
    EXPECT_EQ(0, std::memcmp(log[0].data.data(), table, 512));
    // The block keeps its full size of 2048 bytes, so the 1536 bytes the table does not supply
    // must be sent as zeros.
    for (size_t i = 512; i < 2048; ++i)
        ASSERT_EQ(log[0].data[i], 0) << i;
    munmap(mem, 2 * page);
}

TEST_F(IspTest, GammaStopsAtTheFirstFailingBlock)
{
    std::vector<uint16_t> table(4096);
    CUsb &d = make(0);
    regs->failRequest(2, kUsbErrorPipe);
    EXPECT_EQ(d.IspSetGamma(table.data(), 12), E_FAIL);
    // The table needs four requests. The failed second one is logged, and the last two are never
    // sent.
    EXPECT_EQ(regs->log().size(), 2u);
}

// --- Level range ------------------------------------------------------------------------

class AuxCam : public CUsb
{
public:
    using CUsb::CUsb;
    // Each half word holds a different number, so the test can see that the high half is sent
    // before the low half and w0 before w1.
    bool GetLevelRangeAux(const Rect &, uint32_t *w0, uint32_t *w1) override
    {
        *w0 = 0x00010002;
        *w1 = 0x00030004;
        return true;
    }
};

class LevelRangeTest : public IspTest
{
protected:
    // Expects exactly one bulk request of 17 pairs, 68 bytes, since the last clearLog(). The
    // non-fatal checks are needed because fatal ones cannot be used in a function that returns a
    // value. An empty log yields an empty list, so callers check the size before they index.
    Pairs sent()
    {
        const auto log = regs->log();
        EXPECT_EQ(log.size(), 1u);
        if (log.empty())
            return {};
        EXPECT_EQ(log[0].request, 0xDA);
        EXPECT_EQ(log[0].length, 68);
        return pairsOf(log[0].data);
    }
    static std::vector<uint16_t> values(const Pairs &p)
    {
        std::vector<uint16_t> v;
        for (const auto &e : p)
            v.push_back(e.second);
        return v;
    }
};

TEST_F(LevelRangeTest, ZeroWindowCoversTheCurrentResolution)
{
    // Has to be set before the call, which takes the window size from it when there is neither a
    // rectangle nor a stored window.
    resIndex = 1; // 512 x 384
    CUsb &d = make(MODEL_FLAG_MONO);
    EXPECT_EQ(d.bWriteLevelRange(7, nullptr, nullptr, nullptr), S_OK);
    const Pairs p = sent();
    ASSERT_EQ(p.size(), 17u);
    // Order of the block: the mode, four low limits, four high limits, then left, top, width and
    // height, and last the four auxiliary words. A mono camera repeats one register for all four
    // limits of a kind.
    const uint16_t regsMono[17] = {0x4E00, 0x4A00, 0x4A00, 0x4A00, 0x4A00, 0x4C00,
                                   0x4C00, 0x4C00, 0x4C00, 0x3C00, 0x3E00, 0x3800,
                                   0x3A00, 0x4400, 0x4200, 0x4800, 0x4600};
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(p[i].first, regsMono[i]) << i;
    EXPECT_EQ(values(p),
              (std::vector<uint16_t>{7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 512, 384, 0, 0, 0, 0}));
}

TEST_F(LevelRangeTest, WindowAlignsToTheChannelCount)
{
    CUsb &d = make(MODEL_FLAG_MONO);
    // Left goes up to a multiple of 4, from 5 to 8. The width is taken from there and goes down:
    // 1022 - 8 = 1014 becomes 1012. Vertically nothing is aligned: top stays 2 and the height is
    // 700 - 2 = 698.
    const Rect rect{5, 2, 1022, 700};
    EXPECT_EQ(d.bWriteLevelRange(0, &rect, nullptr, nullptr), S_OK);
    const auto v = values(sent());
    ASSERT_EQ(v.size(), 17u);
    EXPECT_EQ(v[9], 8);
    EXPECT_EQ(v[10], 2);
    EXPECT_EQ(v[11], 1012);
    EXPECT_EQ(v[12], 698);

    // Without a rectangle the stored window is used, aligned the same way; left 0 stays 0.
    regs->clearLog();
    // The width 1023 goes down to 1020 and the height is 100 - 4 = 96.
    d.levelRangeWindow_ = Rect{0, 4, 1023, 100};
    EXPECT_EQ(d.bWriteLevelRange(0, nullptr, nullptr, nullptr), S_OK);
    const auto w = values(sent());
    ASSERT_EQ(w.size(), 17u);
    EXPECT_EQ(w[9], 0);
    EXPECT_EQ(w[11], 1020);
    EXPECT_EQ(w[12], 96);
}

TEST_F(LevelRangeTest, LimitOrderForMonoAndColour)
{
    const uint16_t low[4] = {1, 2, 3, 4};
    const uint16_t high[4] = {11, 12, 13, 14};
    const Rect rect{0, 0, 64, 64};
    struct Case {
        uint64_t flags;
        std::vector<uint16_t> limits;
        bool zeroRegs;
    };
    // Mono uses the last element of each array four times, all low limits first. Colour uses all
    // four elements, with low and high alternating per channel.
    const Case cases[] = {
        {MODEL_FLAG_MONO, {4, 4, 4, 4, 14, 14, 14, 14}, false},
        {0, {1, 11, 2, 12, 3, 13, 4, 14}, true},
    };
    for (const auto &c : cases) {
        CUsb &d = make(c.flags);
        EXPECT_EQ(d.bWriteLevelRange(1, &rect, low, high), S_OK);
        const Pairs p = sent();
        ASSERT_EQ(p.size(), 17u);
        const auto v = values(p);
        EXPECT_EQ(std::vector<uint16_t>(v.begin() + 1, v.begin() + 9), c.limits);
        if (c.zeroRegs) {
            for (const auto &e : p)
                EXPECT_EQ(e.first, 0); // no colour model supplies addresses
        }
    }
    // One limit array alone sends no limits.
    CUsb &d = make(MODEL_FLAG_MONO);
    // The call still succeeds and sends the full block, with zeros in the eight limit places.
    EXPECT_EQ(d.bWriteLevelRange(1, &rect, low, nullptr), S_OK);
    const auto v = values(sent());
    EXPECT_EQ(std::vector<uint16_t>(v.begin() + 1, v.begin() + 9), std::vector<uint16_t>(8, 0));
}

TEST_F(LevelRangeTest, AuxiliaryWordsWhenTheDeviceHasThem)
{
    auto &d = make<AuxCam>(MODEL_FLAG_MONO);
    const Rect rect{0, 0, 64, 64};
    EXPECT_EQ(d.bWriteLevelRange(0, &rect, nullptr, nullptr), S_OK);
    const auto v = values(sent());
    ASSERT_EQ(v.size(), 17u);
    // Places 13 to 16 hold 0x00010002 and 0x00030004 split into halves.
    EXPECT_EQ(std::vector<uint16_t>(v.begin() + 13, v.end()), (std::vector<uint16_t>{1, 2, 3, 4}));
}

// --- Frame memory and ROI restore -------------------------------------------------------

TEST_F(IspTest, DdrFlushGatesFlushesAndReopens)
{
    CUsb &d = make(0);
    EXPECT_EQ(d.DdrFlush(), S_OK);
    // The waits are part of the sequence: 1 ms, 30 ms and 1 ms, in this order.
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{1, 30, 1}));
    const auto log = regs->log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].plainIndex, 0xB200);
    EXPECT_EQ(log[0].plainValue, 1);
    EXPECT_EQ(log[1].request, 0x2A);
    EXPECT_EQ(log[2].plainIndex, 0xB200);
    EXPECT_EQ(log[2].plainValue, 0);

    // Fails each of the three steps in turn. The log must end with the failing request, so no
    // later step runs after an error.
    for (uint32_t failing = 1; failing <= 3; ++failing) {
        regs->clearLog();
        regs->failRequest(failing, kUsbErrorIo);
        EXPECT_EQ(d.DdrFlush(), E_GEN_FAILURE);
        EXPECT_EQ(regs->log().size(), failing);
    }
}

TEST_F(IspTest, RoiRestoreAfterStill)
{
    struct Case {
        uint8_t c7415;
        int32_t width, height;
        int32_t result;
        int events;
    };
    // The stored rectangle is 650 - 10 = 640 wide and 500 - 20 = 480 high. Only a C7415 asked for
    // that same size takes the short way and returns the width; the third case has the same size
    // without that flag and still raises the event.
    const Case cases[] = {
        {1, 640, 480, 640, 0}, // unchanged size: nothing to send
        {1, 320, 480, 0, 1},
        {0, 640, 480, 0, 1},
    };
    for (const auto &c : cases) {
        CUsb &d = make(0, 0x100, 50, c.c7415);
        int events = 0;
        // Counts only event code 11, so other events would not disturb the result.
        d.eventFn_ = [&](uint32_t code, uint64_t, uint64_t) { events += code == 11; };
        d.roi_ = Rect{10, 20, 650, 500};
        d.roiPending_ = 1;
        EXPECT_EQ(d.IsRoiSize(c.width, c.height), c.result);
        EXPECT_EQ(events, c.events);
        // The pending mark is cleared on both paths, also when there was nothing to send.
        EXPECT_EQ(d.roiPending_, 0);
        EXPECT_TRUE(regs->log().empty()); // the base window hook writes nothing
    }
}

} // namespace
} // namespace calvex::test
