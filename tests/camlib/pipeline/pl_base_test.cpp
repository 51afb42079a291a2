// The processing object on its own: initial values, the device gating of its setters and the
// small getters.

#include "camlib/pipeline/pl_base.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{
namespace
{

TEST(PlBaseInit, BlackLevelScalesToTheDeepestFormat)
{
    struct Case {
        const char *what;
        uint64_t formats;
        bool blackLevelFlag;
        uint16_t expected;
    };
    // The base level is 10 in 8-bit units, shifted left by the bits a format has above 8: RAW12
    // gives 10 << 4 = 160. In the two combined rows the shifts add up, so RAW10 with RAW12 gives
    // 10 << (2 + 4) = 640. Without the black-level flag the result is 0 whatever the format.
    const Case cases[] = {
        {"RAW10", MODEL_FLAG_RAW10, true, 40},
        {"RAW12", MODEL_FLAG_RAW12, true, 160},
        {"RAW10+RAW12", MODEL_FLAG_RAW10 | MODEL_FLAG_RAW12, true, 640},
        {"RAW10+RAW11", MODEL_FLAG_RAW10 | MODEL_FLAG_RAW11, true, 320},
        {"RAW12PACK", MODEL_FLAG_RAW12PACK, true, 160},
        {"RAW14", MODEL_FLAG_RAW14, true, 640},
        {"RAW16", MODEL_FLAG_RAW16, true, 2560},
        {"RAW8", MODEL_FLAG_RAW8, true, 10},
        {"no black-level control", MODEL_FLAG_RAW12, false, 0},
    };
    for (const Case &c : cases) {
        PlRig rig(PlModelKind::Colour12);
        // Replaces the whole flag word, so that the stock model's own formats do not take part in
        // the scaling.
        rig.model.entry.model.flag =
            MODEL_FLAG_CMOS | c.formats | (c.blackLevelFlag ? MODEL_FLAG_BLACKLEVEL : 0);
        EXPECT_EQ(rig.build().BlackLevel, c.expected) << c.what;
    }
}

TEST(PlBaseInit, ExposureAndGainLimits)
{
    struct Case {
        uint32_t expoMax;
        uint16_t gainMin, gainMax;
        uint32_t aeMaxTime, triggerExposure;
        uint16_t aeMaxGain, aeMinGain;
    };
    // The model's limits are capped at fixed values: automatic exposure time at 350000, trigger
    // exposure at 5000000 and automatic gain at 500. The second row lies below all three caps and
    // passes through unchanged; the third exceeds each, so 9000000 yields 350000 and 5000000. The
    // minimum gain is taken over as it is.
    const Case cases[] = {
        {2000000, 100, 5000, 350000, 2000000, 500, 100},
        {200000, 100, 300, 200000, 200000, 300, 100},
        {9000000, 50, 5000, 350000, 5000000, 500, 50},
    };
    for (const Case &c : cases) {
        PlRig rig(PlModelKind::Colour12);
        rig.model.entry.expoMax = c.expoMax;
        rig.model.entry.gainMin = c.gainMin;
        rig.model.entry.gainMax = c.gainMax;
        PlBase &pl = rig.build();
        EXPECT_EQ(pl.AeMaxTime, c.aeMaxTime) << c.expoMax;
        EXPECT_EQ(pl.AeMinTime, rig.model.entry.expoMin);
        EXPECT_EQ(pl.TriggerExposure, c.triggerExposure) << c.expoMax;
        EXPECT_EQ(pl.VideoExposure, rig.model.entry.expoDef);
        EXPECT_EQ(pl.AeMaxGain, c.aeMaxGain);
        EXPECT_EQ(pl.AeMinGain, c.aeMinGain);
    }
}

TEST(PlBaseInit, ExposureRangeFollowsThePerResolutionTable)
{
    PlRig rig(PlModelKind::Colour12);
    rig.model.usePerResolutionExposure();
    // The default resolution selects the table row while the object is built, so both model edits
    // must come before build().
    rig.model.entry.defRes = 1;
    PlBase &pl = rig.build();
    EXPECT_EQ(pl.ResolutionIndex, 1);
    EXPECT_EQ(pl.ExpoRange[0], 200u);
    EXPECT_EQ(pl.ExpoRange[1], 2000000u);
    EXPECT_EQ(pl.ExpoRange[2], 20000u);
}

TEST(PlBaseInit, DeviceParametersFromTheModel)
{
    PlRig rig(PlModelKind::Bandwidth);
    ModelEntry &e = rig.model.entry;
    // An odd maximum shows the rounding: the light source starts at half of it, and 201 / 2 is 100
    // in integer division.
    e.lightSourceMax = 201;
    e.model.flag |= MODEL_FLAG_TEC_ONOFF | MODEL_FLAG_BINSKIP;
    {
        // The block limits the changed library setting to the building of this object. The object
        // itself is owned by the rig, so it can be fetched again after the block ends.
        ScopedLibConfig config;
        config->realTime = 2;
        PlBase &pl = rig.build();
        EXPECT_EQ(pl.RealTime, 2u);
    }
    PlBase &pl = *rig.pl;
    EXPECT_EQ(pl.Bandwidth, 100);
    EXPECT_EQ(pl.UsmRadius, 2);
    EXPECT_EQ(pl.UsmStrength, 0);
    EXPECT_EQ(pl.UsmThreshold, e.defUsm);
    EXPECT_EQ(pl.LightSource, 100);
    EXPECT_EQ(pl.TEC, 1u);
    EXPECT_EQ(pl.Skip, 1u);
    EXPECT_EQ(pl.BandwidthExplicit, 1);
    EXPECT_EQ(pl.HdrThreshold, e.defHdrThreshold);

    PlRig plain(PlModelKind::Colour12);
    PlBase &other = plain.build();
    EXPECT_EQ(other.TEC, 0u) << "no switchable cooler";
    EXPECT_EQ(other.Skip, 0u) << "no skip";
    EXPECT_EQ(other.BandwidthExplicit, 0);
}

TEST(PlBaseInit, SupportedFormatsFromTheFlags)
{
    struct Case {
        uint64_t flag;
        uint8_t format;
    };
    // The bits are written out as numbers to pin the flag layout itself. With the named constants,
    // a renumbered flag would go unnoticed here.
    const Case cases[] = {
        {1ull << 31, RAW8},      {0x1000, RAW10},      {1ull << 55, RAW11},  {0x2000, RAW12},
        {1ull << 53, RAW12PACK}, {0x4000, RAW14},      {0x8000, RAW16},      {0x8000000, YUV411},
        {0x10000000, VUYY},      {0x20000000, YUV444}, {0x40000000, RGB888}, {1ull << 32, GMCY8},
        {1ull << 33, GMCY12},    {1ull << 34, UYVY},
    };
    uint64_t all = 0;
    for (const Case &c : cases) {
        PlRig rig(PlModelKind::Colour12);
        rig.model.entry.model.flag = c.flag;
        PlBase &pl = rig.build();
        EXPECT_EQ(pl.FormatCount, 1) << std::hex << c.flag;
        for (uint8_t f = 0; f < kPixelFormatCount; ++f)
            EXPECT_EQ(pl.SupportedFormats[f], f == c.format ? 1 : 0) << std::hex << c.flag;
        all |= c.flag;
    }
    // With every flag from the table set, the count must reach 14, which shows that no two flags
    // share a format. HDR8HL has no flag in the table and stays unsupported.
    PlRig rig(PlModelKind::Colour12);
    rig.model.entry.model.flag = all;
    EXPECT_EQ(rig.build().FormatCount, 14);
    EXPECT_EQ(rig.pl->SupportedFormats[HDR8HL], 0);
}

TEST(PlBaseInit, DefaultFormatIsValidated)
{
    struct Case {
        const char *what;
        uint64_t formats;
        uint8_t def;
        uint8_t expected;
    };
    // A default is kept only if the model supports it; otherwise the supported format with the
    // lowest index wins, so RAW12 is taken ahead of YUV444. 40 is no valid index at all and must
    // be caught before it is used to look up the supported formats.
    const Case cases[] = {
        {"supported default stays", MODEL_FLAG_RAW8 | MODEL_FLAG_RAW12, RAW12, RAW12},
        {"unsupported: lowest supported", MODEL_FLAG_RAW12 | MODEL_FLAG_YUV444, RAW8, RAW12},
        {"out of range: lowest supported", MODEL_FLAG_RAW16, 40, RAW16},
        {"no format flag: 0", 0, RAW12, RAW8},
    };
    for (const Case &c : cases) {
        PlRig rig(PlModelKind::Colour12);
        rig.model.entry.model.flag = MODEL_FLAG_CMOS | c.formats;
        rig.model.entry.defPixelFormat = c.def;
        EXPECT_EQ(rig.build().PixelFormat, c.expected) << c.what;
    }
}

TEST(PlBaseInit, ColourMatrixFollowsThisMatrix)
{
    ScopedLibConfig config;
    for (bool on : {true, false}) {
        config->thisMatrix = on;
        PlRig rig(PlModelKind::Colour12);
        PlBase &pl = rig.build();
        for (int i = 0; i < 9; ++i) {
            // In a 3x3 matrix stored by rows, the indexes divisible by 4 are 0, 4 and 8, the
            // diagonal, so the setting being off means the identity matrix.
            const double expected = on ? rig.model.entry.colorMatrix[i] : (i % 4 == 0 ? 1 : 0);
            EXPECT_DOUBLE_EQ(pl.ColorMatrix[i], expected) << on << " " << i;
        }
    }
}

TEST(PlBaseInit, ModelTagCarriesTheWhiteBalanceMode)
{
    PlRig tt(PlModelKind::Colour12);
    EXPECT_STREQ(tt.build().ModelTag, "Test colour 12");
    PlRig rgb(PlModelKind::Colour12, {false});
    EXPECT_STREQ(rgb.build().ModelTag, "Test colour 12@WBRGB");

    PlRig longName(PlModelKind::Colour12, {false});
    // Assigning the string can move its characters, so the model record and the configuration,
    // which hold plain pointers to them, must both be pointed at the new text before build().
    longName.model.name = std::string(70, 'n');
    longName.model.entry.model.name = longName.model.name.c_str();
    longName.cfg->modelName = longName.model.name.c_str();
    PlBase &pl = longName.build();
    // The tag holds 63 characters and a terminator. A name of 70 characters fills it, so the white
    // balance suffix is cut off along with the end of the name.
    EXPECT_EQ(std::strlen(pl.ModelTag), 63u);
    EXPECT_EQ(std::string(pl.ModelTag), std::string(63, 'n'));
}

TEST(PlBaseSpeed, SameSpeedWithoutForceIsRefused)
{
    LogCapture log;
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr); // the exposure time is sent again after a speed change
    rig.device->open = true;
    pl.DeviceReady = 1;
    EXPECT_EQ(pl.SetSpeed(pl.Speed, false), S_FALSE);
    EXPECT_TRUE(log.sink.contains("SetSpeed: sfalse"));
    EXPECT_EQ(rig.device->count("SetSpeedInternal"), 0u);

