/*
 * Checks how camera model entries are registered, completed, published and looked up in a
 * fixed-size table. A test gets its own table, adds an entry with AddModel, fills in resolutions
 * and presets, lets CompleteModel derive the rest, and publishes the model code, which is what
 * makes the entry visible to lookups. Most single-threaded tests walk a local array of cases whose
 * expected values spell out the rule under test. The last group covers run-time additions, where
 * threads share one table and a slot must appear only once it is complete.
 */
#include "camlib/models/model_table.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/camlib/models/model_test_support.h"

namespace calvex
{
namespace
{

const WexocamResEntry kWide[] = {{2000, 1000, 10, 1, 1}, {1000, 1500, 20, 2, 1}};
// One pixel below the width of 1024 at which a USB3 model gets the larger block; kAtLimit sits
// exactly on it.
const WexocamResEntry kNarrow[] = {{1023, 768, 30, 1, 1}};
const WexocamResEntry kAtLimit[] = {{1024, 768, 30, 1, 1}};

// AddModel, then what a registration stores, then completion.
ModelEntry *addCompleted(ModelTable &table, const char *name, uint64_t flags,
                         const WexocamResEntry *res, uint32_t count, bool usb2Variant = false,
                         bool deep16 = false, uint32_t presetFrameBuf = 0, uint32_t presetBlock = 0)
{
    ModelEntry *e = table.AddModel(name, usb2Variant, false, flags, count, true);
    if (e == nullptr)
        return nullptr;
    // The resolutions and presets must be in place before CompleteModel, which reads the list for
    // the maxima and keeps a nonzero preset instead of deriving the value.
    e->resList = res;
    e->frameBufSize = presetFrameBuf;
    e->blockSize = presetBlock;
    CompleteModel(&e->model, deep16);
    // Publishing comes last, so a lookup by code or id cannot return the entry before its derived
    // fields are set.
    publishModelCode(*e, name);
    return e;
}

TEST(ModelTableAddModel, Usb2VariantDiffersOnlyInTransportBitsAndBlockSize)
{
    struct Case {
        const WexocamResEntry *res;
        // Only the USB3 entry depends on the width: 1024 gives 0x40000 and 1023 gives 0x20000,
        // while the USB2 variant stays at 0x20000 for both.
        uint32_t usb3Block;
    } cases[] = {{kAtLimit, 0x40000}, {kNarrow, 0x20000}};
    for (const Case &c : cases) {
        OwnModelTable t;
        const uint64_t flags = MODEL_FLAG_USB30 | MODEL_FLAG_RAW8 | MODEL_FLAG_CMOS;
        ModelEntry *usb3 = addCompleted(t.table, "m", flags, c.res, 1, false);
        ModelEntry *usb2 = addCompleted(t.table, "m(USB2.0)", flags, c.res, 1, true);
        ASSERT_NE(usb3, nullptr);
        ASSERT_NE(usb2, nullptr);
        // XOR leaves just the bits that differ, so any other flag lost or gained by the variant
        // fails here. The two checks below settle which entry holds which bit.
        EXPECT_EQ(usb3->model.flag ^ usb2->model.flag,
                  MODEL_FLAG_USB30 | MODEL_FLAG_USB30_OVER_USB20);
        EXPECT_TRUE(usb3->model.flag & MODEL_FLAG_USB30);
        EXPECT_TRUE(usb2->model.flag & MODEL_FLAG_USB30_OVER_USB20);
        EXPECT_EQ(usb3->blockSize, c.usb3Block) << c.res[0].width;
        EXPECT_EQ(usb2->blockSize, 0x20000u);
    }
}

TEST(ModelTableAddModel, Usb2OnlyModelKeepsItsFlags)
{
    OwnModelTable t;
    const uint64_t flags = MODEL_FLAG_RAW8 | MODEL_FLAG_CMOS | MODEL_FLAG_BINSKIP;
    // The variant switch is on, but there is no USB30 bit to replace, so the flag word must come
    // back without MODEL_FLAG_USB30_OVER_USB20.
    ModelEntry *e = t.table.AddModel("u2", true, false, flags, 2, true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->model.flag, flags);
}

TEST(ModelTableAddModel, ResolutionAndStillCounts)
{
    // The still count copies the resolution count only when there is more than one resolution and
    // stillSameAsVideo is set: 3 gives 3, but 1 gives 0. Accessory flags force both counts to 0
    // whatever count is passed.
    struct Case {
        uint64_t flags;
        uint32_t count;
        bool stillSameAsVideo;
        uint32_t preview, still;
    } cases[] = {
        {MODEL_FLAG_RAW8, 1, true, 1, 0},        {MODEL_FLAG_RAW8, 3, true, 3, 3},
        {MODEL_FLAG_RAW8, 3, false, 3, 0},       {MODEL_FLAG_FILTERWHEEL, 3, true, 0, 0},
        {MODEL_FLAG_AUTOFOCUSER, 1, true, 0, 0}, {MODEL_FLAG_AUXDEVICE, 2, true, 0, 0},
    };
    for (const Case &c : cases) {
        OwnModelTable t;
        ModelEntry *e = t.table.AddModel("m", false, false, c.flags, c.count, c.stillSameAsVideo);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->model.preview, c.preview) << std::hex << c.flags << " " << c.count;
        EXPECT_EQ(e->model.still, c.still) << std::hex << c.flags << " " << c.count;
        // The list holds a pointer to the public record inside the slot, not a copy, so later
        // changes to the entry show through it.
        EXPECT_EQ(t.list[0], &e->model);
    }
}

TEST(ModelTableAddModel, DefaultPixelFormatFirstRuleWins)
{
    // With preferDeepRaw, each row sets a format together with the next one in rank, so the rows
    // chain into the full order from RAW16 down to GMCY8. Without it the deep formats are passed
    // over: GMCY8 beats RAW16, and RAW16 with GMCY12 leaves the default at 0.
    struct Case {
        bool preferDeepRaw;
        uint64_t flags;
        uint8_t format;
    } cases[] = {
        {true, MODEL_FLAG_RAW16 | MODEL_FLAG_RAW14 | MODEL_FLAG_RAW8, RAW16},
        {true, MODEL_FLAG_RAW14 | MODEL_FLAG_RAW12, RAW14},
        {true, MODEL_FLAG_RAW12 | MODEL_FLAG_RAW12PACK, RAW12},
        {true, MODEL_FLAG_RAW12PACK | MODEL_FLAG_RAW11, RAW12PACK},
        {true, MODEL_FLAG_RAW11 | MODEL_FLAG_RAW10, RAW11},
        {true, MODEL_FLAG_RAW10 | MODEL_FLAG_GMCY12, RAW10},
        {true, MODEL_FLAG_GMCY12 | MODEL_FLAG_GMCY8, GMCY12},
        {false, MODEL_FLAG_GMCY8 | MODEL_FLAG_RAW16, GMCY8},
        {false, MODEL_FLAG_RAW16 | MODEL_FLAG_GMCY12, 0},
    };
    for (const Case &c : cases) {
        OwnModelTable t;
        ModelEntry *e = t.table.AddModel("m", false, c.preferDeepRaw, c.flags, 1, false);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->defPixelFormat, c.format) << std::hex << c.flags;
    }
}

