/*
 * Takes the descriptor a network camera reports and makes it usable by the library, then keeps the
 * state of one such camera. fix_camera fills in the identity, repairs some fields and rejects what
 * it cannot repair. BuildModelEntry translates a checked descriptor into the model-table layout,
 * and AddGigeModel registers that record and yields the model pointer a GCam is constructed with.
 * BuildModelEntry checks nothing itself, so the descriptor has to pass fix_camera first. In GCam
 * one mutex covers the session id, its copy in the heartbeat packet and the cache of reported
 * values.
 */
#include "camlib/gige/gige_camera.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

#include "camlib/core/clock.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"
#include "camlib/gige/gige_socket.h"
#include "camlib/models/model_table.h"

using calvex::logInfo;

namespace calvex::gige
{

namespace
{

constexpr const char kFix[] = "fix_camera";
constexpr int kMaxExtraBytes = 8192;
// 2^28 pixels: 16384 x 16384 just passes. The cap also keeps width * height positive in the
// int32_t areas that fix_camera compares.
constexpr uint64_t kMaxResPixels = 0x10000000;
// The GCam constructor puts a "~" in front of the id, so with the terminator it takes at most 64
// bytes.
constexpr size_t kMaxIdLength = 62;

// Texts the model table points at live as long as the process.
const char *intern(const std::string &text)
{
    static std::mutex mutex; // protects pool
    // Allocated once and not deleted, so the texts outlive static destruction. Set nodes do not
    // move, so an earlier c_str() stays valid when more texts are added.
    static auto *pool = new std::set<std::string>;
    std::lock_guard<std::mutex> lock(mutex);
    // For a text already in the pool, insert returns the existing element, so equal names share
    // one pointer.
    return pool->insert(text).first->c_str();
}

// Null when the descriptor lacks the code. The pointer goes into d.para, so it is invalid once
// that vector changes.
const GParaEntry *para(const GDesc &d, uint32_t code)
{
    const int i = FindPara(d, code);
    return i < 0 ? nullptr : &d.para[size_t(i)];
}

// A trigger-timing word of the descriptor in a 16-bit field of the model record. A value the
// field cannot hold keeps the largest one: wrapping would turn a long trigger wait into a
// short one.
uint16_t timingValue(uint32_t v)
{
    // For example 70000 becomes 65535, where a plain cast would give 4464.
    return uint16_t(std::min<uint32_t>(v, 0xFFFF));
}

// A space counts as not printable, and an empty string passes, so a caller that needs a text must
// test for empty itself. The cast keeps bytes above 0x7F from comparing as negative numbers.
bool printable(const std::string &s)
{
    return std::all_of(s.begin(), s.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x21 && static_cast<unsigned char>(c) <= 0x7E;
    });
}

// Byte width of a frame info field, used by the overlap test in step 27. An id past the end of the
// table yields 0.
uint32_t frameInfoSize(uint16_t id)
{
    static const uint8_t sizes[] = {4, 8, 4, 2, 2, 4, 4, 8, 4, 4, 4, 8, 4};
    return id < sizeof sizes ? sizes[id] : 0;
}

// The attribute lets the compiler check the arguments against the format string.
bool reject(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The result is false in all cases, so a check can log its reason and fail in one return
// statement. With info logging off the text is not even formatted; a line over 511 characters is
// cut.
bool reject(const char *fmt, ...)
{
    if (calvex::logEnabled(calvex::kLogInfoMask)) {
        char line[512];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(line, sizeof line, fmt, ap);
        va_end(ap);
        calvex::logWriteUnchecked("%s", line);
    }
    return false;
}

// Removes the unknown values instead of failing the camera, so a list can end up empty. Logging
// comes first because the erase loses the values; where tells which list they came from.
void dropUnknownFormats(std::vector<uint8_t> &formats, const char *where)
{
    const auto bad = [](uint8_t f) { return f > HDR14HL; };
    for (uint8_t f : formats) {
        if (bad(f))
            logInfo("%s: unknown pixel format dropped, %s, %hhu", kFix, where, f);
    }
    formats.erase(std::remove_if(formats.begin(), formats.end(), bad), formats.end());
}

// Rules no descriptor may break, whatever the slow-link bit says: the code after the check
// indexes and sizes buffers with these values.
bool structural(GDesc &d)
{
    // fix_camera reads d.res[0] without a further test, so an empty list has to stop here.
    if (d.res.empty() || d.res.size() > 16)
        return reject("%s: bad res count, %zu", kFix, d.res.size());
    if (d.defres >= d.res.size())
        return reject("%s: bad defres, %hhu", kFix, d.defres);
    if (d.hdroffset > 1)
        return reject("%s: bad hdroffset, %hhu", kFix, d.hdroffset);
    if (d.para.empty())
        return reject("%s: empty para", kFix);
    if (d.bayer > 4)
        return reject("%s: bad bayer, %hhu", kFix, d.bayer);
    if (d.extrabytes < 0 || d.extrabytes > kMaxExtraBytes)
        return reject("%s: extrabytes too big, %d > %d", kFix, d.extrabytes, kMaxExtraBytes);
    for (const GResEntry &r : d.res) {
        // The sides are tested before the area, and the product is taken in 64 bits so it cannot
        // wrap: 65535 x 65535 passes the side limit but fails the pixel limit.
        if (r.width > 65535 || r.height > 65535 || uint64_t(r.width) * r.height > kMaxResPixels)
            return reject("%s: res too big, %u x %u", kFix, r.width, r.height);
    }
    // Also catches an id that MakeCameraId has just built from a long serial number.
    if (d.id.size() > kMaxIdLength)
        return reject("%s: id too long, %zu", kFix, d.id.size());
    dropUnknownFormats(d.pixelformats, "pixelformats");
    for (GResEntry &r : d.res)
        dropUnknownFormats(r.formats, "formats");
    return true;
}

} // namespace

// The address the packet came from replaces whatever ip the descriptor holds. A missing serial
// number is made from the MAC, and a missing id from serial number and interface: MAC
// 00:11:22:aa:bb:cc on interface 3 gives "001122aabbcc~3". The same camera seen through two
// interfaces thus gets two ids. The serial number must be settled first because the id contains
// it.
void MakeCameraId(GDesc &d, const std::string &senderIp, int ifindex)
{
    d.ip = senderIp;
    const bool macSet = std::any_of(std::begin(d.mac), std::end(d.mac), [](uint8_t b) { return b; });
    if (d.sn.empty() && macSet) {
        char hex[13];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x%02x%02x", d.mac[0], d.mac[1], d.mac[2],
                      d.mac[3], d.mac[4], d.mac[5]);
        d.sn = hex;
    }
    if (d.id.empty()) {
        char id[128];
        std::snprintf(id, sizeof id, "%s~%d", d.sn.c_str(), ifindex);
        d.id = id;
    }
}