    // Force bypasses the comparison with the stored speed, which is the way to send an unchanged
    // speed to the device again.
    EXPECT_EQ(pl.SetSpeed(pl.Speed, true), S_OK) << "force re-applies";
    EXPECT_EQ(rig.device->count("SetSpeedInternal"), 1u);
}

TEST(PlBaseSpeed, DeviceCallOnlyWhileReady)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    rig.device->open = true;
    // The device is already open here, so it is DeviceReady and not the open state that holds back
    // the call. The speed is stored and the result is still S_OK.
    EXPECT_EQ(pl.SetSpeed(1, false), S_OK);
    EXPECT_EQ(rig.device->count("SetSpeedInternal"), 0u);
    EXPECT_EQ(pl.Speed, 1);

    pl.DeviceReady = 1;
    EXPECT_EQ(pl.SetSpeed(2, false), S_OK);
    EXPECT_EQ(rig.device->count("SetSpeedInternal"), 1u);
    EXPECT_EQ(rig.device->lastValue, 2u);

    // The speed is stored even though the device call fails, and it is not rolled back. Since an
    // unchanged speed is refused without force, a retry with the same value needs force.
    rig.device->nextResult = E_GEN_FAILURE;
    EXPECT_EQ(pl.SetSpeed(0, false), E_GEN_FAILURE);
    EXPECT_EQ(pl.Speed, 0) << "the stored value keeps the new setting";
}

