/*
 * Checks the parser for GenTL register descriptions and the accessors that read and write features
 * through a port. Most tests parse a small description, look at the nodes that were kept and then
 * compare the bytes and addresses the fake port recorded. The table of known feature names decides
 * which nodes a parse may keep, and the accessors find their node by name in the result. Failures
 * follow three paths: a description refused as a whole, a single node dropped, or an error code
 * from an accessor.
 */
#include "camlib/gentl/tl_xml.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "camlib/core/trace_log.h"
#include "tests/camlib/gentl/gentl_fixtures.h"
#include "tests/support/capture_log_sink.h"

using namespace calvex::gentl;
using namespace calvex::gentl::test;

namespace
{

// Result expected when the port moves fewer bytes than were asked for, which the tests bring about
// with shortBy.
constexpr HRESULT kShort = static_cast<HRESULT>(0x800700EAu);

// The text is local, so the returned object must own everything it needs from it.
std::unique_ptr<TLXml> parse(const std::string &body)
{
    const std::string text = description(body);
    return std::make_unique<TLXml>(text.data(), text.size());
}

// Keeps the flags found at construction and restores them when the scope ends; the sink is there
// for checks on logged messages.
struct LogScope {
    calvex::CaptureLogSink sink;
    uint32_t saved = calvex::g_privateFlags.load();
    LogScope()
    {
        calvex::g_privateFlags.store(saved | 0x8200);
        sink.install();
    }
    ~LogScope() { calvex::g_privateFlags.store(saved); }
};

} // namespace

TEST(TLKnownFeatures, HoldsTheKnownNamesByKindBuiltOnceUnderConcurrentUse)
{
    std::atomic<const void *> seen[8] = {};
    std::vector<std::thread> threads;
    // Eight threads ask for the table at once, each storing the address it got in its own slot.
    // Equal addresses after the joins show that they all share one table.
    for (auto &s : seen)
        threads.emplace_back([&s] { s = &TLKnownFeatures(); });
    for (auto &t : threads)
        t.join();
    for (auto &s : seen)
        EXPECT_EQ(s.load(), seen[0].load());

    const auto &table = TLKnownFeatures();
    // The six kinds below add up to the whole: 7 + 2 + 4 + 20 + 15 + 61 = 109. A new feature
    // changes the total and the count of its kind.
    EXPECT_EQ(table.size(), 109u);
    size_t count[7] = {};
    for (const auto &row : table)
        ++count[row.second];
    EXPECT_EQ(count[kNodeString], 7u);
    EXPECT_EQ(count[kNodeFloat], 2u);
    EXPECT_EQ(count[kNodeCommand], 4u);
    EXPECT_EQ(count[kNodeEnum], 20u);
    EXPECT_EQ(count[kNodeBool], 15u);
    EXPECT_EQ(count[kNodeInteger], 61u);
    // Names are matched by case: Realtime is absent while RealTime is a known boolean.
    for (const char *absent : {"ReadoutMode", "CDS", "Realtime"})
        EXPECT_EQ(table.count(absent), 0u) << absent;
    EXPECT_EQ(table.at("RealTime"), kNodeBool);
}

TEST(TLErrorToHresult, MapsEveryProducerError)
{
    // All codes from -1022 to -1001 have a row. The last three lie outside that range and show the
    // general failure 0x80004005 used for codes without a mapping.
    const struct {
        int32_t code;
        uint32_t hr;
    } rows[] = {
        {-1022, 0x800700AA},       {-1021, 0x8007000E}, {-1020, 0x8007000E}, {-1019, 0x80070057},
        {-1018, 0x80004005},       {-1017, 0x80070057}, {-1016, 0x80070057}, {-1015, 0x80070057},
        {-1014, 0x8000000A},       {-1013, 0x80070057}, {-1012, 0x80004005}, {-1011, 0x8001011F},
        {-1010, 0x8007001F},       {-1009, 0x80070057}, {-1008, 0x8000000A}, {-1007, 0x80070057},
        {-1006, 0x80070057},       {-1005, 0x80070005}, {-1004, 0x800700AA}, {-1003, 0x80004001},
        {-1002, 0x8000FFFF},       {-1001, 0x80004005}, {-1023, 0x80004005}, {-1, 0x80004005},
        {-2000000000, 0x80004005},
    };
    for (const auto &r : rows)
        EXPECT_EQ(static_cast<uint32_t>(TLErrorToHresult(r.code)), r.hr) << r.code;
}

