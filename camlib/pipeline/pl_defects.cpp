// The camera's factory defect map: read once from the EEPROM block, kept per resolution slot
// (with shifted copies for raw frames that bypass the ISP window) and applied to raw frames.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <bzlib.h>

#include "camlib/algo/defect_correct.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/front_buffer.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_pipeline.h"

using namespace calvex;

namespace
{

// Transport bits of models whose EEPROM carries no serial string of this format.
constexpr uint64_t kNoSerialFlags = 0x8019e00000000000ull;
// A list may hold at most 0xFFFFF plain defects, because this bound is tested with >= while
// kMaxRecords is tested with >; both limits therefore come to 1048575.
constexpr uint32_t kMaxPlainDefects = 0x100000;
constexpr uint32_t kMaxRecords = 0xFFFFF;
constexpr size_t kSerialBytes = 32;

// Assembled byte by byte, so the source needs no alignment and the host's byte order doesn't
// matter. Each byte is widened before its shift, which keeps a top byte of 0x80 or more out of the
// sign bit of an int.
uint32_t le32(const uint8_t *p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool isDigitOrCapital(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

// The 32-byte serial string: two capitals, yymmddhhmmss, seventeen digits or capitals, NUL.
bool validSerial(const uint8_t *sn)
{
    // The terminator is tested first because sscanf below and the %s log in onReadDefect both read
    // the bytes as a C string and would otherwise run past the 32 bytes.
    if (sn[31] != 0) {
        logError("%s: bad string", "ValidateSN");
        return false;
    }
    unsigned v[6] = {};
    if (std::sscanf(reinterpret_cast<const char *>(sn) + 2, "%2u%02u%02u%02u%02u%02u", &v[0], &v[1],
                    &v[2], &v[3], &v[4], &v[5]) != 6) {
        logError("%s: bad sscanf", "ValidateSN");
        return false;
    }
    // Each field is checked on its own, so day 31 passes in any month. The digits 240131120000
    // give 24, 1, 31, 12, 0, 0 and are accepted; a year below 11 is not.
    if (v[0] < 11 || v[0] > 99 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 ||
        v[4] > 59 || v[5] > 59) {
        logError("%s: bad date/time, %u, %u, %u, %u, %u, %u", "ValidateSN", v[0], v[1], v[2], v[3],
                 v[4], v[5]);
        return false;
    }
    for (size_t i = 14; i < 31; ++i) {
        if (!isDigitOrCapital(sn[i])) {
            logError("%s: bad tail char", "ValidateSN");
            return false;
        }
    }
    if (sn[0] < 'A' || sn[0] > 'Z' || sn[1] < 'A' || sn[1] > 'Z') {
        logError("%s: bad first two char", "ValidateSN");
        return false;
    }
    return true;
}

// Reads the decompressed body into lists (one per resolution slot); false on any fault.
class BodyReader
{
public:
    BodyReader(const uint8_t *body, size_t size) : p_(body), size_(size) {}

    // Fills out[0] to out[slots - 1] in file order. A fault in a later list leaves the earlier
    // ones filled, so the caller has to clear them all on false, as onReadDefect does through
    // DefectClear.
    bool lists(DefectMap *out, uint32_t slots, bool skipModel)
    {
        if (size_ < 3 || p_[0] < '2' || p_[0] > '4') {
            logError("%s: bad ver, %c", "PlbOnReadDefectV2", size_ ? p_[0] : '?');
            return false;
        }
        const char ver = static_cast<char>(p_[0]);
        const uint16_t count = le16(p_ + 1);
        pos_ = 3;
        // The body must hold exactly one list per slot of the model. The limit of 32 matches the
        // bound PlbLoadDefectList puts on its slot index.
        if (count != slots || count > 32) {
            logError("%s: bad number, %hu, %u", "PlbOnReadDefectV2", count, slots);
            return false;
        }
        for (uint16_t i = 0; i < count; ++i) {
            DefectMap &m = out[i];
            if (!list(m, i, ver))
                return false;
            m.listIndex = i;
            m.resolution = skipModel ? static_cast<uint16_t>(i == 0 ? 0 : (i - 1) / 2) : i;
            m.count = static_cast<int32_t>(m.entries.size());
        }
        return true;
    }

private:
    bool take(size_t n, const uint8_t *&at)
    {
        // pos_ never exceeds size_, so the subtraction can't wrap, whereas pos_ + n might for a
        // large n. On failure neither pos_ nor the output pointer changes.
        if (size_ - pos_ < n)
            return false;
        at = p_ + pos_;
        pos_ += n;
        return true;
    }

    bool cut(uint16_t index)
    {
        logError("%s: bad defect, %hu, %d", "PlbOnReadDefectV2", index, static_cast<int>(pos_));
        return false;
    }

    // Version 2 is a count followed by groups of plain points; version 3 appends 13-byte records,
    // and version 4 also appends 7-byte line segments. Each version reads the parts of the one
    // before it, and all parts land in the same entries vector.
    bool list(DefectMap &m, uint16_t index, char ver)
    {
        const uint8_t *at = nullptr;
        if (!take(4, at))
            return cut(index);
        const uint32_t n = le32(at);
        if (n >= kMaxPlainDefects) {
            logError("%s: bad defect, %d", "PlbOnReadDefectV2", static_cast<int>(n));
            return false;
        }
        m.entries.reserve(n);
        uint32_t done = 0;
        // A group is a shared high byte for x and for y, a 16-bit count k, then k low bytes of y
        // followed by k low bytes of x. A group with k = 0 adds nothing but still uses four bytes,
        // so the loop ends at the latest when the body runs out.
        while (done < n) {
            if (!take(4, at))
                return cut(index);
            const uint8_t xHi = at[0];
            const uint8_t yHi = at[1];
            const uint16_t k = le16(at + 2);
            // done never passes n, so n - done can't wrap, and the list ends with exactly n plain
            // points or is rejected.
            if (k > n - done) {
                logError("%s: bad defect, overflow", "PlbOnReadDefectV2");
                return false;
            }
            const uint8_t *ys = nullptr;
            const uint8_t *xs = nullptr;
            if (!take(k, ys) || !take(k, xs))
                return cut(index);
            // The high byte counts 255, not 256: that is how the factory tool writes it.
            for (uint16_t j = 0; j < k; ++j) {
                DefectEntry e;
                // With high byte 2 and low byte 10 this gives 2 * 255 + 10 = 520. Using 256 here
                // would move the point to 522.
                e.x = static_cast<int16_t>(xHi * 255 + xs[j]);
                e.y = static_cast<int16_t>(yHi * 255 + ys[j]);
                m.entries.push_back(e);
            }
            done += k;
        }
        if (ver == '2')
            return true;
        if (!take(4, at))
            return cut(index);
        const uint32_t records = le32(at);
        if (records > kMaxRecords) {
            logError("%s: bad defect, v3size = %u", "PlbOnReadDefectV2", records);
            return false;
        }
        for (uint32_t r = 0; r < records; ++r) {
            if (!take(13, at))
                return cut(index);
            DefectEntry e;
            // The record is copied over the start of the entry unchanged, so the first 13 bytes of
            // DefectEntry must keep the layout of the file. Reordering or resizing its leading
            // fields would break reading.
            std::memcpy(static_cast<void *>(&e), at, 13);
            e.zero = 0;
            m.entries.push_back(e);
        }
        if (ver == '3')
            return true;
        if (!take(4, at))
            return cut(index);
        const uint32_t lines = le32(at);
        if (lines > kMaxRecords) {
            logError("%s: bad defect, v4size = %u", "PlbOnReadDefectV2", lines);
            return false;
        }
        for (uint32_t r = 0; r < lines; ++r) {
            if (!take(7, at))
                return cut(index);
            // A segment reuses the point fields: x and y hold its two ends along the line, and dx
            // holds the index of the line itself. Code that reads x and y as a position must look
            // at kind first.
            DefectEntry e;
            e.x = static_cast<int16_t>(le16(at + 2));
            e.y = static_cast<int16_t>(le16(at + 4));
            std::memcpy(e.dx, at, 2); // the line index, little-endian as in memory
            // Stored types 0 and 1 become kinds 6 (row segment) and 7 (column segment), the values
            // PlbLoadDefectList tests when it shifts a list.
            e.kind = static_cast<uint8_t>(at[6] + 6);
            m.entries.push_back(e);
        }
        return true;
    }

    const uint8_t *p_;
    size_t size_;
    size_t pos_ = 0;
};

// Formats PlbCorrectDefects hands to the 16-bit routine. A format not listed here is treated as
// 8-bit, so a new deep format has to be added.
bool deepFormat(uint8_t format)
{
    switch (format) {
    case RAW10:
    case RAW12:
    case RAW14:
    case RAW16:
    case GMCY12:
    case RAW12PACK:
    case RAW11:
    case HDR10HL:
    case HDR11HL:
    case HDR12HL:
    case HDR14HL:
        return true;
    default:
        return false;
    }
}

// Limits a coordinate to 0..size - 1 and to what int16_t can hold. For size 1920, -3 becomes 0 and
// 1925 becomes 1919; size 0 gives 0.
int16_t clampTo(int32_t v, uint32_t size)
{
    const int32_t top = size > 0 ? static_cast<int32_t>(std::min<uint32_t>(size, 0x8000)) - 1 : 0;
    return static_cast<int16_t>(std::clamp(v, 0, top));
}

// Returned for a slot out of range, so callers of PlbLoadDefectList get a valid pointer there
// instead of null.
DefectMap g_emptyMap;

} // namespace

// Returns S_FALSE when a map is already loaded and S_OK only when this call parsed one. After a
// failure DefectMapLoaded stays 0, so a later call reads the device again.
int32_t PlBase::PlbInitDefect()
{
    if (DefectMapLoaded)
        return S_FALSE;
    std::vector<uint8_t> block;
    const uint32_t length = Device ? Device->ReadDefect(block) : 0;
    logInfo("%s: %u", "PlbInitDefect", length);
    if (length != 0 && length == block.size())
        onReadDefect(block.data(), length);
    // The raw block is passed on even when parsing failed. The smaller of the two lengths is used
    // so that PutExtraData is never told of more bytes than the vector holds.
    const uint32_t delivered = static_cast<uint32_t>(std::min<size_t>(length, block.size()));
    PutExtraData(delivered ? block.data() : nullptr, delivered);
    return DefectMapLoaded ? S_OK : E_FAIL;
}

// The block starts with a 32-bit length b that counts the header too, a version character at 4 and
// the unpacked size at 5. Compressed data runs from 9 to b, and the serial begins at b. The serial
// is taken before the body is parsed, so a bad defect part doesn't lose it.
void PlBase::onReadDefect(const uint8_t *block, uint32_t length)
{
    logInfo("%s: eepromlength = %u", "PlbOnReadDefect", length);
    DefectClear();
    if (length < 9)
        return;
    const uint32_t b = le32(block);
    // b includes the nine header bytes; a smaller value would make b - 9 wrap in the decompress
    // call.
    if (b < 9 || block[4] != '2')
        return;
    // The serial follows the defect part; only a block long enough to hold it is checked.
    if (!(Model->flag & kNoSerialFlags) && uint64_t{b} + kSerialBytes <= length) {
        if (validSerial(block + b)) {
            std::memcpy(EepromSerial, block + b, kSerialBytes);
            SerialPresent = 1;
            logInfo("%s: sn = %s", "PlbOnReadDefect", EepromSerial);
        } else {
            SerialPresent = 0;
        }
    }
    logInfo("%s: bytelength = %u, eepromlength = %u", "PlbOnReadDefectV2", b, length);
    if (!readDefectBody(block, b, length))
        DefectClear();
}

bool PlBase::readDefectBody(const uint8_t *block, uint32_t b, uint32_t length)
{
    // The defect part must lie inside what the device delivered.
    if (b > length) {
        logError("%s: bad, bytelength = %u, eepromlength = %u", "PlbOnReadDefectV2", b, length);
        return false;
    }
    const uint32_t orig = le32(block + 5);
    // Bounds the allocation below by the size of the block: 1000 delivered bytes allow at most
    // 32000 unpacked ones. The product is formed in 64 bits so it can't overflow.
    if (uint64_t{orig} > uint64_t{length} * 32) {
        logError("%s: bad, orglength = %u, eepromlength = %u", "PlbOnReadDefectV2", orig, length);
        return false;
    }
    const ModelEntry *entry = EntryOf(Model);
    const bool skipModel = (Model->flag & MODEL_FLAG_BINSKIP) != 0;
    try {
        std::vector<uint8_t> body(std::max<uint32_t>(orig, 1));
        // On entry this is the room in the buffer, on return the number of bytes written. A longer
        // result fails in bzlib and a shorter one fails the comparison with orig.
        unsigned int got = orig;
        const int rc = BZ2_bzBuffToBuffDecompress(
            reinterpret_cast<char *>(body.data()), &got,
            const_cast<char *>(reinterpret_cast<const char *>(block + 9)), b - 9, 0, 0);
        if (rc != BZ_OK) {
            logError("%s: decompress failed", "PlbOnReadDefectV2");
            return false;
        }
        if (got != orig) {
            logError("%s: bad, bzlength = %u, orglength = %u", "PlbOnReadDefectV2", got, orig);
            return false;
        }
        BodyReader reader(body.data(), orig);
        if (!reader.lists(DefectLists, entry->defectNum, skipModel))
            return false;
    } catch (const std::bad_alloc &) {
        logError("%s: bad alloc", "PlbOnReadDefectV2");
        return false;
    }
    logInfo("%s: ok, ret = %d, orglength = %u", "PlbOnReadDefectV2", 0, orig);
    if (privateFlags() & PRIVFLAG_LOG_DEFECT) {
        for (uint32_t i = 0; i < entry->defectNum && i < 32; ++i) {
            const DefectMap &m = DefectLists[i];
            if (m.count == 0)
                continue;
            // Reverses the slot choice of PlbLoadDefectList: slots 1 and 2 belong to resolution 1,
            // slots 3 and 4 to resolution 2.
            const uint32_t r = skipModel && i > 0 ? (i - 1) / 2 + 1 : i;
            const WexocamResolution res = r < 16 ? Model->res[r] : WexocamResolution{0, 0};
            if (skipModel && i > 0)
                logInfo("%s: defect, %d, %u x %u, %s", "PlbOnReadDefectV2", m.count, res.width,
                        res.height, "Bin");
            else
                logInfo("%s: defect, %d, %u x %u", "PlbOnReadDefectV2", m.count, res.width,
                        res.height);
            for (const DefectEntry &e : m.entries)
                logInfo("%s: xy = %hd, %hd", "PlbOnReadDefectV2", e.x, e.y);
        }
    }
    // Set only after every list has been read, so a partly filled set is not reported as loaded.
    DefectMapLoaded = 1;
    return true;
}

// The returned map belongs to this object and its contents last until DefectClear. The result is
// the list as read, or its shifted copy for raw frames when the ISP offset is not zero.
const DefectMap *PlBase::PlbLoadDefectList(uint32_t res, bool raw)
{
    const uint32_t slots = EntryOf(Model)->defectNum;
    uint32_t slot = res;
    // Such models keep one list for resolution 0 and two for each further one: resolution 2 uses
    // slot 3, or slot 4 when Skip is set.
    if ((Model->flag & MODEL_FLAG_BINSKIP) && res > 0)
        slot = Skip ? 2 * res : 2 * res - 1;
    if (slot >= 32)
        return &g_emptyMap;
    if (raw && IspOffsetPresent && Device) {
        IspInfo info;
        Device->GetIspInfo(info);
        DefectMap &shifted = ShiftedDefectLists[slot];
        const DefectMap &asRead = DefectLists[slot];
        // The copy is made on the first raw request and then reused, so a later change of the ISP
        // offset has no effect until DefectClear empties it.
        if (shifted.entries.empty() && !asRead.entries.empty()) {
            const uint32_t c = std::min<uint32_t>(info.count, 32);
            int32_t pairAt = -1;
            // The device may report one offset pair for everything, one per slot or one per
            // resolution, told apart by the count. With 5 slots and a preview count of 3, ten
            // values put slot 3 at index 6, and six values put resolution 2 at index 4.
            if (c == 2)
                pairAt = 0;
            else if (c == 2 * slots)
                pairAt = static_cast<int32_t>(2 * slot);
            else if (c == 2 * Model->preview)
                pairAt = static_cast<int32_t>(2 * res);
            if (pairAt >= 0 && pairAt + 1 < static_cast<int32_t>(c)) {
                const int32_t dx = info.values[pairAt];
                const int32_t dy = info.values[pairAt + 1];
                if (dx != 0 || dy != 0) {
                    const WexocamResolution size =
                        res < 16 ? Model->res[res] : WexocamResolution{0, 0};
                    shifted.listIndex = asRead.listIndex;
                    shifted.resolution = asRead.resolution;
                    shifted.shifted = 1;
                    shifted.entries = asRead.entries;
                    for (DefectEntry &e : shifted.entries) {
                        // With dx = 8 and dy = 4, a segment on row 100 from 20 to 60 moves to row
                        // 104 from 28 to 68. For a column segment the roles of dx and dy swap.
                        if (e.kind == 6 || e.kind == 7) {
                            // Segments: the two ends run along the line, the index across.
                            const bool row = e.kind == 6;
                            const int32_t along = row ? dx : dy;
                            const uint32_t alongSize = row ? size.width : size.height;
                            int16_t line;
                            std::memcpy(&line, e.dx, sizeof line);
                            line = clampTo(line + (row ? dy : dx), row ? size.height : size.width);
                            std::memcpy(e.dx, &line, sizeof line);
                            e.x = clampTo(e.x + along, alongSize);
                            e.y = clampTo(e.y + along, alongSize);
                        } else {
                            // A point pushed outside the frame is held at the border, not dropped,
                            // so the copy keeps as many entries as the list it came from.
                            e.x = clampTo(e.x + dx, size.width);
                            e.y = clampTo(e.y + dy, size.height);
                        }
                    }
                    shifted.count = static_cast<int32_t>(shifted.entries.size());
                }
            }
        }
        if (!shifted.entries.empty())
            return &shifted;
    }
    return &DefectLists[slot];
}

// Shifted copies are derived from the lists and the pipelines keep defect slots of their own, so
// all must be emptied together or old points would outlive the map.
void PlBase::DefectClear()
{
    logInfo("%s", "DefectClear");
    DefectMapLoaded = 0;
    for (DefectMap &m : DefectLists)
        m.clear();
    for (DefectMap &m : ShiftedDefectLists)
        m.clear();
    PL_DefectClear(Pl8);
    PL_DefectClear(Pl16);
}

// Corrects the frame in place, using the list of the current resolution. Width and height are
// those of the full resolution even for a ROI frame, whose rectangle is passed separately.
void PlbCorrectDefects(PlBase *plb, FrontBuffer *frame)
{
    if (!plb || !frame || !frame->data)
        return;
    const DefectMap *map = plb->PlbLoadDefectList(plb->ResolutionIndex, plb->Cfg && plb->Cfg->raw);
    if (!map || map->count == 0)
        return;
    const uint32_t r = plb->ResolutionIndex;
    if (r >= 16)
        return;
    const auto w = static_cast<int32_t>(plb->Model->res[r].width);
    const auto h = static_cast<int32_t>(plb->Model->res[r].height);
    const Rect *roi = frame->roiFlag ? &frame->roi : nullptr;
    const bool deepModel = EntryOf(plb->Model)->maxBitDepth > 8;
    const bool deep = deepFormat(frame->pixelFormat);
    // The 16-bit routine needs a deep model as well as a deep format. A deep frame that misses a
    // condition is left alone, since the 8-bit routine would read its samples as single bytes.
    if (plb->Pl16 && deepModel && deep)
        DefectCorrect16(plb->Pl16, map, w, h, reinterpret_cast<uint16_t *>(frame->data), roi);
    else if (plb->Pl8 && !deep)
        DefectCorrect8(plb->Pl8, map, w, h, frame->data, roi);
}

void PL_DefectClear(PLPipeline *pl)
{
    logInfo("%s", "PL_DefectClear");
    if (!pl)
        return;
    for (DefectSlot &s : pl->DefectSlots) {
        s.prepared = false;
        s.count = 0;
        s.left = s.top = s.right = s.bottom = 0;
        s.entries.clear();
        // clear() alone keeps the capacity, so this asks for the memory of a large list to be
        // given back.
        s.entries.shrink_to_fit();
    }
}

// Only the flag changes; the lists and prepared slots stay, so switching back on needs no new read
// of the EEPROM.
void PL_SetDefectEnable(PLPipeline *pl, bool on)
{
    logInfo("%s: %d", "PL_SetDefectEnable", on ? 1 : 0);
    if (!pl)
        return;
    if (on)
        pl->Settings.PLFlags |= kPlfDefect;
    else
        pl->Settings.PLFlags &= ~kPlfDefect;
}
