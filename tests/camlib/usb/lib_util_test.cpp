/*
 * Tests three helpers: merging rectangles that form one row or one column, cropping a frame inside
 * its own buffer, and finding the directory of the code that is running. The merge and crop tests
 * are driven by tables, with separate tables for crops that succeed and crops that are refused.
 * Crops are compared with a plain row-by-row copy taken from an untouched duplicate of the frame.
 * The directory is checked both for the program itself and for a shared object loaded at run time.
 */
#include "camlib/usb/lib_util.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/paths/test_paths.h"
#include <gtest/gtest.h>

namespace
{

using calvex::Rect;

// Turns a rectangle into a tuple, which compares by value and lets a failed check print the four
// numbers.
std::tuple<int32_t, int32_t, int32_t, int32_t> ltrb(const Rect &r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// One call of MergeRoiN. outBefore matters because the result is added to what the caller's
// rectangle already holds.
struct MergeCase {
    const char *name;
    std::vector<Rect> rects;
    uint32_t xStep, yStep, widthStep, heightStep;
    Rect outBefore;
    HRESULT expected;
    Rect outAfter; // checked on S_OK
};

class MergeRoiNCases : public ::testing::TestWithParam<MergeCase>
{
};

// The list may be empty, and its data pointer may then be null, so that case goes in with a count
// of 0.
TEST_P(MergeRoiNCases, FoldsOrRefuses)
{
    const MergeCase &c = GetParam();
    Rect out = c.outBefore;
    EXPECT_EQ(MergeRoiN(&out, c.rects.data(), static_cast<uint32_t>(c.rects.size()), c.xStep,
                        c.yStep, c.widthStep, c.heightStep),
              c.expected);
    if (c.expected == S_OK) {
        EXPECT_EQ(ltrb(out), ltrb(c.outAfter));
    }
}

const Rect kZero{0, 0, 0, 0};

// A row needs lefts on xStep and widths on widthStep; a column needs tops on yStep and heights on
// heightStep, and the other axis is not checked. Each part must fit by itself: heights 3 and 5
// fail a step of 2 although they add up to 8. The right edge grows by the sum of widths and not by
// the span, so a gap vanishes: 10 + 100 + 100 = 210, not 300. Widths of 2000000000 twice add up to
// 4000000000, beyond a signed 32-bit edge.
INSTANTIATE_TEST_SUITE_P(
    Lists, MergeRoiNCases,
    ::testing::Values(
        MergeCase{"SideBySide",
                  {{0, 0, 100, 50}, {100, 0, 200, 50}},
                  1,
                  1,
                  1,
                  1,
                  kZero,
                  S_OK,
                  {0, 0, 200, 50}},
        MergeCase{"Overlapping",
                  {{0, 0, 100, 50}, {50, 0, 150, 50}},
                  1,
                  1,
                  1,
                  1,
                  kZero,
                  E_INVALIDARG,
                  kZero},
        MergeCase{"LeftOffTheXStep",
                  {{0, 0, 2, 50}, {3, 0, 5, 50}},
                  2,
                  1,
                  1,
                  1,
                  kZero,
                  E_INVALIDARG,
                  kZero},
        MergeCase{"ColumnAtOddLeftIgnoresXStep",
                  {{3, 0, 9, 10}, {3, 10, 9, 20}},
                  2,
                  2,
                  4,
                  2,
                  kZero,
                  S_OK,
                  {3, 0, 9, 20}},
        MergeCase{"WidthOffTheWidthStep",
                  {{0, 0, 6, 10}, {6, 0, 10, 10}},
                  2,
                  1,
                  4,
                  1,
                  kZero,
                  E_INVALIDARG,
                  kZero},
        MergeCase{"HeightOffTheHeightStep",
                  {{0, 0, 8, 3}, {0, 3, 8, 8}},
                  1,
                  1,
                  1,
                  2,
                  kZero,
                  E_INVALIDARG,
                  kZero},
        MergeCase{"Grid",
                  {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 10, 10, 20}, {10, 10, 20, 20}},
                  1,
                  1,
                  1,
                  1,
                  kZero,
                  E_INVALIDARG,
                  kZero},
        MergeCase{"AddsToTheCallersOut",
                  {{0, 0, 100, 50}, {200, 0, 300, 50}},
                  1,
                  1,
                  1,
                  1,
                  {7, 0, 10, 0},
                  S_OK,
                  {7, 0, 210, 50}},
        MergeCase{
            "OneRectangleNeedsNoSteps", {{5, 6, 7, 8}}, 0, 0, 0, 0, kZero, S_OK, {5, 6, 7, 8}},
        // An empty list and zero steps that a rule divides by.
        MergeCase{"EmptyList", {}, 1, 1, 1, 1, kZero, E_INVALIDARG, kZero},
        MergeCase{"ZeroXStepSideBySide",
                  {{0, 0, 2, 4}, {2, 0, 4, 4}},
                  0,
                  1,
                  1,
                  1,
                  kZero,
                  E_INVALIDARG,
                  kZero},
        MergeCase{"ZeroWidthStepSideBySide",
                  {{0, 0, 2, 4}, {2, 0, 4, 4}},
                  1,
                  1,
                  0,
                  1,
                  kZero,
                  E_INVALIDARG,
                  kZero},
        MergeCase{"ZeroYStepStacked",
                  {{0, 0, 2, 4}, {0, 4, 2, 8}},
                  1,
                  0,
                  1,
                  1,
                  kZero,
                  E_INVALIDARG,
                  kZero},
        MergeCase{"ZeroStepsAnAxisDoesNotUse",
                  {{0, 0, 2, 4}, {0, 4, 2, 8}},
                  0,
                  1,
                  0,
                  1,
                  kZero,
                  S_OK,
                  {0, 0, 2, 8}},
        MergeCase{"SumLeavesI32",
                  {{0, 0, 2000000000, 1}, {-2000000000, 0, 0, 1}},
                  1,
                  1,
                  1,
                  1,
                  kZero,
                  E_INVALIDARG,
                  kZero}),
    [](const ::testing::TestParamInfo<MergeCase> &info) { return info.param.name; });

// The count is 1 in both calls and the steps are valid, so only the null pointer can be the reason
// for the refusal.
TEST(MergeRoiN, NullPointersAreRefused)
{
    const Rect r{0, 0, 1, 1};
    Rect out{};
    EXPECT_EQ(MergeRoiN(&out, nullptr, 1, 1, 1, 1, 1), E_INVALIDARG);
    EXPECT_EQ(MergeRoiN(nullptr, &r, 1, 1, 1, 1, 1), E_INVALIDARG);
}

// A frame of frameWidth x frameHeight pixels filled with distinct bytes, followed by a trailer
// and spare room, so that a crop can be compared with a naive one.
class CopyRectFrame
{
public:
    // The size is widened to size_t before multiplying, so that a large frame does not overflow 32
    // bits. spare is room behind the trailer; with 0 the buffer ends exactly where the trailer
    // does.
    CopyRectFrame(uint32_t w, uint32_t h, uint8_t bpp, uint32_t trailer, size_t spare = 16)
        : w_(w), h_(h), bpp_(bpp), trailer_(trailer), buf_(size_t{w} * h * bpp + trailer + spare)
    {
        // Steps of 7 run through all 256 byte values before repeating, so a row copied from a
        // slightly wrong offset does not match.
        for (size_t i = 0; i < buf_.size(); ++i)
            buf_[i] = static_cast<uint8_t>(i * 7 + 3);
        // Taken after the fill and never written again, as crop() works in place and destroys the
        // source of the expected bytes.
        original_ = buf_;
    }