TEST(PlBaseSpeed, BandwidthModelsSetTheBandwidth)
{
    PlRig rig(PlModelKind::Bandwidth);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    rig.device->open = true;
    pl.DeviceReady = 1;
    // On these models the speed is turned into a bandwidth: speed 1 lowers the initial 100 to 50,
    // and SetSpeedInternal is not used even though the device is ready.
    EXPECT_EQ(pl.SetSpeed(1, false), S_OK);
    EXPECT_EQ(pl.Bandwidth, 50);
    EXPECT_EQ(rig.device->count("SetSpeedInternal"), 0u);

    PlRig grid(PlModelKind::Bandwidth);
    grid.model.entry.model.flag |= 1ull << 63;
    PlBase &g = grid.build();
    g.PlbNew(nullptr);
    EXPECT_EQ(g.SetSpeed(1, false), S_OK);
    EXPECT_EQ(g.Bandwidth, 100) << "bit 63 leaves the bandwidth alone";
}

TEST(PlBaseOpen, OpensTheDeviceOnce)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    EXPECT_EQ(pl.OpenUSB({}, {}), S_OK);
    // The second call is answered from the kept result, so callers may ask for the open repeatedly
    // without reaching the device again.
    EXPECT_EQ(pl.OpenUSB({}, {}), S_OK);
    EXPECT_EQ(rig.device->count("OpenCam"), 1u);
}

