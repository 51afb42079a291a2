/*
 * Feeds small text headers to FwParseUpdateFile and checks whether the file is accepted and which
 * fields are filled. A payload is a 1024-byte header followed by an image area, and the regions
 * named in the header are offsets into that area. A line that cannot be used ends the parse, and
 * acceptance then depends on the valid lines before it: a model line alone is not enough. The
 * remaining tests guard the edges, where a region or the text itself could lead past the payload.
 */
#include "camlib/usb/fw_update_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

struct ParseCase {
    const char *name;
    std::string header;
    size_t imageBytes; // image area after the 1024-byte header
    bool accepted;
};

// Builds the payload from zeros, so the text is followed by a NUL as long as it is shorter than
// the payload; a longer header would not fit the copy. The parser reads from the payload inside
// the same info that it fills.
FwUpdateInfo parse(const std::string &header, size_t imageBytes, bool *accepted)
{
    FwUpdateInfo info;
    info.payload.assign(1024 + imageBytes, 0);
    std::copy(header.begin(), header.end(), info.payload.begin());
    *accepted = FwParseUpdateFile(info, reinterpret_cast<const char *>(info.payload.data()),
                                  info.payload.size());
    return info;
}

TEST(FwParseUpdateFile, AcceptsOrRefusesHeaders)
{
    // With an image area of 100 bytes, offset 10 and length 90 end exactly at 100, while 91
    // reaches 101 and stops the parse with only the model line counted. The order of lines matters
    // too: after the two-part firmware version the good SENSOR line is no longer reached, whereas
    // a broken FPGA line comes too late to undo MODEL and SENSOR. Keys match in either case.
    const ParseCase cases[] = {
        {"region ending at the payload end", "MODEL: A\nSENSOR 10 90\n", 100, true},
        {"one byte beyond ends the parse", "MODEL: A\nSENSOR 10 91\n", 100, false},
        {"negative length is huge", "MODEL: A\nSENSOR 0 -1\n", 100, false},
        {"CR LF ends the parse at the numbers", "MODEL: A\r\nSENSOR 0 10\r\n", 100, false},
        {"a single valid line is not enough", "MODEL: *", 100, false},
        {"only a model line counts once", "MODEL: *\n\n", 100, false},
        {"star model and a sensor", "MODEL: *\nSENSOR 0 10\n", 100, true},
        {"four-part firmware", "MODEL A\nFIRMWARE 1.2.3.4 0 10\n", 100, true},
        {"three-part firmware", "MODEL A\nFIRMWARE 1.2.3 0 10\n", 100, true},
        {"two-part firmware ends the parse", "MODEL A\nFIRMWARE 1.2 0 10\nSENSOR 0 1\n", 100,
         false},
        {"a broken line keeps what came before", "MODEL A\nSENSOR 0 1\nFPGA x 0 1\n", 100, true},
        {"unknown keys are skipped", "MODEL A\nCOMMENT what ever\nfpga 1.0 0 5\n", 100, true},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        bool accepted = false;
        parse(c.header, c.imageBytes, &accepted);
        EXPECT_EQ(accepted, c.accepted);
    }
}

TEST(FwParseUpdateFile, FieldsAndFlags)
{
    bool accepted = false;
    const FwUpdateInfo info = parse("model:  X Y\nHARDWARE 2.0 2.5 junk\nFIRMWARE 1.2.3 4 5\n"
                                    "FPGA 7.8 9 10\nSENSOR 11 12\nMPFSPI 1 \nSPI 1\r\n"
                                    "GIGE 0\nIIC 1\nIIC 2\n",
                                    100, &accepted);
    ASSERT_TRUE(accepted);
    // Empty fields between separators are kept, so the two spaces after the colon give two empty
    // entries before X.
    EXPECT_EQ(info.models, (std::vector<std::string>{"", "", "X", "Y"}));
    // The first version is the lower bound, 2.0, and the second the upper, 2.5; the extra word
    // behind them does no harm.
    EXPECT_EQ(info.hwMinMajor, 2u);
    EXPECT_EQ(info.hwMinMinor, 0u);
    EXPECT_EQ(info.hwMaxMajor, 2u);
    EXPECT_EQ(info.hwMaxMinor, 5u);
    EXPECT_EQ(info.fwVersion[2], 3u);
    // A version of three parts leaves the fourth at zero.
    EXPECT_EQ(info.fwVersion[3], 0u);
    EXPECT_EQ(info.fwOffset, 4u);
    EXPECT_EQ(info.fwLength, 5u);
    EXPECT_EQ(info.fpgaMajor, 7u);
    EXPECT_EQ(info.fpgaLength, 10u);
    EXPECT_EQ(info.sensorOffset, 11u);
    EXPECT_EQ(info.mpfspi, 1) << "\"1\" and one more space is three fields";
    EXPECT_EQ(info.spi, 0) << "\"1\\r\" reads false";
    EXPECT_EQ(info.gige, 0);
    // "IIC 2" follows "IIC 1", and a value other than 1 reads as false.
    EXPECT_EQ(info.iic, 0) << "the later line holds";
}

// A line whose region lies outside the payload ends the parse, and the file may still be
// accepted by its earlier lines: that line's region must not stay behind for the programming
// to read past the payload.
TEST(FwParseUpdateFile, AnImageLineOutsideThePayloadLeavesNoRegion)
{
    const struct {
        const char *name;
        std::string header;
        // Pointers to members let one loop check a different pair of fields for each key.
        uint32_t FwUpdateInfo::*offset;
        uint32_t FwUpdateInfo::*length;
    } cases[] = {
        {"FPGA", "MODEL A\nSENSOR 0 1\nFPGA 1.0 0 2\n", &FwUpdateInfo::fpgaOffset,
         &FwUpdateInfo::fpgaLength},
        {"FIRMWARE", "MODEL A\nSENSOR 0 1\nFIRMWARE 1.2.3 2 0\n", &FwUpdateInfo::fwOffset,
         &FwUpdateInfo::fwLength},
        {"SENSOR", "MODEL A\nFPGA 1.0 0 1\nSENSOR 1 4294967295\n", &FwUpdateInfo::sensorOffset,
         &FwUpdateInfo::sensorLength},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool accepted = false;
        const FwUpdateInfo info = parse(c.header, 1, &accepted);
        EXPECT_TRUE(accepted);
        EXPECT_EQ(info.*c.offset, 0u);
        EXPECT_EQ(info.*c.length, 0u);
    }
}

TEST(FwParseUpdateFile, TextWithoutNulIsReadOnlyToThePayloadEnd)
{
    // A payload filled with header text to its last byte: nothing past it may be read (the
    // address sanitizer build sees an overrun of the exact-size buffer).
    std::string text = "MODEL *\nSENSOR 0 0\n";
    // Fills the header to 1024 bytes without a newline or NUL at the end, and leaves no image
    // area. "SENSOR 0 0" still fits, as an empty region at offset 0 ends at 0.
    text.resize(1024, 'x');
    std::vector<char> exact(text.begin(), text.end());
    FwUpdateInfo info;
    EXPECT_TRUE(FwParseUpdateFile(info, exact.data(), exact.size()));
}

} // namespace