// The first text that is not empty wins, in the order name, oem, model; it is cut to 63
// characters.
void CopyDisplayName(char (&dest)[64], const GDesc &d)
{
    const std::string &text = !d.name.empty() ? d.name : !d.oem.empty() ? d.oem : d.model;
    std::snprintf(dest, sizeof dest, "%s", text.c_str());
}

// Linear search; with duplicate codes the first entry wins. Returns -1 when the code is absent.
int FindPara(const GDesc &d, uint32_t code)
{
    for (size_t i = 0; i < d.para.size(); ++i) {
        if (d.para[i].code == code)
            return int(i);
    }
    return -1;
}

// True means d may be used, in its corrected form; false means it was rejected with a logged
// reason. Corrections are made in place as the steps run, so a rejected d may already be changed.
// The id is built first because structural() tests its length.
bool fix_camera(GDesc &d, const std::string &senderIp, int ifindex)
{
    const char *t = kFix;
    MakeCameraId(d, senderIp, ifindex);
    // 2
    if (d.flags & MODEL_FLAG_BREMTO)
        d.featureflags |= 0x40;
    // A descriptor with none of the MODEL_FLAGS_GIGE bits is taken as GIGE1.
    if (!(d.flags & MODEL_FLAGS_GIGE))
        d.flags |= MODEL_FLAG_GIGE1;
    if (!(d.flags & MODEL_FLAG_ISP))
        d.ispoffset.clear();
    // 3
    if (d.flashblock <= 65535) {
        // Small sizes, zero included, are raised to 65536, so the modulo in step 18 never divides
        // by zero. Larger ones must be whole kilobytes: 70000 leaves 368 and is rejected.
        logInfo("%s: bad flash erase block size, fix: %u, %u", t, d.flashblock, 65536u);
        d.flashblock = 65536;
    } else if (d.flashblock % 1024) {
        return reject("%s: bad flash erase block size, %u", t, d.flashblock);
    }
    // Stands before the bypass in step 4, so PRIVFLAG_BYPASS skips the later plausibility rules
    // but not the bounds that indexing and buffer sizes rest on.
    if (!structural(d))
        return false;
    // 4
    if (calvex::privateFlags() & PRIVFLAG_BYPASS)
        return true;
    // 5
    if (!d.pdate.empty() && ((d.pdate.size() != 6 && d.pdate.size() != 8) ||
                             !std::all_of(d.pdate.begin(), d.pdate.end(),
                                          [](char c) { return std::isdigit((unsigned char)c); })))
        return reject("%s: bad product date", t);
    // 6
    const int sensors = !!(d.flags & MODEL_FLAG_CMOS) + !!(d.flags & MODEL_FLAG_CCD_PROGRESSIVE) +
                        !!(d.flags & MODEL_FLAG_CCD_INTERLACED);
    // Each !! turns a flag into 0 or 1, so the sum counts the sensor types; exactly one must be
    // set.
    if (sensors == 0)
        return reject("%s: sensor flag missing", t);
    if (sensors > 1)
        return reject("%s: sensor flag conflict", t);
    // 7, 8
    if (d.model.empty() || !printable(d.model))
        return reject("%s: bad model name", t);
    if (!printable(d.oem))
        return reject("%s: bad oem name", t);
    // 9, 10
    if (!(d.xpixsz > 0) || !(d.ypixsz > 0))
        return reject("%s: bad xpixsz = %f, ypixsz = %f", t, double(d.xpixsz), double(d.ypixsz));
    if (d.ioctrol > 4)
        return reject("%s: bad ioctrol = %hhu", t, d.ioctrol);
    // 11
    const GResEntry &first = d.res[0];
    // The first resolution is the unbinned one (1/1), and its area is the limit for the others.
    bool resOk = first.binNum == 1 && first.binDen == 1;
    const int64_t firstArea = int32_t(first.width * first.height);
    for (size_t i = 0; resOk && i < d.res.size(); ++i) {
        const GResEntry &r = d.res[i];
        const int32_t area = int32_t(r.width * r.height);
        // An entry with zero area may leave the frame rate at 0; one with a real size may not.
        if (area != 0 && r.fps == 0)
            resOk = false;
        // Later entries may not exceed the first in area, and their binning ratio must be at least
        // 1: 2/1 and 3/2 pass, 1/2 fails.
        if (i > 0 && (area > firstArea || r.binDen < 1 || r.binNum < r.binDen))
            resOk = false;
    }
    if (!resOk)
        return reject("%s: bad res", t);
    // 12
    const size_t nres = d.res.size(), nisp = d.ispoffset.size();
    if (d.flags & MODEL_FLAG_ISP) {
        // With three resolutions the accepted counts are 0, 2 and 6, and with BINSKIP also 4 * 3 -
        // 2 = 10.
        if (nisp != 0 && nisp != 2 && nisp != 2 * nres &&
            !((d.flags & MODEL_FLAG_BINSKIP) && nisp == 4 * nres - 2))
            return reject("%s: bad ispoffset", t);
    } else if (nisp) {
        return reject("%s: bad ispoffset", t);
    }
    // 13
    if (d.defres >= nres)
        return reject("%s: bad defres, %hhu", t, d.defres);
    // 14
    if (d.flags & MODEL_FLAG_TRIGGER_EXTERNAL) {
        // An external trigger needs both an I/O control count and the software trigger. Without it
        // the count must be 0, and a single trigger still needs the software one.
        if (!d.ioctrol)
            return reject("%s: bad ioctrol", t);
        if (!(d.flags & MODEL_FLAG_TRIGGER_SOFTWARE))
            return reject("%s: no trigger software", t);
    } else {
        if (d.ioctrol)
            return reject("%s: bad ioctrol, %hhu", t, d.ioctrol);
        if ((d.flags & MODEL_FLAG_TRIGGER_SINGLE) && !(d.flags & MODEL_FLAG_TRIGGER_SOFTWARE))
            return reject("%s: bad trigger single", t);
    }
    // 15
    if (d.flags & MODEL_FLAG_MONO) {
        // The MONO flag outranks the bayer and curve fields, so these are corrected. The reverse,
        // a color camera with bayer 4, is rejected, since nothing here tells its real pattern.
        if (d.bayer != 4) {
            logInfo("%s: mono camera force bayer to MONO", t);
            d.bayer = 4;
        }
        if (d.featureflags & 1) {
            logInfo("%s: mono camera force no curve", t);
            d.featureflags &= ~1u;
        }
    } else if (d.bayer == 4) {
        return reject("%s: color camera use MONO bayer", t);
    }
    // 16
    for (const GParaEntry &p : d.para) {
        bool ok;
        // Exposure limits are unsigned values carried in signed fields. A maximum of 3000000000
        // arrives as -1294967296, so a signed comparison would reject a valid range. The minimum
        // is tested as signed first, which rules out 0 and values with the top bit set.
        if (p.code == kCodeExpoTime) {
            if (p.min <= 0)
                return reject("%s: para range error, %d <= 0", t, 11);
            const uint32_t mn = uint32_t(p.min), mx = uint32_t(p.max), df = uint32_t(p.def);
            ok = mn <= mx && df <= mx && mn <= df;
        } else {
            ok = p.min <= p.max && p.def <= p.max && p.min <= p.def;
        }
        if (!ok)
            return reject("%s: para range error, %u, [%d, %d], def = %d", t, p.code, p.min, p.max,
                          p.def);
    }
    // 17
    if (d.flags & MODEL_FLAG_ROI_HARDWARE) {
        const uint16_t *f = d.roifactor;
        // OR-ing the factors tests them together: bit 0 of the result is set as soon as one of
        // them is odd.
        if ((f[0] | f[1] | f[2] | f[3]) & 1)
            return reject("%s: roifactor error, [%hu, %hu, %hu, %hu]", t, f[0], f[1], f[2], f[3]);
        if ((d.roimin[0] | d.roimin[1]) & 1)
            return reject("%s: roimin error, [%hu, %hu]", t, d.roimin[0], d.roimin[1]);
    }
    // 18
    if (!d.flashzones.empty()) {
        if (d.flashzones.size() < 3)
            return reject("%s: mandatory flash (sensor, defect pixel, user)", t);
        for (uint32_t z : d.flashzones) {
            // An odd zone length is logged but accepted; a zone of length 0 is skipped. With a
            // block of 65536, a zone of 100000 is reported.
            if (z && (z < d.flashblock || z % d.flashblock))
                logInfo("%s: flash length error, %u", t, z);
        }
    }
    // 19, 20
    if (!para(d, kCodeExpoTime))
        return reject("%s: missing EXPOTIME", t);
    if (d.flags & MODEL_FLAG_BREMTO) {
        if (!(d.flags & MODEL_FLAG_MONO))
            return reject("%s: bremto missing flag MONO", t);
        if (d.flags & MODEL_FLAG_CGHDR)
            return reject("%s: bremto exist bad flag CGHDR", t);
        if (!(d.flags & MODEL_FLAG_CG))
            return reject("%s: bremto missing flag CG", t);
        if (d.bayer != 4)
            return reject("%s: bremto must bayer MONO", t);
        // A BREMTO camera must not have code 12, which other cameras must have. BuildModelEntry
        // then falls back to a fixed gain of 100.
        if (para(d, 12))
            return reject("%s: exist bad EXPOGAIN", t);
    } else if (!para(d, 12)) {
        return reject("%s: missing EXPOGAIN", t);
    }
    // 21
    const GParaEntry *k = para(d, 54), *b = para(d, 55), *th = para(d, 56);
    // Tested as a set, because BuildModelEntry uses the HDR defaults only when all three codes
    // exist. The limits also make the values fit its 16-bit fields.
    if (k && b && th) {
        if (k->def < 1 || k->def > 25500)
            return reject("%s: bad hdr k def, %d", t, k->def);
        if (b->def < 0 || b->def > 65535)
            return reject("%s: bad hdr b def, %d", t, b->def);
        if (th->def < 0 || th->def > 4094)
            return reject("%s: bad hdr threshold def, %d", t, th->def);
    }
    // 22
    for (uint32_t code : {4124u, 32u}) {
        const GParaEntry *p = para(d, code);
        if (p && (p->min != 0 || p->max <= 0))
            return reject("%s: para bad range, [%d, %d]", t, p->min, p->max);
    }
    // 23
    if (d.flags & MODEL_FLAG_PRECISE_FRAMERATE) {
        // Precise frame rate works from these three values and needs no speed parameter; other
        // cameras must have code 15.
        if (!d.vminmargin || !d.sensorclock || !d.vminmax)
            return reject("%s: bad vminmargin(%u), sensorclock(%u) or vminmax(%u)", t,
                          d.vminmargin, d.sensorclock, d.vminmax);
    } else {
        const GParaEntry *speed = para(d, 15);
        if (!speed)
            return reject("%s: speed missing", t);
        if (speed->min != 0 || speed->max <= 0)
            return reject("%s: speed range error, [%d, %d]", t, speed->min, speed->max);
    }
    // 24
    if (const GParaEntry *oc = para(d, 63); oc && (oc->min != 0 || oc->max <= 0))
        return reject("%s: overclock range error, [%d, %d]", t, oc->min, oc->max);
    // 25
    d.frameinfo.erase(std::remove_if(d.frameinfo.begin(), d.frameinfo.end(),
                                     [](const GFrameInfo &f) { return f.offset <= 0; }),
                      d.frameinfo.end());
    // 26
    if (!(d.tsclock > 0) && !d.frameinfo.empty() && d.frameinfo[0].id == 1)
        return reject("%s: bad tsclock", t);
    // 27
    for (size_t i = 0; i < d.frameinfo.size(); ++i) {
        for (size_t j = i + 1; j < d.frameinfo.size(); ++j) {
            const GFrameInfo &a = d.frameinfo[i], &c = d.frameinfo[j];
            const int a0 = a.offset, a1 = a0 + int(frameInfoSize(a.id));
            const int c0 = c.offset, c1 = c0 + int(frameInfoSize(c.id));
            // Ranges are half-open: a 4-byte field at offset 4 covers 4 to 7, so a neighbour at 8
            // passes and one at 6 fails. Entries without a positive offset were removed in step 25
            // and cannot collide here.
            if (a.id == c.id || (a0 < c1 && c0 < a1))
                return reject("%s: bad frameinfo", t);
        }
    }
    // 28
    if (d.extrabytes > kMaxExtraBytes)
        return reject("%s: extrabytes too big, %d > %d", t, d.extrabytes, kMaxExtraBytes);
    // 29
    if (para(d, 24)) {
        // Looks at the list left after step 25, so a field listed without a positive offset counts
        // as missing.
        const auto has = [&](uint16_t id) {
            return std::any_of(d.frameinfo.begin(), d.frameinfo.end(),
                               [id](const GFrameInfo &f) { return f.id == id; });
        };
        if (!has(8))
            return reject("%s: support aepercent, frameinfo missing meany", t);
        if (!has(9))
            return reject("%s: support aepercent, frameinfo missing peaky", t);
    }
    // 30
    static const struct {
        uint64_t flag;
        uint8_t format;
    } kFormats[] = {{MODEL_FLAG_RAW8, RAW8},       {MODEL_FLAG_RAW10, RAW10},
                    {MODEL_FLAG_RAW11, RAW11},     {MODEL_FLAG_RAW12, RAW12},
                    {MODEL_FLAG_RAW12PACK, RAW12PACK}, {MODEL_FLAG_RAW14, RAW14},
                    {MODEL_FLAG_RAW16, RAW16},     {MODEL_FLAG_YUV411, YUV411},
                    {MODEL_FLAG_VUYY, VUYY},       {MODEL_FLAG_YUV444, YUV444},
                    {MODEL_FLAG_RGB888, RGB888},   {MODEL_FLAG_GMCY8, GMCY8},
                    {MODEL_FLAG_GMCY12, GMCY12},   {MODEL_FLAG_UYVY, UYVY}};
    // The default format is accepted if its own flag is set or if pixelformats lists it. Failing
    // both, a camera with the RAW8 flag is switched to RAW8 and any other is rejected.
    for (const auto &f : kFormats) {
        if ((d.flags & f.flag) && d.deffmt == f.format)
            return true;
    }
    if (std::find(d.pixelformats.begin(), d.pixelformats.end(), d.deffmt) != d.pixelformats.end())
        return true;
    if (d.flags & MODEL_FLAG_RAW8) {
        logInfo("%s: bad default pixel format, force to %hhu", "fix_deffmt", uint8_t(RAW8));
        d.deffmt = RAW8;
        return true;
    }
    return reject("%s: bad default pixel format, %hhu", t, d.deffmt);
}

