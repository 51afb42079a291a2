#include "camlib/core/first_open.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/settings_restore.h"
#include "camlib/core/stream_engine.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cam.h"
#include "camlib/usb/cusb.h"
#include "camlib/usb/qarvo_auto_focus.h"

namespace calvex
{

namespace
{

constexpr const char kReportTag[] = "log";
// The firmware level from which the device has its own close request.
constexpr uint16_t kNewCloseFirmware = 256;
// Option family of the hardware events; index 0 is the camera object's event switch.
constexpr unsigned kOptEventHardware = 0x04000000;
constexpr uint16_t kLensMotionEvent = 0xF001;
constexpr uint16_t kLensStatsEvent = 0xF002;

bool isAccessory(const WexocamModelV2 &model)
{
    return (model.flag & MODEL_FLAGS_ACCESSORY) != 0;
}

const char *yesNo(bool v)
{
    return v ? "true" : "false";
}

const char *hardSoft(bool hardware)
{
    return hardware ? "hardware" : "software";
}

// Device feature bits (Cam::InitFeatureFlags) the report names.
constexpr uint32_t kFeatureReload = 0x1;
constexpr uint32_t kFeatureTriggerMix = 0x2;
constexpr uint32_t kFeatureSoftwareLut = 0x4;
constexpr uint32_t kFeatureHardwareUsm = 0x8;
constexpr uint32_t kFeatureLoopTrigger = 0x40;
constexpr uint32_t kFeatureOemId = 0x80000;
constexpr uint32_t kFeatureUart = 0x20000000;

// How a feature bit reads: set = "true", set = "hardware", or set = "software".
enum class ReportForm { TrueFalse, SetIsHardware, SetIsSoftware };

// One report line per device feature, in report order: "log: <name> = <value>".
struct FeatureLine {
    const char *name;
    uint32_t bit;
    ReportForm form;
};

constexpr FeatureLine kFeatureLines[] = {
    {"lut", kFeatureSoftwareLut, ReportForm::SetIsSoftware},
    {"usm", kFeatureHardwareUsm, ReportForm::SetIsHardware},
    {"denoise", 0x20, ReportForm::SetIsHardware},
    {"reload", kFeatureReload, ReportForm::TrueFalse},
    {"sequencer", 0x10000000, ReportForm::TrueFalse},
    {"sequencer expotime precise", 0x800, ReportForm::TrueFalse},
    {"hw percent", 0x80, ReportForm::TrueFalse},
    {"anti shutter", 0x100, ReportForm::TrueFalse},
    {"delay", 0x200, ReportForm::TrueFalse},
    {"global reset", 0x400, ReportForm::TrueFalse},
    {"low power", 0x1000, ReportForm::TrueFalse},
    {"readout", 0x2000, ReportForm::TrueFalse},
    {"hdrkb", 0x4000, ReportForm::TrueFalse},
    {"hwdefect", 0x10000, ReportForm::TrueFalse},
    {"hwfpnc", 0x8000, ReportForm::TrueFalse},
    {"expo active mode", 0x40000, ReportForm::TrueFalse},
    {"cds", 0x100000, ReportForm::TrueFalse},
    {"zero offset", 0x400000, ReportForm::TrueFalse},
    {"tail light", 0x10, ReportForm::TrueFalse},
    {"reset seq timestamp", 0x800000, ReportForm::TrueFalse},
    {"trigger cancel mode", 0x1000000, ReportForm::TrueFalse},
    {"mechanical shutter", 0x2000000, ReportForm::TrueFalse},
    {"uptime", 0x4000000, ReportForm::TrueFalse},
    {"bit range", 0x8000000, ReportForm::TrueFalse},
};

void reportFeature(const FeatureLine &line, uint32_t features)
{
    const bool set = (features & line.bit) != 0;
    const char *value = line.form == ReportForm::TrueFalse       ? yesNo(set)
                        : line.form == ReportForm::SetIsHardware ? hardSoft(set)
                                                                 : hardSoft(!set);
    logInfo("%s: %s = %s", kReportTag, line.name, value);
}

// Pixel formats the device lists are marked and counted; the model's default raw format
// becomes current when the device lists it. An empty list changes nothing.
void markDeviceFormats(BaseImpl &c)
{
    PixelFormatList list;
    c.cam->GetPixelFormats(list);
    const uint16_t count = std::min<uint16_t>(list.count, sizeof list.formats);
    const uint8_t def = EntryOf(c.model)->defPixelFormat;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t format = list.formats[i];
        if (format >= kPixelFormatCount)
            continue;
        c.pl->SupportedFormats[format] = 1;
        ++c.pl->FormatCount;
        if (format == def)
            c.pl->PixelFormat = format;
    }
}

// The ISP-offset flag: set when any entry the device reported is non-zero. Only the entries
// within the reported count are looked at; the rest of the table is not the device's.
void readIspTable(BaseImpl &c)
{
    IspInfo info;
    c.cam->GetIspInfo(info);
    const uint16_t count =
        std::min<uint16_t>(info.count, sizeof info.values / sizeof info.values[0]);
    bool any = false;
    for (uint16_t i = 0; i < count; ++i)
        any = any || info.values[i] != 0;
    c.pl->IspOffsetPresent = any ? 1 : 0;
}

void reportText(BaseImpl &c, const char *key, const char *label)
{
    char text[64] = {};
    const HRESULT hr = c.query_Name(key, text, sizeof text - 1);
    if (hr < 0)
        logInfo("%s: %s, hr = 0x%08x", kReportTag, label, static_cast<unsigned>(hr));
    else
        logInfo("%s: %s = %s", kReportTag, label, text);
}

// Trace output only: what the device and the model offer.
void reportDevice(BaseImpl &c)
{
    if (!logEnabled(kLogInfoMask))
        return;
    const WexocamModelV2 &m = *c.model;
    logInfo("%s: sensor = %s", kReportTag, (m.flag & MODEL_FLAG_MONO) ? "mono" : "color");
    logInfo("%s: preview = %u, still = %u", kReportTag, m.preview, m.still);
    char text[64] = {};
    if (c.cam->ReadProp("revision", text, sizeof text - 1) >= 0)
        logInfo("%s: revision = %d", kReportTag, static_cast<int>(std::strtol(text, nullptr, 0)));
    char sn[32] = {};
    if (c.pl->GetEepromSn(sn) >= 0) {
        sn[sizeof sn - 1] = '\0';
        logInfo("%s: sn = %s", kReportTag, sn);
    }
    reportText(c, "productiondate", "production date");
    reportText(c, "hwversion", "hwver");
    reportText(c, "fwversion", "fwver");
    reportText(c, "fpgaversion", "fpgaver");
    const uint32_t features = c.cam->InitFeatureFlags();
    if (features & kFeatureOemId) {
        std::memset(text, 0, sizeof text);
        const int32_t hr = c.cam->ReadProp("oemid", text, sizeof text - 1);
        if (hr < 0)
            logInfo("%s: oemid, hr = 0x%08x", kReportTag, static_cast<unsigned>(hr));
        else
            logInfo("%s: oemid = %u", kReportTag,
                    static_cast<unsigned>(std::strtoul(text, nullptr, 0)));
    }
    const bool soft = (m.flag & MODEL_FLAG_TRIGGER_SOFTWARE) != 0;
    const bool ext = (m.flag & MODEL_FLAG_TRIGGER_EXTERNAL) != 0;
    const char *single = (m.flag & MODEL_FLAG_TRIGGER_SINGLE) ? "single" : "multiple";
    if (soft && ext)
        logInfo("%s: trigger = software, external, %s", kReportTag, single);
    else if (soft)
        logInfo("%s: trigger = software, %s", kReportTag, single);
    else if (ext)
        logInfo("%s: trigger = external, %s", kReportTag, single);
    else
        logInfo("%s: trigger = na", kReportTag);
    // Loop trigger is reported once, with the trigger kinds it belongs to.
    logInfo("%s: loop trigger = %s", kReportTag, yesNo(features & kFeatureLoopTrigger));
    if (ext) {
        logInfo("%s: ioctrol = %u", kReportTag, m.ioctrol);
        logInfo("%s: triggermix = %s", kReportTag, yesNo(features & kFeatureTriggerMix));
        logInfo("%s: uart = %s", kReportTag, yesNo(features & kFeatureUart));
    }
    logInfo("%s: ddr = %s", kReportTag, yesNo(m.flag & MODEL_FLAG_DDR));
    if (m.flag & MODEL_FLAG_PRECISE_FRAMERATE)
        logInfo("%s: precise frame rate = true", kReportTag);
    else
        logInfo("%s: frame speed = [0, %u]", kReportTag, m.maxspeed);
    logInfo("%s: roi = %s", kReportTag, hardSoft(m.flag & MODEL_FLAG_ROI_HARDWARE));
    logInfo("%s: max roin = %u", kReportTag, static_cast<unsigned>(EntryOf(c.model)->maxRoiN));
    logInfo("%s: isp = %s", kReportTag, yesNo(m.flag & MODEL_FLAG_ISP));
    logInfo("%s: isp offset = %s", kReportTag, yesNo(c.pl->IspOffsetPresent));
    for (const FeatureLine &line : kFeatureLines)
        reportFeature(line, features);
    logInfo("%s: 7415 = %s", kReportTag, yesNo(c.pl->Is7415()));
    logInfo("%s: %s", kReportTag,
            (m.flag & MODEL_FLAG_USB30)              ? "USB3"
            : (m.flag & MODEL_FLAG_USB30_OVER_USB20) ? "USB3 over USB2"
                                                     : "USB2");
}

} // namespace