TEST(TLXml, PortWrappersMapAndLogProducerErrors)
{
    LogScope log;
    // Lambdas without captures convert to the producer's function pointer types, so no library is
    // needed. They ignore the handle, which is why null will do.
    PGCReadPort failing = [](PORT_HANDLE, uint64_t, void *, size_t *) -> GC_ERROR {
        return GC_ERR_TIMEOUT;
    };
    PGCWritePort ok = [](PORT_HANDLE, uint64_t, const void *, size_t *) -> GC_ERROR { return 0; };
    size_t size = 4;
    uint8_t buf[4];
    EXPECT_EQ(static_cast<uint32_t>(TLReadPort(failing, nullptr, 0, buf, &size)), 0x8001011Fu);
    EXPECT_TRUE(log.sink.contains("TLReadPort: gcerr = -1011"));
    EXPECT_EQ(TLWritePort(ok, nullptr, 0, buf, &size), 0);
}

TEST(TLXml, EdgeCasesOfTheDescription)
{
    LogScope log;
    FakePort port;
    // 8-byte big-endian register holding 4096.
    const uint8_t be4096[8] = {0, 0, 0, 0, 0, 0, 0x10, 0};
    port.put(0x40, be4096, 8);
    // One description gathers the odd cases: a register reached through pValue, a second node of
    // the same name, an address made of two parts, missing lengths, limits in either base, and a
    // node nested in a category.
    const auto xml =
        parse(intReg("SensorWidth", 0x40, 8, "<Endianess>BigEndian</Endianess>") +
              "<Integer Name=\"Gain\"><pValue>GainReg</pValue><Max>0x20</Max><Min>3</Min></Integer>"
              "<IntReg Name=\"GainReg\"><Address>0x100</Address><Length>2</Length>"
              "<Endianess>BigEndian</Endianess></IntReg>"
              "<Integer Name=\"Gain\"><Address>0x999</Address></Integer>"
              "<IntReg Name=\"OffsetX\"><Address>0x10</Address><pAddress>Base</pAddress>"
              "<Length>4</Length></IntReg>"
              "<Integer Name=\"Base\"><Value>8192</Value></Integer>"
              "<Integer Name=\"Width\"><Value>16</Value></Integer>"
              "<Integer Name=\"Heat\"><Value>2</Value><Min>0x10</Min><Max>0x10</Max></Integer>"
              "<Boolean Name=\"TECEnable\"><Address>0x200</Address><Length>1</Length></Boolean>" +
              enumeration("SensorType", 0x300, {{"A", 0}, {"B", 1}, {"C", 2}}) +
              enumeration("IOLine", 0x304, {{"X", 10}, {"Y", 20}}) +
              "<StringReg Name=\"DeviceID\"><Address>0x400</Address></StringReg>"
              "<Category Name=\"Root\"><Integer Name=\"ExposureTime\"/></Category>");
    ASSERT_EQ(xml->result, 0);

    uint32_t v = 0;
    // The register is eight bytes wide but the result is 32 bits; the value must arrive whole and
    // in the right byte order.
    EXPECT_EQ(TLReadIntegral(port.reader(), xml.get(), "SensorWidth", &v), 0);
    EXPECT_EQ(v, 4096u);

    const TLNode *gain = TLFindNode(xml.get(), "Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->address, 0x100u) << "the first Gain wins; pValue gives the register";
    EXPECT_EQ(gain->length, 2u);
    // Zero stands for big-endian. Address, length and byte order come from GainReg, the limits
    // from the Integer that refers to it.
    EXPECT_EQ(gain->endianness, 0);
    EXPECT_EQ(gain->max, 0x20u);
    EXPECT_EQ(gain->min, 3u);

    // The fixed address and the value of the node named by pAddress are added: 0x10 + 8192
    // (0x2000) = 0x2010.
    EXPECT_EQ(TLFindNode(xml.get(), "OffsetX")->address, 0x2010u);
    EXPECT_EQ(TLFindNode(xml.get(), "Width")->length, 4u) << "an Integer without Length";
    EXPECT_EQ(TLFindNode(xml.get(), "Heat")->min, 16u) << "Min and Max detect their base";

    EXPECT_EQ(TLWriteBool(port.writer(), xml.get(), "TECEnable", true), 0);
    EXPECT_EQ(TLWriteBool(port.writer(), xml.get(), "TECEnable", false), 0);
    // A boolean is written as 1 or 0 in as many bytes as the node is long, here one.
    ASSERT_EQ(port.writes.size(), 2u);
    EXPECT_EQ(port.writes[0].bytes, std::vector<uint8_t>{1});
    EXPECT_EQ(port.writes[1].bytes, std::vector<uint8_t>{0});

    EXPECT_EQ(TLFindNode(xml.get(), "SensorType")->def, 0u);
    // The entries of IOLine have the values 10 and 20. The rejected default 10 is logged and def
    // ends up 0, but the node itself stays.
    EXPECT_EQ(TLFindNode(xml.get(), "IOLine")->def, 0u);
    EXPECT_TRUE(log.sink.contains("checkNode: IOLine, enum bad default, 10"));
    // A string register without a length is dropped alone; the rest of the description remains
    // usable.
    EXPECT_FALSE(TLHasNode(xml.get(), "DeviceID"));
    EXPECT_TRUE(log.sink.contains("checkNode: DeviceID, zero length"));
    EXPECT_TRUE(TLHasNode(xml.get(), "ExposureTime")) << "found inside a category";
}

TEST(TLXml, DescriptionsThatFailAsAWhole)
{
    // Each of these spoils the complete parse, not just one node: a hexadecimal Value (though Min
    // and Max accept that form), a wrong root element, an address or length that is no number, a
    // text cut off in the middle, and no text at all.
    const std::string cases[] = {
        description("<Integer Name=\"Gain\"><Value>0x10</Value></Integer>"),
        "<?xml version=\"1.0\"?><Other/>",
        description("<IntReg Name=\"Gain\"><Address>zz</Address></IntReg>"),
        description("<IntReg Name=\"Gain\"><Length>four</Length></IntReg>"),
        "<RegisterDescription><Integer Name=\"Gain\">",
        "",
    };
    for (const std::string &text : cases) {
        TLXml xml(text.data(), text.size());
        EXPECT_EQ(static_cast<uint32_t>(xml.result), 0x80004005u) << text;
    }
}

TEST(TLXml, DropsNodesThatDoNotFit)
{
    // Every node here has its own reason to go: a length of 3, the wrong kind for Width, an
    // unknown name, no name, an enumeration without entries, a default of 1 beside the single
    // entry 0, and a string far too long. The parse still succeeds.
    const auto xml = parse(
        "<Integer Name=\"Gain\"><Length>3</Length></Integer>"
        "<Boolean Name=\"Width\"/>"
        "<Integer Name=\"NotKnown\"/>"
        "<Integer/>" +
        enumeration("PixelFormat", 0, {}) +
        enumeration("Binning", 0, {{"1x1", 0}}, "<Value>1</Value>") +
        "<StringReg Name=\"DeviceID\"><Address>0</Address><Length>2000000</Length></StringReg>");
    ASSERT_EQ(xml->result, 0);
    EXPECT_TRUE(xml->nodes.empty());
}

TEST(TLXml, RegisterCodecInBothOrders)
{
    // In the endian column 1 is little-endian and 0 big-endian. Values wider than the register
    // lose their upper bytes, so 0x1AB in one byte becomes 0xAB. Decoding gives 32 bits, so of an
    // eight-byte register only the low half, 0x55667788, comes back.
    const struct {
        uint32_t length;
        int32_t endian;
        uint64_t value;
        std::vector<uint8_t> bytes;
        uint32_t readBack;
    } rows[] = {
        {1, 1, 0x1AB, {0xAB}, 0xAB},
        {1, 0, 0x1AB, {0xAB}, 0xAB},
        {2, 1, 0x1234, {0x34, 0x12}, 0x1234},
        {2, 0, 0x1234, {0x12, 0x34}, 0x1234},
        {4, 1, 0x12345678, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {4, 0, 0x12345678, {0x12, 0x34, 0x56, 0x78}, 0x12345678},
        {8, 1, 0x1122334455667788ull, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}, 0x55667788},
        {8, 0, 0x1122334455667788ull, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 0x55667788},
    };
    for (const auto &r : rows) {
        uint8_t buf[8] = {};
        ASSERT_TRUE(TLEncodeRegister(r.value, r.length, r.endian, buf));
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + r.length), r.bytes) << r.length << r.endian;
        uint32_t v = 0;
        ASSERT_TRUE(TLDecodeRegister(buf, r.length, r.endian, &v));
        EXPECT_EQ(v, r.readBack);
    }
    uint8_t buf[8];
    uint32_t v;
    // Lengths other than 1, 2, 4 and 8, here 3 and 0, are refused with false.
    EXPECT_FALSE(TLEncodeRegister(1, 3, 1, buf));
    EXPECT_FALSE(TLDecodeRegister(buf, 0, 1, &v));
}