// The returned entry carries a resList allocated with new[]; the caller must hand it to a table
// slot or delete it. The name texts are interned and must not be freed.
ModelEntry BuildModelEntry(const GDesc &d)
{
    ModelEntry e{};
    const uint64_t f = d.flags;
    // These two return the default or maximum of a parameter, or the fallback when the descriptor
    // lacks the code.
    auto def = [&](uint32_t code, int32_t fallback) {
        const GParaEntry *p = para(d, code);
        return p ? p->def : fallback;
    };
    auto max = [&](uint32_t code, int32_t fallback) {
        const GParaEntry *p = para(d, code);
        return p ? p->max : fallback;
    };
    e.model.name = intern(!d.oem.empty() ? d.oem : d.model);
    e.model.flag = f;
    const bool timing = f & MODEL_FLAG_PRECISE_FRAMERATE;
    // Precise-frame-rate cameras get a fixed speed of 9 as both maximum and default, since step 23
    // does not ask them for code 15.
    e.model.maxspeed = timing ? 9 : uint32_t(max(15, 0));
    e.defSpeed = uint8_t(timing ? 9 : def(15, 0));
    e.model.preview = uint32_t(d.res.size());
    e.model.maxfanspeed = uint32_t(max(4124, 0));
    e.defFanSpeed = uint16_t(def(4124, 0));
    e.model.ioctrol = d.ioctrol;
    e.model.xpixsz = d.xpixsz;
    e.model.ypixsz = d.ypixsz;
    e.modelCode = intern(d.model);
    // At least one zeroed element is allocated, so resList points to a readable entry even when
    // res is empty.
    auto *list = new WexocamResEntry[d.res.empty() ? 1 : d.res.size()](); // lives with the slot
    for (size_t i = 0; i < d.res.size(); ++i)
        list[i] = {d.res[i].width, d.res[i].height, d.res[i].fps, d.res[i].binNum, d.res[i].binDen};
    e.resList = list;
    e.defRes = d.defres;
    e.defPixelFormat = d.deffmt;
    e.bayer = d.bayer;
    e.curve = !(f & MODEL_FLAG_MONO) && (d.featureflags & 1);
    if (const GParaEntry *p = para(d, kCodeExpoTime)) {
        // The casts bring back exposure values above the signed range, matching the unsigned
        // comparison in step 16.
        e.expoMin = uint32_t(p->min);
        e.expoMax = uint32_t(p->max);
        e.expoDef = uint32_t(p->def);
    }
    if (const GParaEntry *p = para(d, 12)) {
        e.gainMin = uint16_t(p->min);
        e.gainMax = uint16_t(p->max);
        e.gainDef = uint16_t(p->def);
    } else {
        e.gainMin = e.gainMax = e.gainDef = 100;
    }
    if (f & MODEL_FLAG_HEAT) {
        e.heatMax = uint16_t(max(32, 0));
        e.defHeat = uint16_t(def(32, 0));
    }
    // Stays null without the TEC flag or without code 4126; the target is then 100 within -500 to
    // 400.
    const GParaEntry *tec = (f & MODEL_FLAG_TEC_ONOFF) ? para(d, 4126) : nullptr;
    e.defTecTarget = tec ? tec->def : 100;
    e.tecTargetMin = tec ? tec->min : -500;
    e.tecTargetMax = tec ? tec->max : 400;
    e.defTec = (f & MODEL_FLAG_TEC_ONOFF) && def(4125, 0) != 0;
    if (const GParaEntry *p = para(d, 4127)) {
        e.defTecVoltage = uint16_t(p->max);
        // Maximum in the upper half, minimum in the lower: 10 to 120 packs to 0x0078000A. The mask
        // keeps the sign bits of a negative minimum out of the maximum.
        e.tecVoltageRange = uint32_t(p->max) << 16 | (uint32_t(p->min) & 0xFFFF);
    }
    if (f & MODEL_FLAG_LIGHTSOURCE)
        e.lightSourceMax = uint16_t(max(33, 0));
    e.defSkip = (f & MODEL_FLAG_BINSKIP) ? def(25, 0) != 0 : 1;
    e.defCg = uint8_t(def(19, 0));
    e.defLowNoise = def(22, 0) != 0;
    e.defDenoise = def(21, 0) != 0;
    e.defAntiShutter = def(26, 0) != 0;
    e.defLowPower = def(67, 0) != 0;
    e.defReadoutMode = uint8_t(def(71, 0));
    e.defTriggerCancelMode = uint8_t(def(85, 0));
    e.defCds = uint8_t(def(81, 0));
    // The same condition as in step 21, so incomplete HDR data that skipped the range checks is
    // not used; k is then 1 and the other two are 0.
    const bool hdr = para(d, 54) && para(d, 55) && para(d, 56);
    e.defHdrK = uint16_t(hdr ? def(54, 1) : 1);
    e.defHdrB = uint16_t(hdr ? def(55, 0) : 0);
    e.defHdrThreshold = uint16_t(hdr ? def(56, 0) : 0);
    if (f & MODEL_FLAG_BLACKLEVEL)
        e.defBlackLevel = uint16_t(def(18, 0));
    // The first word counts only when roin has exactly five entries, and is capped: 64 stays 64,
    // 200 becomes 185, and a list of another size gives 185.
    e.maxRoiN = d.roin.size() == 5 ? std::min<uint16_t>(d.roin[0], 185) : 185;
    e.aeInterval = d.aeinterval;
    std::memcpy(e.colorMatrix, d.matrix, sizeof e.colorMatrix);
    for (int c = 0; c < 3; ++c)
        e.wbGain[c] = d.wbgain[c];
    // Three 32-bit words on the wire: the u64 carries the first two, low word first.
    e.triggerTimeout[0] = timingValue(uint32_t(d.trigtimeout));
    // For 0x0000000A00000005 the first word is 5 and this one is 10.
    e.triggerTimeout[1] = timingValue(uint32_t(d.trigtimeout >> 32));
    e.triggerTimeout[2] = timingValue(d.trigtimeout3);
    return e;
}