TEST(PlBaseOpen, FailedOpenIsNotRetriedUntilReset)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    rig.device->openCamResult = E_GEN_FAILURE;
    EXPECT_EQ(pl.OpenUSB({}, {}), E_GEN_FAILURE);
    // The device would now open, but the earlier failure is kept in openResult_ and returned
    // without another attempt. Only E_UNEXPECTED in that field, meaning no result yet, lets
    // OpenUSB call the device.
    rig.device->openCamResult = S_OK;
    EXPECT_EQ(pl.OpenUSB({}, {}), E_GEN_FAILURE);
    EXPECT_EQ(rig.device->count("OpenCam"), 1u);

    rig.device->openResult_ = E_UNEXPECTED; // what closing the device does
    EXPECT_EQ(pl.OpenUSB({}, {}), S_OK);
    EXPECT_EQ(rig.device->count("OpenCam"), 2u);
}

TEST(PlBaseVirtuals, Defaults)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    EXPECT_EQ(pl.ReadFrame(nullptr, 0, 0, nullptr), -1);
    EXPECT_FALSE(pl.Is7415());

    // The buffer is longer than the record and filled with a non-zero pattern, so both a byte left
    // uncleared and a write past the end can be seen.
    unsigned char record[32];
    std::memset(record, 0xAB, sizeof(record));
    pl.ZeroInfo(record);
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(record[i], 0) << i;
    EXPECT_EQ(record[28], 0xAB) << "only the 28-byte record is touched";

    char sn[32];
    EXPECT_EQ(pl.GetEepromSn(sn), E_NOTIMPL);
    EXPECT_EQ(pl.EepromSn(), nullptr);
    // Both serial getters depend on SerialPresent, so text in the buffer is not enough: the flag
    // has to be set as well before either one hands it out.
    std::strcpy(pl.EepromSerial, "SN0001");
    pl.SerialPresent = 1;
    EXPECT_EQ(pl.GetEepromSn(sn), S_OK);
    EXPECT_STREQ(sn, "SN0001");
    EXPECT_STREQ(pl.EepromSn(), "SN0001");
}

TEST(PlBaseGetters, CurveMode)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    EXPECT_EQ(pl.PlbGetCurveMode(), 0u) << "no pipeline";
    pl.PlbNew(nullptr);
    PLSettings &s = pl.ActivePipeline()->Settings;
    s.PLFlags = 0x80;
    EXPECT_EQ(pl.PlbGetCurveMode(), 1u);
    s.PLFlags = 0x100;
    EXPECT_EQ(pl.PlbGetCurveMode(), 2u);
    s.PLFlags = 0;
    EXPECT_EQ(pl.PlbGetCurveMode(), 0u);

    // The capability is looked up in the model on each call, so clearing it after build() takes
    // effect at once and overrides the pipeline's flag.
    rig.model.entry.curve = 0;
    s.PLFlags = 0x80;
    EXPECT_EQ(pl.PlbGetCurveMode(), 0u) << "no curve capability";
}

