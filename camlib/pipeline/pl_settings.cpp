/*
 * Maps a rectangle kind to its four coordinate fields in the settings block, for reading and for
 * writing, and derives the black-balance limit from a pixel format's bit depth.
 */
#include "camlib/pipeline/pl_settings.h"

#include "camlib/api/calvexcam_types.h"

namespace calvex
{

PlRect relRect(const PLSettings &s, PlRectKind kind)
{
    switch (kind) {
    case PlRectKind::Ae:
        return {s.AERectLeft, s.AERectTop, s.AERectRight, s.AERectBottom};
    case PlRectKind::Awb:
        return {s.AWBRectLeft, s.AWBRectTop, s.AWBRectRight, s.AWBRectBottom};
    case PlRectKind::Abb:
        break;
    }
    // Abb breaks out of the switch to here, so every path returns a rectangle.
    return {s.ABBRectLeft, s.ABBRectTop, s.ABBRectRight, s.ABBRectBottom};
}

void setRelRect(PLSettings &s, PlRectKind kind, const PlRect &r)
{
    switch (kind) {
    case PlRectKind::Ae:
        s.AERectLeft = r.left, s.AERectTop = r.top, s.AERectRight = r.right,
        s.AERectBottom = r.bottom;
        return;
    case PlRectKind::Awb:
        s.AWBRectLeft = r.left, s.AWBRectTop = r.top, s.AWBRectRight = r.right,
        s.AWBRectBottom = r.bottom;
        return;
    case PlRectKind::Abb:
        s.ABBRectLeft = r.left, s.ABBRectTop = r.top, s.ABBRectRight = r.right,
        s.ABBRectBottom = r.bottom;
        return;
    }
}

uint16_t blackLimit(uint8_t format)
{
    const unsigned depth = calvexPixelFormatDepth(format);
    // A 12-bit format gives (1 << 12) - 1 = 4095; a depth of 6 gives 255.
    return depth <= 8 ? 255 : static_cast<uint16_t>((1u << depth) - 1);
}

} // namespace calvex