// Returns a pointer into the table's entry, or null when the table gives no entry, in which case
// the prepared resolution list is freed here.
const WexocamModelV2 *AddGigeModel(const GDesc &desc)
{
    const bool hdr = std::any_of(desc.pixelformats.begin(), desc.pixelformats.end(),
                                 [](uint8_t fmt) { return fmt >= HDR8HL && fmt <= HDR14HL; });
    const ModelEntry prepared = BuildModelEntry(desc);
    const ModelEntry *entry = calvex::modelTable().AddRuntimeModel(prepared, hdr, MODEL_FLAGS_GIGE,
                                                                   kMaxGigeModels);
    // The slot owns the list only if it holds this very pointer. Deleting it in that case would
    // leave the table with a dangling list; not deleting it otherwise would leak it.
    if (!entry || entry->resList != prepared.resList)
        delete[] prepared.resList; // an earlier camera of this model made the slot
    return entry ? &entry->model : nullptr;
}

} // namespace calvex::gige

using namespace calvex::gige;

// Reports no error: if an address or socket fails, the object still exists and Send has to cope
// with the missing socket.
GCam::GCam(const GCamLink &link, int hsizeIn, int payloadIn, const GDesc &d,
           const WexocamModelV2 *modelIn)
    : adapter(link.adapter), ctx(link.ctx), owner(link.owner), hsize(hsizeIn),
      maxpacket(hsizeIn + payloadIn), payload(payloadIn), model(modelIn), desc(d),
      local(link.local), broadcastHost(link.broadcastHost)
{
    // Must come before the first use of ctx, which supplies the clock for lastRecv and for the
    // random seed.
    if (!ctx)
        ctx = std::make_shared<GCtx>();
    timeout = moduleTimeout();
    retry = moduleRetry();
    loss = calvex::g_gvcpLost.load();
    // Scaled by 65535, the largest value random16 can return.
    lossThreshold = uint32_t(loss) * 65535u;
    lastRecv = ctx->now();
    logInfo("%s: sid = %s, model = %s", "GCam", desc.id.c_str(), desc.model.c_str());

    CopyDisplayName(device.displayname, desc);
    std::snprintf(device.id, sizeof device.id, "~%s", desc.id.c_str());
    device.model = model;

    const sockaddr_in camAddr = MakeSockAddr(desc.ip, desc.ctrlport);
    if (camAddr.sin_family == AF_INET && desc.ctrlport != 0) {
        // sockA is connected to the camera itself, sockB below to the broadcast host on the same
        // port, so Send passes no address.
        sockA = SockNewBound(link.local, false);
        if (sockA >= 0 && SockConnect(sockA, camAddr) < 0)
            SockClose(sockA);
        const sockaddr_in bcast = MakeSockAddr(link.broadcastHost, desc.ctrlport);
        if (bcast.sin_family == AF_INET) {
            sockB = SockNewBound(link.local, true);
            if (sockB >= 0 && SockConnect(sockB, bcast) < 0)
                SockClose(sockB);
        }
    }
    // Built with session id 0, meaning no session; the session methods later patch byte 2 in
    // place.
    heartbeat = BuildHeartbeat(0);
    rng_.seed(uint32_t(ctx->clk().monotonicNs()));
    // Captures this, so the function is valid only while this object exists at this address.
    random16 = [this] { return uint16_t(rng_() & 0xFFFF); };
}

