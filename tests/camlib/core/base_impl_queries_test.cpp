// Capability queries and named values: the numbers by key, the named blocks and registers with
// their pointer and length checks, the raw frame layout and the focus-motor record.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/base_impl.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "tests/support/option_test_camera.h"

namespace calvex::test
{
namespace
{

// Every default of the model a different number, so that a swapped field shows.
void distinctDefaults(OptionRig &rig)
{
    // The entry is changed after the rig has built its camera, and the queries still report the
    // new numbers, so they must read the model at call time.
    ModelEntry &e = rig.model.entry;
    e.defRes = 1;
    e.defPixelFormat = 2;
    e.defLowNoise = 3;
    e.defHighFullwell = 4;
    e.defLowPower = 5;
    e.lowPowerTime = 6000;
    e.defTec = 7;
    e.defSkip = 8;
    e.defDenoise = 9;
    e.defCg = 10;
    e.defSpeed = 11;
    e.defAntiShutter = 12;
    e.defReadoutMode = 13;
    e.defTriggerCancelMode = 14;
    e.defUsm = 1500;
    e.defFanSpeed = 16;
    e.defTecTarget = -170;
    e.defCds = 18;
    e.defectNum = 19;
    // The three HDR defaults live in the camera, not in the model entry. defHdrK, defHdrB and
    // defHdrThreshold read elements 0, 1 and 2 in that order.
    rig.camera->HdrDefaults[0] = 20;
    rig.camera->HdrDefaults[1] = 21;
    rig.camera->HdrDefaults[2] = 22;
}

TEST(QueryValue, EveryKeyReadsItsOwnField)
{
    OptionRig rig(OptVariant::Full);
    distinctDefaults(rig);
    rig.camera->featureFlags = 0x2 | 0x8; // trigger mix and sharpening, no loop trigger or LUT
    rig.camera->ispInfo.count = 0x8000;   // only the top bit: no entries
    // Keys match exactly: a different case or a trailing space is refused. Value and error share
    // the return, and deftectarget is legitimately -170, so a negative result alone does not mean
    // that the key failed.
    const struct {
        const char *key;
        int value;
    } cases[] = {
        {"triggermix", 1},
        {"issupportgain", 1},
        {"islooptriggersupport", 0},
        {"supportenisp", 0},
        {"usm", 1},
        {"usecpulut", 0},
        {"is7415", 0},
        {"defres", 1},
        {"defpixelformat", 2},
        {"deflownoise", 3},
        {"defhighfullwell", 4},
        {"deflowpower", 5},
        {"lowpowertime", 6000},
        {"deftec", 7},
        {"defskip", 8},
        {"defdenoise", 9},
        {"defcg", 10},
        {"defspeed", 11},
        {"defAntiShutter", 12},
        {"defReadoutMode", 13},
        {"deftriggercancelmode", 14},
        {"defusm", 1500},
        {"deffanspeed", 16},
        {"defHdrK", 20},
        {"defHdrB", 21},
        {"defHdrThreshold", 22},
        {"deftectarget", -170},
        {"defCDS", 18},
        {"defectnum", 19},
        {"isepf", 0},
        {"nokey", E_INVALIDARG},
        {"DefRes", E_INVALIDARG},
        {"defres ", E_INVALIDARG},
        {"", E_INVALIDARG},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rig.api().query_Value(c.key), c.value) << c.key;
    // A null key gets the same answer as an unknown one, not E_POINTER as in query_Name.
    EXPECT_EQ(rig.api().query_Value(nullptr), E_INVALIDARG);
}

TEST(QueryValue, CapabilitiesFollowTheModelAndDevice)
{
    OptionRig mono(OptVariant::Mono8);
    EXPECT_EQ(mono.api().query_Value("issupportgain"), 0);
    // The top bit is left out of the count: 0x8001 holds one entry and turns the answer to 1,
    // while 0x8000 in the test above holds none.
    mono.camera->ispInfo.count = 0x8001;
    EXPECT_EQ(mono.api().query_Value("supportenisp"), 1);
    // This assignment replaces the whole flag word, so the trigger mix bit is clear and the last
    // query of this group has to answer 0.
    mono.camera->featureFlags = 0x40 | 0x4;
    EXPECT_EQ(mono.api().query_Value("islooptriggersupport"), 1);
    EXPECT_EQ(mono.api().query_Value("usecpulut"), 1);
    EXPECT_EQ(mono.api().query_Value("triggermix"), 0);

    OptionRig deep(OptVariant::Deep);
    // The model's preview number limits how many exclusion lists are looked at. Only the list at
    // index 2 has a format, so it counts with 3 resolutions and is ignored with 2.
    deep.model.entry.model.preview = 3;
    ResPixelFormatList none, some;
    some.formats[0] = RAW16;
    some.count = 1;
    deep.camera->resExclusions = {none, none, some};
    EXPECT_EQ(deep.api().query_Value("isepf"), 1);
    deep.model.entry.model.preview = 2;
    EXPECT_EQ(deep.api().query_Value("isepf"), 0) << "only the model's resolutions count";
}

TEST(QueryName, ModelBlocksAndTheirPointerChecks)
{
    OptionRig rig(OptVariant::Full);
    ModelEntry &e = rig.model.entry;
    e.modelCode = "TEST-OPT";
    e.wbGain[0] = 300;
    e.wbGain[1] = 256;
    e.wbGain[2] = 410;
    e.triggerTimeout[0] = 102;
    e.triggerTimeout[1] = 4000;
    e.triggerTimeout[2] = 8000;
    ICam &api = rig.api();
    // Null is tested with length 0, so the pointer check has to answer before any length check
    // can. checkepf is not in this list because it takes its input in the length argument and
    // accepts null.
    for (const char *name :
         {"cls", "stat", "colormatrix", "wbgain", "triggertimeout", "fpgaversion", "productiondate",
          "adoffset", "fpga", "defect", "~defect", "epf"})
        EXPECT_EQ(api.query_Name(name, nullptr, 0), E_POINTER) << name;

    char text[64];
    // Filled with nonzero bytes, so the string comparison only holds if the query writes its own
    // terminator. The length passed is 0 and the text is written all the same: for this name the
    // caller must bring enough room, as the length does not bound the copy.
    std::memset(text, 0x7F, sizeof text);
    EXPECT_EQ(api.query_Name("cls", text, 0), S_OK);
    EXPECT_STREQ(text, "TEST-OPT");

    uint8_t block[128];
    // The 0xEE fill serves twice: zeros in bytes 0 to 39 must have been written, and byte 40 still
    // holding 0xEE shows that the write stopped there. The blocks below use the same guard.
    std::memset(block, 0xEE, sizeof block);
    EXPECT_EQ(api.query_Name("stat", block, 0), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 40), std::vector<uint8_t>(40, 0));
    EXPECT_EQ(block[40], 0xEE) << "40 bytes";