TEST(ModelTableAddModel, FullTableReturnsNullAndChangesNothing)
{
    OwnModelTable t;
    for (size_t i = 0; i < kModelSlots; ++i)
        ASSERT_NE(t.table.AddModel("m", false, false, MODEL_FLAG_RAW8, 1, false), nullptr);
    // Slots are saved and compared as raw bytes, so a change to any field is caught without naming
    // the fields here.
    std::vector<ModelEntry> slotsBefore(kModelSlots);
    std::memcpy(slotsBefore.data(), t.slots.get(), kModelSlots * sizeof(ModelEntry));
    std::vector<const WexocamModelV2 *> listBefore(t.list.get(), t.list.get() + kModelSlots);

    // These arguments differ from the ones that filled the table, so a stray write into an
    // existing slot would change its bytes.
    EXPECT_EQ(t.table.AddModel("extra", true, true, MODEL_FLAG_USB30, 2, true), nullptr);

    EXPECT_EQ(std::memcmp(slotsBefore.data(), t.slots.get(), kModelSlots * sizeof(ModelEntry)), 0);
    EXPECT_EQ(std::memcmp(listBefore.data(), t.list.get(), kModelSlots * sizeof(void *)), 0);
}

TEST(ModelTableCompletion, DerivedFieldsFollowTheFlagWord)
{
    const uint64_t usb3 = MODEL_FLAG_USB30;
    // The expected buffer size is (2000 * 1500 + 8192) times the bytes per pixel: 3008192 for one,
    // 6016384 for two, 9024576 for three. Size and bit depth are chosen separately. RAW11 alone
    // takes one byte, but RAW11 with RAW10 takes two because of RAW10 and still reports depth 11.
    // For the block size, a GigE, GenTL or net bit gives 0, even next to USB30.
    struct Case {
        const char *what;
        uint64_t flags;
        bool deep16;
        uint32_t presetFrameBuf, presetBlock;
        uint32_t frameBuf, block;
        uint8_t depth;
    } cases[] = {
        // 2000 x 1500: widest and highest come from different resolutions.
        {"one byte", usb3 | MODEL_FLAG_RAW8, false, 0, 0, 3000000 + 8192, 0x40000, 8},
        {"yuv444 before two bytes", MODEL_FLAG_YUV444 | MODEL_FLAG_RAW12, false, 0, 0,
         9000000 + 0x6000, 0x20000, 12},
        {"rgb888", MODEL_FLAG_RGB888, false, 0, 0, 9000000 + 0x6000, 0x20000, 8},
        {"raw10", MODEL_FLAG_RAW10, false, 0, 0, 6000000 + 0x4000, 0x20000, 10},
        {"raw12", MODEL_FLAG_RAW12, false, 0, 0, 6000000 + 0x4000, 0x20000, 12},
        {"raw14", MODEL_FLAG_RAW14, false, 0, 0, 6000000 + 0x4000, 0x20000, 14},
        {"raw16", MODEL_FLAG_RAW16, false, 0, 0, 6000000 + 0x4000, 0x20000, 16},
        {"yuv411", MODEL_FLAG_YUV411, false, 0, 0, 6000000 + 0x4000, 0x20000, 8},
        {"vuyy", MODEL_FLAG_VUYY, false, 0, 0, 6000000 + 0x4000, 0x20000, 8},
        {"gmcy12", MODEL_FLAG_GMCY12, false, 0, 0, 6000000 + 0x4000, 0x20000, 12},
        {"uyvy", MODEL_FLAG_UYVY, false, 0, 0, 6000000 + 0x4000, 0x20000, 8},
        {"raw12pack", MODEL_FLAG_RAW12PACK, false, 0, 0, 6000000 + 0x4000, 0x20000, 12},
        {"raw11 stays one byte", MODEL_FLAG_RAW11, false, 0, 0, 3000000 + 8192, 0x20000, 11},
        {"preset frame buffer kept", MODEL_FLAG_RAW12, false, 12345, 0, 12345, 0x20000, 12},
        {"preset block kept", usb3 | MODEL_FLAG_RAW8, false, 0, 0x8000, 3008192, 0x8000, 8},
        {"gige bit: no block", MODEL_FLAG_GIGE1 | MODEL_FLAG_RAW8, false, 0, 0, 3008192, 0, 8},
        {"gentl bit: no block", MODEL_FLAG_GENTL | usb3, false, 0, 0, 3008192, 0, 8},
        {"net bit: no block", MODEL_FLAG_NET52, false, 0, 0, 3008192, 0, 8},
        {"deep16 wins", MODEL_FLAG_RAW8, true, 0, 0, 3008192, 0x20000, 16},
        {"raw16 before raw14", MODEL_FLAG_RAW16 | MODEL_FLAG_RAW14, false, 0, 0, 6016384, 0x20000,
         16},
        {"raw14 before raw12", MODEL_FLAG_RAW14 | MODEL_FLAG_RAW12, false, 0, 0, 6016384, 0x20000,
         14},
        {"raw12 before raw11", MODEL_FLAG_RAW12PACK | MODEL_FLAG_RAW11, false, 0, 0, 6016384,
         0x20000, 12},
        {"raw11 before raw10", MODEL_FLAG_RAW11 | MODEL_FLAG_RAW10, false, 0, 0, 6016384, 0x20000,
         11},
    };
    for (const Case &c : cases) {
        OwnModelTable t;
        ModelEntry *e = addCompleted(t.table, c.what, c.flags, kWide, 2, false, c.deep16,
                                     c.presetFrameBuf, c.presetBlock);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->maxWidth, 2000u) << c.what;
        EXPECT_EQ(e->maxHeight, 1500u) << c.what;
        EXPECT_EQ(e->frameBufSize, c.frameBuf) << c.what;
        EXPECT_EQ(e->blockSize, c.block) << c.what;
        EXPECT_EQ(e->maxBitDepth, c.depth) << c.what;
        EXPECT_EQ(e->model.res[0].width, 2000u) << c.what;
        EXPECT_EQ(e->model.res[1].height, 1500u) << c.what;
        // Two resolutions were given, so the third element must stay zero.
        EXPECT_EQ(e->model.res[2].width, 0u) << c.what;
    }
}

