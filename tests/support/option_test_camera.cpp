/*
 * Puts a recording camera on a model slot shaped for one variant, so that a test can set an option
 * and then check which device calls came out. OptionRig shapes the slot first and builds the
 * camera later, because the camera's constructor reads the slot's flags. Device calls append a
 * text line to `detail` and mostly answer the shared deviceResult, while the camera operations
 * near the end answer forwardResult. Setters do not change what getters report, except that
 * WriteProp fills the map ReadProp looks in. The rig also swaps the global log flags, and puts
 * them back once its camera is gone.
 */
#include "tests/support/option_test_camera.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/trace_log.h"
#include "camlib/usb/qarvo_auto_focus.h"

namespace calvex::test
{
namespace
{

// The 64-bit one matters: a plain int shifted this far would be undefined for the high bits used
// below, such as 45, 56 and 63. n must stay under 64.
constexpr uint64_t bit(unsigned n)
{
    return uint64_t{1} << n;
}

// Builds the text that tests compare, for example "SetMotorPos 2 500". Widening to long long
// prints a uint8_t as a number instead of a character, and keeps both negative int32_t and large
// uint32_t values intact.
std::string line(const char *name, std::initializer_list<long long> args)
{
    std::string s = name;
    for (long long a : args)
        s += " " + std::to_string(a);
    return s;
}

// Fills the model slot of a variant.
void shapeModel(PlTestModel &m, OptVariant v)
{
    ModelEntry &e = m.entry;
    WexocamModelV2 &model = e.model;
    const uint64_t base = MODEL_FLAG_CMOS | MODEL_FLAG_RAW8 | MODEL_FLAG_RAW12;
    e.curve = 0; // the full variant alone takes a tone curve
    // Each case assigns the flag word whole, so no capability of the slot's original kind survives
    // unless it is listed again. Other fields that a case does not touch keep the values
    // PlTestModel gave them.
    switch (v) {
    case OptVariant::Full:
        model.flag = MODEL_FLAG_CMOS | MODEL_FLAG_RAW8 | MODEL_FLAG_RAW10 | MODEL_FLAG_RAW12 |
                     MODEL_FLAG_RAW12PACK | MODEL_FLAG_TRIGGER_SOFTWARE |
                     MODEL_FLAG_TRIGGER_EXTERNAL;
        for (unsigned b :
             {7u, 11u, 16u, 17u, 18u, 22u, 23u, 26u, 35u, 37u, 38u, 39u, 40u, 42u, 43u, 54u})
            model.flag |= bit(b);
        model.ioctrol = 2;
        model.still = 3;
        e.tecVoltageRange = (50u << 16) | 10u;
        e.tecTargetMin = -400;
        e.tecTargetMax = 300;
        e.curve = 1;
        e.zeroOffset = 1;
        e.heatMax = 10;
        e.lightSourceMax = 200;
        break;
    case OptVariant::Mono8:
        model.flag = MODEL_FLAG_CMOS | MODEL_FLAG_MONO | MODEL_FLAG_RAW8;
        e.maxBitDepth = 8;
        e.bayer = 4;
        e.gainMin = e.gainMax = 100;
        std::memset(e.colorMatrix, 0, sizeof e.colorMatrix);
        break;
    case OptVariant::Gmcy:
        model.flag = MODEL_FLAG_CMOS | MODEL_FLAG_GMCY8 | MODEL_FLAG_GMCY12;
        // The flags above no longer offer RAW8 or RAW12, so the default format has to move to one
        // they do offer. Deep does the same with RAW11.
        e.defPixelFormat = GMCY8;
        break;
    case OptVariant::Deep:
        model.flag = MODEL_FLAG_CMOS | MODEL_FLAG_RAW11 | MODEL_FLAG_RAW14 | MODEL_FLAG_RAW16;
        e.maxBitDepth = 16;
        e.defPixelFormat = RAW11;
        break;
    case OptVariant::Ddr:
        model.flag = base | bit(3) | MODEL_FLAG_DDR;
        break;
    case OptVariant::Bremto:
        model.flag = base | MODEL_FLAG_CG | bit(56);
        break;
    case OptVariant::Bit63:
        model.flag = base | MODEL_FLAG_PRECISE_FRAMERATE | bit(63);
        break;
    case OptVariant::Wheel:
        model.flag = MODEL_FLAG_FILTERWHEEL;
        break;
    case OptVariant::Adapter:
        model.flag = MODEL_FLAG_AUTOFOCUSER;
        break;
    case OptVariant::Aux:
        model.flag = MODEL_FLAG_AUXDEVICE;
        break;
    case OptVariant::Net:
        model.flag = base | bit(45);
        break;
    }
}

} // namespace

const char *variantName(OptVariant v)
{
    // Indexed by the enum's value, so the order must match OptVariant exactly; a new variant needs
    // its name at the same place.
    static const char *const names[] = {"full",  "mono8", "gmcy",    "deep", "ddr", "bremto",
                                        "bit63", "wheel", "adapter", "aux",  "net"};
    return names[static_cast<int>(v)];
}

OptionTestCamera::OptionTestCamera(const WexocamModelV2 *model, CamCfg *cfg)
    : StreamTestCamera(model, cfg)
{
    // The class implements the wheel interface for every variant, but the camera is given a wheel
    // only when the flag is set at this moment. Changing the flag in the slot afterwards does not
    // add or remove it.
    if (model->flag & MODEL_FLAG_FILTERWHEEL)
        wheel = this;
}

// Records before answering, so a call that the test makes fail through deviceResult still shows up
// in `detail`.
int32_t OptionTestCamera::rec(const std::string &text)
{
    detail.push_back(text);
    return deviceResult;
}

size_t OptionTestCamera::count(const std::string &prefix) const
{
    return detailOf(prefix).size();
}

int32_t OptionTestCamera::SetSlotNumber(int32_t slots)
{
    return rec(line("SetSlotNumber", {slots}));
}
int32_t OptionTestCamera::SetPosition(int32_t position)
{
    return rec(line("SetPosition", {position}));
}
// The return value is the reading itself, so deviceResult has no effect here; a test scripts this
// answer through tecVoltage.
int32_t OptionTestCamera::GetTecVoltage()
{
    rec("GetTecVoltage");
    return tecVoltage;
}
int32_t OptionTestCamera::bSetTecVoltageMax(uint32_t volts)
{
    return rec(line("bSetTecVoltageMax", {volts}));
}
int32_t OptionTestCamera::SetTailLight(int32_t on)
{
    return rec(line("SetTailLight", {on}));
}
int32_t OptionTestCamera::SetMotorNumber(uint8_t number)
{
    return rec(line("SetMotorNumber", {number}));
}
int32_t OptionTestCamera::SetMotorPos(uint8_t motor, uint16_t position)
{
    return rec(line("SetMotorPos", {motor, position}));
}
// The request is recorded even when the key is unknown, and deviceResult plays no part: the answer
// depends on props and the buffer alone.
int32_t OptionTestCamera::ReadProp(const char *key, char *out, uint32_t length)
{
    rec(std::string("ReadProp ") + key);
    const auto it = props.find(key);
    if (it == props.end())
        return E_NOTIMPL;
    // The transport's numeric properties answer a binary i32, as the network transport does.
    static const std::set<std::string> numeric = {"gvcptimeout", "gvcpretry", "gvspwaitpercent",
                                                  "gvsplost", "gvcplost"};
    // A stored "3000" comes back as four bytes holding 3000, not as text. Text that does not start
    // with a number reads as 0.
    if (numeric.count(key)) {
        const long number = std::strtol(it->second.c_str(), nullptr, 10);
        if (!out || length < 4)
            return E_MORE_DATA;
        const int32_t v = static_cast<int32_t>(number);
        std::memcpy(out, &v, sizeof v);
        return S_OK;
    }
    // Text is cut to fit and always terminated: "abcdef" into 4 bytes gives "abc", still with
    // S_OK. A null or zero-length buffer also gets S_OK, so such a call only tells whether the key
    // exists.
    if (out && length > 0) {
        const size_t n = std::min<size_t>(it->second.size(), length - 1);
        std::memcpy(out, it->second.data(), n);
        out[n] = '\0';
    }
    return S_OK;
}
int32_t OptionTestCamera::WriteProp(const char *key, const char *value, uint32_t length)
{
    // The value need not be terminated: reading stops at length or at the first zero byte,
    // whichever comes first. Null is stored as empty text.
    const std::string v = value ? std::string(value, strnlen(value, length)) : "";
    // Stored whatever deviceResult says, so a later ReadProp sees the value even after a write
    // that reported failure.
    props[key] = v;
    return rec(std::string("WriteProp ") + key + " " + v);
}
int32_t OptionTestCamera::SetHeartbeat(uint32_t periodMs)
{
    return rec(line("SetHeartbeat", {periodMs}));
}
// Writes a fixed answer whatever deviceResult is, as the other getters with an out-pointer below
// do, so tests of the failure path must look at the result and not at the value. The pointer must
// not be null.
int32_t OptionTestCamera::GetHeartbeat(uint32_t *periodMs)
{
    *periodMs = 1500;
    return rec("GetHeartbeat");
}
int32_t OptionTestCamera::ResetSeqTimestamp(uint32_t value)
{
    return rec(line("ResetSeqTimestamp", {value}));
}
int32_t OptionTestCamera::SetFocusPos(uint16_t position)
{
    return rec(line("SetFocusPos", {position}));
}
int32_t OptionTestCamera::GetFocusPos(uint16_t *position)
{
    *position = 321;
    return rec("GetFocusPos");
}
int32_t OptionTestCamera::Reload()
{
    return rec("Reload");
}
int32_t OptionTestCamera::SetSequencerMode(uint8_t mode)
{
    return rec(line("SetSequencerMode", {mode}));
}
int32_t OptionTestCamera::GetSequencerMode(uint8_t *mode)
{
    *mode = 1;
    return rec("GetSequencerMode");
}
int32_t OptionTestCamera::SetExpoPreDelay(uint32_t value)
{
    return rec(line("SetExpoPreDelay", {value}));
}
int32_t OptionTestCamera::SetExpoPostDelay(uint32_t value)
{
    return rec(line("SetExpoPostDelay", {value}));
}
int32_t OptionTestCamera::SetLinePreDelay(uint32_t value)
{
    return rec(line("SetLinePreDelay", {value}));
}
int32_t OptionTestCamera::SetLinePostDelay(uint32_t value)
{
    return rec(line("SetLinePostDelay", {value}));
}
int32_t OptionTestCamera::GetPower(int32_t *power)
{
    *power = 42;
    return rec("GetPower");
}
int32_t OptionTestCamera::GetChamberHT(int32_t *value)
{
    *value = 0x01230456;
    return rec("GetChamberHT");
}
int32_t OptionTestCamera::GetEnvHT(int32_t *value)
{
    *value = 0x00650271;
    return rec("GetEnvHT");
}
int32_t OptionTestCamera::SetHighFullwell(uint8_t on)
{
    return rec(line("SetHighFullwell", {on}));
}
int32_t OptionTestCamera::ResetSensor()
{
    return rec("ResetSensor");
}
int32_t OptionTestCamera::SetZeroOffset(uint8_t on)
{
    return rec(line("SetZeroOffset", {on}));
}
int32_t OptionTestCamera::SetMechanicalShutter(uint8_t on)
{
    return rec(line("SetMechanicalShutter", {on}));
}
int32_t OptionTestCamera::GetUptime(uint32_t *seconds)
{
    *seconds = 3600;
    return rec("GetUptime");
}
int32_t OptionTestCamera::SetDigitalGain(uint16_t gain)
{
    return rec(line("SetDigitalGain", {gain}));
}
int32_t OptionTestCamera::GetDigitalGain(uint16_t *gain)
{
    *gain = 77;
    return rec("GetDigitalGain");
}
int32_t OptionTestCamera::SetFpncHW(uint8_t on)
{
    return rec(line("SetFpncHW", {on}));
}
int32_t OptionTestCamera::SetHdrGain(uint16_t high, uint16_t low)
{
    return rec(line("SetHdrGain", {high, low}));
}
int32_t OptionTestCamera::SetHdrKb(uint16_t k, uint16_t b)
{
    return rec(line("SetHdrKb", {k, b}));
}
int32_t OptionTestCamera::SetHdrThreshold(uint16_t threshold)
{
    return rec(line("SetHdrThreshold", {threshold}));
}
int32_t OptionTestCamera::SetDefectHW(uint8_t on)
{
    return rec(line("SetDefectHW", {on}));
}
int32_t OptionTestCamera::SetTriggerMode(uint8_t mode)
{
    return rec(line("SetTriggerMode", {mode}));
}
// The answer is derived from the address, so a test can tell which register was read: 0x10 gives
// 0x11, and 0xFFFF wraps to 0. WriteRegister does not change it.
int32_t OptionTestCamera::ReadRegister(uint16_t address, uint16_t *value)
{
    *value = static_cast<uint16_t>(address + 1);
    return rec(line("ReadRegister", {address}));
}
int32_t OptionTestCamera::WriteRegister(uint16_t address, uint16_t value)
{
    return rec(line("WriteRegister", {address, value}));
}
int32_t OptionTestCamera::ReadCfgBlock(uint32_t length, uint8_t *buffer)
{
    // Every requested byte gets the same value, even when deviceResult reports failure; a null
    // buffer or zero length is only recorded.
    if (buffer && length)
        std::memset(buffer, 0x5A, length);
    return rec(line("ReadCfgBlock", {length}));
}
// Bytes {1, 2, 3} give "WriteDefect 3 1 2 3"; a null pointer with the same length gives
// "WriteDefect 3 null", and the loop is then skipped.
int32_t OptionTestCamera::WriteDefect(uint32_t length, const uint8_t *bytes)
{
    std::string text = line("WriteDefect", {length});
    if (!bytes)
        text += " null";
    for (uint32_t i = 0; bytes && i < length; ++i)
        text += " " + std::to_string(bytes[i]);
    return rec(text);
}
int32_t OptionTestCamera::SetHwEvent(uint16_t event, uint8_t state)
{
    return rec(line("SetHwEvent", {event, state}));
}
int32_t OptionTestCamera::GetHwEvent(uint16_t event)
{
    rec(line("GetHwEvent", {event}));
    // A negative deviceResult wins over the scripted state; zero or a positive value lets
    // hwEventState through.
    return deviceResult < 0 ? deviceResult : hwEventState;
}
int32_t OptionTestCamera::bSetSequencerExpotime(uint32_t index, uint32_t timeUs)
{
    return rec(line("bSetSequencerExpotime", {index, timeUs}));
}
int32_t OptionTestCamera::bSetSequencerExpogain(uint32_t index, uint32_t gain)
{
    return rec(line("bSetSequencerExpogain", {index, gain}));
}
int32_t OptionTestCamera::SetTestPattern(int32_t pattern)
{
    return rec(line("SetTestPattern", {pattern}));
}
int32_t OptionTestCamera::SetBitDepth(uint8_t deep)
{
    return rec(line("SetBitDepth", {deep}));
}
int32_t OptionTestCamera::OnPixelFormatChanged(uint8_t oldFormat)
{
    return rec(line("OnPixelFormatChanged", {oldFormat}));
}
// A null buffer list is the stop request. The answer ignores deviceResult, so a test can make an
// option's device call fail without also failing a stream restart.
int32_t OptionTestCamera::StartCam(FrontBuffer **buffers, uint32_t count)
{
    detail.push_back(buffers ? "StartCam start" : "StartCam stop");
    (void)count;
    return S_OK;
}

// This and the overrides after it replace the camera's own operation, so nothing goes on to the
// device calls above. Their separate forwardResult lets a test fail a forwarded operation while
// device calls succeed, or the reverse.
HRESULT OptionTestCamera::put_Fan(int speed)
{
    detail.push_back(line("put_Fan", {speed}));
    return forwardResult;
}
HRESULT OptionTestCamera::put_TEC(int on)
{
    detail.push_back(line("put_TEC", {on}));
    return forwardResult;
}
HRESULT OptionTestCamera::put_TECTarget(int target)
{
    detail.push_back(line("put_TECTarget", {target}));
    return forwardResult;
}
HRESULT OptionTestCamera::get_TECTarget(int *target)
{
    detail.push_back("get_TECTarget");
    *target = -150;
    return forwardResult;
}
HRESULT OptionTestCamera::LoadPreset(unsigned n)
{
    detail.push_back(line("LoadPreset", {static_cast<long long>(n)}));
    return forwardResult;
}

OptionRig::OptionRig(OptVariant variant, bool withPipeline) : model(PlModelKind::Colour12)
{
    shapeModel(model, variant);
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/opt_rig_XXXXXX";
    if (const char *made = mkdtemp(tmpl))
        dir = made;
    auto *cfg = new CamCfg;
    Implcfg(cfg, "Test", ("json=" + dir + "/s.json").c_str());
    cfg->disableaf = 1; // no lens controller thread unless a test installs one
    // These flags are global, so they are saved here and restored in the destructor. The store
    // replaces all other bits for the rig's lifetime. Rigs that overlap must end in reverse order
    // of creation, or the wrong flags are left behind.
    savedFlags = g_privateFlags.load();
    g_privateFlags.store(PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_ERROR);
    // Installed before the camera is built, so that messages from its construction can be captured
    // too.
    log.install();
    camera = std::make_unique<OptionTestCamera>(model.model(), cfg);
    camera->sim().open = true;
    camera->openResult_ = 0;
    if (withPipeline)
        camera->PlbNew(nullptr);
}

QarvoAutoFocus &OptionRig::installLens()
{
    // The rig owns the controller and the camera gets only a plain pointer, which the destructor
    // clears before the camera goes.
    lens = std::make_unique<QarvoAutoFocus>(static_cast<IAF *>(camera.get()), false);
    camera->af = lens.get();
    return *lens;
}

OptionRig::~OptionRig()
{
    if (camera) {
        // The stream is stopped while the camera is still whole, and only then is it taken apart.
        camera->handle()->Stop();
        camera->af = nullptr;
        camera.reset();
    }
    // Restored after the camera is destroyed, so its teardown still logs at debug level into the
    // sink, which outlives this body as a member.
    g_privateFlags.store(savedFlags);
    // With an error code, a failed removal is ignored instead of throwing out of the destructor,
    // which would end the process.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace calvex::test