    std::memset(block, 0xEE, sizeof block);
    EXPECT_EQ(api.query_Name("colormatrix", block, 0), S_OK);
    // The matrix is copied byte for byte, 72 bytes, again with length 0, so a caller's buffer must
    // hold the whole matrix.
    EXPECT_EQ(std::memcmp(block, e.colorMatrix, 72), 0);
    EXPECT_EQ(block[72], 0xEE);

    std::memset(block, 0xEE, sizeof block);
    EXPECT_EQ(api.query_Name("wbgain", block, 0), S_OK);
    // Three 32-bit words make the 12 bytes. They are copied out with memcpy because the byte
    // buffer has no alignment guarantee for uint32_t.
    uint32_t words[3];
    std::memcpy(words, block, 12);
    EXPECT_EQ(words[0], 300u);
    EXPECT_EQ(words[2], 410u);
    EXPECT_EQ(block[12], 0xEE);

    std::memset(block, 0xEE, sizeof block);
    EXPECT_EQ(api.query_Name("triggertimeout", block, 0), S_OK);
    std::memcpy(words, block, 12);
    EXPECT_EQ(words[0], 102u);
    EXPECT_EQ(words[1], 4000u);
    EXPECT_EQ(words[2], 8000u);
    EXPECT_EQ(block[12], 0xEE);
}

TEST(QueryName, VersionTextsByTransport)
{
    OptionRig net(OptVariant::Net);
    // On the network variant both texts are device properties and come back unchanged. The USB
    // variant below derives the production date from its serial instead.
    net.camera->props["fpgaversion"] = "2.7";
    net.camera->props["productiondate"] = "20231201";
    char text[32] = {};
    EXPECT_EQ(net.api().query_Name("fpgaversion", text, sizeof text), S_OK);
    EXPECT_STREQ(text, "2.7");
    EXPECT_EQ(net.api().query_Name("productiondate", text, sizeof text), S_OK);
    EXPECT_STREQ(text, "20231201");

    OptionRig usb(OptVariant::Full);
    std::memset(text, 0x7F, sizeof text);
    EXPECT_EQ(usb.api().query_Name("productiondate", text, 0), E_NOTIMPL) << "no serial read";
    // The date is the six digits after the two leading letters, 240315, with 20 put in front:
    // 20240315. The letters behind the digits are ignored.
    std::strcpy(usb.camera->EepromSerial, "XY240315ABCDEF");
    usb.camera->SerialPresent = 1;
    EXPECT_EQ(usb.api().query_Name("productiondate", text, 0), S_OK);
    // The explicit length of 9 brings the terminator into the comparison. A plain C string would
    // stop at it and miss a missing zero.
    EXPECT_EQ(std::string(text, 9), std::string("20240315\0", 9));
    EXPECT_EQ(text[9], 0x7F) << "9 bytes";
}

// The AD-offset record at EEPROM address 72: "$1A", n data bytes, "#2D".
void writeAdOffset(OptionTestCamera &c, const std::vector<uint8_t> &data, const char *tail)
{
    // Twenty bytes are 3 for the head, up to 14 for data and 3 for the tail, so data must not
    // exceed 14 bytes or the copies below run past the vector. The whole record is rewritten,
    // which leaves nothing of an earlier, longer one behind.
    std::vector<uint8_t> record(20, 0);
    std::memcpy(record.data(), "$1A", 3);
    std::copy(data.begin(), data.end(), record.begin() + 3);
    // The tail goes directly after the data, not at a fixed place, so its position depends on the
    // data length. Three bytes are copied, without the string's terminator.
    std::memcpy(record.data() + 3 + data.size(), tail, 3);
    std::copy(record.begin(), record.end(), c.eeprom.begin() + 72);
}

TEST(QueryName, AdOffsetRecordIsCheckedAndBounded)
{
    OptionRig rig(OptVariant::Full);
    writeAdOffset(*rig.camera, {1, 2, 3, 4}, "#2D");
    uint8_t out[32];
    std::memset(out, 0xEE, sizeof out);
    // Success is tested as not negative, so that success codes other than S_OK pass too.
    EXPECT_GE(rig.api().query_Name("adoffset", out, 4), 0);
    // The range takes in one byte more than was asked for, which must still be the fill value.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{1, 2, 3, 4, 0xEE}));

    // Only the last character of the tail differs and the data stays the same, which is enough for
    // E_CRC. The tail is a fixed mark, not a sum over the data: the 14 nines below are accepted
    // with the same "#2D".
    writeAdOffset(*rig.camera, {1, 2, 3, 4}, "#2E");
    EXPECT_EQ(rig.api().query_Name("adoffset", out, 4), E_CRC);
    EXPECT_TRUE(rig.logged("GRdAdOffset: crc err"));

    // The record holds at most 14 data bytes: a longer request would read past it.
    writeAdOffset(*rig.camera, std::vector<uint8_t>(14, 9), "#2D");
    // 3 + 14 + 3 fills the 20-byte record exactly.
    EXPECT_GE(rig.api().query_Name("adoffset", out, 14), 0);
    EXPECT_EQ(rig.api().query_Name("adoffset", out, 15), E_INVALIDARG);
    // 0x104 is 260, whose low byte is 4. A length cut down to a byte would pass as 4, so the bound
    // has to be checked on the full value.
    EXPECT_EQ(rig.api().query_Name("adoffset", out, 0x104), E_INVALIDARG);

    rig.camera->open = false; // reads fail
    EXPECT_EQ(rig.api().query_Name("adoffset", out, 4), E_UNEXPECTED);
    EXPECT_TRUE(rig.logged("GRdAdOffset: read eeprom, hr = 0x8000ffff"));
}

TEST(QueryName, ExcludedFormatsRegistersDefectsAndPassThrough)
{
    OptionRig rig(OptVariant::Full);
    ResPixelFormatList res0, res1;
    res0.formats[0] = RAW12;
    res0.formats[1] = RAW10;
    res0.count = 2;
    rig.camera->resExclusions = {res0, res1};
    ICam &api = rig.api();
    // The format travels in the length argument, so no buffer is needed. The answer is 1 for a
    // format that may be used and 0 for one on the exclusion list.
    EXPECT_EQ(api.query_Name("checkepf", nullptr, RAW8), 1);
    EXPECT_EQ(api.query_Name("checkepf", nullptr, RAW12), 0);
    // Only the low byte counts, so 0x100 | RAW8 is looked up as RAW8.
    EXPECT_EQ(api.query_Name("checkepf", nullptr, 0x100 | RAW8), 1) << "the format is a byte";

    uint8_t out[64];
    std::memset(out, 0xEE, sizeof out);
    // Here the third argument picks the resolution, not a buffer size, and the return value is the
    // number of formats written, one byte each. Resolution 1 has an empty list, which is answered
    // with E_NOTIMPL instead of 0.
    EXPECT_EQ(api.query_Name("epf", out, 0), 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{RAW12, RAW10, 0xEE}));
    EXPECT_EQ(api.query_Name("epf", out, 1), E_NOTIMPL);

