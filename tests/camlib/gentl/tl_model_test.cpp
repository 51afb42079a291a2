/*
 * Builds camera descriptions in memory, lets TLInitModel turn them into a model entry and checks
 * the flags, limits, names and errors that come out. Camera holds the common part of a description
 * and the register contents behind it; a test changes its fields, then calls init() with the
 * features it wants to add. init() fills the fake port, parses the text and runs the model setup,
 * so changes made after it have no effect. LogScope opens the trace flags and catches the messages
 * for tests that look at them.
 */
#include "camlib/gentl/tl_model.h"

#include <gtest/gtest.h>

#include "camlib/core/trace_log.h"
#include "camlib/models/model_table.h"
#include "tests/camlib/gentl/gentl_fixtures.h"
#include "tests/support/capture_log_sink.h"

using namespace calvex::gentl;
using namespace calvex::gentl::test;

namespace
{

// Raises the trace flags for one scope and puts the former value back at its end, so tests do not
// affect each other. The member initializer of saved runs before the constructor body and
// therefore holds the flags as they were.
struct LogScope {
    calvex::CaptureLogSink sink;
    uint32_t saved = calvex::g_privateFlags.load();
    LogScope()
    {
        calvex::g_privateFlags.store(saved | 0x8200);
        sink.install();
    }
    ~LogScope() { calvex::g_privateFlags.store(saved); }
};

// A camera: identification strings at 0x100.., sensor size at 0x200.
struct Camera {
    FakePort port;
    std::string body;
    std::string fpga = "0102ABCDEFGH";
    std::string model = "CamModel";
    std::string cls = "CamCls";
    uint32_t width = 640;
    uint32_t height = 480;

    Camera()
    {
        // PixelFormat is left out on purpose of this common part: without a usable one the setup
        // fails, so each test has to add its own. SensorType comes last, which lets a test cut it
        // off and replace it.
        body = stringReg("ClsName", 0x100, 32) + stringReg("DeviceModelName", 0x120, 32) +
               stringReg("FPGAVersion", 0x140, 16) + stringReg("HardwareVersion", 0x160, 16) +
               stringReg("DeviceID", 0x180, 16) + stringReg("ProductionDate", 0x1A0, 16) +
               intReg("SensorWidth", 0x200, 4) + intReg("SensorHeight", 0x204, 4) +
               enumeration("SensorType", 0x300, {{"RollingCMOS", 0}});
    }
    // The registers are written here and not in the constructor, so that a test can still change
    // the strings and the sensor size. HardwareVersion, DeviceID and ProductionDate are described
    // but never filled, and the setup succeeds all the same.
    std::unique_ptr<TLXml> init(const std::string &extra, int32_t *result)
    {
        port.putString(0x100, cls);
        port.putString(0x120, model);
        port.putString(0x140, fpga);
        port.put(0x200, &width, 4);
        port.put(0x204, &height, 4);
        const std::string text = description(body + extra);
        // The text dies when init() returns while the parsed object lives on, so TLXml must not
        // keep pointers into it.
        auto xml = std::make_unique<TLXml>(text.data(), text.size());
        EXPECT_EQ(xml->result, 0);
        *result = TLInitModel(*xml, port.reader());
        // The setup reports its result twice, as return value and in the object; both must agree.
        EXPECT_EQ(xml->result, *result);
        return xml;
    }
};

// Each entry gets its list position as value, so the order of the names is the order the setup
// sees.
std::string pixelFormats(const std::vector<std::string> &names)
{
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (size_t i = 0; i < names.size(); ++i)
        entries.emplace_back(names[i], static_cast<uint32_t>(i));
    return enumeration("PixelFormat", 0x310, entries);
}

} // namespace