TEST(ModelTableCompletion, ImpliedFlagsAndDefectCount)
{
    // The added column holds the bits completion must set by itself. CGHDR implies CG only when
    // deep16 is off. The defect count equals the three resolutions except for CMOS with BINSKIP,
    // which gives 5, and for the accessory, which gives 0.
    struct Case {
        uint64_t flags;
        bool deep16;
        uint64_t added;
        uint32_t defectNum; // with three resolutions
    } cases[] = {
        {MODEL_FLAG_DDR, false, MODEL_FLAG_BIT24, 3},
        {MODEL_FLAG_CGHDR, false, MODEL_FLAG_CG, 3},
        {MODEL_FLAG_CGHDR, true, 0, 3},
        {MODEL_FLAG_CCD_PROGRESSIVE, false, MODEL_FLAG_GLOBALSHUTTER, 3},
        {MODEL_FLAG_CCD_INTERLACED, false, MODEL_FLAG_GLOBALSHUTTER, 3},
        {MODEL_FLAG_CMOS | MODEL_FLAG_BINSKIP, false, 0, 5},
        // Accessories get the implied flags too.
        {MODEL_FLAG_FILTERWHEEL | MODEL_FLAG_DDR, false, MODEL_FLAG_BIT24, 0},
    };
    const WexocamResEntry three[] = {{300, 200, 0, 1, 1}, {150, 100, 0, 2, 1}, {100, 66, 0, 3, 1}};
    for (const Case &c : cases) {
        OwnModelTable t;
        ModelEntry *e = addCompleted(t.table, "m", c.flags, three, 3, false, c.deep16);
        ASSERT_NE(e, nullptr);
        // An exact comparison, so completion may neither drop a given flag nor add one beyond the
        // implied bits.
        EXPECT_EQ(e->model.flag, c.flags | c.added) << std::hex << c.flags;
        EXPECT_EQ(e->defectNum, c.defectNum) << std::hex << c.flags;
    }
}