TEST(PlBaseGetters, Tec)
{
    struct Case {
        uint64_t flags;
        uint32_t stored;
        uint32_t expected;
    };
    // The stored value counts only when the model has a cooler that can be switched. Without a
    // cooler the answer is 0 even if 1 is stored, and with a cooler that cannot be switched it is
    // 1 even if 0 is stored.
    const Case cases[] = {
        {0, 1, 0},
        {MODEL_FLAG_TEC | MODEL_FLAG_TEC_ONOFF, 0, 0},
        {MODEL_FLAG_TEC | MODEL_FLAG_TEC_ONOFF, 1, 1},
        {MODEL_FLAG_TEC, 0, 1},
    };
    for (const Case &c : cases) {
        PlRig rig(PlModelKind::Colour12);
        rig.model.entry.model.flag |= c.flags;
        PlBase &pl = rig.build();
        pl.TEC = c.stored;
        EXPECT_EQ(pl.PlbGetTec(), c.expected) << std::hex << c.flags << " " << c.stored;
    }
}

TEST(PlBaseGetters, BlackLevel)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    uint32_t level = 0;
    pl.PixelFormat = RAW12;
    EXPECT_EQ(pl.PlbGetBlackLevel(&level), S_OK);
    EXPECT_EQ(level, 160u);
    // The stored level stays in the model's 12-bit units and is scaled down when read: 160 >> 4 =
    // 10. The format is looked up at the call, so no rebuild is needed.
    pl.PixelFormat = RAW8;
    EXPECT_EQ(pl.PlbGetBlackLevel(&level), S_OK);
    EXPECT_EQ(level, 10u) << "a 12-bit model in RAW8 reports in 8-bit units";

    PlRig none(PlModelKind::Mono8);
    EXPECT_EQ(none.build().PlbGetBlackLevel(&level), E_NOTIMPL);
}

TEST(PlBaseGetters, Demosaic)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    uint8_t mode = 0;
    EXPECT_EQ(pl.PlbGetDemosaic(1, &mode), E_UNEXPECTED) << "no pipeline";
    pl.PlbNew(nullptr);
    // A null output gives the same E_UNEXPECTED as a missing pipeline, so the caller cannot tell
    // the two apart by the result.
    EXPECT_EQ(pl.PlbGetDemosaic(1, nullptr), E_UNEXPECTED);
    PLSettings &s = pl.ActivePipeline()->Settings;
    s.VideoDemosaic = 1;
    s.StillDemosaic = 3;
    // Selector 0 asks for one mode valid for both video and still, 1 for video and 2 for still.
    // With 1 and 3 stored there is no common answer, so 0 is refused until both modes are equal.
    EXPECT_EQ(pl.PlbGetDemosaic(0, &mode), E_INVALIDARG) << "modes differ";
    EXPECT_EQ(pl.PlbGetDemosaic(1, &mode), S_OK);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(pl.PlbGetDemosaic(2, &mode), S_OK);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(pl.PlbGetDemosaic(3, &mode), E_INVALIDARG);
    s.StillDemosaic = 1;
    mode = 0;
    EXPECT_EQ(pl.PlbGetDemosaic(0, &mode), S_OK);
    EXPECT_EQ(mode, 1);
}

TEST(PlBaseSetters, Rotate)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    EXPECT_EQ(pl.PL_SetRotate(90), E_UNEXPECTED);
    pl.PlbNew(nullptr);
    // A reference into the live settings, so each check below sees what the setter just wrote. It
    // stays valid only while this pipeline exists.
    uint32_t &flags = pl.ActivePipeline()->Settings.PLFlags;
    EXPECT_EQ(pl.PL_SetRotate(90), S_OK);
    EXPECT_EQ(flags & 0x38, 0x08u);
    EXPECT_EQ(pl.PL_SetRotate(90), S_FALSE);
    EXPECT_EQ(pl.PL_SetRotate(270), S_OK);
    EXPECT_EQ(flags & 0x38, 0x20u);
    // 45 has no bit of its own in the 0x38 field. It is not refused: the field is cleared, which
    // removes the 270 setting, and the call succeeds.
    EXPECT_EQ(pl.PL_SetRotate(45), S_OK);
    EXPECT_EQ(flags & 0x38, 0u);
    EXPECT_EQ(flags & ~0x38u, 0x1100u) << "other flags untouched";
}