TEST(TLModel, PixelFormatsGiveRawCodesFlagsAndPattern)
{
    // Formats keep the order of the description, and a raw code is listed once however many names
    // lead to it: Mono8 and BayerGR8 both give RAW8. Names with no raw code, such as RGB8, are
    // passed over. In each row the pattern number goes with the first name: BayerGB10 before
    // BayerBG16 gives 2, and Mono8 before BayerGR8 gives 4.
    const struct {
        std::vector<std::string> names;
        std::vector<uint8_t> codes;
        uint64_t flags;
        uint8_t bayer;
        const char *message;
    } rows[] = {
        {{"BayerRG8", "BayerRG12", "BayerRG12Packed"},
         {RAW8, RAW12, RAW12PACK},
         MODEL_FLAG_RAW8 | MODEL_FLAG_RAW12 | MODEL_FLAG_RAW12PACK,
         1,
         nullptr},
        {{"Mono8", "Mono8"},
         {RAW8},
         MODEL_FLAG_RAW8 | MODEL_FLAG_MONO,
         4,
         "rawflag: duplicated raw8"},
        {{"Mono8", "BayerGR8"}, {RAW8}, MODEL_FLAG_RAW8 | MODEL_FLAG_MONO, 4, nullptr},
        {{"BayerGB10", "BayerBG16", "RGB8"},
         {RAW10, RAW16},
         MODEL_FLAG_RAW10 | MODEL_FLAG_RAW16,
         2,
         nullptr},
        {{"Mono12Packed", "Mono14", "Mono12Packed"},
         {RAW12PACK, RAW14},
         MODEL_FLAG_RAW12PACK | MODEL_FLAG_RAW14 | MODEL_FLAG_MONO,
         4,
         "initmodel: duplicated raw12pack"},
    };
    for (const auto &r : rows) {
        LogScope log;
        Camera cam;
        int32_t hr = -1;
        const auto xml = cam.init(pixelFormats(r.names), &hr);
        ASSERT_EQ(hr, 0) << r.names[0];
        EXPECT_EQ(xml->rawFormats, r.codes) << r.names[0];
        // Setup raises other flags as well; the mask leaves the format flags and mono, so that a
        // missing bit and a surplus one both fail the comparison.
        const uint64_t rawMask = MODEL_FLAG_RAW8 | MODEL_FLAG_RAW10 | MODEL_FLAG_RAW12 |
                                 MODEL_FLAG_RAW14 | MODEL_FLAG_RAW16 | MODEL_FLAG_RAW12PACK |
                                 MODEL_FLAG_MONO;
        EXPECT_EQ(xml->model.model.flag & rawMask, r.flags) << r.names[0];
        EXPECT_EQ(xml->model.bayer, r.bayer) << r.names[0];
        EXPECT_EQ(xml->model.defPixelFormat, r.codes[0]);
        if (r.message) {
            EXPECT_TRUE(log.sink.contains(r.message)) << r.message;
        }
    }
}

