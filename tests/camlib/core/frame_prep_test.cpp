/*
 * Exercises the steps that turn a device frame into samples the pipeline can use: check the
 * claimed geometry, unpack or convert, crop to the ROI, then apply offset, binning and padding.
 * The first three run in that order through unpackAndCrop, and the first fault stops the chain.
 * They work in place on the frame buffer, with GMCY conversion the exception that writes to a
 * separate scratch, and pass their result on in a PreparedFrame. The remaining tests cover the
 * pure helpers for sizes, trailer levels and bitmap headers.
 */
#include "camlib/core/frame_prep.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/raw_prep.h"
#include "camlib/core/cpu_facts.h"

namespace
{

using calvex::FrameFault;
using calvex::FrameSize;
using calvex::PreparedFrame;
using calvex::RawPrepOptions;
using calvex::Rect;

// A frame buffer over heap memory of exactly `bytes`, so that any access past it is caught by
// AddressSanitizer.
struct TestFrame {
    explicit TestFrame(size_t bytes, uint8_t format) : mem(new uint8_t[bytes]), bytes(bytes)
    {
        // A non-zero fill, so that memory the code was not given values for does not pass as black
        // pixels.
        std::memset(mem.get(), 0xEE, bytes);
        fb = FrontBuffer{};
        fb.base = fb.data = mem.get();
        // The claimed size equals the allocation, so the bounds the code checks are the real ones.
        fb.size = static_cast<uint32_t>(bytes);
        fb.pixelFormat = format;
    }
    uint16_t *words() { return reinterpret_cast<uint16_t *>(mem.get()); }
    std::vector<uint8_t> snapshot() const { return {mem.get(), mem.get() + bytes}; }