TEST(PlBaseSetters, ColourMatrixRowsAreNormalised)
{
    struct Case {
        const char *what;
        double row[3];
        double expected[3];
    };
    // A row is divided by its sum unless that sum is within 0.01 of 1 or is zero. {-1, 0, -1} sums
    // to -2 and becomes {0.5, 0, 0.5}. {1, -1, 0} must be left alone, because dividing by 0 would
    // give infinities.
    const Case cases[] = {
        {"sum 2 is divided", {2, 0, 0}, {1, 0, 0}},
        {"sum within 0.01 stays", {1.005, 0, 0}, {1.005, 0, 0}},
        {"zero sum stays finite", {1, -1, 0}, {1, -1, 0}},
        {"negative sum", {-1, 0, -1}, {0.5, 0, 0.5}},
    };
    for (const Case &c : cases) {
        PlRig rig(PlModelKind::Colour12);
        PlBase &pl = rig.build();
        pl.PlbNew(nullptr);
        // Only the middle row varies, at indexes 3 to 5. The outer rows already sum to 1, so
        // normalising does not alter them.
        const double m[9] = {1, 0, 0, c.row[0], c.row[1], c.row[2], 0, 0, 1};
        std::memcpy(pl.ColorMatrix, m, sizeof(m));
        pl.PlbApplyColorMatrix();
        const PLPipeline *p = pl.ActivePipeline();
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(p->UserMatrix[3 + i])) << c.what;
            EXPECT_DOUBLE_EQ(p->UserMatrix[3 + i], c.expected[i]) << c.what << " " << i;
        }
    }
}

TEST(PlBaseSetters, MatrixActiveOnlyAboveSinglePrecision)
{
    // The two values lie on either side of 2^-23, the single-precision step at 1.0. A deviation of
    // 2^-24 therefore counts as identity, while 2^-22 switches the matrix on.
    const double tiny = std::ldexp(1.0, -24);
    const double small = std::ldexp(1.0, -22);
    struct Case {
        double offDiagonal;
        uint8_t active;
    };
    for (const Case &c : {Case{0, 0}, Case{tiny, 0}, Case{small, 1}}) {
        PlRig rig(PlModelKind::Colour12);
        PlBase &pl = rig.build();
        pl.PlbNew(nullptr);
        // Taking the off-diagonal value away from the diagonal keeps the row sum at 1, so
        // normalising cannot change the deviation under test.
        const double m[9] = {1, 0, 0, 0, 1, 0, 0, c.offDiagonal, 1 - c.offDiagonal};
        std::memcpy(pl.ColorMatrix, m, sizeof(m));
        pl.PlbApplyColorMatrix();
        EXPECT_EQ(pl.ActivePipeline()->MatrixActive, c.active) << c.offDiagonal;
    }

    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    pl.UseColorMatrix = 0;
    pl.PlbApplyColorMatrix();
    EXPECT_EQ(pl.ActivePipeline()->MatrixActive, 0) << "identity when the flag is clear";
}

TEST(PlBaseSetters, InitialWhiteBalanceGains)
{
    // The initial gains go to the pipeline's initial gains; the user's gains stay.
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    PLPipeline *p = pl.ActivePipeline();
    p->WbGain[0] = 111, p->WbGain[1] = 222, p->WbGain[2] = 333;
    auto initial = [&] { return std::vector<int32_t>(p->InitWbGain, p->InitWbGain + 3); };
    auto user = [&] { return std::vector<int32_t>(p->WbGain, p->WbGain + 3); };
    const int32_t gains[3] = {300, 256, 200};
    std::memcpy(pl.InitWbGain, gains, sizeof(gains));
    pl.PlbApplyInitWbGain();
    EXPECT_EQ(initial(), (std::vector<int32_t>{300, 256, 200}));
    EXPECT_EQ(user(), (std::vector<int32_t>{111, 222, 333}));

    // With the flag clear, 256 is written for each channel in place of the stored gains, which are
    // still 300, 256 and 200 in the object.
    pl.UseInitGains = 0;
    pl.PlbApplyInitWbGain();
    EXPECT_EQ(initial(), (std::vector<int32_t>{256, 256, 256}));
    EXPECT_EQ(user(), (std::vector<int32_t>{111, 222, 333}));

    // A first gain of 0 or below leaves the gains as they are, whichever flag is set.
    for (int32_t first : {0, -5}) {
        for (uint8_t useInit : {1, 0}) {
            // Restores known values before each combination, so that a write from an earlier pass
            // cannot be taken for this one. The flag-clear pass matters most: the check on the
            // first gain must also stop the 256 values from being written.
            p->InitWbGain[0] = 11, p->InitWbGain[1] = 22, p->InitWbGain[2] = 33;
            pl.UseInitGains = useInit;
            pl.InitWbGain[0] = first;
            pl.PlbApplyInitWbGain();
            EXPECT_EQ(initial(), (std::vector<int32_t>{11, 22, 33}))
                << first << " " << int(useInit);
            EXPECT_EQ(user(), (std::vector<int32_t>{111, 222, 333}))
                << first << " " << int(useInit);
        }
    }
}

