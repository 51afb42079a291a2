/*
 * Turns the metadata of a frame into text and layout codes. The log function formats its two UTC
 * times through FormatUtcTime, which passes gmtime_r to the formatter that takes a replaceable
 * calendar function. The layout lookup is independent of both. No state is kept between calls;
 * text goes into buffers the caller owns.
 */
#include "camlib/core/frame_info.h"

#include <cstdio>

#include "camlib/algo/demosaic_bilinear.h"
#include "camlib/core/trace_log.h"

namespace calvex
{

void formatUtcTimeWith(char *text, uint64_t nanoseconds, UtcCalendarFn calendar)
{
    const time_t seconds = static_cast<time_t>(nanoseconds / 1000000000ull);
    const long long rest = static_cast<long long>(nanoseconds % 1000000000ull);
    struct tm t {
    };
    // A null result leaves t unusable, so the raw nanosecond count is printed instead of a date.
    if (!calendar(&seconds, &t)) {
        std::snprintf(text, kUtcTextBytes, "%llu", static_cast<unsigned long long>(nanoseconds));
        return;
    }
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. A rest of 123456789 prints
    // as 123.456.789.
    std::snprintf(text, kUtcTextBytes, "%04d%02d%02dT%02d:%02d:%02d.%03lld.%03lld.%03lld",
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  rest / 1000000, rest / 1000 % 1000, rest % 1000);
}

void logGrabFrameResult(const WexocamFrameInfoExt &r, int32_t result)
{
    if (!logEnabled(kLogFrameMask))
        return;
    // Without a frame only the result is logged; the record is not read.
    if (result <= 0) {
        logWriteUnchecked("%s: -->, %d", "GrabFrame", result);
        return;
    }
    const unsigned long long ts = r.timestamp;
    // The first matching flag decides the line, so a record with both GPS and LUMFV set logs no fv
    // or lum.
    if (r.flag & FRAMEINFO_FLAG_GPS) {
        char start[kUtcTextBytes];
        char end[kUtcTextBytes];
        FormatUtcTime(start, r.utcstart);
        FormatUtcTime(end, r.utcend);
        logWriteUnchecked("%s: -->, seq = %u, ts = %llu, utcstart = %s, utcend = %s, longitude = "
                          "%.6f, latitude = %.6f, altitude = %.3f, satellite = %hu",
                          "GrabFrame", r.seq, ts, start, end, r.longitude / 1000000.0,
                          r.latitude / 1000000.0, r.altitude / 1000.0, r.satellite);
    } else if (r.flag & FRAMEINFO_FLAG_LUMFV) {
        logWriteUnchecked("%s: -->, seq = %u, ts = %llu, fv = %llu, lum = %u", "GrabFrame", r.seq,
                          ts, static_cast<unsigned long long>(r.fv), r.lum);
    } else if (r.flag & (FRAMEINFO_FLAG_SEQ | FRAMEINFO_FLAG_TIMESTAMP)) {
        logWriteUnchecked("%s: -->, seq = %u, ts = %llu", "GrabFrame", r.seq, ts);
    } else {
        logWriteUnchecked("%s: -->", "GrabFrame");
    }
}

} // namespace calvex

void FormatUtcTime(char *text, uint64_t nanoseconds)
{
    calvex::formatUtcTimeWith(text, nanoseconds, gmtime_r);
}

uint32_t FrameFourCC(uint8_t bayerPhase, uint8_t pixelFormat, int32_t x, int32_t y)
{
    using calvex::fourCC;
    // Indexed by phase; the letters name the sites (0,0), (0,1), (1,0), (1,1) as (x, y).
    static constexpr uint32_t kBayer[4] = {fourCC("GBRG"), fourCC("RGGB"), fourCC("BGGR"),
                                           fourCC("GRBG")};
    switch (pixelFormat) {
    case RAW8:
    case RAW10:
    case RAW12:
    case RAW14:
    case RAW16:
    case RAW12PACK:
    case RAW11:
    case HDR8HL:
    case HDR10HL:
    case HDR11HL:
    case HDR12HL:
    case HDR14HL:
        // The shift moves the sensor's phase to the frame's first pixel. The table is named by
        // columns: phase 0, rows GR over BG, reads G, B, R, G downwards and so is GBRG.
        return kBayer[BayerShiftForOffset(bayerPhase, x, y)];
    case YUV411:
        return fourCC("Y411");
    case VUYY:
        return fourCC("VUYY");
    case YUV444:
        return fourCC("Y444");
    case RGB888:
        return fourCC("RGB8");
    case GMCY8:
    case GMCY12:
        return fourCC("RGGB");
    case UYVY:
        return fourCC("UYVY");
    default:
        return 0;
    }
}
