// Capability queries and named values: numbers of the model and the device by key, named
// blocks and registers, the raw frame layout and the focus-motor record.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "camlib/core/base_impl.h"
#include "camlib/core/frame_info.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cusb.h"

namespace
{

// A model carrying at least one of these four bits has its production date read as a device
// property; the others have it cut out of the EEPROM serial number.
constexpr uint64_t kNetFlags =
    (uint64_t{1} << 45) | (uint64_t{1} << 46) | (uint64_t{1} << 47) | (uint64_t{1} << 48);
constexpr uint32_t kAdOffsetAddress = 72;
constexpr uint32_t kAdOffsetRecord = 20;
// Six of the record's 20 bytes are markers, three before the data and three after it, which leaves
// 14 for data.
constexpr unsigned kAdOffsetMaxData = kAdOffsetRecord - 6;

// Without a camera the word is 0, so the queries built on it answer 0 instead of an error.
uint32_t featureWord(BaseImpl &c)
{
    return c.cam ? c.cam->InitFeatureFlags() : 0;
}

int32_t bit(uint32_t word, uint32_t mask)
{
    return (word & mask) ? 1 : 0;
}

// Dereferences the camera, so callers check it first. The count is cut to the size of the formats
// array, which keeps the searches and copies that use it inside the array.
calvex::ResPixelFormatList excluded(BaseImpl &c, uint8_t resIndex)
{
    calvex::ResPixelFormatList list;
    c.cam->GetResPixelFormats(resIndex, list);
    list.count = std::min<uint16_t>(list.count, sizeof list.formats);
    return list;
}

// Bits per pixel of a raw frame in each pixel format.
constexpr uint8_t kRawBits[19] = {8,  10, 12, 14, 16, 12, 16, 24, 24, 8,
                                  12, 12, 12, 11, 16, 16, 16, 16, 16};

} // namespace

HRESULT BaseImpl::get_FocusMotor(FocusMotor *motor)
{
    // The capability test comes before the pointer test: a model without a focus motor answers
    // E_NOTIMPL even for a null pointer.
    if (!(model->flag & MODEL_FLAG_FOCUSMOTOR))
        return E_NOTIMPL;
    if (!motor)
        return E_POINTER;
    if (!pl)
        return E_UNEXPECTED;
    pl->ZeroInfo(motor);
    return S_OK;
}

// Either output may be null. When the code cannot be determined, the call fails before the bit
// depth is written, even if both were asked for.
HRESULT BaseImpl::get_RawFormat(unsigned *fourcc, unsigned *bits)
{
    if (!pl || !cam)
        return E_UNEXPECTED;
    if (fourcc) {
        // A mono model needs no Bayer phase. For colour the ROI origin matters as well, because a
        // window that starts on an odd column or row begins on another colour of the mosaic, and
        // put_RoiN accepts odd origins.
        const uint32_t code = (model->flag & MODEL_FLAG_MONO)
                                  ? calvex::kFourCCMono
                                  : FrameFourCC(pl->BayerPhase, pl->PixelFormat,
                                                cam->roiRequested_.left, cam->roiRequested_.top);
        if (code == 0)
            return E_UNEXPECTED;
        *fourcc = code;
    }
    // Format 3 gives 14 bits, for example; an index past the table's 19 entries gives 0 instead of
    // reading beyond it.
    if (bits)
        *bits = pl->PixelFormat < sizeof kRawBits ? kRawBits[pl->PixelFormat] : 0;
    return S_OK;
}

