// Register flash of USB cameras: the queries every camera answers, the busy test (also when
// the register cannot be read), and the data operations of a class that declares a zone.

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/usb/cusb.h"
#include "tests/camlib/usb/usb_fixture.h"

namespace calvex::test
{
namespace
{

using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;

// A camera with flash zone 1: 0x20000 bytes at device address 0x100000.
class ZonedUsb final : public CUsb
{
public:
    using CUsb::CUsb;
    // Zone 1 holds 0x20000 bytes, which is 128 write units of 1024 bytes or two erase units of
    // 0x10000. Size 0 makes every other zone number one that data operations must refuse.
    uint32_t FlashZoneSize(uint8_t zone) override { return zone == 1 ? 0x20000 : 0; }
    uint32_t FlashZoneBase(uint8_t zone) override { return zone == 1 ? 0x100000 : kNoFlashBase; }
};

class FlashTest : public UsbFixture
{
protected:
    // Keeps only the single register writes (request 0x0B), in log order. Data and bulk requests
    // never show up here, so their place in the sequence has to be checked on the full log.
    Pairs writes() const
    {
        Pairs out;
        for (const auto &r : regs->log(0x0B))
            out.emplace_back(r.plainIndex, r.plainValue);
        return out;
    }
    // Decodes little-endian groups of four bytes, register first and then value. The loop
    // condition drops a trailing group of fewer than four bytes, so callers check the size
    // separately.
    static Pairs pairsOf(const std::vector<uint8_t> &data)
    {
        Pairs out;
        for (size_t i = 0; i + 4 <= data.size(); i += 4)
            out.emplace_back(uint16_t(data[i] | data[i + 1] << 8),
                             uint16_t(data[i + 2] | data[i + 3] << 8));
        return out;
    }
    // The zone number sits in the top byte and the operation in the low bits, so zone1(5) is
    // 0x01000005.
    static constexpr uint32_t zone1(uint32_t op) { return 0x01000000u | op; }
};

TEST_F(FlashTest, QueriesAndRefusalsOnEveryUsbCamera)
{
    CUsb &d = make(0);
    uint8_t buf[1024] = {};
    struct Case {
        uint32_t command, address, length;
        uint8_t *buffer;
        int32_t expected;
    };
    const Case cases[] = {
        {1, 0, 0, nullptr, 65536},
        {2, 0, 0, nullptr, 1024},
        {0, 0, 0, nullptr, 0},
        {0x03000000, 0, 0, nullptr, 0}, // no zone 3 either
        {0x54, 0, 0, nullptr, 3000},
        {4, 0, 1024, buf, E_INVALIDARG}, // well formed, but no zone
        {5, 0, 1024, buf, E_INVALIDARG},
        {6, 0, 0x10000, nullptr, E_INVALIDARG},
        {7, 0, 0, nullptr, E_INVALIDARG},
    };
    for (const Case &c : cases)
        EXPECT_EQ(d.RwcFlash(c.command, c.address, c.length, c.buffer), c.expected)
            << std::hex << c.command;
    // Checked once after the loop because it covers all cases: neither the answers nor the
    // refusals may cost a single request.
    EXPECT_TRUE(regs->log().empty());
}

TEST_F(FlashTest, BusyTestReportsTheRegisterOrItsFailure)
{
    CUsb &d = make(0);
    regs->setReg(0x2E00, 1);
    EXPECT_EQ(d.RwcFlash(3, 0, 0, nullptr), E_PENDING);
    regs->setReg(0x2E00, 0);
    EXPECT_EQ(d.RwcFlash(3, 0, 0, nullptr), 0);
    // A failed read is no "idle": an unplugged camera must not look ready.
    regs->failRequest(1, kUsbErrorNoDevice);
    // The second request is armed as well, so that another attempt after the first failure could
    // not succeed either.
    regs->failRequest(2, kUsbErrorNoDevice);
    const int32_t hr = d.RwcFlash(3, 0, 0, nullptr);
    EXPECT_LT(hr, 0);
    // E_PENDING is itself negative, so the check above would accept it. This one tells a failed
    // read from a busy flash.
    EXPECT_NE(hr, E_PENDING);
}

TEST_F(FlashTest, WriteOfOneUnitInAZone)
{
    ZonedUsb &d = make<ZonedUsb>(0);
    std::vector<uint8_t> data(1024);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(d.RwcFlash(zone1(5), 0x400, 1024, data.data()), S_OK);
    // The zone base is added to the offset: 0x100000 + 0x400 = 0x100400. The low half 0x0400 goes
    // to 0x3300, the high half 0x0010 to 0x3500.
    EXPECT_EQ(writes(), (Pairs{{0x3300, 0x0400}, {0x3500, 0x0010}, {0x2100, 1}}));
    const auto out = regs->log(0xD9);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0].in);
    EXPECT_EQ(out[0].value, 0);
    EXPECT_EQ(out[0].index, 0x3700);
    EXPECT_EQ(out[0].data, data);
    // Order: the address, then the data, then the commit.
    const auto all = regs->log();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].request, 0xD9);
    EXPECT_EQ(all[3].plainIndex, 0x2100);
}

