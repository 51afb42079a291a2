// The register data of the USB models' stream starts: every table holds the rows known for it at
// their places and marks every other row absent; a start sends no absent row and reports, once
// per start, the tables that lack register data.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/models/c7415_models.h"
#include "camlib/models/ccd_models.h"
#include "camlib/models/cmos_models.h"
#include "camlib/models/cmos_usb2_models.h"
#include "camlib/models/model_factories.h"
#include "camlib/models/register_data.h"
#include "camlib/models/sony_cmos_models.h"
#include "camlib/models/sony_cmos_paged_models.h"
#include "camlib/usb/absent_rows.h"
#include "tests/camlib/models/sensor_fixture.h"

namespace calvex::test
{
namespace
{

// --- The builder and the report ------------------------------------------------------------

TEST(RegisterData, TableOfPlacesKnownRunsAndMarksTheOthersAbsent)
{
    // The pieces are laid end to end: row 0 is known, rows 1 and 2 are absent, rows 3 and 4 are
    // known. The pair (0xFFFF, 5) must survive as data, because 0xFFFF in the register word is not
    // the absent marker.
    constexpr auto pairs = TableOf<5>({Known({1, 2}), Absent(2), Known({3, 4, 0xFFFF, 5})});
    const std::array<uint16_t, 10> wantPairs = {1, 2, kAbsentRow, 0,      kAbsentRow,
                                                0, 3, 4,          0xFFFF, 5};
    EXPECT_EQ(pairs, wantPairs);
    // The second template argument sets three words per row, so an absent row becomes the marker
    // followed by two zeros instead of one.
    constexpr auto triples = TableOf<3, 3>({Absent(1), Known({7, 8, 9}), Absent(1)});
    const std::array<uint16_t, 9> wantTriples = {kAbsentRow, 0, 0, 7, 8, 9, kAbsentRow, 0, 0};
    EXPECT_EQ(triples, wantTriples);

    // Row counts come from the word count divided by the row width: 10 words in pairs give 5 rows,
    // of which rows 1 and 2 carry the marker.
    EXPECT_EQ(TableRows(Data("p", pairs)), 5u);
    EXPECT_EQ(AbsentRows(Data("p", pairs)), 2u);
    // The explicit 3 must match the width the table was built with: 9 words give 3 rows, and only
    // the first word of each triple is tested for the marker.
    EXPECT_EQ(TableRows(Data("t", triples, 3)), 3u);
    EXPECT_EQ(AbsentRows(Data("t", triples, 3)), 2u);
    // A value that happens to be the marker is not an absent row: only the register word counts.
    constexpr std::array<uint16_t, 4> valueLikeMarker = {0x3000, kAbsentRow, 0x3002, 1};
    EXPECT_EQ(AbsentRows(Data("v", valueLikeMarker)), 0u);
    // A 32-bit table has a marker of its own, kAbsentRow32, so a row is judged by the marker of
    // its table's word width.
    const std::array<uint32_t, 4> wide = {kAbsentRow32, 0, 0xFFFE, 0x674};
    EXPECT_EQ(AbsentRows(Data("w", wide)), 1u) << "register 0xFFFE of a 32-bit table is real";
}

TEST(RegisterData, OneLineNamesTheTablesThatLackDataAndNothingWhenAllAreComplete)
{
    // One known pair and three absent ones, which is where the "3 of 4 rows" in the expected line
    // comes from.
    constexpr auto partial = TableOf<4>({Known({1, 2}), Absent(3)});
    constexpr auto none = TableOf<2>({Absent(2)});
    constexpr auto complete = TableOf<2>({Known({1, 2, 3, 4})});
    // The complete table sits between the two incomplete ones, so the expected line also shows
    // that skipping it leaves no stray separator and keeps the table order.
    const DataTable tables[] = {Data("Partial", partial), Data("Complete", complete),
                                Data("None", none)};
    struct Case {
        const char *what;
        DataTables tables;
        std::vector<std::string> lines;
    };
    // Each case is a pointer and a count over the array above: {tables + 1, 1} views just the
    // complete table, and {} is the empty list, which must log nothing.
    const Case cases[] = {
        {"two of three lack data",
         {tables, 3},
         {"InitSensor: register data absent, not sent: Partial (3 of 4 rows), None (2 of 2 rows)"}},
        {"a complete table alone", {tables + 1, 1}, {}},
        {"no tables", {}, {}},
    };
    for (const Case &c : cases) {
        // A new capture per case starts with no lines, and its destructor puts the earlier sink
        // and flags back before the next case begins.
        CapturedLog log(kLogErrorMask);
        LogMissingRegisterData(c.tables);
        EXPECT_EQ(log.lines(), c.lines) << c.what;
    }
    // Error lines: written at any trace level, and not without a level.
    CapturedLog quiet(0);
    // The same three tables that gave a line above give none here, so the silence comes from the
    // zero flags and not from the tables.
    LogMissingRegisterData({tables, 3});
    EXPECT_TRUE(quiet.lines().empty());
}

// --- What every table holds ----------------------------------------------------------------

// Known rows from row `row` on, word by word; every row outside the runs is absent.
struct Run {
    // Zero-based row of the table at which the run begins; it counts rows, not words.
    uint32_t row;
    // Whole rows one after another, so the size must be a multiple of the table's rowWords;
    // checkTable asserts this.
    std::vector<uint32_t> words;
};
// What one table must look like. The runs list the known rows, and checkTable demands the absent
// marker in each row that no run covers, so a row added to a table must be added here too.
struct Expected {
    const char *name;
    // Total rows, known and absent together; it is also the second number in the report line.
    uint32_t rows;
    uint8_t rowWords;
    // Runs must not overlap: reportOf adds up their lengths, so a row listed twice would be
    // counted as two known rows.
    std::vector<Run> known;
};

// Expectation for a table of (register, value) pairs. Without runs, all its rows are expected to
// be absent.
Expected pairsOf(const char *name, uint32_t rows, std::vector<Run> known = {})
{
    return {name, rows, 2, std::move(known)};
}
// As pairsOf but with three words per row, so nine words in a run make three rows.
Expected triplesOf(const char *name, uint32_t rows, std::vector<Run> known = {})
{
    return {name, rows, 3, std::move(known)};
}

// The 70-pair bridge table as listed for the 5.1 MP models.
const std::vector<uint32_t> kBridgeB = {
    0x2708, 0xF1, 0x2709, 0xFF, 0x270A, 0x02, 0x2705, 0x00, 0x2706, 0x03, 0x276A, 0x00,
    0x2780, 0x00, 0x2781, 0x00, 0x2782, 0x00, 0x2784, 0x00, 0x2785, 0x08, 0x2786, 0x00,
    0x2790, 0xB0, 0x27B4, 0x11, 0x20B1, 0xF0, 0x2758, 0x00, 0x275B, 0x00, 0x275E, 0x05,
    0x2700, 0x00, 0x2740, 0x00, 0x27D1, 0x02, 0x2600, 0x34, 0x2003, 0xBF, 0x2725, 0x0A,
    0x260F, 0x10, 0x2728, 0x01, 0x2729, 0x00, 0x2660, 0x01, 0x2660, 0x00, 0x276C, 0x01,
    0x276C, 0x00, 0x27D0, 0x23, 0x27D1, 0x02, 0x2707, 0x0C, 0x27D2, 0x0C, 0x27D3, 0xB8,
    0x27D4, 0x00, 0x27D5, 0x00, 0x27D6, 0x00, 0x27D7, 0x00, 0x27D8, 0x00, 0x27D9, 0x2B,
    0x27DA, 0x00, 0x27DB, 0x00, 0x27DC, 0x00, 0x27DD, 0x01, 0x27DE, 0x00, 0x27DF, 0x0B,
    0x27E3, 0xC6, 0x27E4, 0x0C, 0x27E5, 0xAD, 0x27E6, 0x07, 0x20F0, 0x03, 0x2008, 0x07,
    0x27EF, 0x00, 0x27ED, 0xC9, 0x27EE, 0xD2, 0x27F5, 0x20, 0x2704, 0x01, 0x2702, 0x00,
    0x275A, 0x03, 0x2759, 0x00, 0x2604, 0x03, 0x2007, 0x09, 0x20F0, 0x03, 0x27EF, 0x00,
    0x276C, 0x01, 0x276C, 0x00, 0x376C, 0x01, 0x376C, 0x00};

const Expected kCmos01Init = pairsOf("Cmos01Init", 20);
const Expected kCmos0304Init = pairsOf("Cmos0304Init", 25);
// Rows 0 to 4 and 266 to 268 are known, 8 in all, so the report must say 261 of 269 rows. The
// closing row has register word 0xFFFF, which is data and not the marker.
const Expected kCmos08Bridge =
    pairsOf("Cmos08BridgeInit", 269,
            {{0, {0x21, 0x1012, 0x22, 0x2555, 0x23, 0x0222, 0x25, 0x1375, 0x28, 0x8382}},
             {266, {0x0309, 0, 0x030A, 0, 0xFFFF, 5}}});
// Six rows at the start and four at 78 to 81 reach the exact end of the table; the 72 rows between
// them are absent.
const Expected kCmos10Init =
    pairsOf("Cmos10Init", 82,
            {{0, {0x3012, 0x0E, 0x3013, 1, 0x3016, 9, 0x3017, 0, 0x301D, 0, 0x3048, 0x2D}},
             {78, {0x333C, 1, 0x333D, 3, 0x3427, 0x10, 0x3004, 0x10}}});
const Expected kCmos10Resolution =
    pairsOf("Cmos10Resolution", 27,
            {{0, {0x3007, 0x40, 0x3130, 0x4D, 0x31EB, 0x44, 0x351C, 0x10}},
             {25, {0x3586, 0x37, 0x3587, 0}}});
// The second run starts at row 277 and its six pairs end at row 282, the last of 283, which leaves
// 274 absent rows.
const Expected kCmos12Start = pairsOf("Cmos12Start", 283,
                                      {{0, {0x3042, 0, 0x3044, 0x4580, 0x30EE, 0x1136}},
                                       {277,
                                        {0x0112, 0x0A0A, 0x31AE, 0x0202, 0x3016, 0x0101, 0x3040,
                                         0x0041, 0x317A, 0x416E, 0x3F3C, 0x0003}}});
// Register 0x0100 occurs twice, with 0 in row 1 and 1 in the last row. Rows are therefore compared
// by place, since a lookup by register could not tell the two apart.
const Expected kCmos14Init =
    pairsOf("Cmos14Init", 121,
            {{0, {0x0103, 1, 0x0100, 0, 0x3621, 0x28, 0x3622, 2, 0x3633, 0xB5}},
             {119, {0x3639, 9, 0x0100, 1}}});

const Expected kSony05 = pairsOf("Sony05Init", 88);
const Expected kSony06A = pairsOf("Sony06InitA", 16);
const Expected kSony06B = pairsOf("Sony06InitB", 52);
const Expected kSony07 =
    pairsOf("Sony07StartSettings", 75,
            {{0, {0x304C, 0x14, 0x3074, 0xB0, 0x3075, 0, 0x308E, 0xB1}}, {74, {0x3E04, 0x0E}}});
// One expectation serves models 08 and 09, whose cases below both name this table.
const Expected kSony0809 = pairsOf("Sony0809Init", 356);
const Expected kSony10 = pairsOf("Sony10Init", 22);
const Expected kSony12 = pairsOf("Sony12Init", 36);
const Expected kSony11A = pairsOf("Sony11InitA", 33);
const Expected kSony11B = pairsOf("Sony11InitB", 48);
const Expected kSony11C = pairsOf("Sony11InitC", 6);
const Expected kSony13 = pairsOf("Sony13Init", 28);
const Expected kSony14Init = pairsOf("Sony14Init", 38);
// The three mode tables share their shape and differ in the values of rows 0 and 1. With row 52
// that makes 3 known rows, so 50 of 53 are reported as absent.
Expected sony14Mode(const char *name, uint16_t first, uint16_t second)
{
    return pairsOf(name, 53, {{0, {0x1000, first, 0x1002, second}}, {52, {0x101F, 0x0602}}});
}
const Expected kSony14Mode0 = sony14Mode("Sony14Mode0", 0x0500, 0x9614);
const Expected kSony14Mode1 = sony14Mode("Sony14Mode1", 0x0506, 0x9814);
const Expected kSony14Mode2 = sony14Mode("Sony14Mode2", 0x0509, 0x9A14);
const Expected kSony1517Init = pairsOf("Sony1517Init", 166);
const Expected kSony1517Output = pairsOf("Sony1517Output", 10);
// The tables of models 16 and 18 are triples, and both models must list A to E in this order.
const Expected kSony1618A = triplesOf("Sony1618InitA", 165);
const Expected kSony1618B = triplesOf("Sony1618InitB", 5);
const Expected kSony1618C = triplesOf("Sony1618InitC", 10);
const Expected kSony1618D = triplesOf("Sony1618InitD", 6);
const Expected kSony1618E = triplesOf("Sony1618InitE", 5);
const Expected kSony19 = pairsOf("Sony19Init", 43);
const Expected kSony21 = pairsOf("Sony21Init", 30);
// The three known rows all address 0x02BA and differ in the other two words, so their order
// matters; the other 45 rows are absent.
const Expected kSony2022 = triplesOf(
    "Sony2022Init", 48, {{0, {0x02BA, 0x0400, 3, 0x02BA, 0x0100, 0, 0x02BA, 0x1000, 0x5837}}});
const Expected kSony23 = pairsOf("Sony23Init", 22);
// All three known rows write register 0x1002, so only their place in the table tells them apart.
const Expected kSony04B =
    pairsOf("Sony04TableB", 198, {{0, {0x1002, 0x01D0, 0x1002, 0x02AA, 0x1002, 0x1028}}});
// Starts with the same three rows as Sony04TableB but is two rows longer, so the two tables need
// separate expectations.
const Expected kSony01B =
    pairsOf("Sony01TableB", 200, {{0, {0x1002, 0x01D0, 0x1002, 0x02AA, 0x1002, 0x1028}}});
const Expected kSony03B = pairsOf("Sony03TableB", 186);
const Expected kSony02 = pairsOf(
    "Sony02Settings", 70,
    {{0, {0x3012, 0x0E, 0x3013, 1, 0x309D, 0x82, 0x309F, 1}}, {68, {0x333C, 1, 0x333D, 3}}});

// Known rows are 0 to 5, 32 and 40 to 42, which leaves 33 of 43 absent. Register 0x2705 is listed
// twice on purpose of place: rows 0 and 2 are both checked.
const Expected kBridgeA =
    pairsOf("C7415TableA", 43,
            {{0, {0x2705, 0, 0x2706, 3, 0x2705, 0, 0x2780, 0, 0x2781, 0x30, 0x2782, 4}},
             {32, {0x275A, 0}},
             {40, {0x376C, 1, 0x376C, 0, 0xFFFF, 10}}});
// A single run covers all 70 rows, so the table counts as complete and reportOf leaves it out of
// the line. The words are copied from kBridgeB during static initialization, so kBridgeB has to
// stay defined above this line.
const Expected kBridgeBTable = pairsOf("C7415TableB", 70, {{0, kBridgeB}});
// The 0xCB17 models' table B: the rows that differ by model (0x27D0, 0x27F5, 0x275A) unknown.
std::vector<uint32_t> bridgeRows(uint32_t first, uint32_t end)
{
    // Copies rows first up to but not including end, two words per row: (58, 60) takes words 116
    // to 119, which are rows 58 and 59.
    return std::vector<uint32_t>(kBridgeB.begin() + 2 * first, kBridgeB.begin() + 2 * end);
}
// The gaps between the runs are rows 31, 57 and 60, which hold 0x27D0, 0x27F5 and 0x275A in
// kBridgeB. The report must therefore say 3 of 70 rows.
const Expected kBridgeBCB17 = pairsOf("C7415TableBCB17", 70,
                                      {{0, bridgeRows(0, 31)},
                                       {32, bridgeRows(32, 57)},
                                       {58, bridgeRows(58, 60)},
                                       {61, bridgeRows(61, 70)}});
// Shared by the cases of models 07 and 08; only rows 0 and 1 are known, so 202 of 204 are absent.
const Expected kS0577Settings0708 =
    pairsOf("S0577Settings0708", 204, {{0, {0x3C7E, 0x02, 0x3C7F, 0x02}}});
const Expected kS0577Settings04 = pairsOf("S0577Settings04", 204);
const Expected kS0577Settings10 = pairsOf("S0577Settings10", 204);
const Expected kS0457Settings06 =
    pairsOf("S0457Settings06", 292, {{0, {0x301A, 0x0210, 0x3042, 0, 0x3044, 0x4580}}});
// (0x301A, 0x0210), the 5.1 MP start-up table without (0x3040, 0x0041), the arming sequence.
const Expected kS0457Settings13 =
    pairsOf("S0457Settings13", 292,
            {{0, {0x301A, 0x0210, 0x3042, 0, 0x3044, 0x4580, 0x30EE, 0x1136}},
             {278, {0x0112, 0x0A0A, 0x31AE, 0x0202, 0x3016, 0x0101, 0x317A, 0x416E, 0x3F3C, 0x0003,
                    0x301A, 0x0210, 0x301E, 0x00A8, 0x301A, 0x0218, 0x30EE, 0x1136, 0x3F2C, 0x442E,
                    0x301A, 0x0210, 0x301E, 0x001A, 0x301A, 0x0218, 0x3120, 0x0005}}});
// Five known rows, 0 to 4. The first four equal those of S0457Settings13, and row 4 already
// differs in being known here.
const Expected kS0457Settings02 =
    pairsOf("S0457Settings02", 292,
            {{0, {0x301A, 0x0210, 0x3042, 0, 0x3044, 0x4580, 0x30EE, 0x1136, 0x3120, 0x0001}}});
const Expected kSCB17Full = pairsOf("SCB17Full", 68);
const Expected kSCB17Half = pairsOf("SCB17Half", 99);

// All 16 rows are known, so a start with this table reports nothing. Values such as 0x3FFFFFF do
// not fit in 16 bits, which is why the expected words are held as uint32_t.
const Expected kVt03 =
    pairsOf("CcdVt03", 16,
            {{0, {0x0560, 0x1,       0x0561, 0x100000,  0x0562, 0x725,     0x0563, 0x108000,
                  0x0564, 0x3FFFFFF, 0x0565, 0x3FFFFFF, 0x0566, 0x3FFFFFF, 0x0567, 0x938000,
                  0x0568, 0x2001,    0x0569, 0,         0x056A, 0x1FFF,    0x056B, 0x1FFF,
                  0x056C, 0x1FFF,    0x056D, 0x1FFF,    0x056E, 0x1FFF,    0x056F, 0x1FFF}}});
// Expectation for a vertical-transfer table with no known row. Most have 16 rows, and the callers
// pass 20 for the longer ones.
Expected vt(const char *name, uint32_t rows = 16)
{
    return pairsOf(name, rows);
}

// Reads word i at whichever width the table has: a non-null words32 selects the 32-bit data,
// otherwise the 16-bit data is widened. The index counts words, not rows, and is not checked here.
uint32_t wordOf(const DataTable &t, uint32_t i)
{
    return t.words32 ? t.words32[i] : t.words[i];
}

// Compares a table with its expectation row by row.
void checkTable(const DataTable &t, const Expected &e)
{
    SCOPED_TRACE(e.name);
    EXPECT_STREQ(t.name, e.name);
    // Width and row count are asserted before any word is read, since the indexes below are
    // computed from the expectation and would run past a shorter table. A failed assertion leaves
    // only this function, so the caller goes on to the next table.
    ASSERT_EQ(t.rowWords, e.rowWords);
    ASSERT_EQ(TableRows(t), e.rows);
    // One flag per row, set while the runs are compared, so the second pass knows which rows must
    // hold the marker.
    std::vector<bool> known(e.rows, false);
    for (const Run &run : e.known) {
        ASSERT_EQ(run.words.size() % e.rowWords, 0u);
        for (uint32_t k = 0; k < run.words.size(); ++k) {
            // Splits the word offset into row and column. For Cmos10Resolution's run at row 25, k
            // = 3 gives row 25 + 3 / 2 = 26 and column 1, which is table word 53, expected to be
            // 0.
            const uint32_t row = run.row + k / e.rowWords;
            // Stops a run that is longer than the table before it writes past the end of known or
            // reads past the table.
            ASSERT_LT(row, e.rows);
            known[row] = true;
            EXPECT_EQ(wordOf(t, row * e.rowWords + k % e.rowWords), run.words[k])
                << "row " << row << " word " << k % e.rowWords;
        }
    }
    // The marker depends on the word width, so it is picked once from the same field that wordOf
    // tests.
    const uint32_t marker = t.words32 ? kAbsentRow32 : kAbsentRow;
    for (uint32_t row = 0; row < e.rows; ++row) {
        if (known[row])
            continue;
        // A row that gained real data without being added to the expectation fails here, so the
        // two have to be changed together.
        EXPECT_EQ(wordOf(t, row * e.rowWords), marker) << "row " << row << " is not known";
        // The words after the marker must be zero, the form TableOf gives an absent row; leaks()
        // relies on that zero to recognize 32-bit writes.
        for (uint32_t k = 1; k < e.rowWords; ++k)
            EXPECT_EQ(wordOf(t, row * e.rowWords + k), 0u) << "row " << row;
    }
}

// How the simulated sensor is made to answer the start's identification wait.
enum class Answer { None, Ccd, S0577, S0457, S2C01, S18, S16, SCB17 };

using TablesOf = DataTables (*)(BaseImpl *);
// Gives StartCase a plain function pointer per model class, so that models with different types
// fit in one list.
template <class T> DataTables tablesOf(BaseImpl *o)
{
    // The reference form of dynamic_cast throws std::bad_cast when the factory and T of a case do
    // not match, so a wrong pairing fails the test instead of calling through the wrong type.
    return dynamic_cast<T &>(*o).StartTables();
}

// One model start: how to create the camera, the state to set before it, how the sensor answers,
// and the tables the start must name.
struct StartCase {
    const char *name;
    ModelFactory factory;
    TablesOf tables;
    // Used both as pl->ResolutionIndex and as the argument of InitSensor, so the table query and
    // the start see the same resolution.
    uint8_t index;
    uint16_t fpga;
    Answer answer;
    // First answer to a CCD start; the cases with another kind of answer pass 0, and answerStart
    // does not use it for them.
    uint32_t ccdId;
    // In the order StartTables must return them, which is also the order in the report line. Empty
    // means the start has no tables and reports nothing. The pointers are not owned, so they must
    // refer to objects of static lifetime.
    std::vector<const Expected *> expected;
};

// Short spelling for the list below. The expectations are passed by address, so one table can be
// shared by several cases.
StartCase sc(const char *name, ModelFactory factory, TablesOf tables, uint8_t index, uint16_t fpga,
             Answer answer, uint32_t ccdId, std::vector<const Expected *> expected)
{
    return {name, factory, tables, index, fpga, answer, ccdId, std::move(expected)};
}

const std::vector<StartCase> &startCases()
{
    // These have to be static: kCases is built once and keeps their addresses for the rest of the
    // run, so plain locals would leave it with dangling pointers after the first call.
    static const Expected kVt04Res0 = vt("CcdVt04Res0"), kVt04Res1 = vt("CcdVt04Res1", 20),
                          kVt04Res2 = vt("CcdVt04Res2", 20), kVt05Res1 = vt("CcdVt05Res1", 20),
                          kVt06Res0 = vt("CcdVt06Res0"), kVt06Res1 = vt("CcdVt06Res1"),
                          kVt07Res1 = vt("CcdVt07Res1"), kVt08 = vt("CcdVt08"),
                          kVt09 = vt("CcdVt09"), kVt12Res0 = vt("CcdVt12Res0"),
                          kVt12Res1 = vt("CcdVt12Res1"), kVt12Res2 = vt("CcdVt12Res2"),
                          kVt14Res1 = vt("CcdVt14Res1"), kVt15Res1 = vt("CcdVt15Res1"),
                          kVt16 = vt("CcdVt16"), kVt17 = vt("CcdVt17");
    using A = Answer;
    // Built on the first call and shared by both tests. Models whose tables change with the
    // resolution have a case per index, as Sony14 does for its three mode tables.
    static const std::vector<StartCase> kCases = {
        // CMOS models on CCmos.
        sc("Cmos01", NewCmosModel01, tablesOf<CCmosModel01>, 0, 0, A::None, 0, {&kCmos01Init}),
        sc("Cmos03", NewCmosModel03, tablesOf<CCmosModel03>, 0, 0, A::None, 0, {&kCmos0304Init}),
        sc("Cmos04", NewCmosModel04, tablesOf<CCmosModel04>, 1, 0, A::None, 0, {&kCmos0304Init}),
        sc("Cmos08", NewCmosModel08, tablesOf<CCmosModel08>, 0, 0, A::None, 0, {&kCmos08Bridge}),
        sc("Cmos10", NewCmosModel10, tablesOf<CCmosModel10>, 0, 0, A::None, 0,
           {&kCmos10Init, &kCmos10Resolution}),
        sc("Cmos12", NewCmosModel12, tablesOf<CCmosModel12>, 0, 0, A::None, 0, {&kCmos12Start}),
        sc("Cmos14", NewCmosModel14, tablesOf<CCmosModel14>, 0, 0, A::None, 0, {&kCmos14Init}),
        // Sony CMOS models.
        sc("Sony05", NewSonyCmosModel05, tablesOf<CSonyCmosModel05>, 0, 0x600, A::None, 0,
           {&kSony05}),
        sc("Sony06", NewSonyCmosModel06, tablesOf<CSonyCmosModel06>, 1, 0x300, A::None, 0,
           {&kSony06A, &kSony06B}),
        sc("Sony07", NewSonyCmosModel07, tablesOf<CSonyCmosModel07>, 0, 0x500, A::None, 0,
           {&kSony07}),
        sc("Sony08", NewSonyCmosModel08, tablesOf<CSonyCmosModel08>, 0, 0x300, A::None, 0,
           {&kSony0809}),
        sc("Sony09", NewSonyCmosModel09, tablesOf<CSonyCmosModel09>, 1, 0x300, A::None, 0,
           {&kSony0809}),
        sc("Sony10", NewSonyCmosModel10, tablesOf<CSonyCmosModel10>, 0, 0x300, A::None, 0,
           {&kSony10}),
        sc("Sony11", NewSonyCmosModel11, tablesOf<CSonyCmosModel11>, 1, 0x500, A::None, 0,
           {&kSony11A, &kSony11B, &kSony11C}),
        sc("Sony12", NewSonyCmosModel12, tablesOf<CSonyCmosModel12>, 0, 0x300, A::None, 0,
           {&kSony12}),
        sc("Sony13", NewSonyCmosModel13, tablesOf<CSonyCmosModel13>, 0, 0x600, A::None, 0,
           {&kSony13}),
        sc("Sony14 index 0", NewSonyCmosModel14, tablesOf<CSonyCmosModel14>, 0, 0x300, A::None, 0,
           {&kSony14Init, &kSony14Mode0}),
        sc("Sony14 index 1", NewSonyCmosModel14, tablesOf<CSonyCmosModel14>, 1, 0x300, A::None, 0,
           {&kSony14Init, &kSony14Mode1}),
        sc("Sony14 index 2", NewSonyCmosModel14, tablesOf<CSonyCmosModel14>, 2, 0x300, A::None, 0,
           {&kSony14Init, &kSony14Mode2}),
        sc("Sony15", NewSonyCmosModel15, tablesOf<CSonyCmosModel15>, 0, 0x300, A::None, 0,
           {&kSony1517Init, &kSony1517Output}),
        sc("Sony17", NewSonyCmosModel17, tablesOf<CSonyCmosModel17>, 0, 0x300, A::None, 0,
           {&kSony1517Init, &kSony1517Output}),
        sc("Sony16", NewSonyCmosModel16, tablesOf<CSonyCmosModel16>, 0, 0x300, A::None, 0,
           {&kSony1618A, &kSony1618B, &kSony1618C, &kSony1618D, &kSony1618E}),
        sc("Sony18", NewSonyCmosModel18, tablesOf<CSonyCmosModel18>, 0, 0x300, A::None, 0,
           {&kSony1618A, &kSony1618B, &kSony1618C, &kSony1618D, &kSony1618E}),
        sc("Sony19", NewSonyCmosModel19, tablesOf<CSonyCmosModel19>, 1, 0x300, A::None, 0,
           {&kSony19}),
        sc("Sony21", NewSonyCmosModel21, tablesOf<CSonyCmosModel21>, 0, 0x300, A::None, 0,
           {&kSony21}),
        sc("Sony20", NewSonyCmosModel20, tablesOf<CSonyCmosModel20>, 0, 0x300, A::None, 0,
           {&kSony2022}),
        sc("Sony22", NewSonyCmosModel22, tablesOf<CSonyCmosModel22>, 1, 0x300, A::None, 0,
           {&kSony2022}),
        sc("Sony23 first", NewSonyCmosModel23, tablesOf<CSonyCmosModel23>, 0, 0x4FF, A::None, 0,
           {&kSony23}),
        sc("Sony23 second", NewSonyCmosModel23, tablesOf<CSonyCmosModel23>, 2, 0x500, A::None, 0,
           {}),
        sc("Sony24", NewSonyCmosModel24, tablesOf<CSonyCmosModel24>, 0, 0x500, A::None, 0, {}),
        sc("Sony01", NewSonyCmosModel01, tablesOf<CSonyCmosModel01>, 0, 0x500, A::None, 0,
           {&kSony01B}),
        sc("Sony02", NewSonyCmosModel02, tablesOf<CSonyCmosModel02>, 1, 0x300, A::None, 0,
           {&kSony02}),
        sc("Sony03", NewSonyCmosModel03, tablesOf<CSonyCmosModel03>, 0, 0x300, A::None, 0,
           {&kSony03B}),
        sc("Sony04", NewSonyCmosModel04, tablesOf<CSonyCmosModel04>, 1, 0x1FF, A::None, 0,
           {&kSony04B}),
        // C7415 bridge models.
        sc("7415-04", New7415Model04, tablesOf<C7415Model04>, 0, 0, A::S0577, 0,
           {&kBridgeBTable, &kS0577Settings04}),
        sc("7415-07", New7415Model07, tablesOf<C7415Model07>, 1, 0, A::S0577, 0,
           {&kBridgeBTable, &kS0577Settings0708}),
        sc("7415-08", New7415Model08, tablesOf<C7415Model08>, 2, 0, A::S0577, 0,
           {&kBridgeBTable, &kS0577Settings0708}),
        sc("7415-10", New7415Model10, tablesOf<C7415Model10>, 0, 0, A::S0577, 0,
           {&kBridgeBTable, &kS0577Settings10}),
        sc("7415-05", New7415Model05, tablesOf<C7415Model05>, 0, 0, A::S0457, 0,
           {&kBridgeBTable, &kS0457Settings06}),
        sc("7415-06", New7415Model06, tablesOf<C7415Model06>, 1, 0, A::S0457, 0,
           {&kBridgeBTable, &kS0457Settings06}),
        sc("7415-13", New7415Model13, tablesOf<C7415Model13>, 0, 0, A::S0457, 0,
           {&kBridgeBTable, &kS0457Settings13}),
        sc("7415-02", New7415Model02, tablesOf<C7415Model02>, 0, 0, A::S0457, 0,
           {&kBridgeBTable, &kS0457Settings02}),
        sc("7415-09", New7415Model09, tablesOf<C7415Model09>, 0, 0, A::S2C01, 0, {&kBridgeA}),
        sc("7415-03", New7415Model03, tablesOf<C7415Model03>, 0, 0, A::S2C01, 0, {&kBridgeA}),
        sc("7415-12", New7415Model12, tablesOf<C7415Model12>, 0, 0, A::S18, 0, {&kBridgeA}),
        sc("7415-01", New7415Model01, tablesOf<C7415Model01>, 1, 0, A::S18, 0, {&kBridgeA}),
        sc("7415-11", New7415Model11, tablesOf<C7415Model11>, 0, 0, A::S16, 0, {&kBridgeA}),
        sc("7415-14", New7415Model14, tablesOf<C7415Model14>, 1, 0, A::SCB17, 0,
           {&kBridgeBCB17, &kSCB17Full}),
        sc("7415-15 index 0", New7415Model15, tablesOf<C7415Model15>, 0, 0, A::SCB17, 0,
           {&kBridgeBCB17, &kSCB17Full}),
        sc("7415-15 index 1", New7415Model15, tablesOf<C7415Model15>, 1, 0, A::SCB17, 0,
           {&kBridgeBCB17, &kSCB17Half}),
        // CCD models: the vertical-transfer table of the resolution.
        sc("Ccd01", NewCcdModel01, tablesOf<CCcdModel01>, 0, 0, A::Ccd, 0x99280825, {}),
        sc("Ccd03", NewCcdModel03, tablesOf<CCcdModel03>, 1, 0, A::Ccd, 0x99280825, {&kVt03}),
        sc("Ccd04 index 0", NewCcdModel04, tablesOf<CCcdModel04>, 0, 0, A::Ccd, 0x99280674,
           {&kVt04Res0}),
        sc("Ccd04 index 1", NewCcdModel04, tablesOf<CCcdModel04>, 1, 0, A::Ccd, 0x99280674,
           {&kVt04Res1}),
        sc("Ccd04 index 2", NewCcdModel04, tablesOf<CCcdModel04>, 2, 0, A::Ccd, 0x99280674,
           {&kVt04Res2}),
        sc("Ccd05 index 0", NewCcdModel05, tablesOf<CCcdModel05>, 0, 0, A::Ccd, 0x99280674,
           {&kVt04Res0}),
        sc("Ccd05 index 1", NewCcdModel05, tablesOf<CCcdModel05>, 1, 0, A::Ccd, 0x99280674,
           {&kVt05Res1}),
        sc("Ccd05 index 2", NewCcdModel05, tablesOf<CCcdModel05>, 2, 0, A::Ccd, 0x99280674,
           {&kVt04Res2}),
        sc("Ccd06 index 0", NewCcdModel06, tablesOf<CCcdModel06>, 0, 0, A::Ccd, 0x99280694,
           {&kVt06Res0}),
        sc("Ccd06 index 1", NewCcdModel06, tablesOf<CCcdModel06>, 1, 0, A::Ccd, 0x99280694,
           {&kVt06Res1}),
        sc("Ccd06 index 2", NewCcdModel06, tablesOf<CCcdModel06>, 2, 0, A::Ccd, 0x99280694, {}),
        sc("Ccd07 index 0", NewCcdModel07, tablesOf<CCcdModel07>, 0, 0, A::Ccd, 0x99280694,
           {&kVt06Res0}),
        sc("Ccd07 index 1", NewCcdModel07, tablesOf<CCcdModel07>, 1, 0, A::Ccd, 0x99280694,
           {&kVt07Res1}),
        sc("Ccd08", NewCcdModel08, tablesOf<CCcdModel08>, 2, 0, A::Ccd, 0x99280814, {&kVt08}),
        sc("Ccd09", NewCcdModel09, tablesOf<CCcdModel09>, 0, 0, A::Ccd, 0x99280834, {&kVt09}),
        sc("Ccd12 index 0", NewCcdModel12, tablesOf<CCcdModel12>, 0, 0, A::Ccd, 0x99280674,
           {&kVt12Res0}),
        sc("Ccd12 index 1", NewCcdModel12, tablesOf<CCcdModel12>, 1, 0, A::Ccd, 0x99280674,
           {&kVt12Res1}),
        sc("Ccd13 index 2", NewCcdModel13, tablesOf<CCcdModel13>, 2, 0, A::Ccd, 0x99280674,
           {&kVt12Res2}),
        sc("Ccd14 index 0", NewCcdModel14, tablesOf<CCcdModel14>, 0, 0, A::Ccd, 0x99280694,
           {&kVt06Res0}),
        sc("Ccd14 index 1", NewCcdModel14, tablesOf<CCcdModel14>, 1, 0, A::Ccd, 0x99280694,
           {&kVt14Res1}),
        sc("Ccd15 index 1", NewCcdModel15, tablesOf<CCcdModel15>, 1, 0, A::Ccd, 0x99280694,
           {&kVt15Res1}),
        sc("Ccd16", NewCcdModel16, tablesOf<CCcdModel16>, 1, 0, A::Ccd, 0x99280814, {&kVt16}),
        sc("Ccd17", NewCcdModel17, tablesOf<CCcdModel17>, 0, 0, A::Ccd, 0x99280834, {&kVt17}),
    };
    return kCases;
}

// The report line a start writes for its expected tables (none when all are complete).
std::vector<std::string> reportOf(const StartCase &c)
{
    // Collects the entries of the incomplete tables. For "Sony14 index 0" it ends as "Sony14Init
    // (38 of 38 rows), Sony14Mode0 (50 of 53 rows)".
    std::string list;
    for (const Expected *e : c.expected) {
        uint32_t known = 0;
        // Words divided by row width give the rows of a run: the nine words of Sony2022Init count
        // as 3 known rows, leaving 45 of 48 to report.
        for (const Run &run : e->known)
            known += static_cast<uint32_t>(run.words.size()) / e->rowWords;
        // A table with every row known adds nothing, so model 7415-04 reports its S0577Settings04
        // and not C7415TableB.
        if (known == e->rows)
            continue;
        list += (list.empty() ? "" : ", ") + std::string(e->name) + " (" +
                std::to_string(e->rows - known) + " of " + std::to_string(e->rows) + " rows)";
    }
    // With no incomplete table the start must write no line at all, so an empty vector is returned
    // rather than the bare prefix.
    if (list.empty())
        return {};
    return {"InitSensor: register data absent, not sent: " + list};
}

// Opens a camera for each case and inspects two records of its starts: the register request log
// for absent rows that were sent, and the sink for report lines.
class StartRegisterData : public SensorFixture
{
protected:
    // The model of the case at its resolution index and FPGA version, its sensor answering.
    void openCase(const StartCase &c)
    {
        open<Cam>(c.factory, Link::Usb3);
        // The format, resolution index and FPGA version are set before StartTables or InitSensor
        // runs, because the expected tables are those of this state.
        impl->pl->PixelFormat = RAW8;
        impl->pl->ResolutionIndex = c.index;
        impl->usb->fpgaVersion_ = c.fpga;
        switch (c.answer) {
        case Answer::S0577:
            // The identification is spread over the high bytes of two registers: 0x05 from 0x16
            // and 0x77 from 0x17 make 0x0577.
            regs().setSensorReg(0x16, 0x0500);
            regs().setSensorReg(0x17, 0x7700);
            break;
        case Answer::S0457:
            // Here one register holds the whole 16-bit identification, unlike the case above.
            regs().setSensorReg(0x00, 0x0457);
            break;
        case Answer::S2C01:
            regs().setSensorReg(0x3000, 0x2C01);
            break;
        case Answer::S18:
            regs().setSensorReg(0x00, 0x1801);
            break;
        case Answer::S16:
            regs().setSensorReg(0x00, 0x1601);
            break;
        case Answer::SCB17:
            // Again split over two high bytes, 0xCB and 0x17.
            regs().setSensorReg(0x3107, 0xCB00);
            regs().setSensorReg(0x3108, 0x1700);
            break;
        // Nothing to preset in the sensor registers: a CCD start gets its answers from
        // answerStart, and the None cases need none.
        case Answer::Ccd:
        case Answer::None:
            break;
        }
    }
    // A CCD start reads its chip id, then (some models) the FPGA version, once each.
    void answerStart(const StartCase &c)
    {
        if (c.answer != Answer::Ccd)
            return;
        // The order matters, because the chip id is read first and the FPGA version second. The
        // answers are given anew for every start, so the caller repeats this before each
        // InitSensor.
        answerFpga(c.ccdId);
        answerFpga(0x0500);
    }
    // Every request that carried an absent row: a register write to the marker, the high half
    // of a bridge-pair write of it, or a bulk block entry that begins with it.
    std::vector<std::string> leaks()
    {
        std::vector<std::string> out;
        for (const SimRegRequest &r : regs().log()) {
            // Reads carry nothing to the device, so only outgoing requests are searched for bulk
            // entries.
            if (r.in)
                continue;
            // Bytes per entry in the bulk payload: 6 for request 0x22, 4 for 0xDA and 0xDB. Any
            // other request gets 0, which switches the scan below off.
            const size_t entry = r.request == 0x22                          ? 6
                                 : (r.request == 0xDA || r.request == 0xDB) ? 4
                                                                            : 0;
            // Steps from entry to entry and compares only the first two bytes, low byte first, so
            // a value equal to the marker is no hit. An entry cut short at the end is not read.
            for (size_t i = 0; entry && i + entry <= r.data.size(); i += entry)
                if ((r.data[i] | (r.data[i + 1] << 8)) == kAbsentRow)
                    out.push_back("bulk entry of request " + std::to_string(r.request));
        }
        // The second pass looks at single register writes, which the bulk scan above does not
        // cover.
        for (const SensorWrite &w : WritesOnly(regs().log())) {
            // For a 32-bit FPGA write the register number alone proves nothing, since a 32-bit
            // table may really use it; there only a zero value, as an absent row has, counts as a
            // hit.
            const bool marker =
                w.reg == kAbsentRow && (w.kind != WriteKind::Fpga32 || w.value == 0);
            const bool pairHigh = w.kind == WriteKind::Reg && w.reg == 0x11FF;
            if ((marker && w.kind != WriteKind::Read) || pairHigh) {
                // The write is turned into text with its stream operator, so a failed comparison
                // shows which write it was.
                std::ostringstream s;
                s << w;
                out.push_back(s.str());
            }
        }
        return out;
    }
    // Picks the report lines out of all that was logged, so other error lines of a start do not
    // disturb the comparison.
    std::vector<std::string> reports() const
    {
        std::vector<std::string> out;
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        for (const std::string &l : sink.lines)
            if (l.rfind("InitSensor: register data absent", 0) == 0)
                out.push_back(l);
        return out;
    }
};

// Checks the tables a model names for its start without running the start: their number, order,
// names, known rows and markers.
TEST_F(StartRegisterData, EveryStartNamesItsTablesWithTheirKnownRowsAtTheirPlaces)
{
    for (const StartCase &c : startCases()) {
        SCOPED_TRACE(c.name);
        openCase(c);
        const DataTables got = c.tables(impl);
        // Must be an assertion, because the loop below indexes c.expected with the table count.
        // Cases with an empty list, such as Sony24, pass with a count of 0.
        ASSERT_EQ(got.count, c.expected.size());
        for (size_t i = 0; i < got.count; ++i)
            checkTable(got.tables[i], *c.expected[i]);
    }
}

// Runs InitSensor itself and checks its effects: no absent row on the wire and the exact report
// line built by reportOf.
TEST_F(StartRegisterData, AStartSendsNoAbsentRowAndReportsItsTablesOncePerStart)
{
    for (const StartCase &c : startCases()) {
        SCOPED_TRACE(c.name);
        openCase(c);
        // The level is set before the first start, since the report is not written without one.
        trace(kLogErrorMask);
        const std::vector<std::string> want = reportOf(c);
        // Two starts on the same open camera show that the report belongs to the start: it must
        // appear again the second time, and just once each time.
        for (int start = 1; start <= 2; ++start) {
            answerStart(c);
            impl->InitSensor(c.index);
            // Comparing with an empty vector instead of testing for emptiness makes a failure
            // print the requests that leaked.
            EXPECT_EQ(leaks(), std::vector<std::string>{}) << "start " << start;
            EXPECT_EQ(reports(), want) << "start " << start;
            // Clears the records between starts; otherwise the second round would find the first
            // start's line as well as its own.
            forget();
        }
    }
}

} // namespace
} // namespace calvex::test
