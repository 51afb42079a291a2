// The frame hand-over of the GigE camera object: the packets of one complete frame go into a
// front buffer, the frame trailer's items into the frame record, and the buffer back to the
// streaming engine. Runs on the stream engine's receive thread.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camlib/core/frame_bytes.h"
#include "camlib/core/frame_info.h"
#include "camlib/core/trace_log.h"
#include "camlib/gige/gige_impl.h"
#include "camlib/gige/gige_stream.h"

using calvex::logError;
using calvex::logFrame;
using namespace calvex::gige;

namespace
{

constexpr uint32_t kMaxTrailer = 8192;
constexpr uint32_t kSatelliteBytes = 60;

// Bytes each frame-info item occupies in the trailer, by id.
uint32_t itemSize(uint16_t id)
{
    static const uint8_t sizes[] = {4, 8, 4, 2, 2, 4, 4, 8, 4, 4, 4, 8, 4, kSatelliteBytes};
    return id < sizeof sizes ? sizes[id] : 0;
}

bool isDigit(uint8_t b)
{
    return b <= 9;
}

// Degrees (degDigits digits) and minutes (7 digits, two before the point) into millionths of
// a degree.
int32_t angle(const uint8_t *p, int degDigits)
{
    int64_t deg = 0;
    for (int i = 0; i < degDigits; ++i)
        deg = deg * 10 + (isDigit(p[i]) ? p[i] : 0);
    int64_t minutes = 0;
    for (int i = 0; i < 7; ++i)
        minutes = minutes * 10 + (isDigit(p[degDigits + i]) ? p[degDigits + i] : 0);
    return int32_t(deg * 1000000 + minutes / 6);
}

} // namespace

namespace calvex::gige
{

// The satellite block: UTC start and end, and the position unless the count says none.
void DecodeSatellite(const uint8_t *p, WexocamFrameInfoExt &f)
{
    f.utcstart = UtcFromPackedTime(p);
    f.utcend = UtcFromPackedTime(p + 15);
    f.satellite = uint16_t((isDigit(p[30]) ? p[30] : 0) * 10 + (isDigit(p[31]) ? p[31] : 0));
    f.flag |= 0x40;
    if (p[30] == 0x15 && p[31] == 0x15)
        return;
    f.longitude = angle(p + 32, 3);
    if (p[42] == 'W')
        f.longitude = -f.longitude;
    f.latitude = angle(p + 43, 2);
    if (p[52] == 'S')
        f.latitude = -f.latitude;
    // dddd.d with "," and "M" padding and a "-" sign inside the four integer positions.
    bool negative = false;
    int32_t whole = 0;
    for (int i = 54; i < 58; ++i) {
        if (p[i] == '-')
            negative = true;
        else if (isDigit(p[i]))
            whole = whole * 10 + p[i];
    }
    const int32_t tenths = isDigit(p[59]) ? p[59] : 0;
    const int32_t milli = whole * 1000 + tenths * 100;
    f.altitude = negative ? -milli : milli;
}

// The timestamp raw / tsclock; false when the result is not a defined u64.
bool TimestampOf(uint64_t raw, double tsclock, uint64_t *out)
{
    if (!(tsclock > 0) || !std::isfinite(tsclock))
        return false;
    const double q = double(raw) / tsclock;
    if (!(q < 18446744073709551616.0))
        return false;
    *out = uint64_t(q);
    return true;
}

// The frame-info items of the trailer (the last trailer bytes of data[0, length)).
void DecodeTrailer(const GDesc &d, const uint8_t *data, uint32_t length, uint32_t trailer,
                   WexocamFrameInfoExt &f)
{
    for (const GFrameInfo &item : d.frameinfo) {
        const uint32_t size = itemSize(item.id);
        if (size == 0 || item.offset < 1)
            continue;
        const uint32_t off = uint32_t(item.offset);
        // The item must lie inside the trailer, and inside the data.
        if (off < size || off > trailer || off > length)
            continue;
        const uint8_t *p = data + (length - off);
        switch (item.id) {
        case 0:
            f.seq = rd32(p);
            f.flag |= 0x1;
            break;
        case 1: {
            uint64_t ts = 0;
            if (TimestampOf(rd64(p), d.tsclock, &ts)) {
                f.timestamp = ts;
                f.flag |= 0x2;
            }
            break;
        }
        case 2:
            f.item2 = rd32(p);
            f.flag |= 0x4;
            break;
        case 3:
            f.item3 = rd16(p);
            f.flag |= 0x8;
            break;
        case 4:
            f.item4 = rd16(p);
            f.flag |= 0x10;
            break;
        case 5:
            f.item5 = rd32(p);
            f.flag |= 0x20;
            break;
        case 6:
            f.lum = rd32(p);
            f.flag |= 0x80;
            break;
        case 7:
            f.fv = rd64(p);
            f.flag |= 0x80;
            break;
        case 8:
            f.meany = rd32(p);
            break;
        case 9:
            f.peaky = rd32(p);
            break;
        case 10:
            f.item10 = rd32(p);
            f.flag |= 0x100;
            break;
        case 11:
            f.item11 = rd64(p);
            f.flag |= 0x100;
            break;
        case 12:
            f.item12 = rd32(p);
            f.flag |= 0x100;
            break;
        case 13:
            if (p[53] != 0)
                DecodeSatellite(p, f);
            break;
        default:
            break;
        }
    }
}

} // namespace calvex::gige