TEST(ModelTableCompletion, OlderRecordCopiesTheFinalPublicRecord)
{
    OwnModelTable t;
    const uint64_t flags = MODEL_FLAG_HEAT | MODEL_FLAG_DDR | MODEL_FLAG_RAW8 | MODEL_FLAG_BINSKIP;
    ModelEntry *e = t.table.AddModel("older", false, false, flags, 2, true);
    ASSERT_NE(e, nullptr);
    e->resList = kWide;
    // Set before completion because the older record is filled there; a later change to model
    // would not reach modelV1.
    e->model.maxspeed = 7;
    CompleteModel(&e->model, false);

    const WexocamModel &v1 = e->modelV1;
    EXPECT_STREQ(v1.name, "older");
    // The older flag field is compared with the low 32 bits of the word. BIT24 is not in the input
    // but implied by DDR, so its presence proves the copy is taken after the implied flags are
    // added.
    EXPECT_EQ(v1.flag, static_cast<uint32_t>(flags | MODEL_FLAG_BIT24));
    EXPECT_EQ(v1.maxspeed, 7u);
    EXPECT_EQ(v1.preview, 2u);
    EXPECT_EQ(v1.still, 2u);
    EXPECT_EQ(std::memcmp(v1.res, e->model.res, sizeof v1.res), 0);
    EXPECT_EQ(v1.res[1].width, 1000u);
}