    std::unique_ptr<uint8_t[]> mem;
    size_t bytes;
    FrontBuffer fb;
};

// The flag is separate from the rectangle, so a test can store a window that the frame does not
// announce, or announce one that is empty.
void setRoi(FrontBuffer &fb, Rect roi, Rect window, bool windowFlag)
{
    fb.roiFlag = 1;
    fb.roi = roi;
    fb.window = window;
    fb.windowFlag = windowFlag ? 1 : 0;
}

// Steps 2 and 3 of the preparation as the pipeline thread runs them.
FrameFault unpackAndCrop(TestFrame &t, uint32_t resW, uint32_t resH, PreparedFrame *out,
                         const RawPrepOptions &options = {}, calvex::GmcyScratch scratch = {})
{
    // The geometry goes first because the later steps move bytes by these rectangles; a bad one
    // has to stop here, before the buffer changes.
    FrameFault f = calvex::checkFrameGeometry(t.fb, resW, resH);
    if (f != FrameFault::None)
        return f;
    f = calvex::unpackOrConvert(t.fb, resW, resH, options, scratch, out);
    if (f != FrameFault::None)
        return f;
    // The crop still needs the frame buffer, as the ROI's place inside the window is known only
    // there.
    return calvex::cropToRoi(t.fb, resW, resH, out);
}

TEST(FramePrep, OutputSizeIsTheRoiOrTheResolution)
{
    // 64 bytes are enough, since this call only works out a size and reads no pixels.
    TestFrame t(64, RAW8);
    EXPECT_EQ(calvex::frameOutputSize(t.fb, 1920, 1080).width, 1920u);
    setRoi(t.fb, Rect{10, 20, 60, 80}, Rect{}, false);
    const FrameSize roi = calvex::frameOutputSize(t.fb, 1920, 1080);
    EXPECT_EQ(roi.width, 50u);
    EXPECT_EQ(roi.height, 60u);
    // An all-zero window is the whole resolution: nothing to refuse, nothing cropped away.
    TestFrame big(100 * 80, RAW8);
    setRoi(big.fb, Rect{10, 20, 60, 80}, Rect{}, false);
    EXPECT_EQ(calvex::checkFrameGeometry(big.fb, 100, 80), FrameFault::None);
    // The buffer still holds the full 100 columns although the ROI is 50 wide: the delivered size
    // describes what the device sent, the output size what is kept.
    EXPECT_EQ(calvex::deliveredSize(big.fb, 100, 80).width, 100u);
}

TEST(FramePrep, PackedRoiFrameIsUnpackedNotCropped)
{
    // 6 x 2 packed samples (18 bytes), window = ROI; the trailer follows at the packed size
    // rounded up to 16 bytes (32) and must end up right behind the 24 unpacked bytes.
    const uint32_t w = 6, h = 2, trailer = 5;
    // The 40 bytes hold the packed samples (0 to 17), a gap, and the trailer at 32 to 36.
    TestFrame t(40, RAW12PACK);
    for (uint32_t k = 0; k < 6; ++k) {
        // Bytes 21 43 65 hold two samples: the low nibble of the middle byte tops the first
        // (0x321), and its high nibble is the bottom of the second (0x654).
        t.mem[3 * k] = 0x21;
        t.mem[3 * k + 1] = 0x43;
        t.mem[3 * k + 2] = 0x65;
    }
    std::memcpy(t.mem.get() + 32, "TRAIL", trailer);
    t.fb.trailerBytes = trailer;
    // With the window equal to the ROI, the unpacked 6 x 2 samples are already the result.
    // Cropping them again by the ROI origin would read far outside them.
    setRoi(t.fb, Rect{8, 6, 14, 8}, Rect{8, 6, 14, 8}, true);
    PreparedFrame p;
    ASSERT_EQ(unpackAndCrop(t, 64, 48, &p), FrameFault::None);
    EXPECT_EQ(p.size.width, 6u);
    EXPECT_EQ(p.size.height, 2u);
    for (uint32_t i = 0; i < w * h; i += 2) {
        EXPECT_EQ(t.words()[i], 0x321);
        EXPECT_EQ(t.words()[i + 1], 0x654);
    }
    // The trailer moves down from byte 32 to byte 24, because later code looks for it right after
    // the image.
    EXPECT_EQ(std::memcmp(t.mem.get() + w * h * 2, "TRAIL", trailer), 0);
}

TEST(FramePrep, PackedWindowFrameUnpacksAtTheWindowSize)
{
    // The window (6 x 2) is wider than the ROI (4 x 2): unpack 6 x 2, then crop columns 1..4.
    TestFrame t(6 * 2 * 2, RAW12PACK);
    uint8_t *b = t.mem.get();
    for (uint32_t k = 0; k < 6; ++k) { // six groups: sample pairs (k, 100 + k)
        const uint16_t s0 = static_cast<uint16_t>(k), s1 = static_cast<uint16_t>(100 + k);
        b[3 * k] = s0 & 0xFF;
        // For k = 0 the second sample is 100 = 0x64, so the middle byte becomes 0x40 and the last
        // one 0x06.
        b[3 * k + 1] = static_cast<uint8_t>((s0 >> 8) | (s1 & 0x0F) << 4);
        b[3 * k + 2] = static_cast<uint8_t>(s1 >> 4);
    }
    // The ROI starts one column right of the window (11 - 10) and ends before column 5 (15 - 10).
    setRoi(t.fb, Rect{11, 4, 15, 6}, Rect{10, 4, 16, 6}, true);
    PreparedFrame p;
    ASSERT_EQ(unpackAndCrop(t, 64, 48, &p), FrameFault::None);
    // Unpacked rows: 0 100 1 101 2 102 / 3 103 4 104 5 105; columns 1..4 of each.
    const uint16_t expected[8] = {100, 1, 101, 2, 103, 4, 104, 5};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(t.words()[i], expected[i]) << i;
}

template <typename T> void expectCrop(uint8_t format)
{
    const uint32_t ww = 100, wh = 80;
    TestFrame t(ww * wh * sizeof(T) + 8, format);
    T *px = reinterpret_cast<T *>(t.mem.get());
    for (uint32_t y = 0; y < wh; ++y)
        for (uint32_t x = 0; x < ww; ++x)
            px[y * ww + x] = static_cast<T>(sizeof(T) == 1 ? (x * 3 + y * 7) : (y * 1000 + x));
    t.fb.trailerBytes = 8;
    // Unpacked formats have the trailer directly behind the window's pixels, with no rounding to
    // 16 bytes.
    std::memcpy(t.mem.get() + ww * wh * sizeof(T), "12345678", 8);
    setRoi(t.fb, Rect{10, 20, 60, 80}, Rect{0, 0, 100, 80}, true);
    PreparedFrame p;
    // The resolution (200 x 100) is larger than the window on purpose: source rows are 100 samples
    // apart, and stepping by the resolution would mix rows.
    ASSERT_EQ(unpackAndCrop(t, 200, 100, &p), FrameFault::None);
    ASSERT_EQ(p.size.width, 50u);
    ASSERT_EQ(p.size.height, 60u);
    for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 0; x < 50; ++x) {
            // Output pixel (0, 0) comes from (10, 20), which is 20010 in the 16-bit pattern.
            const uint32_t sx = x + 10, sy = y + 20;
            const T want = static_cast<T>(sizeof(T) == 1 ? (sx * 3 + sy * 7) : (sy * 1000 + sx));
            ASSERT_EQ(px[y * 50 + x], want) << x << "," << y;
        }
    // For 16-bit samples the trailer moves from byte 16000 to byte 6000.
    EXPECT_EQ(std::memcmp(t.mem.get() + 50 * 60 * sizeof(T), "12345678", 8), 0);
}

