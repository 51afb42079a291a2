// Formatting of string-table texts with printf-style conversions, one conversion at a time.

#include <gtest/gtest.h>

#include "app/format_id_text.h"

namespace calvex::test
{
namespace
{

// Runs formatIdText() over a table of format texts and argument lists and compares the whole
// result. Arguments are used up from left to right, missing ones give empty text, surplus ones are
// dropped, and conversions it does not support stay in the text as written.
TEST(FormatIdText, ConversionsTakeTheirArgumentsInOrder)
{
    struct Case {
        const char *what;
        const char *text;
        QVariantList args;
        const char *out;
    };
    // Integers are handled as 64 bits: -1 under %u gives 2^64 - 1, not 4294967295. "%05.1f" pads
    // 3.14159 to five characters, "003.1". Length modifiers are accepted but change nothing.
    const Case cases[] = {
        {"four ints", "%d x %d of %d x %d", {1280, 960, 2592, 1944}, "1280 x 960 of 2592 x 1944"},
        {"missing argument", "a %d b %s c", {7}, "a 7 b  c"},
        {"extra arguments", "%d", {1, 2, 3}, "1"},
        {"%n and %p stay literal", "x%ny%pz", {1, 2}, "x%ny%pz"},
        {"float and percent", "%.1f%%", {12.345}, "12.3%"},
        {"%s given an int", "[%s]", {42}, "[42]"},
        {"%d given a text", "%d", {"abc"}, "0"},
        {"width and flags", "%-4d|%05.1f|%+d", {7, 3.14159, 5}, "7   |003.1|+5"},
        {"length modifiers ignored", "%ld %lld %hd %zu", {1, 2, 3, 4}, "1 2 3 4"},
        {"hex and octal", "%x %X %o %#x", {255, 255, 8, 255}, "ff FF 10 0xff"},
        {"unsigned of a negative", "%u", {-1}, "18446744073709551615"},
        {"star width stays literal", "%*d", {3, 4}, "%*d"},
        {"unknown conversion", "%q %", {1}, "%q %"},
        {"char from code and text", "%c%c", {65, "bc"}, "Ab"},
        {"UTF-8 text", "%s µm", {"12,5"}, "12,5 µm"},
        {"huge width refused", "%999999999d", {1}, "%999999999d"},
        {"no conversions", "plain\\r\\ntext", {}, "plain\\r\\ntext"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QString::fromUtf8(c.out), formatIdText(QString::fromUtf8(c.text), c.args));
    }
}

} // namespace
} // namespace calvex::test