TEST(ModelTableCompletion, AccessoryHasNoSizes)
{
    // USB30 and a real resolution list are passed on purpose: for a camera they would give a block
    // size, a buffer size and a maximum width, so the zeros below show that the accessory kind
    // overrides them.
    for (uint64_t kind : {MODEL_FLAG_FILTERWHEEL, MODEL_FLAG_AUTOFOCUSER, MODEL_FLAG_AUXDEVICE}) {
        OwnModelTable t;
        ModelEntry *e = addCompleted(t.table, "acc", kind | MODEL_FLAG_USB30, kWide, 2);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->model.preview, 0u);
        EXPECT_EQ(e->model.still, 0u);
        EXPECT_EQ(e->maxBitDepth, 0u);
        EXPECT_EQ(e->blockSize, 0u);
        EXPECT_EQ(e->frameBufSize, 0u);
        EXPECT_EQ(e->defPixelFormat, 0u);
        EXPECT_EQ(e->maxWidth, 0u);
        EXPECT_EQ(e->model.res[0].width, 0u);
        EXPECT_EQ(t.list[0], &e->model);
    }
}

TEST(ModelTableCompletion, MoreThanSixteenResolutionsStayInsideTheRecord)
{
    // The public record has room for 16 resolutions, and this list offers 20, with widths 100 to
    // 119.
    std::vector<WexocamResEntry> many;
    for (uint32_t i = 0; i < 20; ++i)
        many.push_back({100 + i, 50 + i, 0, 1, 1});
    OwnModelTable t;
    ModelEntry *e = t.table.AddModel("many", false, false, MODEL_FLAG_RAW8, 20, false);
    ASSERT_NE(e, nullptr);
    e->resList = many.data();
    // Written before completion, so that copying a 17th resolution would overwrite it and show up
    // in the last check.
    e->pid = 0x1234;
    CompleteModel(&e->model, false);
    EXPECT_EQ(e->model.res[15].width, 115u);
    // The maximum also stops at the sixteenth entry: 100 + 15 = 115, not the 119 of the last one
    // offered.
    EXPECT_EQ(e->maxWidth, 115u);
    EXPECT_EQ(e->pid, 0x1234u); // the field right after res is untouched
}