TEST(FramePrep, CropTakesExactlyTheRoiRowsAndColumns)
{
    expectCrop<uint8_t>(RAW8);
    expectCrop<uint16_t>(RAW12);
}

// Each of the device's claims that would lead outside the buffer refuses the frame before
// anything moves.
TEST(FramePrep, UntrustedGeometryIsRefusedUntouched)
{
    struct Case {
        const char *what;
        uint8_t format;
        size_t bytes;
        uint32_t trailer;
        bool roi;
        Rect roiRect, window;
        bool windowFlag;
        FrameFault expected;
    };
    const Rect none{};
    // The frame is 64 x 48 and each case breaks one rule. The window of 80 x 50 gets a buffer of
    // 65536 bytes, so that only the resolution can refuse it. The trailer case is one byte over
    // (3072 + 1), the RAW12 buffer one byte short of 6144. The packed case has room for its 4608
    // packed bytes but not for the 6144 they grow to.
    const Case cases[] = {
        {"roi outside its window",
         RAW8,
         4096,
         0,
         true,
         {0, 0, 40, 20},
         {10, 0, 50, 20},
         true,
         FrameFault::BadRoi},
        {"empty roi", RAW8, 4096, 0, true, {5, 5, 5, 9}, none, false, FrameFault::BadRoi},
        {"negative roi", RAW8, 4096, 0, true, {-2, 0, 8, 8}, none, false, FrameFault::BadRoi},
        {"window beyond the resolution",
         RAW8,
         1 << 16,
         0,
         true,
         {0, 0, 8, 8},
         {0, 0, 80, 50},
         true,
         FrameFault::BadWindow},
        {"window without roi",
         RAW8,
         4096,
         0,
         false,
         none,
         {0, 0, 8, 8},
         true,
         FrameFault::BadWindow},
        {"oversize trailer", RAW8, 64 * 48, 1, false, none, none, false, FrameFault::Oversize},
        {"undersized buffer", RAW12, 64 * 48 * 2 - 1, 0, false, none, none, false,
         FrameFault::Oversize},
        {"packed frame counted unpacked", RAW12PACK, 64 * 48 * 3 / 2 + 16, 0, false, none, none,
         false, FrameFault::Oversize},
        {"odd packed width",
         RAW12PACK,
         4096,
         0,
         true,
         {1, 0, 6, 4},
         {1, 0, 6, 4},
         true,
         FrameFault::OddPackedWidth},
    };
    for (const auto &c : cases) {
        TestFrame t(c.bytes, c.format);
        t.fb.trailerBytes = c.trailer;
        if (c.roi)
            setRoi(t.fb, c.roiRect, c.window, c.windowFlag);
        else {
            // A window can be claimed without an ROI, so it is set directly here and roiFlag stays
            // clear.
            t.fb.window = c.window;
            t.fb.windowFlag = c.windowFlag ? 1 : 0;
        }
        const auto before = t.snapshot();
        PreparedFrame p;
        EXPECT_EQ(unpackAndCrop(t, 64, 48, &p), c.expected) << c.what;
        EXPECT_EQ(t.snapshot(), before) << c.what;
    }
}

