// EEPROM and defect-area access, the stored records and the named properties.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <bzlib.h>
#include <gtest/gtest.h>

#include "camlib/pipeline/pl_base.h"
#include "tests/camlib/usb/usb_open_fixture.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{
namespace
{

// Gives each test a simulated camera, cam, and an opened CUsb, d, that talks to it. Tests shape
// the device through cam.services and cam.regs, call d, and read the logged requests. The log is
// emptied after opening, so the counts cover the test's own requests.
class CUsbEeprom : public UsbOpenFixture
{
protected:
    CUsbEeprom() : cam(camera()), d(build(0))
    {
        EXPECT_EQ(d.bOpenUSB(0), S_OK);
        cam.regs.clearLog();
    }
    // Builds the 72-byte record as it lies in the EEPROM: an 8-byte tag, then 64 bytes of name
    // padded with zeros. A name may have at most 64 characters; at exactly 64 there is no
    // terminator, which one test needs.
    std::vector<uint8_t> nameRecord(const std::string &name)
    {
        std::vector<uint8_t> rec(72, 0);
        std::memcpy(rec.data(), "$NAMEV1$", 8);
        std::memcpy(rec.data() + 8, name.data(), name.size());
        return rec;
    }

    // Members are initialised in the order declared, so the simulated device has to stand before
    // the CUsb that is opened on it.
    SimCamera &cam;
    CUsb &d;
};

TEST_F(CUsbEeprom, ChunkedTransfersStepTheirAddress)
{
    cam.services.setEeprom(std::vector<uint8_t>(0x10000, 0x5A));
    std::vector<uint8_t> buffer(5000);
    // 5000 bytes split into 4096 + 904, and the second chunk starts at 100 + 4096 = 4196.
    EXPECT_EQ(d.ReadEEPROM(100, buffer.data(), 5000), 5000);
    auto reads = cam.regs.log(0xEF);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].value, 100u);
    EXPECT_EQ(reads[0].length, 4096u);
    EXPECT_EQ(reads[1].value, 4196u);
    EXPECT_EQ(reads[1].length, 904u);
    EXPECT_EQ(reads[0].index, 0u);

    cam.regs.clearLog();
    // The range ends exactly at the top of the 16-bit address space: the second chunk starts at
    // 64632 and its 904 bytes end at 65535.
    EXPECT_EQ(d.ReadEEPROM(0x10000 - 5000, buffer.data(), 5000), 5000);
    reads = cam.regs.log(0xEF);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[1].value, 0x10000u - 5000 + 4096) << "the last chunk ends at 0xFFFF";

    cam.regs.clearLog();
    std::vector<uint8_t> written(8192);
    for (size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<uint8_t>(i / 4096 + 1); // each chunk its own byte
    EXPECT_EQ(d.WriteEEPROM(100, written.data(), 8192), 8192);
    const auto writes = cam.regs.log(0xEE);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].value, 100u);
    EXPECT_EQ(writes[0].length, 4096u);
    EXPECT_EQ(writes[0].data, std::vector<uint8_t>(written.begin(), written.begin() + 4096));
    EXPECT_EQ(writes[1].value, 4196u);
    EXPECT_EQ(writes[1].length, 4096u);
    EXPECT_EQ(writes[1].data, std::vector<uint8_t>(written.begin() + 4096, written.end()));
    EXPECT_EQ(d.ReadEEPROM(0, buffer.data(), 0), 0);
}

TEST_F(CUsbEeprom, ShortChunkContinuesAndAFailureEndsTheTransfer)
{
    cam.services.setEeprom(std::vector<uint8_t>(0x10000, 1));
    cam.services.setEepromShortBy(10);
    std::vector<uint8_t> buffer(5000);
    // Each of the two chunks comes back 10 bytes short, and the result adds up what arrived: 4086
    // + 894 = 4980. A short chunk is not an error here, unlike in the defect area.
    EXPECT_EQ(d.ReadEEPROM(0, buffer.data(), 5000), 5000 - 20);
    EXPECT_EQ(cam.regs.log(0xEF).size(), 2u);

    cam.regs.failRequest(3, kUsbErrorTimeout); // the second chunk: request 1 asks the size
    buffer.resize(9000);
    // The first chunk has already arrived, yet the result is the error and not a partial count of
    // 4096.
    EXPECT_EQ(d.ReadEEPROM(0, buffer.data(), 9000), UsbErrorToHresult(kUsbErrorTimeout));
}