    // Crops in place and states the true buffer size as capacity. Tests that need a smaller
    // capacity call CopyRect themselves through data().
    HRESULT crop(uint32_t width, uint32_t height, uint32_t x, uint32_t y)
    {
        return CopyRect(buf_.data(), w_, h_, width, height, x, y, bpp_, trailer_, buf_.size());
    }

    // The cropped rows and then the trailer, from the untouched copy.
    std::vector<uint8_t> expected(uint32_t width, uint32_t height, uint32_t x, uint32_t y) const
    {
        std::vector<uint8_t> e;
        for (uint32_t r = y; r < y + height; ++r) {
            // Byte offset of the first wanted pixel in row r. For width 8, 2 bytes per pixel and x
            // = 2, row 1 starts at (8 + 2) * 2 = 20.
            const size_t at = (size_t{r} * w_ + x) * bpp_;
            e.insert(e.end(), original_.begin() + at,
                     original_.begin() + at + size_t{width} * bpp_);
        }
        // The trailer starts after the full source frame, not after the crop: 8 x 6 pixels of 2
        // bytes put it at 96.
        const size_t trailerAt = size_t{w_} * h_ * bpp_;
        e.insert(e.end(), original_.begin() + trailerAt, original_.begin() + trailerAt + trailer_);
        return e;
    }