TEST(FramePrep, UnpackRefusesOddWidthAndSmallBuffersItself)
{
    // Even when called without the geometry check, the unpack moves nothing it cannot.
    TestFrame odd(4096, RAW12PACK);
    // Samples come in pairs of three bytes, so a row of 5 would end in the middle of a group.
    setRoi(odd.fb, Rect{0, 0, 5, 4}, Rect{0, 0, 5, 4}, true);
    PreparedFrame p;
    EXPECT_EQ(calvex::unpackOrConvert(odd.fb, 64, 48, {}, {}, &p), FrameFault::OddPackedWidth);
    // 6142 bytes would hold the 4608 packed ones, but the result is written to the same buffer and
    // needs 6144.
    TestFrame small(64 * 48 * 2 - 2, RAW12PACK);
    const auto before = small.snapshot();
    EXPECT_EQ(calvex::unpackOrConvert(small.fb, 64, 48, {}, {}, &p), FrameFault::Oversize);
    EXPECT_EQ(small.snapshot(), before);
}

// The preparation with each kernel table this processor can run.
std::vector<calvex::algo::RawPrepKernels> kernelTables()
{
    const calvex::CpuFacts host = calvex::algo::hostCpuFacts();
    std::vector<calvex::algo::RawPrepKernels> k;
    k.push_back(calvex::algo::selectRawPrepKernels(host, false));
    // Hand-written facts with AVX2 left out give a second table whatever the host reports.
    k.push_back(calvex::algo::selectRawPrepKernels(calvex::CpuFacts{true, true, false, 1}, true));
    // The AVX2 table is added only where the processor has it, as running it elsewhere would stop
    // the test with an illegal instruction.
    if (host.avx2)
        k.push_back(calvex::algo::selectRawPrepKernels(host, true));
    return k;
}

TEST(FramePrep, RawPreparationTable)
{
    struct Case {
        const char *what;
        uint8_t format;
        bool software;
        uint8_t offset;
        bool padding;
        uint8_t factor;
        uint16_t in[2];
        uint16_t out[2];
    };
    // The offset is subtracted without a floor, so 0 - 1 becomes 65535. Padding shifts a sample up
    // to fill 16 bits: RAW10 by 6 (0x3FF to 0xFFC0) and RAW12 by 4 (4095 to 65520). In the last
    // case the binned sample must still be 4095 when it is shifted, as 4095 << 4 is 65520.
    const Case cases[] = {
        {"zero offset wraps", RAW12, true, 1, false, 1, {0, 100}, {65535, 99}},
        {"RAW10 offset", RAW10, true, 1, false, 1, {0, 100}, {65535, 99}},
        {"RAW14 offset", RAW14, true, 2, false, 1, {1, 3}, {65535, 1}},
        {"RAW16 offset", RAW16, true, 1, false, 1, {0, 100}, {65535, 99}},
        {"RAW11 offset", RAW11, true, 1, false, 1, {0, 100}, {65535, 99}},
        {"RAW12PACK offset", RAW12PACK, true, 1, false, 1, {0, 100}, {65535, 99}},
        {"offset in the device", RAW12, false, 1, false, 1, {0, 100}, {0, 100}},
        {"no model offset", RAW12, true, 0, false, 1, {0, 100}, {0, 100}},
        {"HDR formats keep their samples", HDR12HL, true, 1, false, 1, {0, 100}, {0, 100}},
        {"RAW10 padding", RAW10, false, 0, true, 1, {0x3FF, 1}, {0xFFC0, 0x40}},
        {"RAW12 padding", RAW12, false, 0, true, 1, {4095, 1}, {65520, 16}},
        {"RAW16 is not padded", RAW16, false, 0, true, 1, {4095, 1}, {4095, 1}},
        {"binning before padding", RAW12, false, 0, true, 2, {4095, 4095}, {65520, 65520}},
    };
    for (const auto &k : kernelTables())
        for (const auto &c : cases) {
            // 4 x 4 frame: sample pairs repeat, so a factor of 2 sees the same values.
            std::vector<uint16_t> buf(16);
            for (size_t i = 0; i < buf.size(); ++i)
                buf[i] = c.in[i & 1];
            PreparedFrame p;
            p.data = reinterpret_cast<uint8_t *>(buf.data());
            // The capacity is in bytes, hence twice the sample count.
            p.capacity = buf.size() * 2;
            p.size = FrameSize{4, 4};
            RawPrepOptions o;
            o.blackOffset = c.offset;
            o.zeroOffsetSoftware = c.software;
            o.zeroPadding = c.padding;
            // The options only borrow the table; k lives until the loop moves on, well past the
            // call.
            o.kernels = &k;
            calvex::prepareRawSamples(&p, c.format, c.factor, 0x00, o);
            // Binning leaves fewer samples, packed from the start of the buffer, so the count
            // comes from the binned size and not from the 4 x 4 input.
            const uint32_t n = p.binned.width * p.binned.height;
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(buf[i], c.out[c.factor == 1 ? (i & 1) : 0])
                    << c.what << ", path " << int(k.path) << ", sample " << i;
        }
}

