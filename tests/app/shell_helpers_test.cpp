// Time splitting, the exposure scale, the still-format check and full-width folding.

#include <gtest/gtest.h>

#include "app/shell_helpers.h"

namespace calvex::test
{
namespace
{

// Checks the small conversions behind the shell: microseconds into clock parts, exposure times to
// and from a power-of-two scale, file names against the formats that can be saved, and full-width
// characters into plain ones. Several of the helpers answer twice, through the return value and
// through an argument they overwrite, so the tests check both and start each case from a fresh
// copy.
TEST(ShellHelpers, FormatTimeSplitsMicroseconds)
{
    uint h, m, s, ms, us;
    formatTime(3600000000ULL + 2 * 60000000ULL + 3 * 1000000ULL + 4000 + 5, h, m, s, ms, us);
    EXPECT_EQ(1u, h);
    EXPECT_EQ(2u, m);
    EXPECT_EQ(3u, s);
    EXPECT_EQ(4u, ms);
    EXPECT_EQ(5u, us);
    // 30 hours are 1.08e11 microseconds, more than 32 bits hold, so the total has to stay 64 bits
    // wide.
    formatTime(30ULL * 3600000000ULL, h, m, s, ms, us); // hours are not reduced to days
    EXPECT_EQ(30u, h);
    EXPECT_EQ(0u, m + s + ms + us);
}

TEST(ShellHelpers, ExposureScale)
{
    struct Pow {
        qint64 in;
        qint64 out;
    };
    // The input is an exponent of two and the result 2^in seconds in microseconds: 3 gives 8 *
    // 1000000.
    const Pow pows[] = {
        {-1, 500000},
        {0, 1000000},
        {3, 8000000},
        {(qint64(1) << 32) + 3, 8000000}, // only the low 32 bits are the exponent
        {qint64(0xFFFFFFFF), 500000},     // low word -1
    };
    for (const Pow &p : pows) {
        qint64 v = p.in;
        const double r = powExpTime(&v);
        EXPECT_EQ(p.out, v) << p.in;
        EXPECT_DOUBLE_EQ(double(p.out), r);
    }

    // The inverse: log2(3000000 / 1000000) is 1.585, and the variable itself keeps only the whole
    // part, 1.
    qint64 v = 3000000;
    EXPECT_NEAR(1.585, logExpTime(&v), 0.001);
    EXPECT_EQ(1, v);
    v = 300000;
    EXPECT_NEAR(-1.737, logExpTime(&v), 0.001); // the untruncated value comes back
    EXPECT_EQ(-1, v);                           // truncated toward zero
    v = 1000000;
    EXPECT_DOUBLE_EQ(0.0, logExpTime(&v));
}

TEST(ShellHelpers, SaveSupportFormat)
{
    struct Case {
        const char *name;
        bool result;
        const char *filter; // after the call, starting from "old"
    };
    // The extension is what follows the last dot, compared without regard to case. An unsupported
    // one replaces the filter in its own spelling; a name without a dot, or with nothing before
    // it, leaves the filter alone.
    const Case cases[] = {
        {".png", false, "old"},        {"a.bmp", false, "*.bmp"},  {"a.JPG", true, "old"},
        {"a.jpg", true, "old"},        {"b.jpeg", true, "old"},    {"c.png", true, "old"},
        {"d.tiff", true, "old"},       {"e.tif", true, "old"},     {"noext", false, "old"},
        {"x.y.fits", false, "*.fits"}, {"trailing.", false, "*."}, {"f.Tiff", true, "old"},
        {"g.FITS", false, "*.FITS"},
    };
    for (const Case &c : cases) {
        QString filter = "old";
        EXPECT_EQ(c.result, saveSupportFormat(c.name, filter)) << c.name;
        EXPECT_EQ(c.filter, filter.toStdString()) << c.name;
    }
}

TEST(ShellHelpers, SingleByteCharSetFoldsFullWidthForms)
{
    // U+FF01 to U+FF5E lie 0xFEE0 above their ASCII forms, so U+FF10 becomes 0x30, the digit 0;
    // U+3000 becomes a space separately. The emoji is a surrogate pair in a QString, and both
    // halves must survive.
    const std::pair<const char *, const char *> rows[] = {
        {"１２．５", "12.5"},
        {"\u3000", " "},
        {"\uFF5E", "~"},
        {"\uFF01", "!"},
        {"é", "é"},
        {"中", "中"},
        {"\U0001F600", "\U0001F600"},
        {"a\uFF10b", "a0b"},
        {"", ""},
    };
    for (const auto &[in, out] : rows)
        EXPECT_EQ(QString::fromUtf8(out), singleByteCharSet(QString::fromUtf8(in))) << in;
}

} // namespace
} // namespace calvex::test