// Value and error share the return: an unknown or null key comes back as E_INVALIDARG cast to int.
// Keys are compared case-sensitively, so "defHdrK" is found and "defhdrk" is not.
int BaseImpl::query_Value(const char *key)
{
    if (!key)
        return static_cast<int>(E_INVALIDARG);
    const ModelEntry &e = *EntryOf(model);
    const std::string k(key);
    if (k == "triggermix")
        return bit(featureWord(*this), 0x2);
    // The range must have some width: a minimum and maximum of 100 both mean no adjustable gain.
    if (k == "issupportgain")
        return e.gainMin < e.gainMax ? 1 : 0;
    if (k == "islooptriggersupport")
        return bit(featureWord(*this), 0x40);
    if (k == "supportenisp") {
        calvex::IspInfo info;
        if (cam)
            cam->GetIspInfo(info);
        // Only the low 15 bits count: 0x8000 still answers 0, while 0x8001 answers 1.
        return (info.count & 0x7FFF) != 0 ? 1 : 0;
    }
    if (k == "usm")
        return bit(featureWord(*this), 0x8);
    if (k == "usecpulut")
        return bit(featureWord(*this), 0x4);
    if (k == "is7415")
        return pl && pl->Is7415() ? 1 : 0;
    // Built anew on each call, because the values belong to this object's model and the three HDR
    // ones come from the processing object when there is one. A static table would keep the values
    // of the first camera asked.
    const struct {
        const char *key;
        int32_t value;
    } fields[] = {
        {"defres", static_cast<int32_t>(e.defRes)},
        {"defpixelformat", e.defPixelFormat},
        {"deflownoise", e.defLowNoise},
        {"defhighfullwell", e.defHighFullwell},
        {"deflowpower", e.defLowPower},
        {"lowpowertime", static_cast<int32_t>(e.lowPowerTime)},
        {"deftec", e.defTec},
        {"defskip", e.defSkip},
        {"defdenoise", e.defDenoise},
        {"defcg", e.defCg},
        {"defspeed", e.defSpeed},
        {"defAntiShutter", e.defAntiShutter},
        {"defReadoutMode", e.defReadoutMode},
        {"deftriggercancelmode", e.defTriggerCancelMode},
        {"defusm", e.defUsm},
        {"deffanspeed", e.defFanSpeed},
        {"defHdrK", pl ? pl->HdrDefaults[0] : e.defHdrK},
        {"defHdrB", pl ? pl->HdrDefaults[1] : e.defHdrB},
        {"defHdrThreshold", pl ? pl->HdrDefaults[2] : e.defHdrThreshold},
        {"deftectarget", e.defTecTarget},
        {"defCDS", e.defCds},
        {"defectnum", static_cast<int32_t>(e.defectNum)},
    };
    for (const auto &f : fields) {
        if (k == f.key)
            return f.value;
    }
    if (k == "isepf") {
        if (!cam)
            return 0;
        // The index is narrowed to 8 bits for the lookup, so the loop ends at 256, where it would
        // wrap back to resolution 0. One resolution with an excluded format is enough for a 1.
        for (uint32_t r = 0; r < model->preview && r < 256; ++r) {
            if (excluded(*this, static_cast<uint8_t>(r)).count != 0)
                return 1;
        }
        return 0;
    }
    return static_cast<int>(E_INVALIDARG);
}