// A model whose request numbers change between chunks shows that they are asked per chunk.
class AlternatingRequests : public CUsb
{
public:
    using CUsb::CUsb;
    // The counter moves on with each call: the 1st and 3rd get 0xEF, the 2nd gets 0x20. Asking
    // once per transfer, or twice per chunk, would change the logged sequence.
    uint8_t EepromReadRequest() override { return (asked_++ % 2) ? 0x20 : 0xEF; }

private:
    uint32_t asked_ = 0;
};

TEST_F(CUsbEeprom, RequestNumberIsAskedPerChunk)
{
    SimCamera &other = camera(0x0100, 0x1234, 9);
    AlternatingRequests &m = build<AlternatingRequests>(0, 4, 0, nullptr, "wx-1-9-0547-1234");
    ASSERT_EQ(m.NewHandle(), S_OK);
    std::vector<uint8_t> buffer(3 * 4096);
    // The return value is left aside, because 0x20 is also the number used to read the defect
    // area; the test is about the request numbers.
    m.ReadEEPROM(0, buffer.data(), 3 * 4096);
    std::vector<uint8_t> requests;
    for (const SimRegRequest &r : other.regs.log())
        if (r.request != 0x2B) // the size asked before the transfer
            requests.push_back(r.request);
    EXPECT_EQ(requests, (std::vector<uint8_t>{0xEF, 0x20, 0xEF}));
}

// A range past the end of the EEPROM would reach the start of the memory, where the device
// keeps its own records (the 16-bit request address wraps): it is refused before any transfer.
// The end is the 16-bit address space, or the size the device reports; a device that reports
// no size (0, or a failing request) has the whole space.
TEST_F(CUsbEeprom, RangesPastTheEndAreRefusedBeforeAnyTransfer)
{
    struct Case {
        int sizeReply; // -1: the request fails
        uint32_t address, length;
        bool fits;
    };
    // 0xFFFC + 4 ends exactly at 0x10000 and fits, while 0xFFFD + 4 is one byte too long.
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so a plain sum compared with the end would let it
    // pass. With a reported size of 0xFFFF, the last address of the 16-bit space is already
    // outside.
    const Case cases[] = {
        {0, 0xFFFC, 4, true},      {0, 0xFFFD, 4, false},      {0, 0xF000, 5000, false},
        {0, 0x10000, 1, false},    {0, 0xFFFFFFFF, 2, false},  {0, 0, 0x10001, false},
        {0x1000, 0x0FFC, 4, true}, {0x1000, 0x0FFD, 4, false}, {0x1000, 0x2000, 4, false},
        {0xFFFF, 0xFFFE, 1, true}, {0xFFFF, 0xFFFF, 1, false}, {-1, 0xFFFC, 4, true},
    };
    std::vector<uint8_t> memory(0x10000);
    // A pattern instead of one repeated byte, so that a refused write which still reached the
    // memory would show in the comparison below.
    for (size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<uint8_t>(i * 7 + 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.sizeReply) + ": " + std::to_string(c.address) + " + " +
                     std::to_string(c.length));
        cam.services.setEeprom(memory);
        // The -1 case only needs some valid reply here; its failure is armed separately for each
        // call.
        cam.services.setEepromSizeReply(static_cast<uint16_t>(c.sizeReply < 0 ? 0 : c.sizeReply));
        std::vector<uint8_t> buffer(c.length, 0xAA);
        for (bool write : {false, true}) {
            cam.regs.clearLog();
            // The size request comes first in each call, so the failure has to be armed anew for
            // the read and for the write.
            if (c.sizeReply < 0)
                cam.regs.failRequest(1, kUsbErrorPipe);
            const int32_t got = write ? d.WriteEEPROM(c.address, buffer.data(), c.length)
                                      : d.ReadEEPROM(c.address, buffer.data(), c.length);
            // Counts data requests only; the request for the size does not matter here.
            const size_t transfers = cam.regs.log(0xEF).size() + cam.regs.log(0xEE).size();
            if (c.fits) {
                EXPECT_EQ(got, static_cast<int32_t>(c.length)) << write;
                EXPECT_EQ(transfers, 1u) << write;
            } else {
                EXPECT_EQ(got, E_INVALIDARG) << write;
                EXPECT_EQ(transfers, 0u) << write;
                EXPECT_EQ(cam.services.eeprom(), memory) << write;
            }
        }
    }
}