TEST(FramePrep, Raw8IsUntouchedAndOddWidthsAreWhole)
{
    std::vector<uint8_t> raw8(15 * 3, 0);
    PreparedFrame p;
    p.data = raw8.data();
    p.size = FrameSize{15, 3};
    RawPrepOptions o;
    // Offset and padding are both switched on to show that the format alone exempts RAW8;
    // subtracting 5 from 0 would leave 251.
    o.blackOffset = 5;
    o.zeroOffsetSoftware = true;
    o.zeroPadding = true;
    calvex::prepareRawSamples(&p, RAW8, 1, 0, o);
    EXPECT_EQ(raw8, std::vector<uint8_t>(15 * 3, 0));

    // 5 x 3 16-bit samples with packed rows: every sample changes once, none beyond.
    for (const auto &k : kernelTables()) {
        // 15 samples are in use and the sixteenth is a guard. A count of 15 leaves a remainder
        // after any group of 2, 4, 8 or 16, so the tail handling of the vector kernels is covered.
        std::vector<uint16_t> buf(16, 10);
        p.data = reinterpret_cast<uint8_t *>(buf.data());
        p.size = FrameSize{5, 3};
        // The offset of 5 stays set from above. With padding left on, the result would be 5 << 4 =
        // 80 instead of 5.
        o.zeroPadding = false;
        o.kernels = &k;
        calvex::prepareRawSamples(&p, RAW12, 1, 0, o);
        for (size_t i = 0; i < 15; ++i)
            ASSERT_EQ(buf[i], 5) << i;
        EXPECT_EQ(buf[15], 10);
    }
}

TEST(FramePrep, BinnedSizeInRawMode)
{
    EXPECT_EQ(calvex::binnedSize(FrameSize{1920, 1080}, 2).width, 960u);
    EXPECT_EQ(calvex::binnedSize(FrameSize{1920, 1080}, 2).height, 540u);
    // 1922 / 2 is 961, rounded down to 960; without binning the width is kept as it is.
    EXPECT_EQ(calvex::binnedSize(FrameSize{1922, 1080}, 2).width, 960u);
    EXPECT_EQ(calvex::binnedSize(FrameSize{1922, 1080}, 1).width, 1922u);
}

TEST(GmcyConversion, ConstantFramesClampTheGreen)
{
    std::vector<uint16_t> in16(8 * 6, 3000), out16(8 * 6, 0xABCD);
    // With equal samples the colour differences are zero, so red and blue equal the input and
    // green is twice it: 6000 is cut to 4095 here, and 400 to 255 in the 8-bit version.
    calvex::gmcyToRggb16(in16.data(), out16.data(), 8, 6, 4095);
    std::vector<uint8_t> in8(8 * 6, 200), out8(8 * 6, 0xAB);
    calvex::gmcyToRggb8(in8.data(), out8.data(), 8, 6, 255);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            // Green sits where column and row differ in parity, as in RGGB.
            const bool green = ((x ^ y) & 1) != 0;
            EXPECT_EQ(out16[y * 8 + x], green ? 4095 : 3000) << x << "," << y;
            EXPECT_EQ(out8[y * 8 + x], green ? 255 : 200) << x << "," << y;
        }
}