TEST(ModelTableLookup, MatchRule)
{
    // A vendor of 0 acts as a wildcard and 0x0547 is the only other one accepted. The product may
    // equal any of the three ids, but a product of 0 never matches.
    ModelEntry entry{};
    entry.pid = 0x3018;
    entry.pid2 = 0x3b14;
    entry.pid3 = 0x3c14;
    struct Case {
        uint16_t vendor, product;
        bool match;
    } cases[] = {
        {0x0547, 0x3018, true}, {0, 0x3018, true},       {0x0547, 0x3b14, true},
        {0, 0x3c14, true},      {0x0548, 0x3018, false}, {0xffff, 0x3018, false},
        {0x0547, 0, false},     {0, 0, false},           {0x0547, 0x3019, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchModel(c.vendor, c.product, entry), c.match)
            << std::hex << c.vendor << ":" << c.product;

    // All ids are 0 here, so a plain comparison would accept product 0; the rule has to reject it
    // explicitly.
    ModelEntry noIds{};
    EXPECT_FALSE(MatchModel(0x0547, 0, noIds));
    EXPECT_FALSE(MatchModel(0, 0, noIds));
}

TEST(ModelTableLookup, FirstPublishedMatchWins)
{
    OwnModelTable t;
    // Takes slot 0 with an id that is searched for below, so it would win the search if
    // unpublished entries were not skipped.
    ModelEntry *unpublished = t.table.AddModel("draft", false, false, MODEL_FLAG_RAW8, 1, false);
    unpublished->pid = 0x2222;
    ModelEntry *first = addCompleted(t.table, "first", MODEL_FLAG_RAW8, kNarrow, 1);
    first->pid = 0x1111;
    // The same id is the main id of the second entry. Table order decides, not which of the id
    // fields matched.
    first->pid2 = 0x2222;
    ModelEntry *second = addCompleted(t.table, "second", MODEL_FLAG_RAW8, kNarrow, 1);
    second->pid = 0x2222;

    EXPECT_EQ(t.table.FindByIds(0, 0x2222), first);
    EXPECT_EQ(t.table.FindByIds(0x0547, 0x1111), first);
    EXPECT_EQ(t.table.FindByIds(0x0548, 0x1111), nullptr);
    EXPECT_EQ(t.table.FindByIds(0, 0x3333), nullptr);
    EXPECT_EQ(t.table.GetModel(0x0547, 0x2222), &first->model);
    // The public lookup wants the vendor id itself.
    EXPECT_EQ(t.table.GetModel(0, 0x2222), nullptr);
    EXPECT_EQ(t.table.GetModel(0x0547, 0), nullptr);
    EXPECT_EQ(t.table.FindByModelCode("second"), second);
    // The name given to AddModel is not a model code; without publishModelCode the entry cannot be
    // found by it.
    EXPECT_EQ(t.table.FindByModelCode("draft"), nullptr);
    EXPECT_EQ(t.table.FindByModelCode(nullptr), nullptr);
    // Leads from the public record back to the entry that contains it.
    EXPECT_EQ(EntryOf(&second->model), second);
}

TEST(ModelTableBlockSize, RescaleRules)
{
    // The percentage is limited to 10 to 1000, and the result is rounded up to a whole unit. 33%
    // of 0x40000 is 86507.52, or 84.48 units of 1024, so 85 units give 87040 = 0x15400. 10% of
    // 0x20000 is 25.6 units of 512, so 26 units give 0x3400. If the scaled value is smaller than
    // one unit, as with 10% of 1000, the old size stays.
    struct Case {
        const char *what;
        uint32_t percent;
        uint64_t flags;
        bool published;
        uint32_t before, after;
    } cases[] = {
        {"usb3 unit 1024", 33, MODEL_FLAG_USB30, true, 0x40000, 0x15400},
        {"usb2 unit 512", 10, MODEL_FLAG_USB30_OVER_USB20, true, 0x20000, 0x3400},
        {"below the unit keeps", 10, 0, true, 1000, 1000},
        {"5 acts as 10", 5, 0, true, 0x20000, 0x3400},
        {"2000 acts as 1000", 2000, 0, true, 0x20000, 0x140000},
        {"100 changes nothing", 100, MODEL_FLAG_USB30, true, 0x40000, 0x40000},
        {"half", 50, MODEL_FLAG_USB30, true, 0x40000, 0x20000},
        {"gige skipped", 50, MODEL_FLAG_GIGE3, true, 0x40000, 0x40000},
        {"gentl skipped", 50, MODEL_FLAG_GENTL, true, 0x40000, 0x40000},
        {"no model code skipped", 50, 0, false, 0x40000, 0x40000},
        {"accessory stays 0", 50, MODEL_FLAG_FILTERWHEEL, true, 0, 0},
    };
    for (const Case &c : cases) {
        OwnModelTable t;
        ModelEntry *e = t.table.AddModel("m", false, false, c.flags, 1, false);
        e->blockSize = c.before;
        // ScaleBlockSize passes over entries without a published code, so this call decides
        // whether the slot takes part.
        if (c.published)
            publishModelCode(*e, "m");
        t.table.ScaleBlockSize(c.percent);
        EXPECT_EQ(e->blockSize, c.after) << c.what;
    }
}

// The load-time configuration reader logs the percentage once; the rescale itself adds no
// second line, whatever the percentage.
TEST(ModelTableBlockSize, WritesNoLineOfItsOwn)
{
    // One value that changes nothing, one below the lower limit and one that really scales.
    for (uint32_t percent : {100u, 5u, 250u}) {
        OwnModelTable t;
        ModelEntry *e = t.table.AddModel("m", false, false, MODEL_FLAG_USB30, 1, false);
        e->blockSize = 0x40000;
        publishModelCode(*e, "m");
        // Capturing starts after the setup, so only lines written by ScaleBlockSize are counted.
        CapturedLog log(kLogInfoMask);
        t.table.ScaleBlockSize(percent);
        EXPECT_TRUE(log.lines().empty()) << percent;
    }
}

// A run-time slot is either invisible or complete: every field a discovery thread writes
// carries the same number, so a reader that sees a published slot with any other value
// has seen a half-written slot.
struct RuntimeModel {
    // These strings own the text. The prepared entry only points into them, so a RuntimeModel must
    // outlive the use of the table and must not move meanwhile.
    std::string code;
    std::string name;
};

ModelEntry preparedEntry(const RuntimeModel &m, uint32_t k)
{
    ModelEntry e{};
    e.model.name = m.name.c_str();
    e.model.flag = MODEL_FLAG_GIGE1 | MODEL_FLAG_RAW8;
    e.model.preview = 1;
    // One more than k, so that the entry with k = 0 still has a nonzero resolution.
    e.model.res[0] = {k + 1, k + 1};
    e.modelCode = m.code.c_str();
    // A nonzero marker that is never called; it lets slotIsWhole tell a cleared factory from one
    // that was simply never set.
    e.factory = reinterpret_cast<ModelFactory>(1); // run-time slots never keep a factory
    e.expoMin = e.expoMax = e.expoDef = k;
    e.gainMax = static_cast<uint16_t>(k);
    for (double &v : e.colorMatrix)
        v = k;
    return e;
}

// Takes k from one field and requires the others to agree with it, so a mix of two writers' data
// or a partial copy fails. The name must read "net " followed by k, which is why the tests pair
// their names with the number given to preparedEntry. blockSize is 0 because the prepared entry
// carries a GigE flag.
bool slotIsWhole(const ModelEntry &e)
{
    const uint32_t k = e.expoMin;
    if (e.expoMax != k || e.expoDef != k || e.gainMax != uint16_t(k) || e.factory != nullptr)
        return false;
    for (double v : e.colorMatrix)
        if (v != k)
            return false;
    // Completion ran before publication.
    return e.maxWidth == k + 1 && e.modelV1.res[0].width == k + 1 && e.blockSize == 0 &&
           std::string(e.model.name) == "net " + std::to_string(k);
}

TEST(ModelTableRuntime, ConcurrentAdditionsNeverExposeHalfWrittenSlots)
{
    OwnModelTable t;
    ModelEntry *usb = addCompleted(t.table, "usb", MODEL_FLAG_RAW8, kNarrow, 1);
    usb->pid = 0x1234;

    constexpr int kWriters = 4;
    constexpr int kPerWriter = 100;
    // Filled completely before any thread starts. Growing the vector later could move the strings
    // and leave the pointers held by the slots dangling.
    std::vector<RuntimeModel> models;
    for (int k = 0; k < kWriters * kPerWriter; ++k)
        models.push_back({"net-" + std::to_string(k), "net " + std::to_string(k)});

    std::atomic<int> writersLeft{kWriters};
    // The threads only count failures; the counters are checked once all of them have been joined.
    std::atomic<int> badSlots{0};
    std::atomic<int> badLookups{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i) {
                // Each writer has its own range, for example w = 2 and i = 5 give 205, so no two
                // writers add the same model.
                const uint32_t k = uint32_t(w * kPerWriter + i);
                const ModelEntry *e = t.table.AddRuntimeModel(preparedEntry(models[k], k), false);
                if (e == nullptr || !slotIsWhole(*e))
                    badSlots.fetch_add(1);
            }
            // Counted down only after the writer's last addition, so zero means that every
            // run-time slot has been handed in.
            writersLeft.fetch_sub(1);
        });
    }
    for (int r = 0; r < 3; ++r) {
        threads.emplace_back([&] {
            bool last = false;
            while (!last) {
                // Read before the scan, not after it. Otherwise the writers could finish between
                // the scan and the check, and the final slots would go unexamined.
                last = writersLeft.load() == 0; // one full pass after the writers ended
                // Starts at 1 because slot 0 holds the USB model, whose fields do not follow the k
                // pattern.
                for (size_t i = 1; i < kModelSlots; ++i) {
                    const ModelEntry &e = t.table.slot(i);
                    // The published code must be tested first. While it is null a writer may still
                    // be filling the slot, and its other fields must not be read.
                    if (publishedModelCode(e) != nullptr && !slotIsWhole(e))
                        badSlots.fetch_add(1);
                }
                // Lookups by id must keep finding the USB entry while other slots are being
                // filled.
                if (t.table.FindByIds(0x0547, 0x1234) != usb)
                    badLookups.fetch_add(1);
                const ModelEntry *found = t.table.FindByModelCode("net-7");
                // Null is fine until the first writer has added its entry 7; once found, the slot
                // must be complete.
                if (found != nullptr && !slotIsWhole(*found))
                    badSlots.fetch_add(1);
            }
        });
    }
    // All threads must end before the checks and before the locals they capture by reference go
    // away.
    for (std::thread &th : threads)
        th.join();

    EXPECT_EQ(badSlots.load(), 0);
    EXPECT_EQ(badLookups.load(), 0);
    for (int k = 0; k < kWriters * kPerWriter; ++k) {
        // Finding every code with its own number shows that no addition was lost and none
        // overwrote another.
        const ModelEntry *e = t.table.FindByModelCode(models[k].code.c_str());
        ASSERT_NE(e, nullptr) << k;
        EXPECT_EQ(e->expoMin, uint32_t(k));
    }
    // Run-time slots leave the model list alone.
    EXPECT_EQ(t.list[1], nullptr);
}