TEST_F(CUsbEeprom, SizeIsBigEndian)
{
    cam.services.setEepromSizeReply(0x0102);
    uint32_t size = 0;
    EXPECT_EQ(d.GetEEPROMSize(&size), 0x0102);
    EXPECT_EQ(size, 0x0102u);
    // The size is also the return value, so the out pointer may be null.
    EXPECT_EQ(d.GetEEPROMSize(nullptr), 0x0102);
    cam.regs.failRequest(1, kUsbErrorPipe);
    EXPECT_EQ(d.GetEEPROMSize(&size), UsbErrorToHresult(kUsbErrorPipe));
}

TEST_F(CUsbEeprom, NameRecord)
{
    char name[64];
    // 63 characters are the longest name that leaves room for the terminator in the 64-byte field.
    const std::string longest(63, 'n');
    EXPECT_EQ(d.WriteNameRecord(longest.c_str()), S_OK);
    EXPECT_EQ(d.ReadNameRecord(name), S_OK);
    EXPECT_EQ(std::string(name), longest);

    cam.regs.clearLog();
    EXPECT_EQ(d.WriteNameRecord(std::string(64, 'x').c_str()), E_INVALIDARG);
    EXPECT_TRUE(cam.regs.log().empty()) << "refused before any device access";

    auto bad = nameRecord("cam");
    bad[0] = '#';
    cam.services.setEeprom(bad);
    // A wrong tag has its own result, E_UNEXPECTED, distinct from the E_NOTIMPL given for a record
    // that cannot be read in full.
    EXPECT_EQ(d.ReadNameRecord(name), E_UNEXPECTED);

    cam.services.setEeprom(nameRecord(""));
    EXPECT_EQ(d.ReadNameRecord(name), S_FALSE);

    cam.services.setEeprom(nameRecord("cam"));
    // Leaves 72 - 32 = 40 bytes. The tag in them is intact, so it is the short count that rejects
    // the record.
    cam.services.setEepromShortBy(32);
    EXPECT_EQ(d.ReadNameRecord(name), E_NOTIMPL) << "a short read is no record";
    cam.services.setEepromShortBy(0);

    // All 64 name bytes used: the caller still gets a terminated text.
    auto full = nameRecord(std::string(64, 'f'));
    cam.services.setEeprom(full);
    // Filled with non-zero bytes, so a missing terminator would make the text run on and fail the
    // comparison.
    std::memset(name, 0x7F, sizeof(name));
    EXPECT_EQ(d.ReadNameRecord(name), S_OK);
    EXPECT_EQ(std::string(name), std::string(63, 'f'));

    // The device takes only 62 of the 72 bytes: the read-back lacks the name's end.
    cam.services.setEeprom(std::vector<uint8_t>(256, 0));
    cam.services.setEepromShortBy(10);
    // Of the 62 bytes stored, 8 are the tag, so 54 of the 63 characters arrive. The write itself
    // reports no error; comparing the read-back finds the loss.
    EXPECT_EQ(d.WriteNameRecord(longest.c_str()), E_CRC);
    EXPECT_EQ(E_CRC, static_cast<int32_t>(0x80070017));
}

TEST_F(CUsbEeprom, NameByDeviceUsesATemporaryHandle)
{
    cam.services.setEeprom(nameRecord("stage camera"));
    dev.reset(); // the device is free again
    char name[64] = {};
    // These functions take the USB layer and a device id instead of an open camera. They open the
    // device, do one record access and close it again, so the handle count must be back at 0 after
    // each call, also after a refused name.
    EXPECT_EQ(UsbGetNameByDevice(usb, kId, name), S_OK);
    EXPECT_EQ(std::string(name), "stage camera");
    EXPECT_EQ(usb.counters(kBus, kAddress).openHandles, 0) << "released within the call";

    EXPECT_EQ(UsbPutNameByDevice(usb, kId, "bench"), S_OK);
    EXPECT_EQ(usb.counters(kBus, kAddress).openHandles, 0);
    EXPECT_EQ(UsbGetNameByDevice(usb, kId, name), S_OK);
    EXPECT_EQ(std::string(name), "bench");

    cam.regs.clearLog();
    EXPECT_EQ(UsbPutNameByDevice(usb, kId, std::string(64, 'x').c_str()), E_INVALIDARG);
    EXPECT_EQ(usb.counters(kBus, kAddress).openHandles, 0);
    EXPECT_TRUE(cam.regs.log().empty());

    // Held by an open camera: the temporary open fails with its reason.
    CUsb &holder = build(0);
    ASSERT_EQ(holder.NewHandle(), S_OK);
    EXPECT_EQ(UsbGetNameByDevice(usb, kId, name), UsbErrorToHresult(kUsbErrorBusy));
    // The one handle is the holder's own; the refused call neither leaks one nor closes the
    // holder's.
    EXPECT_EQ(usb.counters(kBus, kAddress).openHandles, 1);
    EXPECT_EQ(UsbGetNameByDevice(usb, "wx-1-5", name), E_INVALIDARG);
}