    uint16_t reg = 0;
    // 0x10041 loses its bit 16 and becomes address 0x41, for which the test device answers 0x42.
    EXPECT_EQ(api.query_Name("fpga", &reg, 0x10041), S_OK);
    EXPECT_EQ(reg, 0x42) << "the address is 16 bits";
    EXPECT_EQ(api.query_Name("defect", out, 6), S_OK);
    EXPECT_EQ(rig.camera->count("ReadCfgBlock 6"), 1u);

    // defectNum sets how many lists are reported. Each gives one 32-bit count, so 3 lists write 12
    // bytes and byte 12 keeps the fill. List 1 was not filled and reports 0.
    rig.model.entry.defectNum = 3;
    rig.camera->DefectLists[0].count = 5;
    rig.camera->DefectLists[2].count = 9;
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(api.query_Name("~defect", out, 0), S_OK);
    uint32_t entries[3];
    std::memcpy(entries, out, sizeof entries);
    EXPECT_EQ(entries[0], 5u);
    EXPECT_EQ(entries[1], 0u);
    EXPECT_EQ(entries[2], 9u);
    EXPECT_EQ(out[12], 0xEE);

    // Names that are not handled by the camera object go on to the device as property reads. The
    // count at the end shows that the device was really asked for the unknown name before
    // E_NOTIMPL came back.
    rig.camera->props["hostip"] = "127.0.0.1";
    char text[16] = {};
    EXPECT_EQ(api.query_Name("hostip", text, sizeof text), S_OK);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(api.query_Name("unknownkey", text, sizeof text), E_NOTIMPL);
    EXPECT_EQ(rig.camera->count("ReadProp unknownkey"), 1u);
}