namespace
{

// A lens-mount model whose device opened gets a lens controller, unless "disableaf" was given.
bool wantsAutoFocus(const BaseImpl &c)
{
    return !c.cfg->disableaf && c.cam->openResult_ >= 0 && (c.model->flag & MODEL_FLAG_LENS_AF);
}

} // namespace

int32_t OpenCamera(BaseImpl &c)
{
    // Network transports write frames straight into the front buffers through these two;
    // USB models get empty ones.
    if (c.model->flag & MODEL_FLAGS_TRANSPORT) {
        StreamEngine &engine = c.stream();
        c.pl->OpenUSB([&engine](FrontBuffer *held) { return engine.get_front(held); },
                      [&engine](FrontBuffer *fb, int32_t ok) { engine.put_front(fb, ok != 0); });
    } else {
        c.pl->OpenUSB(FrontBufferGetFn(), FrontBufferPutFn());
    }
    if (!wantsAutoFocus(c) || c.af)
        return c.cam->openResult_;
    if (c.model->flag & MODEL_FLAG_EVENT_HARDWARE) {
        c.put_Option(kOptEventHardware, 1);
        c.cam->SetHwEvent(kLensMotionEvent, 1);
        c.cam->SetHwEvent(kLensStatsEvent, 1);
    }
    const bool networked = (c.model->flag & MODEL_FLAGS_GIGE) != 0;
    // The controller waits on the device's clock, so that it runs on the same time as the
    // device it drives.
    Clock &clock = c.usb ? c.usb->clock() : c.streamClock ? *c.streamClock : systemClock();
    QarvoAutoFocus *af = createAutoFocus(static_cast<IAF *>(&c), networked, clock);
    if (!af->init()) {
        // A controller without its thread would answer but never drive the lens: none is
        // kept, and what called fails (the open hands out no camera).
        delete af;
        return E_OUTOFMEMORY;
    }
    c.af = af;
    return c.cam->openResult_;
}