TEST(ModelTableRuntime, SameModelTextFromTwoThreadsTakesOneSlot)
{
    OwnModelTable t;
    RuntimeModel m{"net-same", "net 5"};
    // Each thread writes its own element, so the results need no lock; they are read after both
    // joins.
    const ModelEntry *results[2] = {};
    std::thread a([&] { results[0] = t.table.AddRuntimeModel(preparedEntry(m, 5), false); });
    std::thread b([&] { results[1] = t.table.AddRuntimeModel(preparedEntry(m, 5), false); });
    a.join();
    b.join();
    ASSERT_NE(results[0], nullptr);
    // Whichever thread comes second gets the slot already made for that text instead of a new one
    // or null.
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(publishedModelCode(t.table.slot(1)), nullptr);
}

TEST(ModelTableRuntime, RefusesWhenNoCodeOrNoFreeSlot)
{
    OwnModelTable t;
    RuntimeModel m{"net-x", "net 1"};
    ModelEntry noCode = preparedEntry(m, 1);
    noCode.modelCode = nullptr;
    EXPECT_EQ(t.table.AddRuntimeModel(noCode, false), nullptr);
    // A null name shows that the refusal came before anything was written to the first slot.
    EXPECT_EQ(t.table.slot(0).model.name, nullptr);

    // These entries are never published, yet they occupy their slots, so a slot without a model
    // code must not be taken for a free one.
    for (size_t i = 0; i < kModelSlots; ++i)
        t.table.AddModel("usb", false, false, MODEL_FLAG_RAW8, 1, false);
    EXPECT_EQ(t.table.AddRuntimeModel(preparedEntry(m, 1), false), nullptr);
}

} // namespace
} // namespace calvex