TEST(SetName, NamedWritesAndTheirPointerChecks)
{
    OptionRig rig(OptVariant::Full);
    ICam &api = rig.api();
    // This name needs no data: null is accepted with either 1 or 0 in the length argument.
    EXPECT_EQ(api.set_Name("framerate", nullptr, 1), S_OK);
    EXPECT_EQ(api.set_Name("framerate", nullptr, 0), S_OK);

    // defect is left out of this list because null with length 0 is a valid write for it, as shown
    // below.
    for (const char *name : {"fpga", "adoffset", "~adoffset"})
        EXPECT_EQ(api.set_Name(name, nullptr, 2), E_POINTER) << name;
    const uint8_t map[5] = {3, 0, 0, 0, 9};
    EXPECT_EQ(api.set_Name("defect", map, 5), S_OK);
    EXPECT_EQ(rig.camera->count("WriteDefect 5 3 0 0 0 9"), 1u) << "the bytes reach the device";
    EXPECT_EQ(api.set_Name("defect", nullptr, 0), S_OK);
    EXPECT_EQ(rig.camera->count("WriteDefect 0 null"), 1u);

    // The four bytes are two 16-bit words, the register first and then its value. The device notes
    // them in decimal, so 0x10 and 0x20 appear as 16 and 32.
    const uint16_t words[2] = {0x10, 0x20};
    EXPECT_EQ(api.set_Name("fpga", words, 4), S_OK);
    EXPECT_EQ(rig.camera->count("WriteRegister 16 32"), 1u);

    // Reading back through query_Name also proves that the write puts the same head and tail marks
    // around the data that the read checks for.
    const uint8_t data[4] = {7, 8, 9, 10};
    EXPECT_GE(api.set_Name("adoffset", data, 4), 0);
    uint8_t back[8] = {};
    EXPECT_GE(api.query_Name("adoffset", back, 4), 0);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{7, 8, 9, 10}));
    // With 2 bytes the record is written first and the hook is called after it, so an error here
    // does not mean that nothing changed. With 3 bytes, below, the hook is not involved and the
    // call succeeds.
    EXPECT_EQ(api.set_Name("~adoffset", data, 2), E_NOTIMPL) << "no device has the 2-byte hook";
    // The tail must follow directly after the data. If the earlier 4-byte record were still there,
    // a 2-byte read would find 9 and 10 where the tail belongs and fail with E_CRC.
    EXPECT_GE(api.query_Name("adoffset", back, 2), 0) << "the record was still written";
    EXPECT_EQ(api.set_Name("~adoffset", data, 3), S_OK);
    // 0x103 is 259 and would pass as 3 if the length were cut to a byte.
    EXPECT_EQ(api.set_Name("adoffset", data, 0x103), E_INVALIDARG);

    EXPECT_EQ(api.set_Name("gvsplost", "12", 2), S_OK);
    EXPECT_EQ(rig.camera->count("WriteProp gvsplost 12"), 1u);
}