TEST(TLModel, NoUsablePixelFormatFails)
{
    LogScope log;
    // Built from the saved flags, not the current ones, so the bits LogScope added are not carried
    // over. The destructor still restores the saved value.
    calvex::g_privateFlags.store(log.saved | 0x0100); // errors only
    Camera cam;
    int32_t hr = 0;
    cam.init(pixelFormats({"RGB8", "YUV422"}), &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_TRUE(log.sink.contains("initmodel: pixelformat empty"));
}

TEST(TLModel, SensorKindLimitsAndCapabilities)
{
    Camera cam;
    // The stock SensorType has to go first, because the parser keeps the first node of a name and
    // would ignore the one added below.
    cam.body = cam.body.substr(0, cam.body.find("<Enumeration Name=\"SensorType\""));
    const std::string extra =
        enumeration("SensorType", 0x300, {{"GlobalShutterCMOS", 0}, {"ProgressiveCCD", 1}},
                    "<Value>1</Value>") +
        pixelFormats({"Mono8"}) +
        "<Integer Name=\"ExposureTime\"><Min>10</Min><Max>1000000</Max></Integer>"
        "<Integer Name=\"ExposureTimeDef\"><Value>0</Value></Integer>"
        "<Integer Name=\"Gain\"><Min>100</Min><Max>5000</Max></Integer>"
        "<Integer Name=\"GainDef\"><Value>200</Value></Integer>"
        "<Float Name=\"PhysicalPixelWidth\"><Value>2.4</Value></Float>" +
        enumeration("ConversionGain", 0x320, {{"LCG", 0}, {"HCG", 1}, {"HDR", 2}}) +
        enumeration("IOLine", 0x324, {{"L0", 0}, {"L1", 1}, {"L2", 2}, {"L3", 3}}) +
        "<Boolean Name=\"TECEnable\"><Address>0x400</Address></Boolean>"
        "<Boolean Name=\"TECEnableDef\"><Value>1</Value></Boolean>"
        "<Integer Name=\"TECTarget\"><Min>0xFFFFFE0C</Min><Max>300</Max></Integer>"
        "<Integer Name=\"TecVoltage\"><Min>10</Min><Max>140</Max></Integer>"
        "<Command Name=\"SoftwareTrigger\"/><Command Name=\"ROIEnable\"/>"
        "<Integer Name=\"HorizontalMultiROINumber\"><Max>4</Max></Integer>"
        "<Integer Name=\"VerticalMultiROINumber\"><Max>3</Max></Integer>";
    int32_t hr = -1;
    const auto xml = cam.init(extra, &hr);
    ASSERT_EQ(hr, 0);
    const ModelEntry &e = xml->model;
    const uint64_t f = e.model.flag;
    // The description's Value of 1 selects the entry ProgressiveCCD, so the CCD flag is set and
    // the CMOS flag is not.
    EXPECT_TRUE(f & MODEL_FLAG_CCD_PROGRESSIVE);
    EXPECT_FALSE(f & MODEL_FLAG_CMOS);
    for (uint64_t bit : {24, 25, 38, 63})
        EXPECT_TRUE(f & (1ull << bit)) << bit;
    EXPECT_EQ(e.model.maxspeed, 9u);
    EXPECT_EQ(e.defSpeed, 9);
    EXPECT_EQ(e.model.preview, 1u);
    EXPECT_EQ(xml->resolutions[0].width, 640u);
    EXPECT_EQ(xml->resolutions[0].height, 480u);
    // One resolution is filled from the sensor size; the next entry has zero width.
    EXPECT_EQ(xml->resolutions[1].width, 0u);
    EXPECT_EQ(e.aeInterval, 3);
    EXPECT_EQ(e.expoMin, 10u);
    EXPECT_EQ(e.expoMax, 1000000u);
    // A described default of 0 is replaced by 10000, whereas the gain default of 200 is taken as
    // it stands.
    EXPECT_EQ(e.expoDef, 10000u);
    EXPECT_EQ(e.gainDef, 200);
    EXPECT_FLOAT_EQ(e.model.xpixsz, 2.4f);
    // Only the pixel width is described; the height takes the same value.
    EXPECT_FLOAT_EQ(e.model.ypixsz, 2.4f);
    EXPECT_TRUE(f & MODEL_FLAG_CG);
    EXPECT_TRUE(f & MODEL_FLAG_CGHDR);
    EXPECT_TRUE(f & MODEL_FLAG_TRIGGER_EXTERNAL);
    // One line per IOLine entry, L0 to L3.
    EXPECT_EQ(e.model.ioctrol, 4u);
    EXPECT_TRUE(f & MODEL_FLAG_TEC_ONOFF);
    EXPECT_EQ(e.defTec, 1);
    // The minimum is written as an unsigned 32-bit number: 0xFFFFFE0C is 2^32 - 500, which reads
    // as -500 when signed.
    EXPECT_EQ(e.tecTargetMin, -500);
    // Both voltage limits share one word, the maximum 140 in the upper 16 bits and the minimum 10
    // in the lower.
    EXPECT_EQ(e.tecVoltageRange, (140u << 16) | 10u);
    EXPECT_TRUE(f & MODEL_FLAG_TRIGGER_SOFTWARE);
    EXPECT_TRUE(f & MODEL_FLAG_ROI_HARDWARE);
    // Horizontal times vertical regions: 4 * 3 = 12.
    EXPECT_EQ(e.maxRoiN, 12);
    EXPECT_STREQ(e.model.name, "CamModel");
    EXPECT_STREQ(e.modelCode, "CamCls");
    EXPECT_EQ(xml->FPGAVersion, "1.2.ABCDEFGH");

    // Works on a copy of the full entry; passing a lone model would let the completion read beyond
    // it.
    ModelEntry completed = e; // completion reads the whole slot
    CompleteModel(&completed.model, false);
    EXPECT_TRUE(completed.model.flag & MODEL_FLAG_GLOBALSHUTTER);
}

TEST(TLModel, IdentificationFailures)
{
    // The FPGA text is two digits, two digits and eight more characters, and leading zeros go:
    // 1203ABCDEFGH becomes 12.3.ABCDEFGH. With one character fewer it is refused. An empty model
    // name or a zero width gives E_INVALIDARG, a missing class node E_NOTIMPL.
    const struct {
        std::string fpga;
        std::string model;
        uint32_t width;
        bool dropCls;
        int32_t hr;
        const char *text; // expected FPGA text or log line
    } rows[] = {
        {"1203ABCDEFGH", "M", 640, false, 0, "12.3.ABCDEFGH"},
        {"0102ABCDEFG", "M", 640, false, E_NOTIMPL, "init: bad fpga version, 0102ABCDEFG"},
        {"0102ABCDEFGH", "M", 640, true, E_NOTIMPL, "init: missing cls"},
        {"0102ABCDEFGH", "", 640, false, E_INVALIDARG, nullptr},
        {"0102ABCDEFGH", "M", 0, false, E_INVALIDARG, nullptr},
    };
    for (const auto &r : rows) {
        LogScope log;
        Camera cam;
        cam.fpga = r.fpga;
        cam.model = r.model;
        cam.width = r.width;
        // Renaming the node makes it unknown to the parser, so the class is absent from the
        // description although its register is still filled.
        if (r.dropCls)
            cam.body.replace(cam.body.find("ClsName"), 7, "Unknown");
        int32_t hr = -1;
        const auto xml = cam.init(pixelFormats({"Mono8"}), &hr);
        EXPECT_EQ(hr, r.hr) << r.fpga << " " << r.model;
        if (r.hr == 0) {
            EXPECT_EQ(xml->FPGAVersion, r.text);
        } else if (r.text) {
            EXPECT_TRUE(log.sink.contains(r.text)) << r.text;
        }
    }
}

TEST(TLModel, ModelCodeFallsBackToTheModelName)
{
    // The class node exists here but its register holds an empty text. Unlike a missing node this
    // is no error: the model name takes its place.
    Camera cam;
    cam.cls = "";
    int32_t hr = -1;
    const auto xml = cam.init(pixelFormats({"Mono8"}), &hr);
    ASSERT_EQ(hr, 0);
    EXPECT_STREQ(xml->model.modelCode, "CamModel");
    EXPECT_EQ(xml->model.aeInterval, 3);
}