TEST(PlBaseSetters, MaxAutoExposureDefaultsAndKeys)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    // Zero asks for the default of each limit. The results are the same 350000 and 500 the object
    // starts with, but here they must also reach the settings tree and the pipeline.
    EXPECT_EQ(pl.SetMaxAutoExpoTimeGain(0, 0), S_OK);
    EXPECT_EQ(pl.AeMaxTime, 350000u);
    EXPECT_EQ(pl.AeMaxGain, 500);
    EXPECT_EQ(rig.key("AeMaxTime"), "350000");
    EXPECT_EQ(rig.key("AeMaxGain"), "500");
    EXPECT_EQ(pl.ActivePipeline()->aeMaxTime, 350000u);
    EXPECT_EQ(pl.ActivePipeline()->aeMaxGain, 500);
}

TEST(PlBaseSetters, MaxAutoExposureRejectsBadBounds)
{
    LogCapture log;
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    struct Case {
        uint32_t time;
        uint16_t gain;
    };
    // Each row breaks one bound: time too long, gain above 5000, time below 100, gain below 100.
    // The upper time bound is not the model's own maximum, since a later test sets 300000 on a
    // model limited to 200000.
    for (const Case &c :
         {Case{5000001, 500}, Case{200000, 5001}, Case{50, 500}, Case{200000, 99}}) {
        EXPECT_EQ(pl.SetMaxAutoExpoTimeGain(c.time, c.gain), E_INVALIDARG)
            << c.time << " " << c.gain;
        // A refused call must leave both limits and the tree untouched, even when only one of the
        // two arguments is bad.
        EXPECT_EQ(pl.AeMaxTime, 350000u);
        EXPECT_EQ(pl.AeMaxGain, 500);
        EXPECT_FALSE(rig.has("AeMaxTime"));
    }
    EXPECT_TRUE(log.sink.contains("SetMaxAutoExpoTimeGain: min = 100, 100, set = 50, 500"));

    PlRig fixedGain(PlModelKind::Colour12);
    // Equal gain limits mean the gain cannot be adjusted, so it is neither checked nor saved, and
    // the log line leaves it out. The time is still checked. 7000 passes, and the E_UNEXPECTED
    // that follows is only due to the missing pipeline.
    fixedGain.model.entry.gainMax = fixedGain.model.entry.gainMin;
    PlBase &f = fixedGain.build();
    EXPECT_EQ(f.SetMaxAutoExpoTimeGain(50, 0), E_INVALIDARG);
    EXPECT_TRUE(log.sink.contains("SetMaxAutoExpoTimeGain: min = 100, set = 50"));
    EXPECT_EQ(f.SetMaxAutoExpoTimeGain(300000, 7000), E_UNEXPECTED) << "gain unchecked";
    EXPECT_FALSE(fixedGain.has("AeMaxGain"));
}

TEST(PlBaseSetters, MaxAutoExposureWithoutPipelineStillStores)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    // The error says only that there was no pipeline to take the limits. The fields and the key
    // are already updated, so a caller must not read it as a refusal.
    EXPECT_EQ(pl.SetMaxAutoExpoTimeGain(300000, 800), E_UNEXPECTED);
    EXPECT_EQ(pl.AeMaxTime, 300000u);
    EXPECT_EQ(pl.AeMaxGain, 800);
    EXPECT_EQ(rig.key("AeMaxTime"), "300000");
}