TEST_F(FlashTest, ZoneChecksAndAlignment)
{
    ZonedUsb &d = make<ZonedUsb>(0);
    uint8_t buf[1024] = {};
    struct Case {
        const char *name;
        uint32_t command, address, length;
        bool buffer;
        int32_t expected;
    };
    // The limits follow from the zone size. 0x1FC00 + 0x400 ends exactly at 0x20000 and passes,
    // while an erase at 0x10000 of 0x20000 bytes would end at 0x30000.
    const Case cases[] = {
        {"last unit", zone1(5), 0x1FC00, 1024, true, S_OK},
        {"beyond the zone", zone1(5), 0x20000, 1024, true, E_INVALIDARG},
        {"unaligned address", zone1(5), 1000, 1024, true, E_INVALIDARG},
        {"half a unit", zone1(5), 0, 512, true, E_INVALIDARG},
        {"no buffer", zone1(4), 0, 1024, false, E_INVALIDARG},
        {"read answers nothing read", zone1(4), 0x400, 1024, true, 0},
        {"zone without size", 0x02000005, 0, 1024, true, E_INVALIDARG},
        {"erase unaligned", zone1(6), 0x8000, 0x10000, false, E_INVALIDARG},
        {"erase beyond", zone1(6), 0x10000, 0x20000, false, E_INVALIDARG},
    };
    for (const Case &c : cases) {
        // Without this, the requests of an accepted case would still be in the log when the next
        // refusal is checked for silence.
        regs->clearLog();
        EXPECT_EQ(d.RwcFlash(c.command, c.address, c.length, c.buffer ? buf : nullptr), c.expected)
            << c.name;
        if (c.expected < 0) {
            EXPECT_TRUE(regs->log().empty()) << c.name;
        }
    }
}

TEST_F(FlashTest, EraseIsOneBulkOfFivePairs)
{
    ZonedUsb &d = make<ZonedUsb>(0);
    EXPECT_EQ(d.RwcFlash(zone1(6), 0x10000, 0x10000, nullptr), S_OK);
    const auto bulk = regs->log(0xDA);
    ASSERT_EQ(bulk.size(), 1u);
    EXPECT_EQ(bulk[0].data.size(), 20u);
    // Device address 0x100000 + 0x10000 = 0x110000 splits into 0 for 0x2500 and 0x0011 for 0x2700.
    // Five pairs of four bytes give the 20 bytes above.
    EXPECT_EQ(pairsOf(bulk[0].data),
              (Pairs{{0x2500, 0}, {0x2700, 0x0011}, {0x2900, 0}, {0x2C00, 1}, {0x2300, 1}}));
}

TEST_F(FlashTest, FailedWriteStepStopsBeforeTheCommit)
{
    ZonedUsb &d = make<ZonedUsb>(0);
    uint8_t buf[1024] = {};
    // Requests one and two are the address halves, so the third carries the data.
    regs->failRequest(3, kUsbErrorPipe); // the data request
    EXPECT_LT(d.RwcFlash(zone1(5), 0, 1024, buf), 0);
    for (const auto &w : writes())
        EXPECT_NE(w.first, 0x2100);
}

} // namespace
} // namespace calvex::test
