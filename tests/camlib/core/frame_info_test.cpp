/*
 * Checks how frame metadata is turned into text and codes: nanosecond times into calendar strings,
 * Bayer phase and pixel format into a FourCC, and a frame record into one log line. The first two
 * are plain function calls compared with fixed results. The log tests share a fixture that
 * captures log output and turns on verbose logging, since the line is written at that level only.
 */
#include "camlib/core/frame_info.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/camlib/pipeline/pl_test_util.h"

namespace
{

using calvex::fourCC;

std::string utcText(uint64_t ns)
{
    char text[calvex::kUtcTextBytes];
    // The non-zero fill means the terminator must come from FormatUtcTime and not from a buffer
    // that happened to be clear.
    std::memset(text, 'x', sizeof(text));
    FormatUtcTime(text, ns);
    return text;
}

TEST(FormatUtcTime, WritesCalendarTimeAndSubsecondParts)
{
    // The count splits into 1000000001 seconds for the calendar part and 500,000,000 ns, printed
    // as milli-, micro- and nanoseconds in groups of three digits.
    EXPECT_EQ(utcText(1000000001500000000ull), "20010909T01:46:41.500.000.000");
    EXPECT_EQ(utcText(0), "19700101T00:00:00.000.000.000");
    EXPECT_EQ(utcText(1000000000123456789ull), "20010909T01:46:40.123.456.789");
}

TEST(FormatUtcTime, FailedConversionPrintsTheCount)
{
    char text[calvex::kUtcTextBytes];
    // The converter is passed in so that a failure can be forced; the fallback is the unchanged
    // nanosecond count in decimal.
    calvex::formatUtcTimeWith(
        text, 1234567890123ull, [](const time_t *, struct tm *) -> struct tm * { return nullptr; });
    EXPECT_STREQ(text, "1234567890123");
}

TEST(FrameFourCC, NamesTheLayoutOfTheFirstPixel)
{
    struct Case {
        uint8_t phase;
        uint8_t format;
        int32_t x, y;
        uint32_t expected;
    };
    // Only the parity of x and y matters: (3, 5) acts like (1, 1) and (2, 4) like (0, 0). The YUV
    // and RGB codes ignore the position, GMCY formats give RGGB whatever the phase, and an unknown
    // format gives 0.
    const Case cases[] = {
        {1, RAW8, 0, 0, fourCC("RGGB")},
        {0, RAW8, 0, 0, fourCC("GBRG")},
        {2, RAW12, 0, 0, fourCC("BGGR")},
        {3, RAW16, 0, 0, fourCC("GRBG")},
        // An odd left edge swaps the columns, an odd top edge the rows.
        {1, RAW8, 1, 0, fourCC("GBRG")},
        {1, RAW10, 0, 1, fourCC("GRBG")},
        {1, RAW12PACK, 3, 5, fourCC("BGGR")},
        {1, HDR14HL, 2, 4, fourCC("RGGB")},
        {2, RAW11, 1, 0, fourCC("GRBG")},
        {1, VUYY, 0, 0, fourCC("VUYY")},
        {1, VUYY, 1, 1, fourCC("VUYY")},
        {0, YUV411, 1, 0, 0x31313459u},
        {0, YUV444, 0, 1, 0x34343459u},
        {0, RGB888, 0, 0, fourCC("RGB8")},
        {0, UYVY, 0, 0, fourCC("UYVY")},
        {0, GMCY8, 1, 1, fourCC("RGGB")},
        {3, GMCY12, 0, 0, fourCC("RGGB")},
        {1, PIXELFORMAT_NONE, 0, 0, 0},
        {1, 200, 0, 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FrameFourCC(c.phase, c.format, c.x, c.y), c.expected)
            << "phase " << int(c.phase) << " format " << int(c.format) << " at " << c.x << ","
            << c.y;
}

class GrabFrameLog : public testing::Test
{
protected:
    calvex::test::LogCapture log;
    // Adds the verbose bit to the flags already in force for the life of the fixture.
    calvex::test::ScopedFlags verbose{calvex::g_privateFlags.load() | PRIVFLAG_LOG_VERBOSE};
    WexocamFrameInfoExt rec{};

    void SetUp() override
    {
        // All the details are filled in, so one that its flag should have held back would show up
        // in the text.
        rec.seq = 7;
        rec.timestamp = 123456789;
        rec.fv = 42;
        rec.lum = 99;
        rec.utcstart = 1000000001500000000ull;
        rec.utcend = 1000000001600000000ull;
        rec.longitude = -1500000;
        rec.latitude = 52250000;
        rec.altitude = 12345;
        rec.satellite = 9;
    }
};

TEST_F(GrabFrameLog, DetailFollowsTheRecordFlags)
{
    struct Case {
        uint32_t flag;
        int32_t result;
        const char *line;
    };
    // A result of 0 or below prints just the number. Otherwise GPS detail wins over fv and lum
    // when both flags are set, and either the sequence or the timestamp flag brings out both
    // values. Longitude and latitude are divided by 1,000,000 and altitude by 1000, so 12345
    // prints as 12.345.
    const Case cases[] = {
        {FRAMEINFO_FLAG_GPS | FRAMEINFO_FLAG_LUMFV | FRAMEINFO_FLAG_SEQ, 1,
         "GrabFrame: -->, seq = 7, ts = 123456789, utcstart = 20010909T01:46:41.500.000.000, "
         "utcend = 20010909T01:46:41.600.000.000, longitude = -1.500000, latitude = 52.250000, "
         "altitude = 12.345, satellite = 9"},
        {FRAMEINFO_FLAG_LUMFV | FRAMEINFO_FLAG_SEQ, 1,
         "GrabFrame: -->, seq = 7, ts = 123456789, fv = 42, lum = 99"},
        {FRAMEINFO_FLAG_SEQ, 2, "GrabFrame: -->, seq = 7, ts = 123456789"},
        {FRAMEINFO_FLAG_TIMESTAMP, 1, "GrabFrame: -->, seq = 7, ts = 123456789"},
        {0, 1, "GrabFrame: -->"},
        {FRAMEINFO_FLAG_SEQ, 0, "GrabFrame: -->, 0"},
        {FRAMEINFO_FLAG_GPS, -2, "GrabFrame: -->, -2"},
    };
    for (const auto &c : cases) {
        // Without this, the check for a single line would also count the lines of earlier cases.
        log.sink.clear();
        rec.flag = c.flag;
        calvex::logGrabFrameResult(rec, c.result);
        const auto texts = log.sink.texts();
        ASSERT_EQ(texts.size(), 1u) << c.line;
        EXPECT_EQ(texts[0], c.line);
    }
}

TEST_F(GrabFrameLog, SilentBelowTheVerboseLevel)
{
    // Overrides the fixture's verbose setting within this test, as neither of its two bits is the
    // verbose one.
    calvex::test::ScopedFlags quiet(PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_ERROR);
    rec.flag = FRAMEINFO_FLAG_SEQ;
    calvex::logGrabFrameResult(rec, 1);
    EXPECT_TRUE(log.sink.texts().empty());
}

} // namespace
