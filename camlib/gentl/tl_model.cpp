/*
 * Builds the model entry of a GenTL camera from its node map. TLInitModel is the way in: it reads
 * the identity texts and the sensor size, fills the resolution list and then lets initmodel derive
 * flags, pixel formats and limits from the nodes. That order matters, because initmodel uses the
 * names and resolutions already stored in the TLXml. The outcome is both returned and kept in
 * xml.result. Names in the entry are bare pointers into a mutex-protected string store, so they do
 * not depend on the TLXml they came from.
 */
#include "camlib/gentl/tl_model.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "camlib/core/never_destroyed.h"
#include "camlib/core/trace_log.h"

namespace calvex::gentl
{

namespace
{

// Ties a bit depth in a format name to the format code put in the list and the model flag set with
// it.
struct RawDepth {
    uint32_t depth;
    uint8_t code;
    uint64_t flag;
};

// Depths without a row, such as 11, are ignored by rawflag.
constexpr RawDepth kRawDepths[] = {
    {8, RAW8, MODEL_FLAG_RAW8},    {10, RAW10, MODEL_FLAG_RAW10}, {12, RAW12, MODEL_FLAG_RAW12},
    {14, RAW14, MODEL_FLAG_RAW14}, {16, RAW16, MODEL_FLAG_RAW16},
};

bool listed(const std::vector<uint8_t> &list, uint8_t code)
{
    for (uint8_t c : list) {
        if (c == code)
            return true;
    }
    return false;
}

bool endsWith(const std::string &s, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    // The length test comes first, because the subtraction would wrap around for a string shorter
    // than the suffix.
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

void addPacked(uint64_t &flags, std::vector<uint8_t> &list)
{
    // The list and the flag are changed together, so a second packed name leaves both as they are.
    if (listed(list, RAW12PACK)) {
        logInfo("%s: duplicated raw12pack", "initmodel");
        return;
    }
    list.push_back(RAW12PACK);
    flags |= MODEL_FLAG_RAW12PACK;
}

// The Bayer pattern code of the two letters after "Bayer"; other pairs leave it.
void SetBayerOrder(uint8_t &bayer, char a, char b)
{
    if (a == 'G' && b == 'B')
        bayer = 0;
    else if (a == 'R' && b == 'G')
        bayer = 1;
    else if (a == 'B' && b == 'G')
        bayer = 2;
    else if (a == 'G' && b == 'R')
        bayer = 3;
}

// Fills the raw format list in the order of the node's entries and sets the Bayer code. "BayerRG8"
// gives the letters R and G, thus code 1, and depth 8, thus RAW8. Names that fit no pattern are
// passed over.
bool pixelFormats(TLXml &xml, ModelEntry &e, uint64_t &flags)
{
    const TLNode *pf = TLFindNode(&xml, "PixelFormat");
    if (!pf)
        return false;
    // The first entry decides for the whole camera, so the remaining names are read with the
    // pattern of that kind.
    const bool colour = !pf->entryNames.empty() && pf->entryNames[0].compare(0, 5, "Bayer") == 0;
    if (!colour) {
        flags |= MODEL_FLAG_MONO;
        e.bayer = 4;
    }
    for (const std::string &name : pf->entryNames) {
        char a = 0;
        char b = 0;
        unsigned depth = 0;
        if (colour) {
            // The suffix needs its own test, because sscanf counts converted fields and does not
            // report whether the literal text after the last one matched: "BayerRG12" would also
            // return 3 here.
            if (endsWith(name, "Packed") &&
                std::sscanf(name.c_str(), "Bayer%c%c%uPacked", &a, &b, &depth) == 3) {
                addPacked(flags, xml.rawFormats);
                SetBayerOrder(e.bayer, a, b);
            } else if (std::sscanf(name.c_str(), "Bayer%c%c%u", &a, &b, &depth) == 3) {
                rawflag(flags, depth, xml.rawFormats);
                SetBayerOrder(e.bayer, a, b);
            }
        } else if (endsWith(name, "Packed")) {
            // Tested before the plain pattern, which would otherwise read "Mono12Packed" as an
            // ordinary depth of 12.
            addPacked(flags, xml.rawFormats);
        } else if (std::sscanf(name.c_str(), "Mono%u", &depth) == 1) {
            rawflag(flags, depth, xml.rawFormats);
        }
    }
    // The default below takes element 0, so an empty list has to end here.
    if (xml.rawFormats.empty()) {
        logError("%s: pixelformat empty", "initmodel");
        return false;
    }
    e.defPixelFormat = xml.rawFormats[0];
    // The node's default wins only if it is a listed format. The range test comes before the cast,
    // since 264 would otherwise be cut to 8 and might match by accident.
    if (pf->def != 0 && pf->def < 256 && listed(xml.rawFormats, static_cast<uint8_t>(pf->def)))
        e.defPixelFormat = static_cast<uint8_t>(pf->def);
    return true;
}

// Copies ranges and defaults from the nodes that exist. A missing node leaves its fields of the
// entry as they were and its flag unset.
void limits(TLXml &xml, ModelEntry &e, uint64_t &flags)
{
    if (const TLNode *n = TLFindNode(&xml, "ExposureTime")) {
        e.expoMin = n->min;
        e.expoMax = n->max;
        // A default outside the node's own range is replaced by 10000: with a minimum of 50, a
        // default of 0 becomes 10000.
        e.expoDef = (n->def < n->min || n->def > n->max) ? 10000 : n->def;
    }
    if (const TLNode *n = TLFindNode(&xml, "Gain")) {
        e.gainMin = static_cast<uint16_t>(n->min);
        e.gainMax = static_cast<uint16_t>(n->max);
        // Here the minimum stands in for a default that is out of range.
        e.gainDef = static_cast<uint16_t>((n->def < n->min || n->def > n->max) ? n->min : n->def);
    }
    if (const TLNode *n = TLFindNode(&xml, "DenoiseLevel")) {
        e.defDenoise = static_cast<uint8_t>(n->def);
        e.denoiseScale = static_cast<uint8_t>(n->max);
    }
    if (const TLNode *n = TLFindNode(&xml, "Sharpen")) {
        e.defUsm = static_cast<uint16_t>(n->def);
        e.sharpenScale = static_cast<uint16_t>(n->max);
    }
    if (const TLNode *n = TLFindNode(&xml, "Heat")) {
        flags |= MODEL_FLAG_HEAT;
        e.heatMax = static_cast<uint16_t>(n->max);
        e.defHeat = static_cast<uint16_t>(n->def);
    }
    if (const TLNode *n = TLFindNode(&xml, "Fan")) {
        flags |= MODEL_FLAG_FAN;
        e.model.maxfanspeed = n->max;
        e.defFanSpeed = static_cast<uint16_t>(n->def);
    }
    if (const TLNode *n = TLFindNode(&xml, "TECEnable")) {
        flags |= MODEL_FLAG_TEC | MODEL_FLAG_TEC_ONOFF;
        e.defTec = n->boolDefault != 0 ? 1 : 0;
    }
    // The target and voltage nodes count only for a camera that also has TECEnable, which set this
    // flag just above.
    if (flags & MODEL_FLAG_TEC_ONOFF) {
        if (const TLNode *n = TLFindNode(&xml, "TECTarget")) {
            e.tecTargetMin = static_cast<int32_t>(n->min);
            e.tecTargetMax = static_cast<int32_t>(n->max);
            e.defTecTarget = static_cast<int32_t>(n->def);
        }
        if (const TLNode *n = TLFindNode(&xml, "TecVoltage")) {
            e.defTecVoltage = static_cast<uint16_t>(n->max);
            // Two limits in one value, the maximum in the upper half and the minimum in the lower
            // 16 bits: maximum 5 and minimum 1 give 0x50001.
            e.tecVoltageRange = (n->max << 16) | (n->min & 0xFFFF);
        }
    }
    if (const TLNode *n = TLFindNode(&xml, "ConversionGain")) {
        flags |= MODEL_FLAG_CG;
        for (const std::string &name : n->entryNames) {
            if (name == "HDR")
                flags |= MODEL_FLAG_CGHDR;
        }
        e.defCg = static_cast<uint8_t>(n->def);
    }
    // Features for which the mere presence of the node sets a flag; no value is taken from them.
    const struct {
        const char *name;
        uint64_t flag;
    } presence[] = {
        {"LowNoise", MODEL_FLAG_LOWNOISE},
        {"ROIEnable", MODEL_FLAG_ROI_HARDWARE},
        {"SoftwareTrigger", MODEL_FLAG_TRIGGER_SOFTWARE},
        {"SensorTemperature", MODEL_FLAG_GETTEMPERATURE},
        {"LightSource", MODEL_FLAG_LIGHTSOURCE},
    };
    for (const auto &p : presence) {
        if (TLHasNode(&xml, p.name))
            flags |= p.flag;
    }
    if (const TLNode *n = TLFindNode(&xml, "IOLine")) {
        flags |= MODEL_FLAG_TRIGGER_EXTERNAL;
        // The number of I/O lines is the number of entries the node lists.
        e.model.ioctrol = static_cast<uint32_t>(n->entryNames.size());
    }
    const TLNode *h = TLFindNode(&xml, "HorizontalMultiROINumber");
    const TLNode *v = TLFindNode(&xml, "VerticalMultiROINumber");
    // Both directions are needed for the product: 4 by 2 regions give 8. With one node missing the
    // field is left alone.
    if (h && v)
        e.maxRoiN = static_cast<uint16_t>(h->max * v->max);
    const TLNode *step = TLFindNode(&xml, "AutoExposureStep");
    // Without the node, an interval of 3 is used.
    e.aeInterval = step ? static_cast<int32_t>(step->value) : 3;
}

std::mutex g_internMutex; // protects internStore()

// Never destroyed: unload may run after the static objects of this file are gone, and it
// empties the store itself (TLInternClear).
std::set<std::string> &internStore()
{
    static NeverDestroyed<std::set<std::string>> store;
    return store.get();
}

} // namespace

// The returned pointer stays valid while other texts are added, because a std::set does not move
// its elements. Equal texts share one pointer.
const char *TLIntern(const std::string &text)
{
    std::lock_guard<std::mutex> lock(g_internMutex);
    return internStore().insert(text).first->c_str();
}

// Ends the life of each pointer that TLIntern has handed out, so model entries holding such names
// must be out of use by then.
void TLInternClear()
{
    std::lock_guard<std::mutex> lock(g_internMutex);
    internStore().clear();
}

// Adds the format of this depth once. A depth of 12 appends RAW12 and sets its flag; a repeated
// depth changes nothing, and a depth outside the table falls through the loop without effect.
void rawflag(uint64_t &flags, uint32_t bitDepth, std::vector<uint8_t> &list)
{
    for (const RawDepth &r : kRawDepths) {
        if (r.depth != bitDepth)
            continue;
        if (listed(list, r.code)) {
            if (bitDepth == 8)
                logInfo("%s: duplicated raw8", "rawflag");
            return;
        }
        list.push_back(r.code);
        flags |= r.flag;
        return;
    }
}

// Expects 12 characters and returns false with the text untouched otherwise. "010203040506"
// becomes "01.02.03040506" and then "1.2.03040506".
bool TLFormatFpgaVersion(std::string &text)
{
    if (text.size() != 12)
        return false;
    // Works from the back to the front, here and in the two erasures, so that each change leaves
    // the earlier positions valid. One leading zero goes from each of the first two parts, so "00"
    // keeps a "0".
    text.insert(4, ".");
    text.insert(2, ".");
    if (text[3] == '0')
        text.erase(3, 1);
    if (text[0] == '0')
        text.erase(0, 1);
    return true;
}

bool initmodel(TLXml &xml)
{
    const char *tag = "initmodel";
    ModelEntry &e = xml.model;
    uint64_t flags = 0;
    const TLNode *sensor = TLFindNode(&xml, "SensorType");
    if (!sensor)
        return false;
    // The index is checked against the list, and an index beyond it gives an empty kind. That and
    // any unknown name end up as plain CMOS below, without a shutter flag.
    const std::string kind =
        sensor->current < sensor->entryNames.size() ? sensor->entryNames[sensor->current] : "";
    if (kind == "GlobalShutterCMOS")
        flags |= MODEL_FLAG_CMOS | MODEL_FLAG_GLOBALSHUTTER;
    else if (kind == "ProgressiveCCD")
        flags |= MODEL_FLAG_CCD_PROGRESSIVE;
    else if (kind == "InterlacedCCD")
        flags |= MODEL_FLAG_CCD_INTERLACED;
    else
        flags |= MODEL_FLAG_CMOS;

    // A camera without a usable pixel format is rejected before any name is interned.
    if (!pixelFormats(xml, e, flags))
        return false;

    // Interned because the entry is later copied into the model table, while the strings here
    // belong to the TLXml. An empty ClsName falls back to the model name as the code.
    e.model.name = TLIntern(xml.DeviceModelName);
    e.modelCode = TLIntern(xml.ClsName.empty() ? xml.DeviceModelName : xml.ClsName);
    // Points into the TLXml itself, so whoever copies the entry for longer use must give the copy
    // its own array, as describeCamera does.
    e.resList = xml.resolutions;
    e.defHdrK = 1;
    e.defHdrB = 0;
    e.defHdrThreshold = 0;
    limits(xml, e, flags);

    // Set for each GenTL camera, whatever its nodes say.
    flags |= MODEL_FLAG_BIT24 | MODEL_FLAG_DDR | MODEL_FLAG_PRECISE_FRAMERATE | MODEL_FLAG_GENTL;
    e.model.flag = flags;
    e.model.maxspeed = 9;
    e.defSpeed = 9;
    e.model.preview = 1;
    // The binning entries are just logged and do not affect the model.
    if (const TLNode *bin = TLFindNode(&xml, "Binning")) {
        for (size_t i = 0; i < bin->entryNames.size(); ++i)
            logInfo("%s: bin[%u] = %s", tag, static_cast<unsigned>(i), bin->entryNames[i].c_str());
    }
    logInfo("%s: ok", tag);
    return true;
}

int32_t TLInitModel(TLXml &xml, const TLReadFn &read)
{
    const char *tag = "init";
    // A node map without this feature is not a camera this library can drive, so it is refused
    // before anything is read from the port.
    if (!TLHasNode(&xml, "ClsName")) {
        logInfo("%s: missing cls", tag);
        return xml.result = E_NOTIMPL;
    }
    // The result of the read is not tested here; a text that is not 12 characters long, including
    // an empty one, is refused by the length check that follows.
    TLReadString(read, &xml, "FPGAVersion", &xml.FPGAVersion);
    if (!TLFormatFpgaVersion(xml.FPGAVersion)) {
        logInfo("%s: bad fpga version, %s", tag, xml.FPGAVersion.c_str());
        return xml.result = E_NOTIMPL;
    }
    TLReadString(read, &xml, "DeviceModelName", &xml.DeviceModelName);
    TLReadString(read, &xml, "ClsName", &xml.ClsName);
    TLReadString(read, &xml, "HardwareVersion", &xml.HardwareVersion);
    TLReadString(read, &xml, "DeviceID", &xml.DeviceID);
    TLReadString(read, &xml, "ProductionDate", &xml.ProductionDate);
    float width = 0;
    float height = 0;
    // The pixel size is optional. With a width but no height the pixel is taken as square; without
    // a width both stay 0 and the height is not asked for.
    if (TLReadFloat(&xml, "PhysicalPixelWidth", &width) == 0) {
        if (TLReadFloat(&xml, "PhysicalPixelHeight", &height) != 0)
            height = width;
    } else {
        width = 0;
    }
    logInfo("%s: model = %s(%s), fpga = %s, hardware = %s, deviceid = %s, pdate = %s, pixsz = "
            "%.3f, %.3f",
            tag, xml.DeviceModelName.c_str(), xml.ClsName.c_str(), xml.FPGAVersion.c_str(),
            xml.HardwareVersion.c_str(), xml.DeviceID.c_str(), xml.ProductionDate.c_str(),
            static_cast<double>(width), static_cast<double>(height));
    // The name is required because it becomes the model's name and may also serve as its code.
    if (xml.DeviceModelName.empty())
        return xml.result = E_INVALIDARG;
    uint32_t sensorWidth = 0;
    uint32_t sensorHeight = 0;
    HRESULT hr = TLReadIntegral(read, &xml, "SensorWidth", &sensorWidth);
    // The height is read only after the width succeeded, so hr holds the first error.
    if (hr == 0)
        hr = TLReadIntegral(read, &xml, "SensorHeight", &sensorHeight);
    if (hr != 0)
        return xml.result = hr;
    logInfo("%s: sensorwidth = %u, sensorheight = %u", tag, sensorWidth, sensorHeight);
    if (sensorWidth == 0 || sensorHeight == 0)
        return xml.result = E_INVALIDARG;
    // The second element is the empty one that ends the list, so there is a single resolution, the
    // full sensor.
    xml.resolutions[0] = WexocamResEntry{sensorWidth, sensorHeight, 0, 1, 1};
    xml.resolutions[1] = WexocamResEntry{};
    if (!initmodel(xml))
        return xml.result = E_INVALIDARG;
    xml.model.model.xpixsz = width;
    xml.model.model.ypixsz = height;
    logInfo("%s: ok", tag);
    return xml.result = 0;
}

} // namespace calvex::gentl