TEST(RawFormat, BitsOfEveryFormatAndTheLayoutCode)
{
    // Indexed by the pixel format number, so the order must follow the format constants.
    const uint8_t bits[19] = {8,  10, 12, 14, 16, 12, 16, 24, 24, 8,
                              12, 12, 12, 11, 16, 16, 16, 16, 16};
    OptionRig rig(OptVariant::Full);
    for (uint8_t f = 0; f < 19; ++f) {
        SCOPED_TRACE(calvexPixelFormatName(f));
        rig.camera->PixelFormat = f;
        unsigned got = 0;
        // Asking for the depth alone succeeds for all 19 formats, also for those without a layout
        // code.
        EXPECT_EQ(rig.api().get_RawFormat(nullptr, &got), S_OK);
        EXPECT_EQ(got, bits[f]);
        // The start values are recognisable, so the refused case can show that both outputs stay
        // untouched, even the depth that could have been given. Some formats may have no layout
        // code; the test accepts that and checks that the answer is all or nothing.
        unsigned fourcc = 0xDEAD, depth = 0xBEEF;
        const HRESULT hr = rig.api().get_RawFormat(&fourcc, &depth);
        if (hr == E_UNEXPECTED) {
            EXPECT_EQ(fourcc, 0xDEADu) << "nothing written";
            EXPECT_EQ(depth, 0xBEEFu);
        } else {
            EXPECT_EQ(hr, S_OK);
            EXPECT_NE(fourcc, 0u);
            EXPECT_EQ(depth, bits[f]);
        }
    }
    OptionRig mono(OptVariant::Mono8);
    unsigned fourcc = 0;
    // Either output may be null, here the depth.
    EXPECT_EQ(mono.api().get_RawFormat(&fourcc, nullptr), S_OK);
    EXPECT_EQ(fourcc, 0x59595959u);
    rig.camera->PixelFormat = RAW12PACK;
    unsigned depth = 0;
    EXPECT_EQ(rig.api().get_RawFormat(nullptr, &depth), S_OK);
    EXPECT_EQ(depth, 12u);
}

TEST(FocusMotor, GateNullAndZeroRecord)
{
    // The record passed here is valid, so E_NOTIMPL comes from the variant having no focus motor
    // and not from the pointer.
    OptionRig without(OptVariant::Bremto);
    FocusMotor record;
    EXPECT_EQ(without.api().get_FocusMotor(&record), E_NOTIMPL);
    OptionRig with(OptVariant::Full);
    EXPECT_EQ(with.api().get_FocusMotor(nullptr), E_POINTER);
    // Filled with ones first, so all 28 zero bytes must really have been written.
    std::memset(&record, 0xFF, sizeof record);
    EXPECT_EQ(with.api().get_FocusMotor(&record), S_OK);
    const std::vector<uint8_t> zeros(28, 0);
    EXPECT_EQ(std::memcmp(&record, zeros.data(), 28), 0);
}

} // namespace
} // namespace calvex::test