TEST_F(CUsbEeprom, McuVersionAndRevision)
{
    // Each register gives two numbers, low byte first: 0x0201 is 1.2. In 0x1503 the low byte is
    // the third number, 3, and 0x15 = 21 is the year 2021. 0x0C07 is month 7 and day 12, hence
    // 20210712.
    cam.regs.setReg(0xFD00, 0x0201);
    cam.regs.setReg(0xFB00, 0x1503);
    cam.regs.setReg(0xF900, 0x0C07);
    char text[32] = {};
    EXPECT_EQ(d.ReadProp("mcuversion", text, sizeof(text)), S_OK);
    EXPECT_EQ(std::string(text), "1.2.3.20210712");
    EXPECT_EQ(cam.regs.reg(0x4F00), 1u) << "the version is latched first";
    // The text has 14 characters and needs 15 bytes with its terminator, so this buffer is one
    // byte too small.
    char small[14];
    std::memset(small, 0x7F, sizeof(small));
    EXPECT_EQ(d.ReadProp("mcuversion", small, sizeof(small)), E_INVALIDARG);
    EXPECT_EQ(small[0], 0x7F) << "nothing written into a buffer too small";

    // With 0x9999 in all three registers there is no version to report, much like the all-0x99
    // reply of the FPGA version.
    for (uint16_t r : {0xFD00, 0xFB00, 0xF900})
        cam.regs.setReg(r, 0x9999);
    EXPECT_EQ(d.ReadProp("mcuversion", text, sizeof(text)), E_NOTIMPL);

    std::memset(text, 0x7F, sizeof(text));
    EXPECT_EQ(d.ReadProp("revision", text, sizeof(text)), 0x0100);
    EXPECT_EQ(text[0], 0x7F) << "revision is the result; the buffer stays untouched";
}

TEST_F(CUsbEeprom, VersionTexts)
{
    char text[32];
    cam.services.setVersionTexts("0123456789ABCDEF", "hw7");
    std::memset(text, 0x7F, sizeof(text));
    // The buffer length given is 16, exactly the length of the text, so no terminator is added. A
    // caller that passes 16 must handle the result by length and not as a C string.
    EXPECT_EQ(d.ReadProp("fwversion", text, 16), S_OK);
    EXPECT_EQ(std::memcmp(text, "0123456789ABCDEF", 16), 0);
    EXPECT_EQ(text[16], 0x7F) << "16 bytes stay unterminated";
    EXPECT_EQ(cam.regs.log(0x1E).back().length, 16u);

    EXPECT_EQ(d.ReadProp("hwversion", text, sizeof(text)), S_OK);
    EXPECT_EQ(std::string(text), "hw7");

    std::memset(text, 0x7F, sizeof(text));
    EXPECT_EQ(d.ReadProp("fwversion", text, 4), S_OK);
    EXPECT_EQ(cam.regs.log(0x1E).back().length, 4u) << "never more than the caller's buffer";
    EXPECT_EQ(std::memcmp(text, "0123", 4), 0);
    EXPECT_EQ(text[4], 0x7F);

    cam.services.setVersionTexts("", "");
    EXPECT_EQ(d.ReadProp("fwversion", text, sizeof(text)), E_FAIL);
}

