/*
 * Sets up a processing object against a simulated device, so that tests can drive the one and
 * inspect the other. A model slot is filled first; build() then makes a PlBase and a recording
 * device from that slot and one shared CamCfg, and points the first at the second. Setter calls on
 * the device are noted by name, leave their argument in lastValue and return a result the test can
 * preset. Settings are read and written through the tree held by the same CamCfg.
 */
#include "tests/support/pl_test_camera.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <boost/property_tree/ptree.hpp>

#include "camlib/api/calvexcam_types.h"

namespace calvex::test
{

namespace
{

constexpr double kColourMatrix[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6};

} // namespace

// Fills the slot as a 12-bit colour model first; the switch then changes only what a kind differs
// in. Kinds that use |= keep the base flags, while those that assign with = drop RAW12 and black
// level.
PlTestModel::PlTestModel(PlModelKind kind)
{
    ModelEntry &e = entry;
    WexocamModelV2 &m = e.model;
    name = "Test colour 12";
    m.flag = MODEL_FLAG_CMOS | MODEL_FLAG_RAW8 | MODEL_FLAG_RAW12 | MODEL_FLAG_BLACKLEVEL;
    m.maxspeed = 2;
    m.preview = 1;
    res[0] = {1920, 1080, 30, 1, 1};
    e.maxWidth = 1920;
    e.maxHeight = 1080;
    e.maxBitDepth = 12;
    e.defPixelFormat = RAW8;
    e.bayer = 1;
    e.curve = 1;
    e.defBlackLevel = 10;
    e.gainMin = 100;
    e.gainMax = 5000;
    e.gainDef = 100;
    e.expoMin = 100;
    e.expoMax = 2000000;
    e.expoDef = 20000;
    e.defUsm = 10;
    e.defSpeed = 0;
    e.defTec = 1;
    e.defSkip = 1;
    e.lightSourceMax = 255;
    e.defHdrK = 100;
    e.defHdrB = 0;
    e.defHdrThreshold = 2000;
    e.wbGain[0] = e.wbGain[1] = e.wbGain[2] = 256;
    std::memcpy(e.colorMatrix, kColourMatrix, sizeof(kColourMatrix));

    switch (kind) {
    case PlModelKind::Colour12:
        break;
    case PlModelKind::Mono8:
        name = "Test mono 8";
        m.flag = MODEL_FLAG_CMOS | MODEL_FLAG_MONO | MODEL_FLAG_RAW8;
        e.maxBitDepth = 8;
        e.bayer = 4;
        e.curve = 0;
        std::memset(e.colorMatrix, 0, sizeof(e.colorMatrix));
        break;
    case PlModelKind::Bandwidth:
        name = "Test bandwidth";
        m.flag |= MODEL_FLAG_PRECISE_FRAMERATE;
        m.maxspeed = 3;
        break;
    case PlModelKind::Isp:
        name = "Test ISP";
        m.flag |= MODEL_FLAG_ISP;
        break;
    case PlModelKind::CgLowNoise:
        name = "Test CG";
        m.flag |= MODEL_FLAG_CG | MODEL_FLAG_LOWNOISE;
        e.defCg = 1;
        e.defLowNoise = 1;
        break;
    case PlModelKind::OneFormat:
        name = "Test one format";
        m.flag = MODEL_FLAG_CMOS | MODEL_FLAG_RAW8;
        e.maxBitDepth = 8;
        break;
    case PlModelKind::ThreeFormats:
        name = "Test three formats";
        m.flag |= MODEL_FLAG_RAW10;
        break;
    case PlModelKind::ZeroWidth:
        name = "Test zero width";
        // Only the width is zeroed: maxWidth stays 1920, and the loop after the switch carries the
        // zero into m.res.
        res[0].width = 0;
        break;
    }
    // These steps follow the switch because it may reassign name, which can move its characters,
    // and may change res[0]. The slot keeps pointers into this object's own name and res, so the
    // object has to outlive every use of the slot.
    m.name = name.c_str();
    e.resList = res;
    for (uint32_t i = 0; i < 4; ++i)
        m.res[i] = {res[i].width, res[i].height};
}

void PlTestModel::usePerResolutionExposure()
{
    entry.model.preview = 3;
    res[1] = {960, 540, 60, 2, 1};
    res[2] = {640, 360, 90, 3, 1};
    // The constructor filled m.res before entries 1 and 2 had sizes, so it is refreshed here. Each
    // range is the base triple times i + 1: i = 2 gives {300, 3000000, 30000}.
    for (uint32_t i = 0; i < 3; ++i) {
        expoRanges[i] = {100u * (i + 1), 1000000u * (i + 1), 10000u * (i + 1)};
        entry.model.res[i] = {res[i].width, res[i].height};
    }
    entry.expoRangeList = expoRanges;
}

PlTestDevice::PlTestDevice(const WexocamModelV2 *model, CamCfg *cfg) : SimCam(model, cfg) {}

size_t PlTestDevice::count(const std::string &op) const
{
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), op));
}