bool AutoFocusMissing(const BaseImpl &c)
{
    return c.cam && c.cfg && wantsAutoFocus(c) && !c.af;
}

int32_t OpenDevice(BaseImpl &c)
{
    if (!c.pl || !c.cam)
        return E_UNEXPECTED; // no device part to open
    const int32_t hr = OpenCamera(c);
    return hr < 0 ? hr : S_OK;
}

int32_t FirstOpen(BaseImpl &c)
{
    const int32_t opened = OpenCamera(c);
    const int32_t hr = c.cam->openResult_;
    logInfo("%s: HrOpen = 0x%08x", "FirstOpen", static_cast<unsigned>(hr));
    if ((privateFlags() & PRIVFLAG_BYPASS) || opened < 0)
        return opened;
    PlbOpen(c);
    return hr;
}

void PlbOpen(BaseImpl &c)
{
    logInfo("%s", "PlbOpen");
    markDeviceFormats(c);
    if (c.model->flag & MODEL_FLAG_ISP)
        readIspTable(c);
    reportDevice(c);
    if (isAccessory(*c.model))
        return;
    if (c.cfg->tree) {
        if (c.cfg->kind == 'e')
            LoadCfgFromEeprom(c.cfg, c.SettingsEeprom());
        if (c.model->still > 1)
            c.stillIndex = c.cfg->GetUint("StillSize", c.stillIndex, 0, c.model->still - 1);
    }
    // Device settings and the pipeline object are set up with or without a tree; the ROI of
    // the current resolution and the I/O lines come only from a tree (both check for it).
    RestoreDeviceSettings(*c.pl, c.stillIndex);
    c.RestoreRoi();
    RestoreIo(*c.pl, c.io, [&c](uint32_t line, uint32_t type, int32_t value) {
        return static_cast<int32_t>(c.IoControl(line, type, value, nullptr));
    });
}

bool CloseCamera(BaseImpl &c)
{
    logInfo("%s: <--", "close");
    // Closing joins the camera's worker threads and frees what they use; on one of them (a
    // callback, or a band worker) it would wait for itself.
    if (c.CheckWrongThread() == E_WRONG_THREAD || (c.cam && c.cam->OnTransportThread())) {
        logError("%s: wrong thread", "close");
        return false;
    }
    if (isAccessory(*c.model)) {
        if (c.usb)
            c.usb->CloseUSB();
    } else {
        c.Stop();
    }
    if (c.af) {
        c.af->fini();
        delete c.af;
        c.af = nullptr;
    }
    if (c.usb) {
        if (c.usb->firmwareLevel_ >= kNewCloseFirmware || (privateFlags() & PRIVFLAG_BYPASS))
            c.usb->CloseUSB();
        c.usb->DelHandle();
    } else if (c.cam) {
        c.cam->CloseCam();
    }
    return true;
}

} // namespace calvex