GCam::~GCam()
{
    logInfo("%s: sid = %s", "~GCam", desc.id.c_str());
    SockClose(sockA);
    SockClose(sockB);
}

// Codes that isCachedCode does not accept are ignored silently. A newer report overwrites the
// older one.
void GCam::StoreReportedValue(uint32_t code, int32_t value)
{
    if (!isCachedCode(code))
        return;
    std::lock_guard<std::mutex> lock(mutex);
    cache[code] = value;
}

// Returns false and leaves *value untouched when nothing has been stored for the code.
bool GCam::CachedValue(uint32_t code, int32_t *value) const
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(code);
    if (it == cache.end())
        return false;
    *value = it->second;
    return true;
}

// Without sockB the data goes out through sockA whatever useA says. Returns -1 when the chosen
// socket is not open.
int GCam::Send(bool useA, const uint8_t *data, size_t len)
{
    // When this hook is set it replaces the sockets and receives the same choice, true meaning
    // sockA.
    if (capturedSend_)
        return capturedSend_(useA || sockB < 0, data, len);
    const int fd = (useA || sockB < 0) ? sockA : sockB;
    if (fd < 0)
        return -1;
    return SockSend(fd, data, len);
}

uint8_t GCam::Sid() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return sid_;
}

// Replaces any current session without asking; TryBeginSession is the form that respects one. The
// id and its copy in heartbeat[2] change under one lock so they cannot disagree, and hbTick
// restarts from now.
void GCam::BeginSession(uint8_t sid)
{
    std::lock_guard<std::mutex> lock(mutex);
    sid_ = sid;
    heartbeat[2] = sid;
    hbTick = ctx->now();
}

// Returns 0 when the session was taken, otherwise the id of the one already running: with no
// session, 5 returns 0, and a following 7 returns 5. Test and assignment share one lock, so two
// callers cannot both win. sid must not be 0, which marks the session as free.
uint8_t GCam::TryBeginSession(uint8_t sid)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (sid_ != 0)
        return sid_;
    sid_ = sid;
    heartbeat[2] = sid;
    hbTick = ctx->now();
    return 0;
}

// Frees the session for the next TryBeginSession. Cached values stay as they are.
void GCam::EndSession()
{
    std::lock_guard<std::mutex> lock(mutex);
    sid_ = 0;
    heartbeat[2] = 0;
}
