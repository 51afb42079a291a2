#pragma once
// Small helpers around one frame: the UTC time text of the frame record, the FourCC of a
// frame's layout, and the grab thread's log line for a frame read.

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "camlib/api/calvexcam_types.h"

// Writes the UTC calendar time of a nanosecond count since 1970 as
// "YYYYMMDDThh:mm:ss.mmm.uuu.nnn" (milliseconds, microseconds and nanoseconds of the second),
// or the plain count ("%llu") when the calendar conversion fails. text holds at least
// kUtcTextBytes bytes.
void FormatUtcTime(char *text, uint64_t nanoseconds);

// The layout of a frame whose first pixel is sensor pixel (x, y), first character in the
// lowest byte: the Bayer pattern ("RGGB", "GBRG", "BGGR", "GRBG", sites named column by column)
// for Bayer formats, "Y411", "VUYY", "Y444", "RGB8", "UYVY" for the colour-pixel formats,
// "RGGB" for the GMCY formats (converted to that mosaic), 0 for anything else. bayerPhase is
// the processing object's phase of the whole sensor (0 GRBG, 1 RGGB, 2 BGGR, 3 GBRG by rows).
uint32_t FrameFourCC(uint8_t bayerPhase, uint8_t pixelFormat, int32_t x, int32_t y);

namespace calvex
{

constexpr size_t kUtcTextBytes = 128;

// The four characters of a FourCC, first character in the lowest byte.
constexpr uint32_t fourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}
// "YYYY": the FourCC of monochrome frames.
constexpr uint32_t kFourCCMono = 0x59595959u;

// The calendar conversion FormatUtcTime uses; null result = failure. Tests replace it.
using UtcCalendarFn = struct tm *(*)(const time_t *, struct tm *);
void formatUtcTimeWith(char *text, uint64_t nanoseconds, UtcCalendarFn calendar);

// The grab thread's verbose line after a frame read with result `result`, detailed by the
// record's flag bits (0x40 UTC times and position, else 0x80 focus value and luminance,
// else 0x1/0x2 sequence number and timestamp).
void logGrabFrameResult(const WexocamFrameInfoExt &record, int32_t result);

} // namespace calvex