TEST_F(CUsbEeprom, IdsOemIdAndBufferSizes)
{
    d.productId_ = 0x1234;
    uint16_t id = 0;
    // pid and vid come back as a raw 16-bit number in the caller's buffer, not as text, so they
    // need 2 bytes.
    EXPECT_EQ(d.ReadProp("pid", reinterpret_cast<char *>(&id), 2), S_OK);
    EXPECT_EQ(id, 0x1234);
    EXPECT_EQ(d.ReadProp("vid", reinterpret_cast<char *>(&id), 2), S_OK);
    EXPECT_EQ(id, 0x0547);

    struct Case {
        const char *key;
        uint32_t length;
    };
    // Each length is below the minimum for its key: 2 bytes for pid and vid, 64 for name. The
    // buffer must stay untouched.
    const Case tooSmall[] = {{"pid", 1}, {"vid", 0}, {"name", 63}};
    for (const Case &c : tooSmall) {
        char buffer[64];
        std::memset(buffer, 0x7F, sizeof(buffer));
        EXPECT_EQ(d.ReadProp(c.key, buffer, c.length), E_INVALIDARG) << c.key;
        EXPECT_EQ(buffer[0], 0x7F) << c.key;
    }
    char buffer[8];
    EXPECT_EQ(d.ReadProp("oemid", buffer, 8), E_NOTIMPL) << "no USB model reports the feature";
    EXPECT_EQ(d.ReadProp("serial", buffer, 8), E_NOTIMPL);
    EXPECT_EQ(d.WriteProp("reloadflash", "1", 1), E_NOTIMPL);
    // The length 4 counts the terminator of the text.
    EXPECT_EQ(d.WriteProp("name", "lab", 4), S_OK);
    char name[64];
    EXPECT_EQ(d.ReadProp("name", name, 64), S_OK);
    EXPECT_EQ(std::string(name), "lab");
}

TEST_F(CUsbEeprom, AdOffsetRecord)
{
    // Turns on error logging, without which the message checked at the end would not reach sink.
    trace(kLogErrorMask);
    const uint8_t data[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // The result is the full record size: a 3-byte head, 14 data bytes and a 3-byte tail make 20.
    // It goes to address 72, right behind the 72-byte name record, so neither may grow without
    // overwriting the other or moving.
    EXPECT_EQ(GWrAdOffset(d, data, 14), 20);
    const auto writes = cam.regs.log(0xEE);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, 72u);
    std::vector<uint8_t> expected = {'$', '1', 'A'};
    expected.insert(expected.end(), data, data + 14);
    expected.insert(expected.end(), {'#', '2', 'D'});
    EXPECT_EQ(writes[0].data, expected);

    cam.regs.clearLog();
    EXPECT_EQ(GWrAdOffset(d, data, 3), 20);
    // With less data the tail follows the data directly instead of keeping a fixed place, and
    // zeros fill the record up to 20 bytes: 3 + 3 + 3 = 9 used, 11 zeros.
    std::vector<uint8_t> shortRecord = {'$', '1', 'A', 1, 2, 3, '#', '2', 'D'};
    shortRecord.resize(20, 0);
    EXPECT_EQ(cam.regs.log(0xEE)[0].data, shortRecord);

    cam.regs.clearLog();
    EXPECT_EQ(GWrAdOffset(d, data, 15), E_INVALIDARG);
    EXPECT_TRUE(cam.regs.log().empty());
    EXPECT_TRUE(sink.has("GWrAdOffset: too long, must not excceed 14"));
}

// Builds a configuration block by hand, apart from the code under test: 'X', 'W', a version byte,
// the packed length with its low byte first, then the settings as a bzip2 stream. The settings
// must pack into 256 bytes, or the check on the result fails.
std::vector<uint8_t> cfgBlock(uint8_t version, const std::vector<uint8_t> &settings)
{
    char packed[256];
    unsigned int packedLength = sizeof(packed);
    // The compressor takes a non-const char pointer as its source, hence the copy.
    std::vector<char> source(settings.begin(), settings.end());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(packed, &packedLength, source.data(),
                                       static_cast<unsigned>(source.size()), 9, 0, 0),
              BZ_OK);
    std::vector<uint8_t> block(5 + packedLength);
    block[0] = 'X';
    block[1] = 'W';
    block[2] = version;
    block[3] = static_cast<uint8_t>(packedLength & 0xFF);
    block[4] = static_cast<uint8_t>(packedLength >> 8);
    std::memcpy(block.data() + 5, packed, packedLength);
    return block;
}

