// Raw frame sizes by pixel format, device window and trailer.

#include "camlib/core/frame_bytes.h"

#include <cstring>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/front_buffer.h"

namespace
{

// Zeroing the whole struct leaves both the ROI and window flags clear, so the size comes from the
// resolution passed in until a test sets a window.
FrontBuffer frameOf(uint8_t format, uint32_t trailer = 0)
{
    FrontBuffer f;
    std::memset(&f, 0, sizeof(f));
    f.pixelFormat = format;
    f.trailerBytes = trailer;
    return f;
}

TEST(CalcFrameBytes, BytesPerPixelByFormat)
{
    struct Case {
        uint8_t format;
        uint32_t expected; // for 100 x 10 pixels
    };
    // With 1000 pixels, expected / 1000 is the bytes per pixel; the packed format gives 1.5, as
    // two 12-bit samples share three bytes.
    const Case cases[] = {
        {RAW8, 1000},    {RAW10, 2000},   {RAW12, 2000},     {RAW14, 2000},   {RAW16, 2000},
        {YUV411, 1000},  {VUYY, 1000},    {YUV444, 3000},    {RGB888, 3000},  {GMCY8, 1000},
        {GMCY12, 2000},  {UYVY, 1000},    {RAW12PACK, 1500}, {RAW11, 2000},   {HDR8HL, 2000},
        {HDR10HL, 2000}, {HDR11HL, 2000}, {HDR12HL, 2000},   {HDR14HL, 2000},
    };
    for (const Case &c : cases) {
        const FrontBuffer f = frameOf(c.format);
        EXPECT_EQ(CalcFrameBytes(&f, 100, 10), c.expected) << calvexPixelFormatName(c.format);
    }
}

TEST(CalcFrameBytes, TrailerIsAddedAfterThePixels)
{
    const FrontBuffer f = frameOf(RAW12, 68);
    EXPECT_EQ(CalcFrameBytes(&f, 100, 10), 2068u);
}

TEST(CalcFrameBytes, DeviceWindowReplacesTheResolution)
{
    FrontBuffer f = frameOf(RAW12PACK, 4);
    f.window = {10, 20, 60, 30}; // 50 x 10
    // 100 x 100 x 1.5 = 15000, plus the 4 trailer bytes.
    EXPECT_EQ(CalcFrameBytes(&f, 100, 100), 15004u) << "window ignored without its flag";
    f.windowFlag = 1;
    // Now 50 x 10 x 1.5 = 750, plus 4.
    EXPECT_EQ(CalcFrameBytes(&f, 100, 100), 754u);
    // Right minus left is -50 here. It must count as no pixels and not wrap to a huge unsigned
    // width, and the trailer is still added.
    f.window = {60, 20, 10, 30};
    EXPECT_EQ(CalcFrameBytes(&f, 100, 100), 4u) << "an inverted window holds no pixels";
}

TEST(CalcFrameBytes, LargeFrameDoesNotOverflowBeforeTheCut)
{
    // 8192 x 8192 RGB888 = 201,326,592 bytes: fits 32 bits, its intermediate product too.
    const FrontBuffer f = frameOf(RGB888);
    // Counted in bits the frame is 67,108,864 x 24 = 1,610,612,736, still below 2^32.
    EXPECT_EQ(CalcFrameBytes(&f, 8192, 8192), 201326592u);
}

} // namespace
