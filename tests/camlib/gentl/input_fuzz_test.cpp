// Seeded mutations of every parser of device-supplied input: the description URL, the
// in-memory unzip, the register description and the register codec. Each input must end in a
// defined result, read no file and stay inside its buffers (the sanitizer builds check).
// CALVEX_FUZZ_ITERATIONS sets the number of mutations per parser.

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zip.h>

#include "camlib/gentl/tl_fetch.h"
#include "camlib/gentl/tl_model.h"
#include "camlib/gentl/tl_xml.h"
#include "tests/camlib/gentl/gentl_fixtures.h"
#include "tests/support/seeded_mutation.h"

using namespace calvex::gentl;
using namespace calvex::gentl::test;

namespace
{

long iterations()
{
    return calvex::test::FuzzIterations(2000);
}

// Goes through a temporary file because zipOpen works on a path: the archive with its single
// deflated entry is written, read back into a string, and the file is removed.
std::string zipOf(const std::string &content)
{
    char path[] = "/tmp/tlfuzz-XXXXXX";
    const int fd = mkstemp(path);
    // Only the unique name is needed from mkstemp, as zipOpen opens the path by itself.
    close(fd);
    zipFile zf = zipOpen(path, APPEND_STATUS_CREATE);
    zip_fileinfo info{};
    zipOpenNewFileInZip(zf, "d.xml", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6);
    zipWriteInFileInZip(zf, content.data(), static_cast<unsigned>(content.size()));
    zipCloseFileInZip(zf);
    zipClose(zf, nullptr);
    std::string out;
    if (FILE *f = std::fopen(path, "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    unlink(path);
    return out;
}

// Covers the node kinds in one text, including indirect ones: Gain points to GainReg through
// pValue, and GainReg points to Base through pAddress, so a mutation can also break or redirect a
// reference between nodes.
std::string seedDescription()
{
    return description(stringReg("ClsName", 0, 16) + intReg("SensorWidth", 0x10, 8) +
                       "<Integer Name=\"Gain\"><pValue>GainReg</pValue><Min>0x10</Min></Integer>"
                       "<IntReg Name=\"GainReg\"><Address>0x20</Address><pAddress>Base</pAddress>"
                       "<Length>2</Length></IntReg><Integer Name=\"Base\"><Value>16</Value>"
                       "</Integer>" +
                       enumeration("PixelFormat", 0x30, {{"Mono8", 1}, {"BayerRG12", 2}}) +
                       "<Float Name=\"PhysicalPixelWidth\"><Value>2.4</Value></Float>");
}

} // namespace

TEST(GentlInputFuzz, UrlParserEndsDefined)
{
    // The fixed seed repeats the same sequence of inputs on each run, so a failing one can be
    // reproduced.
    std::mt19937 rng(1);
    const std::string seeds[] = {"local:camB.zip;10000;2a00", "local:a.xml;0x1000;0x10?x=1",
                                 "local:;;", "local:a;ffffffffff;1"};
    for (long i = 0; i < iterations(); ++i) {
        const std::string text = calvex::test::MutateBytes(seeds[i % 4], rng);
        TLUrl u;
        // The fields are checked only when the URL was accepted; refusing it is a defined result
        // as well.
        if (TLParseUrl(text.data(), text.size(), &u)) {
            EXPECT_GT(u.length, 0u);
            EXPECT_LE(u.length, kMaxDescriptionSize);
        }
    }
}

TEST(GentlInputFuzz, UnzipEndsDefined)
{
    std::mt19937 rng(2);
    // An ordinary description, a run of 100000 equal bytes that inflates to far more than its
    // archive size, and an entry without content.
    const std::string seeds[] = {zipOf(seedDescription()), zipOf(std::string(100000, 'a')),
                                 zipOf("")};
    for (long i = 0; i < iterations(); ++i) {
        const std::string zip = calvex::test::MutateBytes(seeds[i % 3], rng);
        std::string out;
        // A failed unzip must leave out empty, so that no partly inflated text reaches a caller.
        // The size limit below holds for success and failure alike.
        if (!TLUnzip(reinterpret_cast<const uint8_t *>(zip.data()), zip.size(), &out)) {
            EXPECT_TRUE(out.empty());
        }
        EXPECT_LE(out.size(), kMaxDescriptionSize);
    }
}

TEST(GentlInputFuzz, DescriptionsEndDefined)
{
    std::mt19937 rng(3);
    const std::string seed = seedDescription();
    // One port serves all rounds, since nothing here writes to it: its registers stay zero, and a
    // mutated address beyond the 64 KiB gets an error from the reader.
    FakePort port;
    for (long i = 0; i < iterations(); ++i) {
        const std::string text = calvex::test::MutateBytes(seed, rng);
        TLXml xml(text.data(), text.size());
        EXPECT_TRUE(xml.result == 0 || xml.result == E_FAIL);
        // The model is built only from a description that parsed, but the nodes below are read
        // either way, so lookups must also cope with whatever a failed parse left in xml.nodes.
        if (xml.result == 0)
            TLInitModel(xml, port.reader());
        for (const auto &n : xml.nodes) {
            uint32_t v;
            TLReadIntegral(port.reader(), &xml, n.first, &v, 0);
        }
    }
}

TEST(GentlInputFuzz, HostileDescriptionsStayBounded)
{
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<a>";
    // If expanded, the entities grow tenfold per level: 10 characters for a, 100 for b, 1000 for
    // c.
    const std::string entities =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
        "<RegisterDescription><StringReg Name=\"ClsName\"><Address>&c;</Address><Length>4"
        "</Length></StringReg></RegisterDescription>";
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
        "<RegisterDescription><StringReg Name=\"ClsName\"><Address>0</Address><Length>&x;"
        "</Length></StringReg></RegisterDescription>";
    // All entries share one name and one value; the size check further down expects 100000 names,
    // so duplicates must be kept and not merged.
    std::string many = "<Enumeration Name=\"PixelFormat\"><Address>0</Address>";
    for (int i = 0; i < 100000; ++i)
        many += "<EnumEntry Name=\"e\"><Value>1</Value></EnumEntry>";
    many += "</Enumeration>";
    const std::string cases[] = {
        description(deep),
        entities,
        external,
        description(many),
        description("<IntReg Name=\"Gain\"><Address>0xffffffff</Address><Length>8</Length>"
                    "</IntReg>"),
    };
    for (const std::string &text : cases) {
        TLXml xml(text.data(), text.size());
        EXPECT_TRUE(xml.result == 0 || xml.result == E_FAIL);
    }
    EXPECT_EQ(TLXml(cases[0].data(), cases[0].size()).result, E_FAIL) << "depth limit";
    // Entities are never substituted: the address stays without a number and the description
    // fails instead of reading a local file or expanding.
    EXPECT_EQ(TLXml(cases[1].data(), cases[1].size()).result, E_FAIL);
    EXPECT_EQ(TLXml(cases[2].data(), cases[2].size()).result, E_FAIL);
    TLXml manyXml(cases[3].data(), cases[3].size());
    ASSERT_EQ(manyXml.result, 0);
    EXPECT_EQ(TLFindNode(&manyXml, "PixelFormat")->entryNames.size(), 100000u);
    // A register at the end of the 32-bit space: the offset is added in 64 bits.
    TLXml high(cases[4].data(), cases[4].size());
    FakePort port;
    uint32_t v;
    // 0xffffffff + 16 is 0x10000000f, far outside the port, so the read fails. Wrapped to 32 bits
    // it would be 0xf, which the port would answer with zeros and success.
    EXPECT_NE(TLReadIntegral(port.reader(), &high, "Gain", &v, 16), 0);
}

TEST(GentlInputFuzz, RegisterCodecRoundTrips)
{
    std::mt19937 rng(4);
    for (long i = 0; i < iterations(); ++i) {
        const uint64_t value = (uint64_t{rng()} << 32) | rng();
        // Gives the register lengths 1, 2, 4 and 8.
        const uint32_t length = 1u << (rng() % 4);
        const int32_t endian = static_cast<int32_t>(rng() % 2);
        uint8_t buf[8] = {};
        ASSERT_TRUE(TLEncodeRegister(value, length, endian, buf));
        uint32_t back = 0;
        ASSERT_TRUE(TLDecodeRegister(buf, length, endian, &back));
        // The decoder returns 32 bits, so an 8-byte register is compared by its low half, like a
        // 4-byte one. Shorter lengths keep their own bits: length 2 gives (1 << 16) - 1 = 0xffff.
        const uint64_t mask = length >= 4 ? 0xffffffffull : (1ull << (8 * length)) - 1;
        EXPECT_EQ(back, value & mask);
    }
}
