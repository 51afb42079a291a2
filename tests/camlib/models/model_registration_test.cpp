// The built-in registrations, checked against the rules they follow rather than against a
// copy of the catalogue.

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/models/model_catalogue.h"
#include "camlib/models/model_factories.h"
#include "camlib/models/model_table.h"
#include "tests/camlib/models/model_test_support.h"

namespace calvex
{
namespace
{

// Registers the models into a table and tests each filled slot against values derived from its
// flag word, its class and the slot next to it. The helpers turn an entry's model code back into a
// class name through maps built from the CALVEX_MODEL_CLASSES list, and the flag word plus the
// name prefix pick the family whose rules apply. The Registered tests share one table, filled once
// before the first of them and only read afterwards. The last two tests stand apart: one works on
// the library's own table, the other on new tables whose block sizes it changes.
constexpr size_t kFilledSlots = 129;

bool startsWith(const char *text, const char *prefix)
{
    // strncmp stops at the terminator, so a text shorter than the prefix compares unequal and is
    // not read past its end.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}
bool endsWith(const std::string &text, const std::string &suffix)
{
    // The size test must come first: with a shorter text the subtraction would wrap round and
    // compare() would throw out_of_range.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The class ("C" + registered name) of each model code, and the model code of each class.
struct ClassCodes {
    std::map<std::string, std::string> classOfCode;
    std::map<std::string, std::string> codeOfClass;
    ClassCodes()
    {
// Expanded once for each class in the list, so a class added there enters both maps without an
// edit here. The key carries a leading C that the list itself omits: an entry CmosModel05 becomes
// "CCmosModel05".
#define CALVEX_CLASS_CODE(name)                                                                    \
    classOfCode[kClass##name.modelCode] = "C" #name;                                               \
    codeOfClass["C" #name] = kClass##name.modelCode;
        CALVEX_MODEL_CLASSES(CALVEX_CLASS_CODE)
#undef CALVEX_CLASS_CODE
    }
};
const ClassCodes &classCodes()
{
    // Built on the first call and kept for the rest of the run, so the references handed out stay
    // valid.
    static const ClassCodes codes;
    return codes;
}
std::string classOf(const ModelEntry &e)
{
    // at() throws for a code that no listed class has, which fails the running test instead of
    // yielding an empty class name.
    return classCodes().classOfCode.at(e.modelCode);
}

enum class Kind { Accessory, CSonyCcd, CSonyCmos, Cmos, C7415 };

Kind kindOf(const ModelEntry &e)
{
    // The flag is tested before the name, so an accessory is never sorted by its class prefix.
    if (e.model.flag & MODEL_FLAGS_ACCESSORY)
        return Kind::Accessory;
    const std::string cls = classOf(e);
    if (startsWith(cls.c_str(), "CCcd"))
        return Kind::CSonyCcd;
    if (startsWith(cls.c_str(), "CSonyCmos"))
        return Kind::CSonyCmos;
    if (startsWith(cls.c_str(), "CCmos"))
        return Kind::Cmos;
    // This is the fallback for every remaining name. A class with a new prefix would land here and
    // be held to the 8-bit rules until it gets a Kind of its own.
    return Kind::C7415;
}

bool isCamera(const ModelEntry &e)
{
    return kindOf(e) != Kind::Accessory;
}
bool isColour(const ModelEntry &e)
{
    // The camera test is needed because a clear mono bit alone does not mean colour: an accessory
    // without that bit would otherwise be expected to have a Bayer pattern and colour gains.
    return isCamera(e) && !(e.model.flag & MODEL_FLAG_MONO);
}
bool has(const ModelEntry &e, uint64_t bit)
{
    // True if at least one bit of the mask is set. A caller that needs two bits together has to
    // ask twice, as the cooling check does.
    return (e.model.flag & bit) != 0;
}

class Registered : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        own_ = new OwnModelTable;
        // Runs once for the whole suite, not per test. The accessors below hand out const
        // references, so one test cannot change what the next one sees.
        RegisterModelsInto(own_->table);
    }
    static void TearDownTestSuite()
    {
        delete own_;
        own_ = nullptr;
    }

    static const ModelTable &table() { return own_->table; }
    static const ModelEntry &slot(size_t i) { return own_->table.slot(i); }
    static const ModelEntry &byClass(const char *cls)
    {
        const ModelEntry *e = own_->table.FindByModelCode(classCodes().codeOfClass.at(cls).c_str());
        EXPECT_NE(e, nullptr) << cls;
        // A failed lookup is already recorded above. The last slot is returned so that the caller
        // still has a valid reference to read; SlotsFilledInOrder expects the slots after the
        // registered ones to be empty.
        return e ? *e : own_->table.slot(kModelSlots - 1);
    }
    // Looks up under the vendor id 0x0547 and returns null if no entry answers to the product id.
    static const ModelEntry *byPid(uint16_t pid) { return own_->table.FindByIds(0x0547, pid); }

    static OwnModelTable *own_;
};
OwnModelTable *Registered::own_ = nullptr;

TEST_F(Registered, SlotsFilledInOrder)
{
    const uint16_t accessoryIds[] = {0xbf10, 0x14ad, 0x158e, 0x14d4};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(slot(i).pid, accessoryIds[i]) << i;
    EXPECT_EQ(classOf(slot(127)), "C7415Model01");
    EXPECT_EQ(slot(127).pid, 0x120f);
    EXPECT_EQ(classOf(slot(128)), "C7415Model01");
    EXPECT_EQ(slot(128).pid, 0x1210);

    for (size_t i = 0; i < kModelSlots; ++i) {
        if (i < kFilledSlots) {
            EXPECT_NE(slot(i).model.name, nullptr) << i;
            EXPECT_NE(slot(i).modelCode, nullptr) << i;
            // The list has to point at the model inside the slot itself, not at a copy, hence the
            // comparison of addresses.
            EXPECT_EQ(table().list()[i], &slot(i).model) << i;
        } else {
            EXPECT_EQ(slot(i).model.name, nullptr) << i;
            EXPECT_EQ(table().list()[i], nullptr) << i;
        }
    }

    // The slot order is the class order, each class taking one or two slots.
    size_t next = 0;
    // Walks the class list and the slots side by side. A class with a twin name moves the slot
    // index by two, any other by one, so a missing or extra twin shifts every later class and
    // shows up at the first mismatch.
    for (size_t c = 0; c < kModelClassCount; ++c) {
        const ModelClassDesc &d = *kModelClasses[c];
        // Stops the test before a class list that has outgrown the filled slots leads to reading a
        // null model code.
        ASSERT_LT(next, kFilledSlots);
        EXPECT_STREQ(slot(next).modelCode, d.modelCode) << next;
        next += d.twinName ? 2 : 1;
    }
    EXPECT_EQ(next, kFilledSlots);
}

TEST_F(Registered, ProductIdsAreDistinct)
{
    std::set<uint16_t> ids;
    size_t count = 0;
    for (size_t i = 0; i < kFilledSlots; ++i) {
        for (uint16_t id : {slot(i).pid, slot(i).pid2, slot(i).pid3}) {
            // Zero marks an unused second or third id. Many entries share it, so counting it would
            // look like a duplicate.
            if (id == 0)
                continue;
            ids.insert(id);
            ++count;
        }
        EXPECT_NE(slot(i).pid, 0) << i;
        // The lookup must lead back to this very slot; an earlier entry answering to the same id
        // would be returned in its place.
        EXPECT_EQ(byPid(slot(i).pid), &slot(i)) << i;
    }
    // Each of the 129 slots has a first id, so 135 leaves six additional ids. The count and the
    // set size agree only if no id occurs twice, within an entry or across entries.
    EXPECT_EQ(count, 135u);
    EXPECT_EQ(ids.size(), 135u);
}

TEST_F(Registered, NamesPerEntryAndCodesPerClass)
{
    std::set<std::string> names;
    std::map<std::string, int> slotsPerCode;
    for (size_t i = 0; i < kFilledSlots; ++i) {
        names.insert(slot(i).model.name);
        ++slotsPerCode[slot(i).modelCode];
    }
    EXPECT_EQ(names.size(), kFilledSlots);
    // 74 classes, of which 55 fill two slots, give 74 + 55 = 129, the number of filled slots.
    EXPECT_EQ(slotsPerCode.size(), 74u);
    size_t twins = 0;
    for (const auto &[code, n] : slotsPerCode) {
        EXPECT_TRUE(n == 1 || n == 2) << code;
        twins += n == 2;
    }
    EXPECT_EQ(twins, 55u);
}

// An entry and its twin differ only in name, product ids, the USB 3 bits and what
// completion derives from them.
TEST_F(Registered, TwinDiffersOnlyInUsbTransport)
{
    size_t twins = 0;
    for (size_t i = 0; i + 1 < kFilledSlots; ++i) {
        const ModelEntry &a = slot(i);
        const ModelEntry &b = slot(i + 1);
        // An entry with the USB 3 bit is the first of a pair, and its twin must sit in the very
        // next slot. Entries without the bit have no partner to compare.
        if (!has(a, MODEL_FLAG_USB30))
            continue;
        ++twins;
        EXPECT_EQ(std::string(b.model.name), std::string(a.model.name) + "(USB2.0)");
        // The exclusive or yields exactly the bits in which the two flag words differ. For product
        // ids 0x3018 and 0x4018 that is 0x81000461 ^ 0x81000521 = 0x140, so one bit is swapped for
        // the other.
        EXPECT_EQ(a.model.flag ^ b.model.flag, MODEL_FLAG_USB30 | MODEL_FLAG_USB30_OVER_USB20);
        EXPECT_EQ(b.blockSize, 0x20000u) << a.modelCode;
        // The larger block starts at a width of 1024; an entry of width 1023 or less keeps the
        // same 0x20000 as its twin.
        EXPECT_EQ(a.blockSize, a.maxWidth > 1023 ? 0x40000u : 0x20000u) << a.modelCode;

        // Byte copies: the comparison covers the padding, which a member copy may skip.
        ModelEntry x;
        ModelEntry y;
        std::memcpy(&x, &a, sizeof x);
        std::memcpy(&y, &b, sizeof y);
        // Blanks the fields that may differ in both copies, so that whatever still differs is an
        // error. The names go because the structs hold pointers, and the block size because it was
        // checked above. A new field that depends on the transport has to be blanked here too.
        for (ModelEntry *e : {&x, &y}) {
            e->model.name = e->modelV1.name = nullptr;
            e->model.flag &= ~(MODEL_FLAG_USB30 | MODEL_FLAG_USB30_OVER_USB20);
            e->modelV1.flag &= ~uint32_t(MODEL_FLAG_USB30 | MODEL_FLAG_USB30_OVER_USB20);
            e->pid = e->pid2 = e->pid3 = 0;
            e->blockSize = 0;
        }
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << a.modelCode;
        // Steps over the twin, so that with the loop's own increment the next round starts behind
        // the pair.
        ++i;
    }
    EXPECT_EQ(twins, 55u);
    // Entries with neither transport bit belong to no pair, so the suffix that marks a twin must
    // not appear in their names.
    for (size_t i = 0; i < kFilledSlots; ++i)
        if (!has(slot(i), MODEL_FLAG_USB30) && !has(slot(i), MODEL_FLAG_USB30_OVER_USB20)) {
            EXPECT_FALSE(endsWith(slot(i).model.name, "(USB2.0)")) << i;
        }
}

TEST_F(Registered, ProductIdLookups)
{
    const ModelEntry *twin = byPid(0x4018);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->model.flag, 0x81000521u);
    EXPECT_EQ(twin->blockSize, 0x20000u);
    EXPECT_TRUE(endsWith(twin->model.name, "(USB2.0)"));

    const ModelEntry *usb3 = byPid(0x3018);
    ASSERT_NE(usb3, nullptr);
    EXPECT_EQ(usb3->model.flag, 0x81000461u);
    EXPECT_EQ(usb3->blockSize, 0x40000u);
    EXPECT_EQ(usb3->frameBufSize, 18104000u);
    EXPECT_EQ(usb3->defectNum, 5u);
    EXPECT_STREQ(usb3->modelCode, twin->modelCode);

    struct Case {
        uint16_t pid;
        const char *code;
        bool usb2Twin;
    } cases[] = {
        {0x3b14, "CCmosModel05", false}, {0x4b14, "CCmosModel05", true},
        {0x3511, "CCmosModel02", false}, {0x4511, "CCmosModel02", true},
        {0x1088, "CCcdModel15", false},  {0x109c, "CCcdModel15", true},
    };
    for (const Case &c : cases) {
        const ModelEntry *e = byPid(c.pid);
        ASSERT_NE(e, nullptr) << std::hex << c.pid;
        EXPECT_EQ(classOf(*e), c.code);
        EXPECT_EQ(endsWith(e->model.name, "(USB2.0)"), c.usb2Twin) << std::hex << c.pid;
        // The two lookups treat vendor id 0 differently: FindByIds takes it as a match for the
        // product id alone, while GetModel finds nothing.
        EXPECT_EQ(table().FindByIds(0, c.pid), e);
        EXPECT_EQ(table().GetModel(0, c.pid), nullptr);
    }
}

TEST_F(Registered, FamilyFormatsAndDepths)
{
    for (size_t i = 0; i < kFilledSlots; ++i) {
        const ModelEntry &e = slot(i);
        switch (kindOf(e)) {
        case Kind::CSonyCcd:
            EXPECT_EQ(e.defPixelFormat, RAW14) << e.modelCode;
            EXPECT_EQ(e.maxBitDepth, 14) << e.modelCode;
            EXPECT_EQ(e.model.still, 0u) << e.modelCode;
            EXPECT_TRUE(has(e, MODEL_FLAG_GLOBALSHUTTER)) << e.modelCode;
            break;
        case Kind::CSonyCmos:
            EXPECT_EQ(e.defPixelFormat, RAW8) << e.modelCode;
            EXPECT_EQ(e.maxBitDepth, 12) << e.modelCode;
            break;
        case Kind::Cmos:
        case Kind::C7415:
            EXPECT_EQ(e.defPixelFormat, RAW8) << e.modelCode;
            EXPECT_EQ(e.maxBitDepth, 8) << e.modelCode;
            break;
        // An accessory delivers no image, so its format, depth, resolution count, pixel size and
        // buffer sizes all stay zero.
        case Kind::Accessory:
            EXPECT_EQ(e.defPixelFormat, 0) << e.modelCode;
            EXPECT_EQ(e.maxBitDepth, 0) << e.modelCode;
            EXPECT_EQ(e.model.preview, 0u) << e.modelCode;
            EXPECT_EQ(e.model.xpixsz, 0.0f) << e.modelCode;
            EXPECT_EQ(e.blockSize, 0u) << e.modelCode;
            EXPECT_EQ(e.frameBufSize, 0u) << e.modelCode;
            break;
        }
    }
}

TEST_F(Registered, Exceptions)
{
    EXPECT_EQ(byClass("CSonyCmosModel14").frameBufSize, 48586752u);
    EXPECT_EQ(byClass("CCmosModel03").frameBufSize, 8491264u);

    const std::set<std::string> withoutBit24 = {"CCmosModel13", "CCmosModel14"};
    // These classes start at speed 2 although they can go faster, up to 3 for the first and 4 for
    // the other two. Every other entry starts at its maximum.
    const std::set<std::string> slowerDefault = {"CSonyCmosModel11", "CSonyCmosModel09",
                                                 "CSonyCmosModel08"};
    // Classes that start at resolution index 1 instead of 0.
    const std::set<std::string> secondResolution = {"C7415Model05", "C7415Model06", "CCmosModel02"};
    for (size_t i = 0; i < kFilledSlots; ++i) {
        const ModelEntry &e = slot(i);
        const std::string code = classOf(e);
        // The bit is only checked on cameras; accessories are left out of this rule.
        if (isCamera(e)) {
            EXPECT_EQ(has(e, MODEL_FLAG_BIT24), withoutBit24.count(code) == 0) << code;
        }
        if (slowerDefault.count(code)) {
            EXPECT_EQ(e.defSpeed, 2) << code;
            EXPECT_GT(e.model.maxspeed, 2u) << code;
        } else {
            EXPECT_EQ(e.defSpeed, e.model.maxspeed) << code;
        }
        EXPECT_EQ(e.defRes, secondResolution.count(code) ? 1u : 0u) << code;
    }
    EXPECT_EQ(byClass("CSonyCmosModel11").model.maxspeed, 3u);
    EXPECT_EQ(byClass("CSonyCmosModel09").model.maxspeed, 4u);
    EXPECT_EQ(byClass("CSonyCmosModel08").model.maxspeed, 4u);
}

TEST_F(Registered, CommonAndRuleValues)
{
    for (size_t i = 0; i < kFilledSlots; ++i) {
        const ModelEntry &e = slot(i);
        const std::string code = classOf(e);
        SCOPED_TRACE(code + " in slot " + std::to_string(i));

        // Common to every entry.
        EXPECT_EQ(e.fieldCount, 1);
        EXPECT_EQ(e.fanOffAtClose, 1);
        EXPECT_EQ(e.gainMin, 100);
        EXPECT_EQ(e.gainDef, 100);
        EXPECT_EQ(e.triggerTimeout[0], 102);
        EXPECT_EQ(e.triggerTimeout[1], 4000);
        EXPECT_EQ(e.triggerTimeout[2], 8000);
        EXPECT_EQ(e.tecTargetMin, -500);
        EXPECT_EQ(e.tecTargetMax, 400);
        // Two classes start from a target of 200 instead of 100; both values lie within the common
        // range of -500 to 400.
        const bool warmTarget = code == "CSonyCmosModel18" || code == "CSonyCmosModel16";
        EXPECT_EQ(e.defTecTarget, warmTarget ? 200 : 100);
        EXPECT_EQ(e.denoiseScale, 100);
        EXPECT_EQ(e.sharpenScale, 500);
        EXPECT_EQ(e.defHdrK, 1);
        EXPECT_EQ(e.defHdrB, 0);
        EXPECT_EQ(e.defHdrThreshold, 0);
        // The casts bring the fields to one type, which a braced list in a range-for needs. A
        // negative value stays visible, since it converts to a large unsigned one.
        for (uint32_t zero :
             {e.lowPowerTime, uint32_t(e.defLowNoise), uint32_t(e.defHighFullwell),
              uint32_t(e.defLowPower), uint32_t(e.zeroOffset), uint32_t(e.defDenoise),
              uint32_t(e.defAntiShutter), uint32_t(e.defReadoutMode),
              uint32_t(e.defTriggerCancelMode), uint32_t(e.defCds), uint32_t(e.maxRoiN),
              uint32_t(e.defUsm), uint32_t(e.defBlackLevel), uint32_t(e.lightSourceMax),
              uint32_t(e.pid3)})
            EXPECT_EQ(zero, 0u);
        EXPECT_EQ(e.expoRangeList, nullptr);
        EXPECT_EQ(e.model.xpixsz, e.model.ypixsz);
        EXPECT_NE(e.factory, nullptr);

        // Given by the flag word.
        EXPECT_EQ(e.defTec, has(e, MODEL_FLAG_TEC) ? 1 : 0);
        EXPECT_EQ(e.defSkip, has(e, MODEL_FLAG_BINSKIP) ? 1 : 0);
        EXPECT_EQ(e.defCg, has(e, MODEL_FLAG_CG) ? 1 : 0);
        EXPECT_EQ(e.curve, isColour(e) ? 1 : 0);
        // Values 0 to 3 are left for the colour patterns; 4 stands for no pattern and applies to
        // mono cameras and accessories alike.
        if (isColour(e))
            EXPECT_LT(e.bayer, 4);
        else
            EXPECT_EQ(e.bayer, 4);
        EXPECT_EQ(e.defFanSpeed, e.model.maxfanspeed);
        // Both bits are required here, whereas defTec above follows MODEL_FLAG_TEC alone. An entry
        // with only that bit has defTec 1 but neither fan nor voltage.
        const bool cooled = has(e, MODEL_FLAG_TEC) && has(e, MODEL_FLAG_TEC_ONOFF);
        // The zeros remain the expected values for every entry that is not cooled.
        uint32_t fan = 0, io = 0, volts = 0;
        if (cooled && kindOf(e) == Kind::CSonyCcd) {
            fan = 4;
            io = code == "CCcdModel01" ? 2 : 4;
            volts = 106;
        } else if (cooled) {
            // Cooling is known in two families only. A cooled entry of another family fails here
            // and needs values of its own.
            EXPECT_EQ(kindOf(e), Kind::CSonyCmos);
            fan = 1;
            volts = 61;
        }
        EXPECT_EQ(e.model.maxfanspeed, fan);
        EXPECT_EQ(e.model.ioctrol, io);
        EXPECT_EQ(e.defTecVoltage, volts);
        // The same voltage is expected in the lower and the upper 16 bits: 106 gives 0x6A006A, 61
        // gives 0x3D003D, and an uncooled entry gives 0.
        EXPECT_EQ(e.tecVoltageRange, volts | volts << 16);
        EXPECT_EQ(e.heatMax, has(e, MODEL_FLAG_HEAT) ? 4 : 0);
        EXPECT_EQ(e.defHeat, has(e, MODEL_FLAG_HEAT) ? 2 : 0);

        // Invariants of a camera entry.
        if (isCamera(e)) {
            EXPECT_GT(e.model.preview, 0u);
            EXPECT_LE(e.model.preview, 16u);
            // defRes is an index into the preview resolutions, so a default of 1 needs at least
            // two of them.
            EXPECT_LT(e.defRes, e.model.preview);
            EXPECT_LE(e.defSpeed, e.model.maxspeed);
            EXPECT_GT(e.gainMax, e.gainMin);
            EXPECT_LE(e.expoMin, e.expoDef);
            EXPECT_LE(e.expoDef, e.expoMax);
            EXPECT_GT(e.model.xpixsz, 0.0f);
            // Still resolutions are either absent or as many as the preview ones; no count in
            // between is allowed.
            EXPECT_EQ(e.model.still == 0 || e.model.still == e.model.preview, true);
            // With the BINSKIP bit every resolution but one counts twice: three preview
            // resolutions give 2 * 3 - 1 = 5, against 3 without the bit.
            EXPECT_EQ(e.defectNum,
                      has(e, MODEL_FLAG_BINSKIP) ? 2 * e.model.preview - 1 : e.model.preview);
        } else {
            EXPECT_EQ(e.model.maxspeed, 0u);
            EXPECT_EQ(e.gainMax, 0);
            EXPECT_EQ(e.expoMin + e.expoMax + e.expoDef, 0u);
        }
    }
    // Cooled cameras exist in both families.
    EXPECT_EQ(byClass("CCcdModel01").model.ioctrol, 2u);
    EXPECT_EQ(byClass("CCcdModel09").model.maxfanspeed, 4u);
    EXPECT_EQ(byClass("CSonyCmosModel22").model.maxfanspeed, 1u);
}

TEST_F(Registered, ColourData)
{
    const double cmos14[9] = {1.552267,  -0.517315, -0.034953, -0.304876, 1.656014,
                              -0.351138, 0.08591,   -0.994807, 1.908897};
    const double ccd02[9] = {1.801116,  0.489228,  -1.290344, -0.593068, 2.659261,
                             -1.066193, -0.344534, 0.273793,  1.070741};
    // An exact byte comparison works because the table is expected to hold the same decimal
    // literals, which convert to the same doubles.
    EXPECT_EQ(std::memcmp(byClass("CCmosModel14").colorMatrix, cmos14, sizeof cmos14), 0);
    EXPECT_EQ(std::memcmp(byClass("CCcdModel02").colorMatrix, ccd02, sizeof ccd02), 0);
    EXPECT_EQ(std::memcmp(byClass("CCcdModel03").colorMatrix, ccd02, sizeof ccd02), 0);

    size_t colourEntries = 0;
    for (size_t i = 0; i < kFilledSlots; ++i) {
        const ModelEntry &e = slot(i);
        if (isColour(e)) {
            ++colourEntries;
            for (int row = 0; row < 3; ++row) {
                // The matrix is stored row by row, so row 2 starts at element 6.
                const double *m = e.colorMatrix + 3 * row;
                // A row sum of 1 keeps grey neutral, since equal inputs come out at the same
                // level. The first row of ccd02 gives 1.801116 + 0.489228 - 1.290344 = 1.0; the
                // tolerance leaves room for rounded coefficients.
                EXPECT_NEAR(m[0] + m[1] + m[2], 1.0, 0.04) << e.modelCode << " row " << row;
            }
            for (uint32_t g : e.wbGain)
                EXPECT_GT(g, 0u) << e.modelCode;
        } else {
            for (double v : e.colorMatrix)
                EXPECT_EQ(v, 0.0) << e.modelCode;
            for (uint32_t g : e.wbGain)
                EXPECT_EQ(g, 0u) << e.modelCode;
        }
    }
    // Without a single colour entry the checks in the first branch would pass without having run.
    EXPECT_GT(colourEntries, 0u);
}

TEST_F(Registered, FactoryIsTheClassFactory)
{
    // Pairs each class name with its New function from the same list that builds the code maps, so
    // an entry wired to another class's factory is caught.
    std::map<std::string, ModelFactory> factories = {
#define CALVEX_FACTORY_OF(name) {"C" #name, &New##name},
        CALVEX_MODEL_CLASSES(CALVEX_FACTORY_OF)
#undef CALVEX_FACTORY_OF
    };
    for (size_t i = 0; i < kFilledSlots; ++i)
        EXPECT_EQ(slot(i).factory, factories.at(classOf(slot(i)))) << classOf(slot(i));
}

TEST(ModelRegistration, LibraryTableMatchesAnOwnRegistration)
{
    // Other tests of this binary add slots of their own behind the registered models, so the
    // table is compared with itself and with an own registration, never with "empty".
    RegisterModels();
    // The snapshot is taken as raw bytes, since the comparison below covers padding as well.
    std::vector<ModelEntry> before(kModelSlots);
    for (size_t i = 0; i < kModelSlots; ++i)
        std::memcpy(&before[i], &modelTable().slot(i), sizeof(ModelEntry));
    RegisterModels(); // a second initialisation keeps the table as it is
    for (size_t i = 0; i < kModelSlots; ++i)
        EXPECT_EQ(std::memcmp(&modelTable().slot(i), &before[i], sizeof(ModelEntry)), 0) << i;

    {
        // The configured default leaves the loaded table alone and writes no line.
        CapturedLog log(kLogInfoMask);
        ApplyUsbBlockSizeScale(100);
        EXPECT_TRUE(log.lines().empty());
    }

    // Equal bytes include the name and model code pointers, so two registrations must refer to the
    // same strings, not merely to equal text.
    OwnModelTable own;
    RegisterModelsInto(own.table);
    for (size_t i = 0; i < kFilledSlots; ++i)
        EXPECT_EQ(std::memcmp(&modelTable().slot(i), &own.table.slot(i), sizeof(ModelEntry)), 0)
            << i;

    // The public list names every filled slot, the registered models first.
    const WexocamModelV2 *const *list = AllModels();
    for (size_t i = 0; i < kModelSlots; ++i) {
        const ModelEntry &e = modelTable().slot(i);
        EXPECT_EQ(list[i], e.model.name ? &e.model : nullptr) << i;
        if (i < kFilledSlots) {
            EXPECT_NE(list[i], nullptr) << i;
        }
    }
    EXPECT_EQ(GetModelByPid(0x0547, 0x3018), &modelTable().slot(21).model);
    EXPECT_EQ(GetModelByPid(0, 0x3018), nullptr);
    // Unused id fields hold 0 in every entry, so a search for product id 0 has to be refused
    // rather than match one of them.
    EXPECT_EQ(GetModelByPid(0x0547, 0), nullptr);
    // Unlike GetModelByPid, this lookup accepts vendor id 0 and goes by the product id alone.
    EXPECT_EQ(FindModelEntry(0, 0x3018), &modelTable().slot(21));
}

TEST(ModelRegistration, RescaleOfTheRegisteredTable)
{
    struct Case {
        uint32_t percent;
        // 33 percent of 0x40000 is 86507.52, and the expected 87040 is the next multiple of 1024
        // (85 * 1024). For the twin it is 43253.76, and 43520 is the next multiple of 512 (85 *
        // 512). The results for 50 and 100 percent are already such multiples.
        uint32_t usb3, twin;
    } cases[] = {{50, 0x20000, 0x10000}, {33, 87040, 43520}, {100, 0x40000, 0x20000}};
    for (const Case &c : cases) {
        // Each case starts from a newly registered table, so one percentage is not applied on top
        // of another.
        OwnModelTable own;
        RegisterModelsInto(own.table);
        std::vector<ModelEntry> before(kFilledSlots);
        std::memcpy(before.data(), own.slots.get(), kFilledSlots * sizeof(ModelEntry));
        own.table.ScaleBlockSize(c.percent);

        EXPECT_EQ(own.table.FindByIds(0, 0x3018)->blockSize, c.usb3) << c.percent;
        EXPECT_EQ(own.table.FindByIds(0, 0x4018)->blockSize, c.twin) << c.percent;
        for (size_t i = 0; i < kFilledSlots; ++i) {
            const ModelEntry &e = own.table.slot(i);
            // Zero must stay zero at every percentage; rounding must not give an accessory a block
            // size.
            if (e.model.flag & MODEL_FLAGS_ACCESSORY) {
                EXPECT_EQ(e.blockSize, 0u) << i;
            }
            ModelEntry other;
            std::memcpy(&other, &e, sizeof other);
            // Puts the old block size back into a copy of the scaled entry. If the bytes then
            // match the snapshot, scaling has touched no other field.
            other.blockSize = before[i].blockSize;
            EXPECT_EQ(std::memcmp(&other, &before[i], sizeof other), 0) << i;
            if (c.percent == 100) {
                EXPECT_EQ(e.blockSize, before[i].blockSize) << i;
            }
        }
    }
}

} // namespace
} // namespace calvex