TEST(GmcyConversion, SixBySixFixtureByHand)
{
    // Row j holds base_j on even and base_j + d_j on odd columns, so every colour difference
    // is +-d of its row: a = d(j+2), b = d(j) after the odd-column sign change.
    const uint16_t base[6] = {1000, 1100, 1200, 1300, 1400, 1500};
    const uint16_t d[6] = {40, 80, 120, 160, 200, 240};
    std::vector<uint16_t> in(36), out(36, 0xABCD);
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i)
            in[j * 6 + i] = static_cast<uint16_t>(base[j] + ((i & 1) ? d[j] : 0));
    // Y sums two neighbours in row j and two in row j + 2: for row 2 that is 1200 + 1320 + 1400 +
    // 1600 = 5520. The colours are then R = Y + 2a + b/2, G = 2Y + b - a and B = Y - a/2 - 2b.
    // Rows 4 and 5 have no row two below them, which is why they are filled by copying.
    calvex::gmcyToRggb16(in.data(), out.data(), 6, 6, 4095);
    // Row 2 (bits 0 and 1 differ: a and b exchanged): Y = 5520 >> 2 = 1380, a = 120, b = 200;
    //   R = 1380 + 240 + 100 = 1720, G = 2760 + 200 - 120 = 2840.
    // Row 3 (no exchange): Y = 6000 >> 2 = 1500, a = 240, b = 160;
    //   G = 3000 + 160 - 240 = 2920, B = 1500 - 120 - 320 = 1060.
    // Rows 0, 1 become rows 2, 3 and rows 4, 5 become rows 2, 3; columns 0 and 5 copy 2 and 3.
    const uint16_t row2[6] = {1720, 2840, 1720, 2840, 1720, 2840};
    const uint16_t row3[6] = {2920, 1060, 2920, 1060, 2920, 1060};
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(out[j * 6 + i], (j & 1) ? row3[i] : row2[i]) << "row " << j << " col " << i;
}

TEST(GmcyConversion, ConvertsIntoTheScratchOrReportsFailure)
{
    TestFrame t(8 * 6 * 2, GMCY12);
    for (int i = 0; i < 48; ++i)
        t.words()[i] = 3000;
    RawPrepOptions o;
    // The model flag goes with the format: the frame is GMCY12 and the model is marked as
    // delivering it.
    o.modelFlags = MODEL_FLAG_GMCY12;
    // 48 samples are exactly the 96 bytes the converted frame needs.
    std::vector<uint16_t> scratch(48, 0);
    PreparedFrame p;
    ASSERT_EQ(calvex::unpackOrConvert(
                  t.fb, 8, 6, o,
                  calvex::GmcyScratch{reinterpret_cast<uint8_t *>(scratch.data()), 96}, &p),
              FrameFault::None);
    EXPECT_FALSE(p.gmcyFailed);
    // The prepared frame now points into the scratch, which must therefore outlive it.
    EXPECT_EQ(p.data, reinterpret_cast<uint8_t *>(scratch.data()));
    // Sample 1 is green: 2 x 3000, cut to the 12-bit maximum.
    EXPECT_EQ(scratch[1], 4095);

    // No scratch, a scratch too small, or a frame under 4 x 4: nothing converted, reported.
    const calvex::GmcyScratch noScratch{};
    const calvex::GmcyScratch small{reinterpret_cast<uint8_t *>(scratch.data()), 95};
    for (auto s : {noScratch, small}) {
        PreparedFrame q;
        // The failure is reported in gmcyFailed and not as a fault, which leaves the caller free
        // to deliver a frame anyway. The data pointer stays on the unconverted buffer.
        EXPECT_EQ(calvex::unpackOrConvert(t.fb, 8, 6, o, s, &q), FrameFault::None);
        EXPECT_TRUE(q.gmcyFailed);
        EXPECT_EQ(q.data, t.fb.data);
    }
    TestFrame tiny(3 * 6 * 2, GMCY12);
    PreparedFrame q;
    // The scratch is large enough for these 36 bytes, so the width of 3 is the sole reason for the
    // failure.
    calvex::unpackOrConvert(
        tiny.fb, 3, 6, o, calvex::GmcyScratch{reinterpret_cast<uint8_t *>(scratch.data()), 96}, &q);
    EXPECT_TRUE(q.gmcyFailed);
}