TEST(PlBaseSetters, MaxAutoExposureIsLimitedByThePipelineRange)
{
    PlRig rig(PlModelKind::Colour12);
    rig.model.entry.expoMax = 200000;
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    PLPipeline *p = pl.ActivePipeline();
    EXPECT_EQ(pl.SetMaxAutoExpoTimeGain(300000, 6000 / 2), S_OK);
    EXPECT_EQ(p->aeMaxTime, 200000u) << "min(time, ExpoTimeMax)";
    EXPECT_EQ(p->aeMaxGain, 3000);

    // Raises the pipeline's minimum above the requested time: 240000 is under 250000. The marker
    // 123 then shows whether the pipeline's limit was written at all.
    p->ExpoTimeMin = 250000; // a range whose minimum lies above the time
    p->aeMaxTime = 123;
    EXPECT_EQ(pl.SetMaxAutoExpoTimeGain(240000, 500), S_OK);
    EXPECT_EQ(p->aeMaxTime, 123u) << "below ExpoTimeMin: unchanged";
}

TEST(PlBaseSetters, DenoiseNeedsAReadyDevice)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    EXPECT_EQ(pl.PlbSetDenoise(50), S_FALSE);
    EXPECT_EQ(rig.device->count("SetDenoise"), 0u);
    pl.DeviceReady = 1;
    // Once the device is ready, its own result is passed back unchanged, whereas before that
    // S_FALSE is returned without a call.
    rig.device->nextResult = E_NOTIMPL;
    EXPECT_EQ(pl.PlbSetDenoise(50), E_NOTIMPL);
    EXPECT_EQ(rig.device->count("SetDenoise"), 1u);
}

TEST(PlBaseLifetime, DestructionDeletesThePipelineWithoutDeviceCalls)
{
    LogCapture log;
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    ASSERT_NE(pl.ActivePipeline(), nullptr);
    // Counted only after the pipeline is built, so that device calls made while building are left
    // out of the comparison.
    const size_t callsBefore = rig.device->calls.size();
    // Destroys the object here, not at the end of the test, because the log and the device's call
    // list have to be read afterwards.
    rig.pl.reset();
    EXPECT_TRUE(log.sink.contains("~PlBase"));
    EXPECT_TRUE(log.sink.contains("PL_Delete"));
    EXPECT_EQ(rig.device->calls.size(), callsBefore);
}

} // namespace
} // namespace calvex::test

namespace calvex::test
{
namespace
{

TEST(PlBaseCameraObject, FactoryWiringReachesDeviceAndPipeline)
{
    auto *cfg = new CamCfg; // owned by the camera object
    const WexocamModelV2 *model = TestModelRecord(TestModel::Colour12Trigger);
    Implcfg(cfg, model->name, "wb=temptint");
    auto *camera = new PlTestCamera(model, cfg);
    // The camera object is its own processing object, so pl points back at it and must not be
    // deleted separately.
    ASSERT_EQ(camera->pl, static_cast<PlBase *>(camera));
    EXPECT_EQ(camera->Device, camera->cam);

    // The device offers no open of its own: the failure is kept and not retried.
    const int32_t first = camera->pl->OpenUSB({}, {});
    EXPECT_EQ(first, E_NOTIMPL);
    EXPECT_EQ(camera->sim().openResult_, E_NOTIMPL);
    EXPECT_EQ(camera->pl->OpenUSB({}, {}), first);

    // The feature bit must be set before PlbNew, since the new pipeline takes its anti-shutter
    // setting from the device's flags at that point.
    camera->sim().featureFlags = 1u << 8;
    camera->pl->PlbNew(nullptr);
    const PLPipeline *p = camera->pl->ActivePipeline();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Width, 2048);
    EXPECT_EQ(p->Height, 1536);
    EXPECT_FALSE(p->Wide);
    EXPECT_EQ(p->AntiShutter, 1) << "features come from the camera's device";
    // Deleting through the base class relies on its destructor being virtual; without that the
    // derived camera would not be destroyed properly.
    delete static_cast<BaseImpl *>(camera);
}

} // namespace
} // namespace calvex::test