TEST_F(CUsbEeprom, ConfigurationBlock)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    // LoadEEPROMCfg and SaveEEPROMCfg reach the EEPROM through this pointer, so the pipeline
    // object has to be given the opened camera first.
    pl.Device = &d;

    const std::vector<uint8_t> settings = {7, 0, 0, 0};
    cam.services.setEeprom(cfgBlock(1, settings));
    EepromCfg cfg = LoadEEPROMCfg(pl);
    EXPECT_EQ(cfg.version, 1);
    EXPECT_EQ(cfg.bytes, settings);

    // Changes just the length field and keeps the real stream. The zeros up to 200 bytes make sure
    // that all 5 + 124 = 129 bytes can be read, so the length 124 is not turned down for missing
    // data.
    auto withLength = [&](uint16_t length) {
        auto block = cfgBlock(1, settings);
        block[3] = static_cast<uint8_t>(length & 0xFF);
        block[4] = static_cast<uint8_t>(length >> 8);
        block.resize(200, 0);
        return block;
    };
    auto notX = cfgBlock(1, settings);
    notX[0] = 'Y';
    auto corrupt = cfgBlock(1, settings);
    // Byte 10 lies inside the stream, behind the 5-byte head, so the head stays valid and the
    // unpacking has to notice the damage.
    corrupt[10] ^= 0xFF;
    auto truncated = cfgBlock(1, settings);
    // The head still gives the old length, so it promises 3 bytes more than the block has.
    truncated.resize(truncated.size() - 3);
    const std::vector<std::vector<uint8_t>> invalid = {withLength(0), withLength(124), notX,
                                                       corrupt, truncated};
    // All these blocks end the same way: version 0 and no settings, with no partly filled result.
    for (const auto &block : invalid) {
        cam.services.setEeprom(block);
        const EepromCfg none = LoadEEPROMCfg(pl);
        EXPECT_EQ(none.version, 0);
        EXPECT_TRUE(none.bytes.empty());
    }
}

TEST_F(CUsbEeprom, ConfigurationBlockWrittenAndReadBack)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.Device = &d;
    // Filled with 0xFF, so that bytes which were never written can be told from written ones.
    cam.services.setEeprom(std::vector<uint8_t>(256, 0xFF));

    const std::vector<uint8_t> settings = {7, 0, 0, 0};
    SaveEEPROMCfg(pl, 1, settings.data(), 4, 192);
    uint8_t head[5] = {};
    ASSERT_EQ(d.ReadEEPROM(0, head, 5), 5);
    EXPECT_EQ(head[0], 'X');
    EXPECT_EQ(head[1], 'W');
    EXPECT_EQ(head[2], 1);
    const uint32_t packed = head[3] | uint32_t(head[4]) << 8;
    std::vector<uint8_t> body(packed);
    ASSERT_EQ(d.ReadEEPROM(5, body.data(), packed), int32_t(packed));
    char plain[16];
    unsigned plainLength = sizeof plain;
    // Unpacked here without LoadEEPROMCfg, so an error shared by the saving and the loading code
    // would not go unseen.
    ASSERT_EQ(BZ2_bzBuffToBuffDecompress(plain, &plainLength, reinterpret_cast<char *>(body.data()),
                                         packed, 0, 0),
              BZ_OK);
    EXPECT_EQ(std::vector<uint8_t>(plain, plain + plainLength), settings);
    const EepromCfg cfg = LoadEEPROMCfg(pl);
    EXPECT_EQ(cfg.version, 1);
    EXPECT_EQ(cfg.bytes, settings);

    // A maximum the block does not fit in writes nothing.
    cam.services.setEeprom(std::vector<uint8_t>(256, 0xFF));
    // The maximum covers the 5-byte head as well. The same settings pack to the same size, so this
    // limit is just one byte too small.
    SaveEEPROMCfg(pl, 2, settings.data(), 4, 5 + packed - 1);
    ASSERT_EQ(d.ReadEEPROM(0, head, 5), 5);
    EXPECT_EQ(head[0], 0xFF);
}

// Fills an area with a byte pattern and puts the length in its first four bytes, low byte first.
// The size must be at least 4; it may be smaller than the length, which the tests of bad lengths
// use.
std::vector<uint8_t> defectArea(uint32_t length, uint32_t size)
{
    std::vector<uint8_t> area(size);
    for (uint32_t i = 0; i < size; ++i)
        area[i] = static_cast<uint8_t>(i * 13 + 5);
    area[0] = static_cast<uint8_t>(length);
    area[1] = static_cast<uint8_t>(length >> 8);
    area[2] = static_cast<uint8_t>(length >> 16);
    area[3] = static_cast<uint8_t>(length >> 24);
    return area;
}