TEST(TrailerLevelRange, ReadOnlyFromAWholeTrailer)
{
    const uint32_t w = 4, h = 2, s = 2, image = w * h * s;
    // The image takes 16 bytes and the trailer 2130. The last trailer byte read is at offset 2129,
    // so 2130 is the shortest length that holds all three values.
    std::vector<uint8_t> buf(image + 2130, 0);
    buf[image + 2112] = 12;
    buf[image + 2120] = 240;
    buf[image + 2129] = 1;
    uint8_t lo = 0, hi = 0;
    EXPECT_TRUE(calvex::trailerLevelRange(buf.data(), buf.size(), 2130, w, h, s, &lo, &hi));
    EXPECT_EQ(lo, 12);
    EXPECT_EQ(hi, 240);
    // Short trailer, a trailer claimed beyond the buffer, and a clear flag bit: no range.
    EXPECT_FALSE(calvex::trailerLevelRange(buf.data(), buf.size(), 2129, w, h, s, &lo, &hi));
    // 16 + 5000 bytes would end far past the 2145 given as the buffer size.
    EXPECT_FALSE(calvex::trailerLevelRange(buf.data(), buf.size() - 1, 5000, w, h, s, &lo, &hi));
    // One more row makes the image 24 bytes, and 24 + 2130 no longer fits in 2146.
    EXPECT_FALSE(calvex::trailerLevelRange(buf.data(), buf.size(), 2130, w, h + 1, s, &lo, &hi));
    // The value 2 has bit 0 clear: that bit is tested, not whether the byte is non-zero.
    buf[image + 2129] = 2;
    EXPECT_FALSE(calvex::trailerLevelRange(buf.data(), buf.size(), 2130, w, h, s, &lo, &hi));
}

TEST(FrameDescription, RawModeOverAllFormats)
{
    // Both tables are indexed by the format number. Bits are the significant ones and bytes the
    // storage, so format 1 has 10 bits but takes two bytes: 60 pixels give 120 bytes, with no row
    // padding.
    const uint16_t bits[19] = {8,  10, 12, 14, 16, 12, 16, 24, 24, 8,
                               12, 12, 12, 11, 16, 16, 16, 16, 16};
    const uint32_t bytes[19] = {1, 2, 2, 2, 2, 2, 2, 3, 3, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    for (uint8_t f = 0; f < 19; ++f) {
        const BITMAPINFOHEADER d = calvex::rawDescription(f, FrameSize{10, 6}, 0x59595959);
        EXPECT_EQ(d.biBitCount, bits[f]) << int(f);
        EXPECT_EQ(d.biSizeImage, 60 * bytes[f]) << int(f);
        // The FourCC is stored as passed in, whatever the format.
        EXPECT_EQ(d.biCompression, 0x59595959u);
        EXPECT_EQ(d.biSize, 40u);
        EXPECT_EQ(d.biPlanes, 1);
        EXPECT_EQ(d.biWidth, 10);
        EXPECT_EQ(d.biHeight, 6);
    }
}

TEST(FrameDescription, ProcessedModeUsesPaddedRows)
{
    struct Case {
        uint32_t format, bits, size;
    };
    // 5 x 3 pixels: 15, 30, 20, 5, 10, 40 bytes a row before padding to 4.
    const Case cases[] = {{0, 24, 16 * 3}, {1, 48, 32 * 3}, {2, 32, 20 * 3},
                          {3, 8, 8 * 3},   {4, 16, 12 * 3}, {5, 64, 40 * 3}};
    for (const auto &c : cases) {
        const BITMAPINFOHEADER d = calvex::processedDescription(c.format, FrameSize{5, 3});
        EXPECT_EQ(d.biBitCount, c.bits);
        EXPECT_EQ(d.biSizeImage, c.size);
        EXPECT_EQ(d.biCompression, 0u);
    }
}

TEST(FrameDescription, UpsideDownMirrorsTheRoi)
{
    // The new top is 1080 - 80 and the new bottom 1080 - 20. The height stays 60, top stays above
    // bottom, and mirroring twice gives back the original.
    const Rect r = calvex::mirrorRoiVertically(Rect{10, 20, 60, 80}, 1080);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 60);
    EXPECT_EQ(r.top, 1000);
    EXPECT_EQ(r.bottom, 1060);
}

} // namespace
