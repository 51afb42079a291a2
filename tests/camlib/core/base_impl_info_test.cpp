// Camera information, the preset interface, self-trigger and the device pass-throughs.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/base_impl.h"
#include "camlib/pipeline/pl_base.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/param_camera.h"
#include "tests/support/preset_blob.h"

namespace calvex::test
{
namespace
{

// Gives the two axes different sizes so that swapped outputs would be noticed.
void withPixelSize(PlTestModel &m)
{
    m.usePerResolutionExposure(); // three resolutions, the second 2:1 binned
    m.entry.model.xpixsz = 2.4f;
    m.entry.model.ypixsz = 3.0f;
}

// Pixel size grows with binning: the second resolution is 2:1, so 2.4 by 3.0 becomes 4.8 by 6.0.
// With three resolutions, index 3 is the first one refused.
TEST(CameraInfo, ModelAndFormats)
{
    ParamCamera c(PlModelKind::Colour12, withPixelSize);
    ICam *h = c.h();
    EXPECT_EQ(h->get_MonoMode(), 1) << "colour";
    unsigned long long flags = 0;
    EXPECT_EQ(h->get_ModelFlags(nullptr), E_POINTER);
    ASSERT_EQ(h->get_ModelFlags(&flags), S_OK);
    EXPECT_EQ(flags, c.model.entry.model.flag);
    EXPECT_EQ(h->query_Model(), c.model.model());

    float x = 0, y = 0;
    ASSERT_EQ(h->get_PixelSize(1, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 4.8f);
    EXPECT_FLOAT_EQ(y, 6.0f);
    EXPECT_EQ(h->get_PixelSize(1, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(h->get_PixelSize(3, &x, &y), E_INVALIDARG);

    int v = -1;
    // Index -1 asks for the number of formats, and indexes from 0 then give the format codes.
    ASSERT_EQ(h->get_PixelFormatSupport(-1, &v), S_OK);
    EXPECT_EQ(v, 2);
    ASSERT_EQ(h->get_PixelFormatSupport(0, &v), S_OK);
    EXPECT_EQ(v, RAW8);
    ASSERT_EQ(h->get_PixelFormatSupport(1, &v), S_OK);
    EXPECT_EQ(v, RAW12) << "ascending codes";
    EXPECT_EQ(h->get_PixelFormatSupport(2, &v), E_INVALIDARG);
    EXPECT_EQ(h->get_PixelFormatSupport(0, nullptr), E_POINTER);

    int deep = -1;
    ASSERT_EQ(h->get_BitDepth(&deep), S_OK);
    EXPECT_EQ(deep, 0) << "RAW8";
}

TEST(CameraInfo, DeviceValues)
{
    ParamCamera c;
    ICam *h = c.h();
    SimCam &sim = c.camera->sim();
    struct Case {
        size_t eeprom;
        unsigned want;
    } sizes[] = {{256, 64}, {192, 0}, {100, 0}};
    // The value is the EEPROM size less the 192 bytes in front of the user area, so 256 gives 64.
    // For a size of 100 the result must be 0, as a plain unsigned subtraction would wrap to a huge
    // number.
    for (const Case &s : sizes) {
        sim.eeprom.assign(s.eeprom, 0);
        unsigned out = 99;
        ASSERT_EQ(h->get_HwValue(&out), S_OK);
        EXPECT_EQ(out, s.want) << s.eeprom;
    }
    sim.open = false;
    unsigned out = 0;
    EXPECT_EQ(h->get_HwValue(&out), E_UNEXPECTED) << "the device's failure is passed on";
    sim.open = true;

    int v = 0;
    EXPECT_EQ(h->get_ByteList(0, &v), E_NOTIMPL) << "empty list";
    sim.pixelFormats.formats[0] = 7;
    sim.pixelFormats.formats[1] = 9;
    sim.pixelFormats.count = 2;
    struct Byte {
        unsigned char index;
        HRESULT hr;
        int value;
    } bytes[] = {{255, S_OK, 2}, {0, S_OK, 7}, {1, S_OK, 9}, {2, E_INVALIDARG, -1},
                 {0x81, E_INVALIDARG, -1}};
    for (const Byte &b : bytes) {
        v = -1;
        EXPECT_EQ(h->get_ByteList(b.index, &v), b.hr) << int(b.index);
        EXPECT_EQ(v, b.value) << int(b.index);
    }
    EXPECT_EQ(h->get_ByteList(0, nullptr), E_POINTER);

    auto *st4 = static_cast<IST4 *>(c.camera);
    EXPECT_EQ(st4->ST4PlusGuideState(), S_FALSE) << "the device reports 0";
}

TEST(PresetInterface, RecordsAndImport)
{
    ParamCamera c;
    BaseImpl &cam = *c.camera;
    PresetRecord r;
    // The record is filled with a non-zero byte first, so zeros in the name can only come from the
    // call.
    std::memset(&r, 0xAB, sizeof r);
    EXPECT_EQ(cam.get_Preset(0, &r), S_OK);
    EXPECT_EQ(std::count(r.name, r.name + 128, 0), 128) << "past the end: zeros";
    EXPECT_EQ(cam.get_Preset(0, nullptr), E_POINTER);
    // A null pointer is refused only when records are promised. With a count of 0 the same pointer
    // is valid and clears the list, as shown further down.
    EXPECT_EQ(cam.ImportPresets(nullptr, 2), E_POINTER);

    PresetRecord two[2] = {};
    std::strcpy(two[0].name, "one");
    std::strcpy(two[1].name, "two");
    ASSERT_EQ(cam.ImportPresets(two, 2), S_OK);
    EXPECT_EQ(cam.get_PresetNumber(), 2);
    // One leading character is followed by 84 + 768 = 852 characters for each record, so two
    // records give 1705. An empty list leaves just the leading character.
    EXPECT_EQ(c.key("pgt").size(), 1u + 2 * (84 + 2 * 384));
    ASSERT_EQ(cam.get_Preset(1, &r), S_OK);
    EXPECT_STREQ(r.name, "two");
    char tag[64];
    ASSERT_EQ(cam.get_PresetModel(tag), S_OK);
    EXPECT_STREQ(tag, c.camera->ModelTag);

    ASSERT_EQ(cam.ImportPresets(nullptr, 0), S_OK);
    EXPECT_EQ(cam.get_PresetNumber(), 0);
    EXPECT_EQ(c.key("pgt"), "x");
    // A second object reads the same settings, which shows that the stored empty list is
    // understood as empty and not as a damaged record.
    PlBase reread(c.model.model(), c.camera->cfg);
    EXPECT_TRUE(reread.Presets.empty());
}

// This camera keeps its presets under a separate key, and the plain key must stay empty so that
// the two kinds of record don't mix.
TEST(PresetInterface, RgbGainCameraWritesItsOwnKey)
{
    ParamCamera c(PlModelKind::Colour12, nullptr, false);
    PresetRecord one{};
    std::strcpy(one.name, "x");
    ASSERT_EQ(c.camera->ImportPresets(&one, 1), S_OK);
    EXPECT_FALSE(c.key("pgt@WBRGB").empty());
    EXPECT_TRUE(c.key("pgt").empty());
}

void selfTrigger(PlTestModel &m)
{
    m.entry.model.flag |= MODEL_FLAG_SELFTRIGGER;
}

// The parameters are checked in full before the device is called. Each bad case changes a copy of
// one valid set, so a refusal can be traced to that single edit.
TEST(SelfTrigger, Checks)
{
    TracedLog log;
    {
        ParamCamera plain;
        SelfTriggerParams p{};
        EXPECT_EQ(plain.h()->put_SelfTrigger(&p), E_NOTIMPL);
        EXPECT_EQ(plain.h()->get_SelfTrigger(&p), E_NOTIMPL);
    }
    ParamCamera c(PlModelKind::Colour12, selfTrigger);
    ICam *h = c.h();
    EXPECT_EQ(h->put_SelfTrigger(nullptr), E_POINTER);
    SelfTriggerParams good{};
    // The first two numbers are the position and the next two the size of the sensing area, which
    // must lie inside the frame.
    good.sensing[0] = 10;
    good.sensing[1] = 20;
    good.sensing[2] = 100;
    good.sensing[3] = 50;
    good.expoTime = c.camera->ExpoRange[0];
    good.expoGain = 100;
    good.count[0] = good.count[1] = 1;

    struct Case {
        const char *what;
        void (*edit)(SelfTriggerParams &);
    } bad[] = {
        {"count 0", [](SelfTriggerParams &p) { p.count[0] = 0; }},
        {"count 1001", [](SelfTriggerParams &p) { p.count[1] = 1001; }},
        {"x wraps", [](SelfTriggerParams &p) { p.sensing[0] = 0xFFFFFFF0u, p.sensing[2] = 0x20; }},
        {"y + height past the frame", [](SelfTriggerParams &p) { p.sensing[1] = 1070; }},
        {"gain below the range", [](SelfTriggerParams &p) { p.expoGain = 99; }},
    };
    for (const Case &b : bad) {
        SelfTriggerParams p = good;
        b.edit(p);
        // Cleared for each case so that a message left by an earlier one can't satisfy the check
        // below.
        log.clear();
        EXPECT_EQ(h->put_SelfTrigger(&p), E_INVALIDARG) << b.what;
        EXPECT_TRUE(log.contains("SetSelfTrigger: invalidarg")) << b.what;
    }
    // The two sides are equal only when the count of SetSelfTrigger calls is zero. It has to be
    // checked before the valid call that follows.
    EXPECT_EQ(c.camera->sim().calls.size() -
                  static_cast<size_t>(std::count(c.camera->sim().calls.begin(),
                                                 c.camera->sim().calls.end(), "SetSelfTrigger")),
              c.camera->sim().calls.size())
        << "nothing reached the device";
    ASSERT_EQ(h->put_SelfTrigger(&good), S_OK);
    EXPECT_EQ(c.camera->sim().detailOf("SetSelfTrigger"),
              std::vector<std::string>{"SetSelfTrigger 10 20 100 50 1 1"});
    log.clear();
    // Sending the same parameters again is reported as S_FALSE, which is a success code meaning
    // nothing had to change.
    EXPECT_EQ(h->put_SelfTrigger(&good), S_FALSE);
    EXPECT_TRUE(log.contains("SetSelfTrigger: sfalse"));
    SelfTriggerParams back{};
    ASSERT_EQ(h->get_SelfTrigger(&back), S_OK);
    EXPECT_EQ(std::memcmp(&back, &good, sizeof back), 0);
}

} // namespace
} // namespace calvex::test
