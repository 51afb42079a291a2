// The camera's defect map: block parsing, serial strings, load and clear, shifted lists and
// the per-frame routing.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/front_buffer.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/defect_block.h"
#include "tests/support/pl_test_camera.h"

namespace
{

using calvex::test::defectBlock;
using calvex::test::defectBody;
using calvex::test::DefectLine;
using calvex::test::DefectListSpec;
using calvex::test::goodSerial;
using calvex::test::PlModelKind;
using calvex::test::PlRig;

// A processing object that keeps what it hands to the transport.
class RecordingPlBase : public PlBase
{
public:
    using PlBase::PlBase;
    // Copies the bytes on each call, so a test can compare a block after the device's own buffer
    // has changed. A null pointer is recorded as an empty vector whatever the length says, so the
    // number of entries in extra still equals the number of calls.
    void PutExtraData(const void *bytes, uint32_t length) override
    {
        const auto *b = static_cast<const uint8_t *>(bytes);
        extra.emplace_back(b, b + (b ? length : 0));
    }
    std::vector<std::vector<uint8_t>> extra;
};

// Test bench for one camera with a chosen number of defect slots. The constructor edits the model
// entry first, then builds the rig, then creates the processing object from the built model and
// configuration, and attaches the device last.
struct DefectRig {
    PlRig rig;
    // Declared after rig, so it is destroyed first, while the model, configuration and device it
    // was given by rig still exist.
    std::unique_ptr<RecordingPlBase> plb;
    explicit DefectRig(uint32_t slots, uint64_t addFlags = 0,
                       PlModelKind kind = PlModelKind::Colour12)
        : rig(kind)
    {
        rig.model.entry.defectNum = slots;
        rig.model.entry.model.flag |= addFlags;
        rig.model.entry.model.preview = 3;
        // Each resolution halves the one before: 1920 x 1080, 960 x 540, 480 x 270. Later tests
        // rely on these sizes, for example on the 960-wide limit for shifted entries.
        for (uint32_t i = 0; i < 3; ++i)
            rig.model.entry.model.res[i] = {1920u >> i, 1080u >> i};
        rig.build();
        plb = std::make_unique<RecordingPlBase>(rig.model.model(), rig.cfg.get());
        plb->Device = rig.device.get();
    }
    // Hands the block to the device and runs the normal init path, returning its result unchanged.
    // Once a map is loaded, init answers S_FALSE without reading, so a second load on the same rig
    // needs DefectClear first.
    int32_t load(const std::vector<uint8_t> &block)
    {
        rig.device->defectBlock = block;
        return plb->PlbInitDefect();
    }
    const DefectMap &list(size_t i) const { return plb->DefectLists[i]; }
};

std::vector<std::pair<int, int>> xy(const DefectMap &m)
{
    std::vector<std::pair<int, int>> out;
    for (const DefectEntry &e : m.entries)
        out.emplace_back(e.x, e.y);
    return out;
}

TEST(DefectBlock, Parsing)
{
    DefectEntry record;
    record.x = 7;
    record.y = 9;
    record.dx[0] = -1;
    record.dy[0] = 2;
    record.kind = 1;
    record.zero = 0x55; // byte 13 is not part of a record
    const DefectListSpec plainList{{{255, 3}, {10, 300}, {600, 510}}, {}, {}, {}};
    const DefectListSpec withRecords{{{1, 1}}, {record}, {}, {}};
    const DefectListSpec withLines{{}, {record}, {{42, 10, 20, 0}, {7, 3, 9, 1}}, {}};
    const DefectListSpec trailing{{{4, 4}}, {}, {}, {9, 9, 9}};

    {
        SCOPED_TRACE("version 2: x_hi 1, x_lo 0 is 255; bytes after the runs ignored");
        DefectRig r(2);
        DefectListSpec first = plainList;
        ASSERT_EQ(r.load(defectBlock(defectBody('2', {first, trailing}))), S_OK);
        // Runs come in the order of their high bytes.
        EXPECT_EQ(xy(r.list(0)),
                  (std::vector<std::pair<int, int>>{{10, 300}, {255, 3}, {600, 510}}));
        // The entries were written as 255, 10, 600 but come back as 10, 255, 600, because the high
        // bytes of x are 1, 0 and 2. Callers must not expect the order in which the spec named
        // them.
        EXPECT_EQ(r.list(0).count, 3);
        // The second list carries three stray bytes after its runs; a parser that failed to skip
        // them would lose its place. Without the skip flag a slot's resolution equals its index.
        EXPECT_EQ(r.list(1).listIndex, 1);
        EXPECT_EQ(r.list(1).resolution, 1);
    }
    {
        SCOPED_TRACE("version 3: 13-byte records");
        DefectRig r(1);
        ASSERT_EQ(r.load(defectBlock(defectBody('3', {withRecords}))), S_OK);
        // The run's pixel comes first and the explicit record follows it, so the record is entry
        // 1.
        ASSERT_EQ(r.list(0).entries.size(), 2u);
        const DefectEntry &e = r.list(0).entries[1];
        EXPECT_EQ(e.x, 7);
        EXPECT_EQ(e.y, 9);
        EXPECT_EQ(e.dx[0], -1);
        EXPECT_EQ(e.dy[0], 2);
        EXPECT_EQ(e.kind, 1);
        // The spec put 0x55 here, but the 13 stored bytes end before this field, so the parser has
        // to leave it zero.
        EXPECT_EQ(e.zero, 0);
    }
    {
        SCOPED_TRACE("version 4: line records");
        DefectRig r(1);
        ASSERT_EQ(r.load(defectBlock(defectBody('4', {withLines}))), S_OK);
        // One record plus two lines: line entries follow the records, so they sit at 1 and 2.
        ASSERT_EQ(r.list(0).entries.size(), 3u);
        const DefectEntry &row = r.list(0).entries[1];
        // A line entry keeps its row or column number in the first two bytes of dx, and x and y
        // hold the two ends of the segment. The spec {42, 10, 20, 0} thus becomes x 10, y 20,
        // index 42, kind 6, while a last value of 1 gives kind 7. Copying with memcpy avoids
        // reading an int8 array through an int16_t pointer.
        int16_t index;
        std::memcpy(&index, row.dx, 2);
        EXPECT_EQ(row.x, 10);
        EXPECT_EQ(row.y, 20);
        EXPECT_EQ(index, 42);
        EXPECT_EQ(row.kind, 6);
        EXPECT_EQ(r.list(0).entries[2].kind, 7);
    }
}

// Every rejected block must give E_FAIL, its own log text and empty lists, whichever stage of the
// parsing refuses it.
TEST(DefectBlock, FailuresLeaveEveryListCleared)
{
    const auto good = defectBody('2', {{{{5, 5}}, {}, {}, {}}, {{{6, 6}}, {}, {}, {}}});
    std::vector<uint8_t> overflowBody = good;
    overflowBody[3] = 1; // the first list claims 1 pixel, its run carries 1: fine...
    // ... a list of 1 whose run claims 2.
    const std::vector<uint8_t> overflow = {'2', 2, 0, 1, 0, 0, 0, 0, 0, 2, 0, 5, 5, 5, 5};
    struct Case {
        const char *what;
        std::vector<uint8_t> block;
        const char *log;
    };
    std::vector<Case> cases;
    // The body holds one list while the rig has two slots; the log names both numbers, found first
    // and expected second.
    cases.push_back({"list count differs", defectBlock(defectBody('2', {{{{5, 5}}, {}, {}, {}}})),
                     "PlbOnReadDefectV2: bad number, 1, 2"});
    {
        auto b = defectBlock(good);
        // One more than the largest decompressed length that is accepted, so this case sits right
        // on the limit. The length is the four-byte value at offset 5 of the block.
        const uint32_t tooLong = uint32_t(b.size()) * 32 + 1;
        std::memcpy(&b[5], &tooLong, 4);
        cases.push_back(
            {"body longer than 32 x the block", b, "PlbOnReadDefectV2: bad, orglength"});
    }
    {
        auto b = defectBlock(good);
        // Changes two neighbouring bytes in the middle of the block and leaves the lengths at its
        // start alone. Only the log prefix is compared, as the damage may be noticed at different
        // steps.
        b[b.size() / 2] ^= 0xFF;
        b[b.size() / 2 + 1] ^= 0x5A;
        cases.push_back({"damaged body", b, "PlbOnReadDefectV2: "});
    }
    {
        auto b = defectBlock(good);
        // The stated length is one byte short of what the body really unpacks to, which must fail
        // although the packed data itself is intact.
        const uint32_t shorter = uint32_t(good.size()) - 1;
        std::memcpy(&b[5], &shorter, 4);
        cases.push_back({"wrong decompressed length", b, "PlbOnReadDefectV2: "});
    }
    cases.push_back(
        {"run passes n", defectBlock(overflow), "PlbOnReadDefectV2: bad defect, overflow"});
    cases.push_back({"bad body version", defectBlock(defectBody('5', {{}, {}})),
                     "PlbOnReadDefectV2: bad ver, 5"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DefectRig r(2);
        calvex::test::LogCapture log;
        // A good map first, so that clearing is visible.
        ASSERT_EQ(r.load(defectBlock(good)), S_OK);
        // Without this the next load would return S_FALSE and never look at the bad block.
        r.plb->DefectClear();
        // Plants an entry by hand, because DefectClear has just emptied the lists. Only the
        // failing load itself can then make the check below pass.
        r.plb->DefectLists[0].entries.push_back(DefectEntry{});
        EXPECT_EQ(r.load(c.block), E_FAIL);
        for (const DefectMap &m : r.plb->DefectLists)
            EXPECT_TRUE(m.entries.empty());
        EXPECT_FALSE(log.sink.textsStartingWith(c.log).empty()) << c.log;
        EXPECT_EQ(r.plb->DefectMapLoaded, 0);
    }
}

TEST(DefectBlock, SerialStrings)
{
    const auto body = defectBody('2', {{{{5, 5}}, {}, {}, {}}});
    // Builds a block with the given serial at its end. The block's last byte is the serial's
    // terminator, so overwriting it with 'Z' leaves a string that never ends.
    auto with = [&](std::string sn, bool nulLast = true) {
        auto b = defectBlock(body, sn);
        if (!nulLast)
            b.back() = 'Z';
        return b;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> block;
        uint64_t flags;
        bool present;
        const char *log;
    };
    std::string month13 = goodSerial();
    // The two letters are followed by year, month, day, hour, minute and second, two digits each,
    // so the month is at positions 4 and 5. "AB2413..." is logged as 24, 13, 1, 12, 0, 0.
    month13.replace(4, 2, "13");
    std::string lower = goodSerial();
    lower[0] = 'a';
    std::string badTail = goodSerial();
    // The date ends at position 13, so position 20 lies in the tail that follows it.
    badTail[20] = 'x';
    const Case cases[] = {
        {"good", with(goodSerial()), 0, true,
         "PlbOnReadDefect: sn = AB2401011200000123456789ABCDEFG"},
        {"month 13", with(month13), 0, false, "ValidateSN: bad date/time, 24, 13, 1, 12, 0, 0"},
        {"lower-case first letter", with(lower), 0, false, "ValidateSN: bad first two char"},
        {"bad tail character", with(badTail), 0, false, "ValidateSN: bad tail char"},
        {"last byte not NUL", with(goodSerial(), false), 0, false, "ValidateSN: bad string"},
        {"transport bit: not checked", with(lower), 0x0000200000000000ull, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DefectRig r(1, c.flags);
        calvex::test::LogCapture log;
        // Checked cases start at 1, so a rejected serial has to switch the flag off. With the
        // transport bit it starts at 0, and a skipped check must leave it there.
        r.plb->SerialPresent = c.flags ? 0 : 1;
        EXPECT_EQ(r.load(c.block), S_OK); // the map loads either way
        EXPECT_EQ(r.list(0).count, 1);
        EXPECT_EQ(r.plb->SerialPresent, c.present ? 1 : 0);
        if (c.log)
            EXPECT_FALSE(log.sink.textsStartingWith(c.log).empty()) << c.log;
        else
            EXPECT_TRUE(log.sink.textsStartingWith("ValidateSN").empty());
        if (c.present) {
            // Holds the 31 characters of the serial and its terminator.
            char sn[32];
            ASSERT_EQ(r.plb->GetEepromSn(sn), S_OK);
            EXPECT_EQ(std::string(sn), goodSerial());
        }
    }
}

TEST(DefectBlock, InitResultsAndExtraData)
{
    const auto block = defectBlock(defectBody('2', {{{{5, 5}}, {}, {}, {}}}));
    DefectRig r(1);
    EXPECT_EQ(r.load(block), S_OK);
    // The map is already loaded, so this call returns early. The device's read count stays at 1
    // and nothing is handed to the transport, which is why two real reads later leave exactly two
    // entries in extra.
    EXPECT_EQ(r.plb->PlbInitDefect(), S_FALSE);
    EXPECT_EQ(r.rig.device->count("ReadDefect"), 1u);
    r.plb->DefectClear();
    EXPECT_EQ(r.list(0).count, 0);
    EXPECT_EQ(r.plb->PlbInitDefect(), S_OK); // read afresh
    EXPECT_EQ(r.rig.device->count("ReadDefect"), 2u);
    ASSERT_EQ(r.plb->extra.size(), 2u);
    EXPECT_EQ(r.plb->extra[0], block);

    r.plb->DefectClear();
    r.rig.device->defectBlock.clear();
    EXPECT_EQ(r.plb->PlbInitDefect(), E_FAIL); // nothing read
    // Even a failed read passes on what arrived, here an empty buffer.
    EXPECT_TRUE(r.plb->extra.back().empty());
    r.rig.device->defectBlock = block;
    // The device claims four bytes more than it delivers. Init must fail without using the lists,
    // yet the bytes that did arrive are still handed on.
    r.rig.device->defectReported = int64_t(block.size()) + 4; // more than delivered
    EXPECT_EQ(r.plb->PlbInitDefect(), E_FAIL);
    EXPECT_EQ(r.plb->extra.back(), block);
    EXPECT_EQ(r.list(0).count, 0);
}

TEST(DefectBlock, ByteLengthBeyondTheBlockFailsBeforeDecompression)
{
    const auto block = defectBlock(defectBody('2', {{{{5, 5}}, {}, {}, {}}}));
    {
        // B one byte beyond what was delivered: refused, nothing read past the block.
        DefectRig r(1);
        calvex::test::LogCapture log;
        auto cut = block;
        // The block starts with its own byte length B. No serial was appended here, so B equals
        // the block size, and one more already points past the end.
        const uint32_t b = uint32_t(cut.size()) + 1;
        std::memcpy(cut.data(), &b, 4);
        EXPECT_EQ(r.load(cut), E_FAIL);
        EXPECT_FALSE(
            log.sink
                .textsStartingWith("PlbOnReadDefectV2: bad, bytelength = " + std::to_string(b) +
                                   ", eepromlength = " + std::to_string(cut.size()))
                .empty());
        EXPECT_TRUE(log.sink.textsStartingWith("PlbOnReadDefectV2: decompress").empty());
    }
    {
        // Exactly B bytes: lists load, there is no serial.
        DefectRig r(1);
        // Starts at 0 to show that a block ending right after the lists does not turn the flag on.
        r.plb->SerialPresent = 0;
        EXPECT_EQ(r.load(block), S_OK);
        EXPECT_EQ(r.list(0).count, 1);
        EXPECT_EQ(r.plb->SerialPresent, 0);
    }
}

// With the skip flag, resolution 0 uses slot 0 and each further resolution r has two slots: 2r - 1
// for binning and 2r when Skip is set. Resolution 2 therefore takes slot 3 or slot 4, and three
// resolutions need five slots.
TEST(DefectLists, SkipModelsMapResolutionsToSlots)
{
    DefectRig r(5, MODEL_FLAG_BINSKIP);
    std::vector<DefectListSpec> lists;
    for (int i = 0; i < 5; ++i)
        lists.push_back({{{10 + i, 10}}, {}, {}, {}});
    ASSERT_EQ(r.load(defectBlock(defectBody('2', lists))), S_OK);
    const uint16_t res[5] = {0, 0, 0, 1, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r.list(size_t(i)).resolution, res[i]);
    r.plb->Skip = 1;
    EXPECT_EQ(r.plb->PlbLoadDefectList(0, false)->listIndex, 0);
    EXPECT_EQ(r.plb->PlbLoadDefectList(1, false)->listIndex, 2);
    EXPECT_EQ(r.plb->PlbLoadDefectList(2, false)->listIndex, 4);
    r.plb->Skip = 0;
    EXPECT_EQ(r.plb->PlbLoadDefectList(1, false)->listIndex, 1);
    EXPECT_EQ(r.plb->PlbLoadDefectList(2, false)->listIndex, 3);
}

TEST(DefectLists, ShiftedCopies)
{
    struct Case {
        const char *what;
        // Values are dx, dy pairs. Two values serve every resolution; otherwise the count must be
        // twice the slots or twice the video resolutions, and the pair is picked by index:
        // resolution 1 of {0, 0, 5, 6, 0, 0} gets (5, 6). Three values fit none of these, so the
        // list is used as read.
        std::vector<uint16_t> isp; // ISP values; the count is their number
        uint32_t res;
        int dx, dy; // expected shift of the entry at (100, 50); 0, 0 = the list as read
    };
    const Case cases[] = {
        {"two values", {3, 4}, 1, 3, 4},
        {"a pair per slot", {0, 0, 5, 6, 0, 0}, 1, 5, 6},
        {"a pair per video resolution", {0, 0, 0, 0, 7, 8}, 2, 7, 8},
        {"no matching count", {1, 2, 3}, 1, 0, 0},
        {"offset (0, 0)", {0, 0}, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Three slots, two video resolutions... the model has three of each; make them differ.
        DefectRig r(c.isp.size() == 6 && c.dx == 7 ? 4 : 3);
        // The per-resolution case has four slots, so its six values cannot be taken for one pair
        // per slot and must be matched to the three resolutions.
        std::vector<DefectListSpec> lists(r.rig.model.entry.defectNum,
                                          DefectListSpec{{{100, 50}}, {}, {}, {}});
        ASSERT_EQ(r.load(defectBlock(defectBody('2', lists))), S_OK);
        r.rig.model.entry.model.preview = 3;
        r.plb->IspOffsetPresent = 1;
        r.rig.device->ispInfo.count = uint16_t(c.isp.size());
        for (size_t i = 0; i < c.isp.size(); ++i)
            r.rig.device->ispInfo.values[i] = c.isp[i];
        const DefectMap *m = r.plb->PlbLoadDefectList(c.res, true);
        ASSERT_EQ(m->count, 1);
        EXPECT_EQ(m->entries[0].x, 100 + c.dx);
        EXPECT_EQ(m->entries[0].y, 50 + c.dy);
        // The flag marks a real shifted copy. It stays 0 when no count matches and also when the
        // offset is (0, 0).
        EXPECT_EQ(m->shifted, (c.dx || c.dy) ? 1 : 0);
        // Asking for the unshifted list after a copy exists must still give the original, so
        // shifting may not alter the entries in place.
        EXPECT_EQ(r.plb->PlbLoadDefectList(c.res, false)->entries[0].x, 100); // not raw
    }
}

TEST(DefectLists, ShiftClampsAndLivesUntilClear)
{
    DefectRig r(3);
    std::vector<DefectListSpec> lists(3, DefectListSpec{{{955, 10}}, {}, {}, {}});
    ASSERT_EQ(r.load(defectBlock(defectBody('2', lists))), S_OK);
    r.plb->IspOffsetPresent = 1;
    r.rig.device->ispInfo.count = 2;
    r.rig.device->ispInfo.values[0] = 20;
    r.rig.device->ispInfo.values[1] = 0;
    const DefectMap *m = r.plb->PlbLoadDefectList(1, true); // resolution 1 is 960 wide
    // 955 + 20 is 975, beyond the last column, so the entry is held at 960 - 1 = 959 rather than
    // dropped.
    EXPECT_EQ(m->entries[0].x, 959);
    // A later offset change does not rebuild the copy ...
    r.rig.device->ispInfo.values[0] = 1;
    // The same pointer shows that the copy is kept and handed out again, not rebuilt with the new
    // offset.
    EXPECT_EQ(r.plb->PlbLoadDefectList(1, true), m);
    EXPECT_EQ(m->entries[0].x, 959);
    // ... until the lists are cleared and read again.
    r.plb->DefectClear();
    // Clearing drops the lists along with the copy, so they have to be read again before a new
    // copy can be made: 955 + 1 = 956.
    ASSERT_EQ(r.plb->PlbInitDefect(), S_OK);
    EXPECT_EQ(r.plb->PlbLoadDefectList(1, true)->entries[0].x, 956);
}

TEST(DefectLists, ShiftedSegmentsMoveAlongAndAcrossTheirLine)
{
    DefectRig r(1);
    const DefectListSpec spec{{}, {}, {{20, 10, 30, 0}, {40, 5, 9, 1}}, {}};
    ASSERT_EQ(r.load(defectBlock(defectBody('4', {spec}))), S_OK);
    r.plb->IspOffsetPresent = 1;
    r.rig.device->ispInfo.count = 2;
    r.rig.device->ispInfo.values[0] = 3; // dx
    r.rig.device->ispInfo.values[1] = 4; // dy
    const DefectMap *m = r.plb->PlbLoadDefectList(0, true);
    ASSERT_EQ(m->count, 2);
    // Reads the row or column number back from the first two bytes of dx, where line entries store
    // it. An ordinary pixel shift would leave that number alone and move x and y by different
    // amounts, which is wrong for a segment.
    auto line = [](const DefectEntry &e) {
        int16_t v;
        std::memcpy(&v, e.dx, 2);
        return v;
    };
    // Row 20, columns 10..30: columns move by dx, the row by dy.
    EXPECT_EQ(m->entries[0].x, 13);
    EXPECT_EQ(m->entries[0].y, 33);
    EXPECT_EQ(line(m->entries[0]), 24);
    // Column 40, rows 5..9: rows move by dy, the column by dx.
    EXPECT_EQ(m->entries[1].x, 9);
    EXPECT_EQ(m->entries[1].y, 13);
    EXPECT_EQ(line(m->entries[1]), 43);
}

TEST(DefectLists, CorrectionRoute)
{
    struct Case {
        const char *what;
        // Decides the sample width the pipeline is built for. Correction runs only if the frame
        // has the same width, and a deep frame also needs a model deeper than 8 bits.
        uint8_t pipelineFormat; // the pipeline built
        uint8_t frameFormat;
        uint8_t modelDepth;
        bool corrected;
    };
    const Case cases[] = {
        {"deep frame, 16-bit pipeline, deep model", RAW12, RAW12, 12, true},
        {"8-bit frame, 8-bit pipeline", RAW8, RAW8, 12, true},
        {"deep frame, 8-bit pipeline", RAW8, RAW12, 12, false},
        {"8-bit frame, 16-bit pipeline", RAW12, RAW8, 12, false},
        {"deep frame on an 8-bit model", RAW12, RAW12, 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DefectRig r(1);
        r.rig.model.entry.maxBitDepth = c.modelDepth;
        r.rig.model.entry.model.res[0] = {16, 16};
        ASSERT_EQ(r.load(defectBlock(defectBody('2', {{{{5, 5}}, {}, {}, {}}}))), S_OK);
        // Must be set before PlbNew, which builds the pipeline from it.
        r.plb->PixelFormat = c.pipelineFormat;
        r.plb->PlbNew(nullptr);
        // Sized for two bytes per sample; an 8-bit frame uses only the first half. All samples but
        // the defect are 0, so a corrected pixel turns to 0 from its neighbours and an untouched
        // one keeps 1000 or 200.
        std::vector<uint8_t> data(16 * 16 * 2, 0);
        FrontBuffer fb{};
        fb.data = data.data();
        fb.pixelFormat = c.frameFormat;
        const bool wide = c.frameFormat != RAW8;
        auto sample = [&](int x, int y) -> uint32_t {
            return wide ? reinterpret_cast<uint16_t *>(data.data())[y * 16 + x]
                        : data[size_t(y * 16 + x)];
        };
        if (wide)
            reinterpret_cast<uint16_t *>(data.data())[5 * 16 + 5] = 1000;
        else
            data[5 * 16 + 5] = 200;
        PlbCorrectDefects(r.plb.get(), &fb);
        EXPECT_EQ(sample(5, 5) == 0, c.corrected);
    }
    // A ROI frame: the list entry (5, 5) is pixel (1, 1) of a ROI at (4, 4).
    DefectRig r(1);
    r.rig.model.entry.model.res[0] = {16, 16};
    ASSERT_EQ(r.load(defectBlock(defectBody('2', {{{{5, 5}}, {}, {}, {}}}))), S_OK);
    r.plb->PixelFormat = RAW8;
    r.plb->PlbNew(nullptr);
    std::vector<uint8_t> roiData(8 * 8, 0);
    roiData[1 * 8 + 1] = 200;
    FrontBuffer fb{};
    fb.data = roiData.data();
    fb.pixelFormat = RAW8;
    fb.roiFlag = 1;
    // The values are edges, not a size: 12 - 4 gives the 8 x 8 buffer. List entry (5, 5) becomes
    // (5 - 4, 5 - 4) = (1, 1), which is index 1 * 8 + 1 = 9.
    fb.roi = {4, 4, 12, 12};
    PlbCorrectDefects(r.plb.get(), &fb);
    EXPECT_EQ(roiData[9], 0);
}

TEST(DefectLists, DefectLoggingTracesEveryEntry)
{
    DefectRig r(1);
    calvex::test::LogCapture log;
    // Has to be on before the load, since the entries are traced while the block is being parsed.
    calvex::g_privateFlags.fetch_or(PRIVFLAG_LOG_DEFECT);
    ASSERT_EQ(r.load(defectBlock(defectBody('2', {{{{5, 6}, {7, 8}}, {}, {}, {}}}))), S_OK);
    EXPECT_TRUE(log.sink.contains("PlbOnReadDefectV2: defect, 2, 1920 x 1080"));
    EXPECT_TRUE(log.sink.contains("PlbOnReadDefectV2: xy = 7, 8"));
}

} // namespace