TEST(TLXml, AccessorResults)
{
    const auto xml =
        parse(intReg("Gain", 0x10, 8) + intReg("BlackLevel", 0x20, 4) +
              "<IntReg Name=\"Sharpen\"><Address>0x30</Address><Length>3</Length></IntReg>" +
              enumeration("PixelFormat", 0x40, {{"Mono8", 17}, {"Mono12", 18}}) +
              stringReg("DeviceModelName", 0x50, 8) +
              "<Float Name=\"PhysicalPixelWidth\"><Value>2.4</Value></Float>");
    ASSERT_EQ(xml->result, 0);
    EXPECT_FALSE(TLHasNode(xml.get(), "Sharpen")) << "length 3 dropped at parse";
    FakePort port;

    EXPECT_EQ(TLWriteIntegral(port.writer(), xml.get(), "Gain", int32_t{-2}, 0), 0);
    EXPECT_EQ(port.writes.back().bytes,
              (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}))
        << "sign-extended";
    EXPECT_EQ(TLWriteIntegral(port.writer(), xml.get(), "Gain", uint64_t{5}), 0);
    EXPECT_EQ(port.writes.back().bytes, (std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 0, 0}));
    // The last argument is added to the node's address: 0x20 + 64 = 0x60.
    EXPECT_EQ(TLWriteIntegral(port.writer(), xml.get(), "BlackLevel", int32_t{7}, 64), 0);
    EXPECT_EQ(port.writes.back().address, 0x20u + 64);

    // Built by hand because the parser would have dropped a length of 3. The writer must check the
    // length itself, before it touches the port.
    TLNode odd;
    odd.name = "odd";
    odd.length = 3;
    const size_t before = port.writes.size();
    EXPECT_EQ(WriteIntegral(port.writer(), odd, 1), E_INVALIDARG);
    EXPECT_EQ(port.writes.size(), before) << "no port call";

    // The entry name is looked up and its value written: Mono12 is 18, low byte first. The lookup
    // minds the case, so mono12 is refused.
    EXPECT_EQ(TLWriteEnum(port.writer(), xml.get(), "PixelFormat", "Mono12"), 0);
    EXPECT_EQ(port.writes.back().bytes, (std::vector<uint8_t>{18, 0, 0, 0}));
    EXPECT_EQ(TLWriteEnum(port.writer(), xml.get(), "PixelFormat", "mono12"), E_INVALIDARG);
    EXPECT_EQ(TLWriteEnum(port.writer(), xml.get(), "Gain", "Mono12"), E_INVALIDARG);
    // A node missing from the description gives E_NOTIMPL, even for a known name such as Binning;
    // a node of the wrong kind gives E_INVALIDARG.
    EXPECT_EQ(TLWriteEnum(port.writer(), xml.get(), "Binning", "1x1"), E_NOTIMPL);
    EXPECT_EQ(TLWriteBool(port.writer(), xml.get(), "Gain", true), E_INVALIDARG);
    EXPECT_EQ(TLWriteCommand(port.writer(), xml.get(), "Gain"), E_INVALIDARG);
    EXPECT_EQ(TLWriteCommand(port.writer(), xml.get(), "ROIEnable"), E_NOTIMPL);

    const uint8_t three[3] = {1, 2, 3};
    // Raw data goes out with the caller's size, three bytes, although the node is four long.
    EXPECT_EQ(TLWriteData(port.writer(), xml.get(), "BlackLevel", three, 3), 0);
    EXPECT_EQ(port.writes.back().bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(TLWriteData(port.writer(), xml.get(), "Nothing", three, 3), E_NOTIMPL);

    uint32_t v = 0;
    // A null description is reported as E_UNEXPECTED, apart from a name that is not found.
    EXPECT_EQ(TLReadIntegral(port.reader(), nullptr, "Gain", &v), E_UNEXPECTED);
    EXPECT_EQ(TLReadIntegral(port.reader(), xml.get(), "Nothing", &v), E_NOTIMPL);
    EXPECT_EQ(TLWriteIntegral(port.writer(), nullptr, "Gain", uint64_t{1}), E_UNEXPECTED);
    EXPECT_EQ(TLWriteIntegral(port.writer(), xml.get(), "Nothing", uint64_t{1}), E_NOTIMPL);

    port.shortBy = 1;
    EXPECT_EQ(TLReadIntegral(port.reader(), xml.get(), "Gain", &v), kShort);
    EXPECT_EQ(TLWriteIntegral(port.writer(), xml.get(), "Gain", uint64_t{1}), kShort);
    EXPECT_EQ(TLWriteData(port.writer(), xml.get(), "BlackLevel", three, 3), kShort);
    port.shortBy = 0;
    // An error from the port itself comes back unchanged. It has to be cleared before the string
    // reads below, which would fail as well.
    port.failWith = static_cast<HRESULT>(0x8001011Fu);
    EXPECT_EQ(static_cast<uint32_t>(TLReadIntegral(port.reader(), xml.get(), "Gain", &v)),
              0x8001011Fu);
    port.failWith = 0;

    port.putString(0x50, "Cam");
    // Starts with other content to show that the read replaces the string. The register is eight
    // bytes long, yet the text ends after Cam.
    std::string text = "x";
    EXPECT_EQ(TLReadString(port.reader(), xml.get(), "DeviceModelName", &text), 0);
    EXPECT_EQ(text, "Cam");
    port.extraReported = 1000;
    EXPECT_EQ(TLReadString(port.reader(), xml.get(), "DeviceModelName", &text), 0)
        << "a size reported too large reads no further than the buffer";
    EXPECT_EQ(text, "Cam");
    port.extraReported = 0;

    float f = 0;
    // Takes no port: the number comes from the description's own Value, not from a register.
    EXPECT_EQ(TLReadFloat(xml.get(), "PhysicalPixelWidth", &f), 0);
    EXPECT_FLOAT_EQ(f, 2.4f);
    EXPECT_EQ(TLReadFloat(xml.get(), "PhysicalPixelHeight", &f), E_NOTIMPL);
    EXPECT_EQ(TLReadFloat(nullptr, "PhysicalPixelHeight", &f), E_UNEXPECTED);
}