TEST_F(CUsbEeprom, DefectArea)
{
    const auto area = defectArea(5000, 5032);
    cam.services.setDefect(area);
    std::vector<uint8_t> out;
    // The read covers 32 bytes more than the stored length: 5000 + 32 = 5032.
    EXPECT_EQ(d.ReadDefect(out), 5032u);
    EXPECT_EQ(out, area);

    // The cap applies before the read: the serial record would lie beyond it.
    cam.services.setDefect(defectArea(0x000FFFF0, 0x100000));
    cam.regs.clearLog();
    EXPECT_EQ(d.ReadDefect(out), 0x100000u);
    EXPECT_EQ(out.size(), 0x100000u);
    const auto reads = cam.regs.log(0x20);
    // One request fetches the length, then 0x100000 / 4096 = 256 chunks follow. The last starts at
    // 0xFF000, which is 0xF000 in value and 0xF in index.
    ASSERT_EQ(reads.size(), 1u + 256u);
    EXPECT_EQ(reads.back().value, 0xF000u) << "addresses split into value and index";
    EXPECT_EQ(reads.back().index, 0x000Fu);

    // A length of 0 and one just above the limit are both refused, and the caller's vector keeps
    // its contents.
    for (uint32_t bad : {0u, 0x100001u}) {
        cam.services.setDefect(defectArea(bad, 64));
        std::vector<uint8_t> kept = {1, 2, 3};
        EXPECT_EQ(d.ReadDefect(kept), 0u) << bad;
        EXPECT_EQ(kept, (std::vector<uint8_t>{1, 2, 3})) << bad;
    }

    cam.services.setDefect(area);
    // Chunks from address 4096 on lack one byte. Defect reads are all or nothing: the first full
    // chunk does not count and the result is 0.
    cam.services.setDefectShortFrom(4096, 1);
    EXPECT_EQ(d.ReadDefect(out), 0u) << "a short last chunk";
    uint8_t block[5000];
    EXPECT_EQ(d.ReadCfgBlock(5000, block), 0);
    cam.services.setDefectShortFrom(UINT32_MAX, 0);
    EXPECT_EQ(d.ReadCfgBlock(5000, block), 5000);
    EXPECT_EQ(std::memcmp(block, area.data(), 5000), 0);
    EXPECT_EQ(d.ReadCfgBlock(0, block), 0);

    // A device that claims more than it was asked for.
    cam.regs.queueInReply(0x20, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(bDPRead(d, block, 4, 0), 4u) << "the reply is cut to the request";
}

TEST_F(CUsbEeprom, WriteDefectStopsAtAShortCount)
{
    std::vector<uint8_t> data(9000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    // Through the camera slot the core's "defect" write calls.
    Cam &slot = d;
    EXPECT_EQ(slot.WriteDefect(9000, data.data()), 9000);
    const auto writes = cam.regs.log(0x21);
    // 9000 bytes split into 4096 + 4096 + 808.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1].value, 4096u);
    EXPECT_EQ(writes[2].length, 808u);
    EXPECT_EQ(cam.services.defect(), data);

    cam.regs.clearLog();
    cam.services.setDefectWriteCountDelta(-100);
    // The device reports 4096 - 100 = 3996 bytes for the first chunk. The write stops there and
    // returns that count, as going on would leave a gap in the area.
    EXPECT_EQ(d.WriteDefect(9000, data.data()), 3996);
    EXPECT_EQ(cam.regs.log(0x21).size(), 1u);

    cam.services.setDefectWriteCountDelta(0);
    // No size request comes first here, so request 2 is the second chunk. The result is the 4096
    // bytes already written and not the error, unlike in ReadEEPROM; callers have to compare the
    // count with the length they passed.
    cam.regs.failRequest(2, kUsbErrorPipe);
    EXPECT_EQ(d.WriteDefect(9000, data.data()), 4096) << "a failing chunk ends the write";
    EXPECT_EQ(d.WriteDefect(0, data.data()), 0);
}

} // namespace
} // namespace calvex::test