// The meaning of length depends on the name: a register number for "fpga", a pixel format for
// "checkepf", a resolution index for "epf", the number of data bytes for "adoffset", and the
// buffer size for names passed on to ReadProp. The result may also be more than a status:
// "checkepf" returns 1 or 0 and "epf" a count.
HRESULT BaseImpl::query_Name(const char *name, void *out, unsigned length)
{
    if (!name)
        return E_POINTER;
    if (!cam || !pl)
        return E_UNEXPECTED;
    const ModelEntry &e = *EntryOf(model);
    const std::string n(name);
    // Names that fill a caller buffer refuse a null one.
    static const char *const kNeedOut[] = {"cls",
                                           "stat",
                                           "colormatrix",
                                           "wbgain",
                                           "triggertimeout",
                                           "fpgaversion",
                                           "productiondate",
                                           "adoffset",
                                           "fpga",
                                           "defect",
                                           "~defect",
                                           "epf"};
    for (const char *k : kNeedOut) {
        if (n == k && !out)
            return E_POINTER;
    }
    if (n == "cls") {
        const char *code = e.modelCode ? e.modelCode : "";
        // The terminator is copied too, so a model without a code yields an empty string.
        std::memcpy(out, code, std::strlen(code) + 1);
        return S_OK;
    }
    if (n == "stat") {
        GetStreamStats(static_cast<uint8_t *>(out));
        return S_OK;
    }
    if (n == "colormatrix") {
        std::memcpy(out, e.colorMatrix, sizeof e.colorMatrix);
        return S_OK;
    }
    if (n == "wbgain") {
        std::memcpy(out, e.wbGain, sizeof e.wbGain);
        return S_OK;
    }
    if (n == "triggertimeout") {
        // The caller receives three 32-bit values, 12 bytes, whatever width the model entry stores
        // them in.
        const uint32_t wide[3] = {e.triggerTimeout[0], e.triggerTimeout[1], e.triggerTimeout[2]};
        std::memcpy(out, wide, sizeof wide);
        return S_OK;
    }
    if (n == "fpgaversion") {
        if (!usb)
            return cam->ReadProp("fpgaversion", static_cast<char *>(out), length);
        uint16_t v = 0;
        const HRESULT hr = usb->GetFpgaVersion(&v);
        if (hr < 0)
            return hr;
        // High byte, then low byte: 0x0103 becomes "1.3". The longest result, "255.255", takes 8
        // bytes with its terminator.
        char text[16];
        const int len =
            std::snprintf(text, sizeof text, "%hu.%hu", static_cast<unsigned short>(v >> 8),
                          static_cast<unsigned short>(v & 0xFF));
        std::memcpy(out, text, static_cast<size_t>(len) + 1);
        return S_OK;
    }
    if (n == "productiondate") {
        if (model->flag & kNetFlags)
            return cam->ReadProp("productiondate", static_cast<char *>(out), length);
        char sn[32] = {};
        const HRESULT hr = pl->GetEepromSn(sn);
        if (hr < 0)
            return hr;
        // Characters 2 to 7 of the serial number are taken as year, month and day, with the
        // century put in front: a serial beginning "AB240315" gives "20240315". The caller's
        // buffer needs 9 bytes.
        char date[9] = {'2', '0'};
        std::memcpy(date + 2, sn + 2, 6);
        date[8] = '\0';
        std::memcpy(out, date, sizeof date);
        return S_OK;
    }
    if (n == "adoffset") {
        // The record holds at most 14 data bytes; a longer request would read past it.
        if (length > kAdOffsetMaxData)
            return E_INVALIDARG;
        uint8_t record[kAdOffsetRecord] = {};
        const int32_t hr = cam->ReadEEPROM(kAdOffsetAddress, record, kAdOffsetRecord);
        if (hr < 0) {
            calvex::logError("%s: read eeprom, hr = 0x%08x", "GRdAdOffset",
                             static_cast<unsigned>(hr));
            return hr;
        }
        // The closing marker is looked for right behind the requested data: at bytes 7 to 9 for a
        // length of 4, at 17 to 19 for 14. A length other than the stored one therefore normally
        // fails here with E_CRC, even though the record itself is intact.
        if (std::memcmp(record, "$1A", 3) != 0 || std::memcmp(record + length + 3, "#2D", 3) != 0) {
            calvex::logError("%s: crc err", "GRdAdOffset");
            return E_CRC;
        }
        std::memcpy(out, record + 3, length);
        return hr;
    }
    if (n == "fpga")
        return cam->ReadRegister(static_cast<uint16_t>(length), static_cast<uint16_t *>(out));
    if (n == "defect")
        return cam->ReadCfgBlock(length, static_cast<uint8_t *>(out));
    if (n == "~defect") {
        // The caller needs 4 bytes per slot, for at most 32 slots (128 bytes). The counts are
        // copied bytewise, so the buffer need not be aligned.
        const uint32_t slots = std::min<uint32_t>(e.defectNum, 32);
        for (uint32_t i = 0; i < slots; ++i) {
            const uint32_t count = static_cast<uint32_t>(pl->DefectLists[i].count);
            std::memcpy(static_cast<uint8_t *>(out) + 4 * i, &count, 4);
        }
        return S_OK;
    }
    if (n == "checkepf") {
        // Judged for the current resolution: 1 means the format in length can be used, 0 that it
        // is excluded.
        const calvex::ResPixelFormatList list = excluded(*this, pl->ResolutionIndex);
        const uint8_t format = static_cast<uint8_t>(length);
        const bool out_ =
            std::find(list.formats, list.formats + list.count, format) != list.formats + list.count;
        return out_ ? 0 : 1;
    }
    if (n == "epf") {
        const calvex::ResPixelFormatList list = excluded(*this, static_cast<uint8_t>(length));
        // An empty list becomes E_NOTIMPL, so a successful call returns a count of at least 1. As
        // length holds the resolution index, it says nothing about the buffer, which must have
        // room for the whole list.
        if (list.count == 0)
            return E_NOTIMPL;
        std::memcpy(out, list.formats, list.count);
        return list.count;
    }
    // Any name not handled above is taken as a device property.
    return cam->ReadProp(name, static_cast<char *>(out), length);
}

HRESULT BaseImpl::set_Name(const char *name, const void *value, unsigned length)
{
    if (!name)
        return E_POINTER;
    if (!cam)
        return E_UNEXPECTED;
    const std::string n(name);
    // Here length is the switch and value is ignored; the flag is written under rateLock.
    if (n == "framerate") {
        std::lock_guard<std::mutex> lock(rateLock);
        rateFlag = length != 0 ? 1 : 0;
        return S_OK;
    }
    if ((n == "adoffset" || n == "~adoffset" || n == "fpga") && !value)
        return E_POINTER;
    // The write takes an 8-bit length; without this check 0x102 would be cut to 2.
    if ((n == "adoffset" || n == "~adoffset") && length > 0xFF)
        return E_INVALIDARG;
    if (n == "adoffset")
        return GWrAdOffset(*cam, static_cast<const uint8_t *>(value), static_cast<uint8_t>(length));
    if (n == "~adoffset") {
        const int32_t hr =
            GWrAdOffset(*cam, static_cast<const uint8_t *>(value), static_cast<uint8_t>(length));
        if (hr < 0)
            return hr;
        // No device offers the optional two-byte offset hook.
        return length == 2 ? E_NOTIMPL : S_OK;
    }
    if (n == "defect")
        return cam->WriteDefect(length, static_cast<const uint8_t *>(value));
    if (n == "fpga") {
        // The value must point to two 16-bit words, 4 bytes in all; length is not used.
        uint16_t words[2];
        std::memcpy(words, value, sizeof words);
        return cam->WriteRegister(words[0], words[1]);
    }
    return cam->WriteProp(name, static_cast<const char *>(value), length);
}