void GImpl::OnFrame(GPkt *const *pkts, uint32_t count)
{
    if (!getFront_ || !handBack_ || !desc_)
        return;
    FrontBuffer *fb = getFront_(nullptr);
    if (!fb)
        return;
    uint64_t received = 0;
    for (uint32_t i = 0; i < count; ++i)
        received += pkts[i]->len;
    const GResEntry *r = resEntry();
    const uint32_t expected = r ? CalcFrameBytes(fb, r->width, r->height) : 0;
    const uint32_t extra = uint32_t(std::max<int32_t>(desc_->extrabytes, 0));
    uint32_t trailer = 0;
    bool ok = true;
    if (received == uint64_t(expected) + extra)
        trailer = extra;
    else if (received >= expected && received <= uint64_t(expected) + kMaxTrailer)
        trailer = uint32_t(received - expected);
    else
        ok = false;
    // A frame larger than the buffer would be written past its end.
    if (ok && received > fb->size)
        ok = false;
    if (!ok || !r) {
        logError("%s: bad length, frame = %u, extrabytes = %d, recv = %u", "fix_extrabytes",
                 expected, desc_->extrabytes, uint32_t(received));
        handBack_(fb, 0);
        return;
    }
    const uint32_t length = uint32_t(received);
    uint8_t *dst = fb->data;
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(dst, pkts[i]->payload, pkts[i]->len);
        dst += pkts[i]->len;
    }
    fb->trailerBytes = trailer;
    WexocamFrameInfoExt &f = fb->frame;
    if (trailer)
        DecodeTrailer(*desc_, fb->data, length, trailer, f);
    if (f.flag & 0x40) {
        char start[calvex::kUtcTextBytes] = {}, end[calvex::kUtcTextBytes] = {};
        FormatUtcTime(start, f.utcstart);
        FormatUtcTime(end, f.utcend);
        logFrame("%s: len = %u, seq = %u, ts = %llu, utcstart = %s, utcend = %s, longitude = "
                 "%.6f, latitude = %.6f, altitude = %.3f, satellite = %hu",
                 "onframe", length, f.seq, static_cast<unsigned long long>(f.timestamp), start,
                 end, f.longitude / 1e6, f.latitude / 1e6, f.altitude / 1e3, f.satellite);
    } else if (f.flag & 0x80) {
        logFrame("%s: len = %u, seq = %u, ts = %llu, fv = %llu, lum = %u", "onframe", length,
                 f.seq, static_cast<unsigned long long>(f.timestamp),
                 static_cast<unsigned long long>(f.fv), f.lum);
    } else if (!(f.flag & 0x3)) {
        logFrame("%s: len = %u", "onframe", length);
    } else {
        logFrame("%s: len = %u, seq = %u, ts = %llu", "onframe", length, f.seq,
                 static_cast<unsigned long long>(f.timestamp));
    }
    PL_AutoExposure(fb);
    handBack_(fb, 1);
}