int32_t PlTestDevice::record(const char *op, uint32_t value)
{
    noteCall(op);
    lastValue = value;
    return nextResult;
}

int32_t PlTestDevice::OpenCam(FrontBufferGetFn, FrontBufferPutFn)
{
    noteCall("OpenCam");
    // A negative result leaves open unchanged, so a test can fail the open and still see the HDR
    // setters refuse.
    if (openCamResult >= 0)
        open = true;
    return openCamResult;
}

int32_t PlTestDevice::SetSpeedInternal(uint16_t level)
{
    return record("SetSpeedInternal", level);
}
int32_t PlTestDevice::SetBitDepth(uint8_t deep)
{
    return record("SetBitDepth", deep);
}

int32_t PlTestDevice::OnPixelFormatChanged(uint8_t oldFormat)
{
    return record("OnPixelFormatChanged", oldFormat);
}

int32_t PlTestDevice::SetDenoise(uint8_t level)
{
    return record("SetDenoise", level);
}

int32_t PlTestDevice::SetHdrKb(uint16_t k, uint16_t b)
{
    // Both values share lastValue, k in the upper 16 bits: k = 100 and b = 2 give 0x00640002. The
    // call is recorded before the open check, so a refused write is counted too.
    const int32_t hr = record("SetHdrKb", (static_cast<uint32_t>(k) << 16) | b);
    return open ? hr : E_UNEXPECTED;
}

int32_t PlTestDevice::SetHdrThreshold(uint16_t threshold)
{
    const int32_t hr = record("SetHdrThreshold", threshold);
    return open ? hr : E_UNEXPECTED;
}

uint32_t PlTestDevice::GetActualExpoTime(uint32_t timeUs)
{
    noteCall("GetActualExpoTime");
    // Without a quantiser the time comes back unchanged. This query leaves lastValue alone, so it
    // still holds the last setter's argument.
    return quantiser ? quantiser(timeUs) : timeUs;
}

PlTestCamera::PlTestCamera(const WexocamModelV2 *model, CamCfg *cfg)
    : TestCamera(model, cfg), PlBase(model, cfg)
{
    // Both base parts are constructed by now and can be linked. The cast yields the address of the
    // PlBase part, which may differ from that of the whole object.
    cam = &sim();
    pl = static_cast<PlBase *>(this);
    Device = &sim();
}

PlRig::PlRig(PlModelKind kind, PlRigOptions options) : model(kind), cfg(std::make_unique<CamCfg>())
{
    // mkdtemp writes the generated name over the X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/pl_rig_XXXXXX";
    if (const char *made = mkdtemp(tmpl))
        dir = made;
    std::string text = options.tempTint ? "wb=temptint" : "wb=rgb";
    if (options.tree)
        text += ";json=" + dir + "/s.json";
    Implcfg(cfg.get(), model.name.c_str(), text.c_str());
}

PlRig::~PlRig()
{
    // PlBase holds a raw pointer to the device, so it goes first. Both end before cfg, which they
    // were built on.
    pl.reset();
    device.reset();
    if (!dir.empty()) {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

PlBase &PlRig::build()
{
    // On a repeated call the old PlBase is destroyed here, while the device it points to still
    // exists; only then is the device replaced.
    pl = std::make_unique<PlBase>(model.model(), cfg.get());
    device = std::make_unique<PlTestDevice>(model.model(), cfg.get());
    pl->Device = device.get();
    return *pl;
}

std::string PlRig::key(const std::string &name) const
{
    if (!cfg->tree)
        return "";
    // An absent key and a key with empty text both give ""; has() tells them apart. Dots in name
    // separate levels of the tree.
    const auto v = cfg->tree->get_optional<std::string>(name);
    return v ? *v : "";
}

bool PlRig::has(const std::string &name) const
{
    return cfg->tree && cfg->tree->get_child_optional(name).has_value();
}

void PlRig::put(const std::string &name, const std::string &value)
{
    // Needs a configuration with a tree. An existing value is replaced, and missing parents of a
    // dotted name are created.
    cfg->tree->put(name, value);
}

void PlRig::clearTree()
{
    if (cfg->tree)
        cfg->tree->clear();
}

std::vector<std::string> PlRig::keys() const
{
    std::vector<std::string> out;
    if (cfg->tree) {
        // Only the top level is walked, so nested keys are not listed.
        for (const auto &kv : *cfg->tree)
            out.push_back(kv.first);
    }
    return out;
}

} // namespace calvex::test
