/*
 * Checks how a GigE camera descriptor is validated, named and turned into a model entry, and how a
 * camera object opens its sockets and caches reported values. Most of the tests are tables: a row
 * starts from a fresh ValidDesc, applies its mutation and compares the result, so a failure points
 * to that one change. Validation through fix_camera and conversion through BuildModelEntry are
 * tested apart, and a conversion row may therefore use a descriptor that validation would refuse.
 * Parameter entries are found by numeric code and written in the order code, minimum, maximum,
 * default.
 */
#include "camlib/gige/gige_camera.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "camlib/gige/gige_socket.h"
#include "camlib/models/model_table.h"
#include "tests/camlib/gige/gige_test_env.h"

namespace calvex::test
{
namespace
{

using namespace calvex::gige;

// The pointer goes into d.para, so it is valid only until that vector changes. It is null for an
// absent code; the rows that dereference it at once rely on ValidDesc holding codes 11, 12 and 15.
GParaEntry *findPara(GDesc &d, uint32_t code)
{
    const int i = FindPara(d, code);
    return i < 0 ? nullptr : &d.para[size_t(i)];
}

// Does nothing when the code is absent. Later entries move down, so indexes and pointers taken
// before the call no longer hold.
void erasePara(GDesc &d, uint32_t code)
{
    const int i = FindPara(d, code);
    if (i >= 0)
        d.para.erase(d.para.begin() + i);
}

// One row of the validation table: mutate edits a valid descriptor, accept is the verdict expected
// from fix_camera, and what names the row in a failure. The message is matched as part of a log
// line, so a row may give just the telling fragment.
struct FixCase {
    const char *what;
    std::function<void(GDesc &)> mutate;
    bool accept;
    const char *message; // a logged text that must appear ("" for none)
    // May be null. It sees the descriptor after fix_camera has run, which is how a row proves a
    // repair and not just the verdict.
    std::function<void(const GDesc &)> check;
};

std::vector<FixCase> fixCases()
{
    // Makes a mutation that adds the three HDR entries with the given defaults. The ranges are
    // wide on purpose: k = 0, b = -1 and threshold = 4095 all lie inside theirs, so the general
    // range check passes and the HDR rule itself has to refuse them.
    auto hdr = [](int32_t k, int32_t b, int32_t th) {
        return [=](GDesc &d) {
            d.para.push_back({54, 0, 30000, k});
            d.para.push_back({55, -10, 70000, b});
            d.para.push_back({56, 0, 5000, th});
        };
    };
    // Sets the BREMTO flag plus any extra flags and removes the gain entry, code 12, since that
    // flag and a gain entry together are refused. Without the removal the "bremto ok" row would
    // fail.
    auto bremto = [](uint64_t extra) {
        return [=](GDesc &d) {
            d.flags |= MODEL_FLAG_BREMTO | extra;
            erasePara(d, 12);
        };
    };
    return {
        {"valid", [](GDesc &) {}, true, "", nullptr},
        {"repairs kind, isp and bremto bits",
         [](GDesc &d) {
             // Both changes are repaired, not refused: the check finds GIGE1 set again and the
             // offsets gone, as no ISP flag was added to go with them.
             d.flags &= ~MODEL_FLAGS_GIGE;
             d.ispoffset = {1, 2, 3};
         },
         true, "",
         [](const GDesc &d) {
             EXPECT_TRUE(d.flags & MODEL_FLAG_GIGE1);
             EXPECT_TRUE(d.ispoffset.empty());
         }},
        {"flashblock 4096", [](GDesc &d) { d.flashblock = 4096; }, true,
         "fix_camera: bad flash erase block size, fix: 4096, 65536",
         [](const GDesc &d) { EXPECT_EQ(d.flashblock, 65536u); }},
        {"flashblock 65537", [](GDesc &d) { d.flashblock = 65537; }, false,
         "fix_camera: bad flash erase block size, 65537", nullptr},
        {"pdate", [](GDesc &d) { d.pdate = "2024013a"; }, false, "fix_camera: bad product date",
         nullptr},
        {"pdate length", [](GDesc &d) { d.pdate = "2024"; }, false, "bad product date", nullptr},
        {"no sensor", [](GDesc &d) { d.flags &= ~MODEL_FLAG_CMOS; }, false, "sensor flag missing",
         nullptr},
        {"two sensors", [](GDesc &d) { d.flags |= MODEL_FLAG_CCD_PROGRESSIVE; }, false,
         "sensor flag conflict", nullptr},
        {"model blank", [](GDesc &d) { d.model = "GX 1"; }, false, "bad model name", nullptr},
        {"model empty", [](GDesc &d) { d.model = ""; }, false, "bad model name", nullptr},
        {"oem", [](GDesc &d) { d.oem = "O\x7f"; }, false, "bad oem name", nullptr},
        {"pixel size", [](GDesc &d) { d.ypixsz = 0; }, false, "bad xpixsz = 2.400000, ypixsz",
         nullptr},
        {"ioctrol 5", [](GDesc &d) { d.ioctrol = 5; }, false, "bad ioctrol = 5", nullptr},
        {"first res binned", [](GDesc &d) { d.res[0].binNum = 2; }, false, "fix_camera: bad res",
         nullptr},
        {"later res larger", [](GDesc &d) { d.res[1].width = 4000; }, false, "bad res", nullptr},
        {"res without fps", [](GDesc &d) { d.res[1].fps = 0; }, false, "bad res", nullptr},
        {"ispoffset count",
         [](GDesc &d) {
             // With the ISP flag the number of offsets matters. Three are refused here, and six
             // pass in the next row, where BINSKIP is set as well; without the flag, the same
             // three were simply dropped in the repair row.
             d.flags |= MODEL_FLAG_ISP;
             d.ispoffset = {1, 2, 3};
         },
         false, "bad ispoffset", nullptr},
        {"ispoffset binskip form",
         [](GDesc &d) {
             d.flags |= MODEL_FLAG_ISP | MODEL_FLAG_BINSKIP;
             d.ispoffset = {1, 2, 3, 4, 5, 6};
         },
         true, "", nullptr},
        {"defres", [](GDesc &d) { d.defres = 2; }, false, "bad defres, 2", nullptr},
        {"external without lines", [](GDesc &d) { d.flags |= MODEL_FLAG_TRIGGER_EXTERNAL; }, false,
         "fix_camera: bad ioctrol", nullptr},
        {"external without software",
         [](GDesc &d) {
             // The row above fails on ioctrol with the external flag alone. Setting ioctrol to 2
             // gets past that rule, so the missing software trigger is what gets reported.
             d.flags |= MODEL_FLAG_TRIGGER_EXTERNAL;
             d.ioctrol = 2;
         },
         false, "no trigger software", nullptr},
        {"lines without external", [](GDesc &d) { d.ioctrol = 1; }, false, "bad ioctrol, 1",
         nullptr},
        {"single without software", [](GDesc &d) { d.flags |= MODEL_FLAG_TRIGGER_SINGLE; }, false,
         "bad trigger single", nullptr},
        {"mono bayer 2",
         [](GDesc &d) {
             // A mono camera with a colour pattern is corrected, not refused: bayer goes from 2 to
             // 4 and feature bit 0 is cleared. The opposite mix, a colour camera with bayer 4, is
             // refused further down.
             d.flags |= MODEL_FLAG_MONO;
             d.bayer = 2;
             d.featureflags = 1;
         },
         true, "mono camera force bayer to MONO",
         [](const GDesc &d) {
             EXPECT_EQ(d.bayer, 4);
             EXPECT_EQ(d.featureflags & 1, 0u);
         }},
        {"mono curve", [](GDesc &d) { d.flags |= MODEL_FLAG_MONO, d.featureflags = 1; }, true,
         "mono camera force no curve", nullptr},
        {"colour bayer 4", [](GDesc &d) { d.bayer = 4; }, false, "color camera use MONO bayer",
         nullptr},
        {"exposure min 0", [](GDesc &d) { findPara(d, 11)->min = 0; }, false,
         "para range error, 11 <= 0", nullptr},
        {"exposure unsigned",
         [](GDesc &d) {
             // Exposure limits have to be compared as unsigned. Read as signed, a maximum of -1
             // would lie below the minimum and the row would be refused.
             GParaEntry *p = findPara(d, 11);
             p->max = -1; // 0xFFFFFFFF as unsigned: above min and def
         },
         true, "", nullptr},
        {"gain def above max", [](GDesc &d) { findPara(d, 12)->def = 1700; }, false,
         "para range error, 12, [100, 1600], def = 1700", nullptr},
        {"roifactor", [](GDesc &d) { d.roifactor[2] = 3; }, false,
         "roifactor error, [2, 2, 3, 2]", nullptr},
        {"roimin", [](GDesc &d) { d.roimin[0] = 15; }, false, "roimin error, [15, 16]", nullptr},
        {"two flash zones", [](GDesc &d) { d.flashzones.pop_back(); }, false,
         "mandatory flash (sensor, defect pixel, user)", nullptr},
        {"zone 100000", [](GDesc &d) { d.flashzones[2] = 100000; }, true,
         "flash length error, 100000", nullptr},
        {"no exposure", [](GDesc &d) { erasePara(d, 11); }, false, "missing EXPOTIME", nullptr},
        {"no gain", [](GDesc &d) { erasePara(d, 12); }, false, "missing EXPOGAIN", nullptr},
        {"bremto colour", bremto(0), false, "bremto missing flag MONO", nullptr},
        {"bremto cghdr", bremto(MODEL_FLAG_MONO | MODEL_FLAG_CGHDR | MODEL_FLAG_CG), false,
         "bremto exist bad flag CGHDR", nullptr},
        {"bremto no cg", bremto(MODEL_FLAG_MONO), false, "bremto missing flag CG", nullptr},
        {"bremto gain",
         [](GDesc &d) {
             // Written out instead of using bremto(), because the gain entry has to stay. MONO and
             // CG are set so that the two missing-flag rules pass and the gain rule is reached.
             d.flags |= MODEL_FLAG_BREMTO | MODEL_FLAG_MONO | MODEL_FLAG_CG;
         },
         false, "exist bad EXPOGAIN", nullptr},
        {"bremto ok", bremto(MODEL_FLAG_MONO | MODEL_FLAG_CG), true, "",
         [](const GDesc &d) { EXPECT_TRUE(d.featureflags & 0x40); }},
        {"hdr k", hdr(0, 0, 0), false, "bad hdr k def, 0", nullptr},
        {"hdr b", hdr(1, -1, 0), false, "bad hdr b def, -1", nullptr},
        {"hdr threshold", hdr(1, 0, 4095), false, "bad hdr threshold def, 4095", nullptr},
        {"fan range", [](GDesc &d) { d.para.push_back({4124, 1, 5, 1}); }, false,
         "para bad range, [1, 5]", nullptr},
        {"heat range", [](GDesc &d) { d.para.push_back({32, 0, 0, 0}); }, false,
         "para bad range, [0, 0]", nullptr},
        {"frame timing", [](GDesc &d) { d.flags |= MODEL_FLAG_PRECISE_FRAMERATE; }, false,
         "bad vminmargin(0), sensorclock(0) or vminmax(0)", nullptr},
        {"no speed", [](GDesc &d) { erasePara(d, 15); }, false, "speed missing", nullptr},
        {"speed range", [](GDesc &d) { findPara(d, 15)->max = 0, findPara(d, 15)->def = 0; },
         false, "speed range error, [0, 0]", nullptr},
        {"overclock", [](GDesc &d) { d.para.push_back({63, 1, 2, 1}); }, false,
         "overclock range error, [1, 2]", nullptr},
        {"frameinfo offsets 0 and -4",
         [](GDesc &d) { d.frameinfo = {{2, 0}, {0, 8}, {3, -4}}; }, true, "",
         [](const GDesc &d) {
             // Entries at offset 0 and -4 are dropped without refusing the camera, which leaves
             // just id 0 at offset 8 out of the three.
             ASSERT_EQ(d.frameinfo.size(), 1u);
             EXPECT_EQ(d.frameinfo[0].id, 0);
         }},
        {"tsclock 0, timestamp second",
         [](GDesc &d) {
             // This row and the next hold the same two entries and differ only in their order.
             // With tsclock 0, id 1 is accepted in second place and refused in first place, so
             // sorting the list would change the verdict.
             d.tsclock = 0;
             d.frameinfo = {{0, 8}, {1, 16}};
         },
         true, "", nullptr},
        {"tsclock 0, timestamp first",
         [](GDesc &d) {
             d.tsclock = 0;
             d.frameinfo = {{1, 16}, {0, 8}};
         },
         false, "bad tsclock", nullptr},
        {"frameinfo overlap", [](GDesc &d) { d.frameinfo = {{0, 8}, {5, 6}}; }, false,
         "bad frameinfo", nullptr},
        {"frameinfo twice", [](GDesc &d) { d.frameinfo = {{6, 8}, {6, 40}}; }, false,
         "bad frameinfo", nullptr},
        {"extrabytes", [](GDesc &d) { d.extrabytes = 9000; }, false,
         "extrabytes too big, 9000 > 8192", nullptr},
        {"aepercent meany", [](GDesc &d) { d.para.push_back({24, 0, 100, 50}); }, false,
         "frameinfo missing meany", nullptr},
        {"aepercent peaky",
         [](GDesc &d) {
             // The row above has the same parameter 24 and stops at the missing meany. Id 8
             // satisfies that rule, so the check moves on to peaky and fails there.
             d.para.push_back({24, 0, 100, 50});
             d.frameinfo.push_back({8, 40});
         },
         false, "frameinfo missing peaky", nullptr},
        {"deffmt from the list", [](GDesc &d) { d.deffmt = RAW10; }, true, "", nullptr},
        {"deffmt forced to raw8", [](GDesc &d) { d.deffmt = RAW12PACK; }, true,
         "fix_deffmt: bad default pixel format, force to 0",
         [](const GDesc &d) { EXPECT_EQ(d.deffmt, RAW8); }},
        {"deffmt without raw8",
         [](GDesc &d) {
             // The row above falls back to RAW8. Here the RAW8 flag is removed, which leaves
             // nothing to fall back to, so the same bad default is refused.
             d.flags = (d.flags & ~MODEL_FLAG_RAW8) | MODEL_FLAG_RAW12;
             d.deffmt = RAW12PACK;
         },
         false, "bad default pixel format, 12", nullptr},
        // Structural rules, whatever the slow-link bit says.
        {"no res", [](GDesc &d) { d.res.clear(); }, false, "bad res count, 0", nullptr},
        {"17 res", [](GDesc &d) { d.res.resize(17, d.res[1]); }, false, "bad res count, 17",
         nullptr},
        {"hdroffset 2", [](GDesc &d) { d.hdroffset = 2; }, false, "bad hdroffset, 2", nullptr},
        {"no para", [](GDesc &d) { d.para.clear(); }, false, "empty para", nullptr},
        {"bayer 5", [](GDesc &d) { d.bayer = 5; }, false, "bad bayer, 5", nullptr},
        {"extrabytes negative", [](GDesc &d) { d.extrabytes = -1; }, false, "extrabytes too big",
         nullptr},
        {"width 70000", [](GDesc &d) { d.res[1].width = 70000; }, false, "res too big", nullptr},
        {"pixels", [](GDesc &d) { d.res[0].width = d.res[0].height = 20000; }, false,
         "res too big, 20000 x 20000", nullptr},
        {"id 63", [](GDesc &d) { d.id = std::string(63, 'i'); }, false, "id too long, 63", nullptr},
        {"unknown formats dropped",
         [](GDesc &d) {
             // Unknown codes are filtered from both the camera's list and the list of a single
             // resolution: 30 goes from the first and 19 from the second, and RAW8 stays in each.
             d.pixelformats = {RAW8, 30};
             d.res[0].formats = {19, RAW8};
         },
         true, "unknown pixel format dropped, pixelformats, 30",
         [](const GDesc &d) {
             EXPECT_EQ(d.pixelformats, std::vector<uint8_t>{RAW8});
             EXPECT_EQ(d.res[0].formats, std::vector<uint8_t>{RAW8});
         }},
    };
}

TEST(GigeFixCamera, OneMutationPerRule)
{
    for (const FixCase &c : fixCases()) {
        // Built anew for each row so that the search below sees only this row's log lines, and a
        // text logged for an earlier row cannot satisfy it.
        GigeLogEnv env;
        GDesc d = ValidDesc();
        c.mutate(d);
        EXPECT_EQ(fix_camera(d, "127.0.0.9", 3), c.accept) << c.what;
        if (*c.message) {
            bool found = false;
            // One matching line is enough, so other messages logged on the way do not fail the
            // row. Rows with an empty message skip the search and do not require a silent log.
            for (const std::string &line : env.log.texts())
                found = found || line.find(c.message) != std::string::npos;
            EXPECT_TRUE(found) << c.what << ": " << c.message;
        }
        if (c.check)
            c.check(d);
    }
}

// With the bypass flag set, a model name containing a blank is accepted, although the table above
// refuses one. The empty resolution list and the block size of 65537 are still refused.
TEST(GigeFixCamera, SlowLinkSkipsTheChecksButNotTheStructure)
{
    GigeLogEnv env(PRIVFLAG_BYPASS);
    GDesc d = ValidDesc();
    d.model = "bad name";
    d.flashblock = 4096;
    EXPECT_TRUE(fix_camera(d, "127.0.0.9", 3));
    EXPECT_EQ(d.flashblock, 65536u); // repairs before the switch still run
    GDesc bad = ValidDesc();
    bad.res.clear();
    EXPECT_FALSE(fix_camera(bad, "127.0.0.9", 3));
    // This refusal belongs to the same early step as the 4096 repair, so the bypass flag does not
    // lift it.
    GDesc blockSize = ValidDesc();
    blockSize.flashblock = 65537;
    EXPECT_FALSE(fix_camera(blockSize, "127.0.0.9", 3));
}

// An empty serial number is filled from the MAC as lower-case hex with two digits a byte, so 0x01
// gives "01" and not "1". The id is then the serial number, a tilde and the number passed in.
TEST(GigeFixCamera, IdentityDefaults)
{
    GDesc d = ValidDesc("");
    d.sn = "";
    const uint8_t mac[6] = {0xAB, 0x01, 0x02, 0xC3, 0x04, 0xFF};
    std::memcpy(d.mac, mac, 6);
    MakeCameraId(d, "127.0.0.5", 7);
    EXPECT_EQ(d.ip, "127.0.0.5");
    EXPECT_EQ(d.sn, "ab0102c304ff");
    EXPECT_EQ(d.id, "ab0102c304ff~7");
    // A MAC of all zeros is not turned into twelve zeros: the serial number stays empty and the id
    // keeps only its suffix, "~7".
    GDesc zero = ValidDesc("");
    zero.sn = "";
    std::memset(zero.mac, 0, 6);
    MakeCameraId(zero, "127.0.0.5", 7);
    EXPECT_EQ(zero.sn, "");
    EXPECT_EQ(zero.id, "~7");
}

// Calls BuildModelEntry directly, without fix_camera before it. That lets rows leave out the gain
// entry or give one HDR entry of three, to pin down which fallback values the entry then gets.
TEST(GigeModelEntry, FieldsFromTheDescriptor)
{
    const struct {
        const char *what;
        std::function<void(GDesc &)> mutate;
        std::function<void(const ModelEntry &)> check;
    } cases[] = {
        {"speed from para 15", [](GDesc &) {},
         [](const ModelEntry &e) {
             EXPECT_EQ(e.model.maxspeed, 3u);
             EXPECT_EQ(e.defSpeed, 1);
         }},
        {"speed with frame timing", [](GDesc &d) { d.flags |= MODEL_FLAG_PRECISE_FRAMERATE; },
         [](const ModelEntry &e) {
             // The frame timing flag overrides parameter 15: the same descriptor gave a maximum of
             // 3 and a default of 1 in the row above, and gives 9 for both here.
             EXPECT_EQ(e.model.maxspeed, 9u);
             EXPECT_EQ(e.defSpeed, 9);
         }},
        {"gain default", [](GDesc &d) { erasePara(d, 12); },
         [](const ModelEntry &e) {
             // Without a gain entry all three values become 100, a range of one value, instead of
             // being left at zero.
             EXPECT_EQ(e.gainMin, 100);
             EXPECT_EQ(e.gainMax, 100);
             EXPECT_EQ(e.gainDef, 100);
         }},
        {"gain", [](GDesc &) {},
         [](const ModelEntry &e) {
             EXPECT_EQ(e.gainMax, 1600);
             EXPECT_EQ(e.expoMin, 10u);
             EXPECT_EQ(e.expoDef, 10000u);
         }},
        {"tec default", [](GDesc &d) { d.flags |= MODEL_FLAG_TEC_ONOFF; },
         [](const ModelEntry &e) {
             // With the TEC flag but no entry 4126, the target and its limits come from fixed
             // fallbacks. The next row shows that the descriptor's own numbers win when they are
             // present.
             EXPECT_EQ(e.defTecTarget, 100);
             EXPECT_EQ(e.tecTargetMin, -500);
             EXPECT_EQ(e.tecTargetMax, 400);
         }},
        {"tec",
         [](GDesc &d) {
             // Entry 4126 supplies the limits and the default target, and the default of entry
             // 4125 becomes defTec.
             d.flags |= MODEL_FLAG_TEC_ONOFF;
             d.para.push_back({4126, -300, 300, -100});
             d.para.push_back({4125, 0, 1, 1});
         },
         [](const ModelEntry &e) {
             EXPECT_EQ(e.defTecTarget, -100);
             EXPECT_EQ(e.tecTargetMin, -300);
             EXPECT_EQ(e.defTec, 1);
         }},
        {"hdr needs all three", [](GDesc &d) { d.para.push_back({54, 1, 10, 5}); },
         [](const ModelEntry &e) {
             // One HDR entry alone is ignored: k stays at the fallback 1 although the descriptor
             // asks for 5. All three codes have to be present before any of them counts.
             EXPECT_EQ(e.defHdrK, 1);
             EXPECT_EQ(e.defHdrB, 0);
             EXPECT_EQ(e.defHdrThreshold, 0);
         }},
        {"hdr",
         [](GDesc &d) {
             d.para.push_back({54, 1, 10, 5});
             d.para.push_back({55, 0, 10, 6});
             d.para.push_back({56, 0, 10, 7});
         },
         [](const ModelEntry &e) {
             EXPECT_EQ(e.defHdrK, 5);
             EXPECT_EQ(e.defHdrB, 6);
             EXPECT_EQ(e.defHdrThreshold, 7);
         }},
        {"roin 5 values", [](GDesc &) {}, [](const ModelEntry &e) { EXPECT_EQ(e.maxRoiN, 4); }},
        {"roin large", [](GDesc &d) { d.roin[0] = 300; },
         [](const ModelEntry &e) { EXPECT_EQ(e.maxRoiN, 185); }},
        {"roin 4 values", [](GDesc &d) { d.roin.pop_back(); },
         [](const ModelEntry &e) { EXPECT_EQ(e.maxRoiN, 185); }},
        {"name from model", [](GDesc &) {},
         [](const ModelEntry &e) {
             EXPECT_STREQ(e.model.name, "GX100");
             EXPECT_STREQ(e.modelCode, "GX100");
         }},
        {"name from oem", [](GDesc &d) { d.oem = "Brand-Z"; },
         [](const ModelEntry &e) {
             // The oem name replaces only the name that is shown. modelCode keeps the model, so a
             // rebranded camera can still be told by its code.
             EXPECT_STREQ(e.model.name, "Brand-Z");
             EXPECT_STREQ(e.modelCode, "GX100");
         }},
        {"resolutions and trigger", [](GDesc &) {},
         [](const ModelEntry &e) {
             EXPECT_EQ(e.model.preview, 2u);
             EXPECT_EQ(e.resList[1].width, 960u);
             EXPECT_EQ(e.resList[1].binNum, 2u);
             EXPECT_EQ(e.curve, 0);
         }},
        {"start gains, trigger timing and interval",
         [](GDesc &d) {
             d.wbgain[0] = 410;
             d.wbgain[1] = 256;
             d.wbgain[2] = 377;
             // One 64-bit field carries two timings, the first in the low 32 bits and the second
             // in the high 32. The shift binds tighter than the bitwise or, so this packs 150
             // below 2500. The third timing has a field of its own.
             d.trigtimeout = 150 | uint64_t(2500) << 32;
             d.trigtimeout3 = 6000;
             d.aeinterval = 5;
         },
         [](const ModelEntry &e) {
             EXPECT_EQ(e.wbGain[0], 410u);
             EXPECT_EQ(e.wbGain[1], 256u);
             EXPECT_EQ(e.wbGain[2], 377u);
             EXPECT_EQ(e.triggerTimeout[0], 150);
             EXPECT_EQ(e.triggerTimeout[1], 2500);
             EXPECT_EQ(e.triggerTimeout[2], 6000);
             EXPECT_EQ(e.aeInterval, 5);
         }},
        {"trigger timing beyond 16 bits keeps the largest value",
         [](GDesc &d) {
             // Plain truncation to 16 bits would turn 0x10064 into 0x64, a timeout of 100, and
             // 0x12345 into 0x2345. The entry has to hold 0xFFFF for them instead. The interval of
             // -1 is not clamped and passes through unchanged.
             d.trigtimeout = 0x10064 | uint64_t(0xFFFFFFFF) << 32;
             d.trigtimeout3 = 0x12345;
             d.aeinterval = -1;
         },
         [](const ModelEntry &e) {
             EXPECT_EQ(e.triggerTimeout[0], 0xFFFF);
             EXPECT_EQ(e.triggerTimeout[1], 0xFFFF);
             EXPECT_EQ(e.triggerTimeout[2], 0xFFFF);
             EXPECT_EQ(e.aeInterval, -1);
         }},
    };
    for (const auto &c : cases) {
        GDesc d = ValidDesc();
        c.mutate(d);
        const ModelEntry e = BuildModelEntry(d);
        // The checks run inside lambdas shared by the loop, so without this trace a failure would
        // not say which row it came from.
        SCOPED_TRACE(c.what);
        c.check(e);
        // BuildModelEntry leaves the resolution array to its caller, so each row frees its own
        // once the check has read it.
        delete[] e.resList;
    }
}

// Adding a model twice has to give back the same entry. The match goes by model name, as the two
// cameras differ in id, and the first descriptor's values stay in force.
TEST(GigeModelEntry, TableSlotsHdrDepthAndReuse)
{
    GDesc hdr = ValidDesc("h", "GX-HDR-TEST");
    hdr.pixelformats = {RAW8, HDR10HL};
    const WexocamModelV2 *a = AddGigeModel(hdr);
    ASSERT_NE(a, nullptr);
    // The depth follows the deepest format listed: HDR10HL next to RAW8 gives 16, and the plain
    // model at the end gives 8.
    EXPECT_EQ(EntryOf(a)->maxBitDepth, 16);
    EXPECT_EQ(EntryOf(a)->factory, nullptr);
    EXPECT_EQ(a->res[1].width, 960u);
    GDesc again = ValidDesc("h2", "GX-HDR-TEST");
    again.para[0].def = 77; // a second camera of the model reuses the entry unchanged
    EXPECT_EQ(AddGigeModel(again), a);
    // The second descriptor asked for 77. Still reading 10000 shows that the entry, which the
    // first camera may be using, was not rewritten.
    EXPECT_EQ(EntryOf(a)->expoDef, 10000u);
    GDesc plain = ValidDesc("p", "GX-PLAIN-TEST");
    EXPECT_EQ(EntryOf(AddGigeModel(plain))->maxBitDepth, 8);
}

// Uses a table of its own, so filling it up to the limit cannot take slots from other tests.
TEST(GigeModelEntry, NetworkCodesNeverTakeOtherSlotsAndAreCapped)
{
    std::vector<ModelEntry> slots(kModelSlots);
    std::vector<const WexocamModelV2 *> list(kModelSlots);
    std::memset(static_cast<void *>(slots.data()), 0, slots.size() * sizeof(ModelEntry));
    ModelTable table(slots.data(), list.data());
    // A USB slot of the same code.
    ModelEntry *usb = table.AddModel("usb", false, false, MODEL_FLAG_RAW8, 1, false);
    // The test never calls this. It gives the slot a factory, which entries made by AddGigeModel
    // do not have, as the test above checks.
    usb->factory = [](const char *, CamCfg *, const WexocamModelV2 *) -> BaseImpl * {
        return nullptr;
    };
    publishModelCode(*usb, "GXU");
    GDesc d = ValidDesc("u", "GXU");
    ModelEntry prepared = BuildModelEntry(d);
    // The same code is already published by the USB slot, yet a separate entry has to come back.
    // Adding it again then returns that entry and takes no second slot.
    const ModelEntry *net = table.AddRuntimeModel(prepared, false, MODEL_FLAGS_GIGE, 256);
    ASSERT_NE(net, nullptr);
    EXPECT_NE(net, usb);
    EXPECT_EQ(table.AddRuntimeModel(prepared, false, MODEL_FLAGS_GIGE, 256), net);
    // modelCode is a bare pointer into these strings. All 300 are built before the first is used,
    // because a growing vector would move them and leave earlier pointers dangling.
    std::vector<std::string> codes;
    for (int i = 0; i < 300; ++i)
        codes.push_back("N" + std::to_string(i));
    // Starts at 1 for the GXU entry added above. Of the 300 new codes 255 still fit and 45 return
    // null, which makes 256. The USB slot does not count towards the limit.
    int added = 1;
    for (const std::string &code : codes) {
        ModelEntry p = prepared;
        p.modelCode = code.c_str();
        if (table.AddRuntimeModel(p, false, MODEL_FLAGS_GIGE, 256))
            ++added;
    }
    EXPECT_EQ(added, 256);
    // Every copy made in the loop carries the same array pointer, so it is freed once, and only
    // after the last add.
    delete[] prepared.resList;
}

// Address and port both have to be valid. If either is not, both sockets stay negative, but the
// camera is still built and its id and display name are filled in.
TEST(GigeCam, SocketsOnlyForAValidAddressAndReportedValues)
{
    const struct {
        const char *ip;
        uint16_t port;
        bool sockets;
    } cases[] = {{"127.0.0.1", 5000, true}, {"", 5000, false}, {"127.0.0.1", 0, false},
                 {"999.1.1.1", 5000, false}};
    for (const auto &c : cases) {
        GCamLink link;
        // Port 0 lets the system choose a free port on binding, so the cameras built in turn do
        // not compete for a fixed one.
        link.local = MakeSockAddr("127.0.0.1", 0);
        link.broadcastHost = "127.0.0.1";
        GDesc d = ValidDesc();
        d.ip = c.ip;
        d.ctrlport = c.port;
        GCam cam(link, 16, 1408, d, enumNetModel());
        // Zero is a valid descriptor number, so the test for an open socket is "not negative" and
        // not "non-zero".
        EXPECT_EQ(cam.sockA >= 0, c.sockets) << c.ip << ":" << c.port;
        EXPECT_EQ(cam.sockB >= 0, c.sockets) << c.ip << ":" << c.port;
        EXPECT_STREQ(cam.device.id, "~cam1");
        EXPECT_STREQ(cam.device.displayname, "GX100");
    }
    GCam cam(GCamLink{}, 16, 1408, ValidDesc(), enumNetModel());
    int32_t v = 0;
    // A later report replaces the earlier one, so 20 is read back. Code 11 is stored in the same
    // way but is not kept, and reading it returns false.
    cam.StoreReportedValue(0x1023, 10);
    cam.StoreReportedValue(0x1023, 20);
    cam.StoreReportedValue(11, 5);
    EXPECT_TRUE(cam.CachedValue(0x1023, &v));
    EXPECT_EQ(v, 20);
    EXPECT_FALSE(cam.CachedValue(11, &v));
}

} // namespace
} // namespace calvex::test