    // The packed crop is usually shorter than the buffer, and the bytes behind it are left out of
    // the comparison.
    std::vector<uint8_t> prefix(size_t n) const { return {buf_.begin(), buf_.begin() + n}; }
    const std::vector<uint8_t> &bytes() const { return buf_; }
    const std::vector<uint8_t> &original() const { return original_; }
    size_t capacity() const { return buf_.size(); }
    uint8_t *data() { return buf_.data(); }

private:
    uint32_t w_, h_;
    uint8_t bpp_;
    uint32_t trailer_;
    std::vector<uint8_t> buf_;
    std::vector<uint8_t> original_;
};

TEST(CopyRect, FullFrameAtOriginLeavesTheBufferAsItWas)
{
    // The crop equals the frame, so the rows and the trailer already lie where they belong. The
    // whole buffer is compared here, spare bytes included.
    CopyRectFrame f(13, 7, 2, 68);
    EXPECT_EQ(f.crop(13, 7, 0, 0), S_OK);
    EXPECT_EQ(f.bytes(), f.original());
}

// Frame width and height, bytes per pixel and trailer length come first, then the size of the crop
// and its left top corner.
struct CropCase {
    uint32_t w, h;
    uint8_t bpp;
    uint32_t trailer;
    uint32_t cw, ch, x, y;
};

class CopyRectCrops : public ::testing::TestWithParam<CropCase>
{
};

TEST_P(CopyRectCrops, RowsPackToTheFrontAndTheTrailerFollows)
{
    const CropCase &c = GetParam();
    CopyRectFrame f(c.w, c.h, c.bpp, c.trailer);
    ASSERT_EQ(f.crop(c.cw, c.ch, c.x, c.y), S_OK);
    // Holds the rows and the trailer together, so its length also gives how much of the buffer to
    // compare: a 3 x 2 crop at 2 bytes with a trailer of 4 makes 16.
    const auto want = f.expected(c.cw, c.ch, c.x, c.y);
    EXPECT_EQ(f.prefix(want.size()), want);
}

// The cases sit at the edges of the frame. The last pixel of 8 x 6 at 3 bytes starts at (40 + 7) *
// 3 = 141, directly before the trailer at 144. The empty crop has no rows, so its 7 trailer bytes
// move to the very front.
INSTANTIATE_TEST_SUITE_P(Cases, CopyRectCrops,
                         ::testing::Values(CropCase{8, 6, 2, 4, 3, 2, 2, 1},   // 4-byte trailer
                                           CropCase{8, 6, 1, 0, 8, 3, 0, 2},   // whole rows
                                           CropCase{8, 6, 3, 5, 1, 1, 7, 5},   // last pixel
                                           CropCase{9, 5, 2, 68, 9, 5, 0, 0},  // identity
                                           CropCase{9, 5, 2, 68, 4, 5, 5, 0},  // right half
                                           CropCase{16, 16, 2, 7, 0, 0, 3, 3}, // empty crop
                                           CropCase{5, 4, 1, 3, 5, 1, 0, 3})); // last row

struct BadCrop {
    const char *name;
    uint32_t cw, ch, x, y;
    size_t capacityCut; // bytes less than the buffer holds
};

class CopyRectRefuses : public ::testing::TestWithParam<BadCrop>
{
};

TEST_P(CopyRectRefuses, OutsideTheFrameOrTheBufferMovesNothing)
{
    const BadCrop &c = GetParam();
    CopyRectFrame f(10, 8, 2, 6, 0); // no spare room: capacity = frame + trailer exactly
    // Called directly and not through crop(), because the stated capacity has to be smaller than
    // the real buffer in some cases.
    EXPECT_EQ(CopyRect(f.data(), 10, 8, c.cw, c.ch, c.x, c.y, 2, 6, f.capacity() - c.capacityCut),
              E_INVALIDARG);
    // A refusal must come before the first row is moved; a check made halfway would leave a
    // damaged frame.
    EXPECT_EQ(f.bytes(), f.original());
}

// The frame is 10 x 8 at 2 bytes, 160 in total, plus a trailer of 6. In 32 bits 0xFFFFFFFF + 2
// gives 1 and 8 + 0xFFFFFFF9 also gives 1, so both would look as if they were inside the frame.
// Cutting 1 byte leaves 165, too few for the trailer, and cutting 7 leaves 159, too few for the
// frame itself; the crop is valid in those two cases.
INSTANTIATE_TEST_SUITE_P(Cases, CopyRectRefuses,
                         ::testing::Values(BadCrop{"RightEdge", 4, 2, 7, 0, 0},
                                           BadCrop{"BottomEdge", 2, 3, 0, 6, 0},
                                           BadCrop{"XWrapsIn32Bits", 2, 1, 0xFFFFFFFFu, 0, 0},
                                           BadCrop{"HeightWrapsIn32Bits", 1, 0xFFFFFFF9u, 0, 8, 0},
                                           BadCrop{"TrailerPastCapacity", 2, 2, 0, 0, 1},
                                           BadCrop{"FramePastCapacity", 2, 2, 0, 0, 7}),
                         [](const ::testing::TestParamInfo<BadCrop> &info) {
                             return info.param.name;
                         });

TEST(CopyRect, NullBufferIsRefused)
{
    EXPECT_EQ(CopyRect(nullptr, 1, 1, 1, 1, 0, 0, 1, 0, 0), E_INVALIDARG);
}

TEST(GetLibraryDir, IsTheAbsoluteDirectoryOfTheLoadedCode)
{
    // The library code is linked into this test program, so its file is the executable.
    char exe[PATH_MAX];
    // /proc/self/exe is a symbolic link to the running program, and realpath follows it to an
    // absolute path.
    ASSERT_NE(realpath("/proc/self/exe", exe), nullptr);
    std::string expected(exe);
    // Cuts at the last slash and drops the slash as well, which matches the result expected
    // without a trailing one.
    expected.resize(expected.rfind('/'));

    const std::string dir = GetLibraryDir();
    EXPECT_EQ(dir, expected);
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    EXPECT_NE(dir.back(), '/');
}

// Loaded as a shared object, the routine names that object's directory, not the program's.
TEST(GetLibraryDir, InsideALoadedLibraryIsThatLibrarysDirectory)
{
    char probe[PATH_MAX];
    // Resolved in the same way as the program's path, so that links or relative parts in the
    // configured path do not cause a false difference.
    ASSERT_NE(realpath(CALVEX_LIB_UTIL_PROBE, probe), nullptr) << CALVEX_LIB_UTIL_PROBE;
    std::string expected(probe);
    expected.resize(expected.rfind('/'));

    // RTLD_LOCAL keeps the symbols of the module out of the global scope. RTLD_NOW resolves its
    // references at once, so an incomplete module fails here and not in the middle of the call.
    void *handle = dlopen(CALVEX_LIB_UTIL_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using DirFn = std::string (*)();
    // The mangled name carries the string ABI tag of the current library.
    void *symbol = dlsym(handle, "_Z13GetLibraryDirB5cxx11v");
    // The plain name covers a build whose std::string has no ABI tag. If neither name is found,
    // the pointer stays null and the check below reports it.
    if (symbol == nullptr)
        symbol = dlsym(handle, "_Z13GetLibraryDirv");
    auto libraryDir = reinterpret_cast<DirFn>(symbol);
    ASSERT_NE(libraryDir, nullptr) << dlerror();

    // Must run before dlclose, which may unmap the code that the pointer leads to.
    const std::string dir = libraryDir();
    EXPECT_EQ(dir, expected);
    // Guards the test itself: if both directories were equal, a routine that names the program's
    // directory would pass as well.
    EXPECT_NE(dir, GetLibraryDir()) << "the module lies in a directory apart from the program";
    dlclose(handle);
}

} // namespace
