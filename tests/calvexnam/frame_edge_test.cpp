// The writers read a frame only within its documented size, width x height in rows padded to 4
// bytes: each frame here ends on the last byte before a page that may not be touched, so a
// read past it faults. Odd and even widths, rows with and without padding, narrow and wide.

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/calvexnam/mp4_probe.h"
#include "tests/calvexnam/nam_library.h"
#include "tests/calvexnam/ser_file.h"
#include "tests/calvexnam/temp_dir.h"

namespace calvex::test
{
namespace
{

// bytes of writable memory whose last byte is followed by a PROT_NONE page.
class GuardedBuffer
{
public:
    explicit GuardedBuffer(size_t bytes) : bytes_(bytes)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        dataBytes_ = (bytes + page - 1) / page * page;
        mapBytes_ = dataBytes_ + page;
        void *m =
            mmap(nullptr, mapBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            return;
        map_ = static_cast<uint8_t *>(m);
        if (mprotect(map_ + dataBytes_, page, PROT_NONE) != 0) {
            munmap(map_, mapBytes_);
            map_ = nullptr;
        }
    }
    ~GuardedBuffer()
    {
        if (map_)
            munmap(map_, mapBytes_);
    }
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    // The first byte; the byte at data() + bytes is the guard page's first.
    uint8_t *data() const { return map_ ? map_ + dataBytes_ - bytes_ : nullptr; }

private:
    size_t bytes_;
    size_t dataBytes_ = 0;
    size_t mapBytes_ = 0;
    uint8_t *map_ = nullptr;
};

// The colour of pixel (x, y): the top, middle and bottom rows differ, as do left and right. The
// bottom band is the last two rows an MP4 keeps (odd sizes lose their last row and column).
Rgb colourAt(int x, int y, int w, int h)
{
    const bool right = x >= w / 2;
    if (y >= (h & ~1) - 2)
        return right ? Rgb{240, 240, 30} : Rgb{30, 30, 240};
    if (y < h / 2)
        return right ? Rgb{30, 240, 30} : Rgb{240, 30, 30};
    return right ? Rgb{240, 30, 240} : Rgb{30, 240, 240};
}

// Fills a padded frame of w x h; padding bytes 0xFF.
void paint(uint8_t *frame, int w, int h)
{
    const size_t stride = paddedRow(w);
    std::memset(frame, 0xFF, stride * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = colourAt(x, y, w, h);
            uint8_t *px = frame + size_t(y) * stride + size_t(x) * 3;
            px[0] = uint8_t(c.r);
            px[1] = uint8_t(c.g);
            px[2] = uint8_t(c.b);
        }
}

TEST(NamFrameEdge, WritersReadNothingPastTheLastRow)
{
    NamLibrary lib;
    auto openVideo = NAM_FN(lib, Calvexnam_OpenVideo);
    auto writeVideo = NAM_FN(lib, Calvexnam_WriteVideo);
    auto closeVideo = NAM_FN(lib, Calvexnam_CloseVideo);
    ASSERT_TRUE(openVideo && writeVideo && closeVideo);

    struct Case {
        const char *suffix;
        int w, h;
    };
    const Case cases[] = {
        {".mp4", 640, 480},   // unpadded rows: the recording that faulted
        {".mp4", 66, 48},     // even width, two bytes of padding
        {".mp4", 65, 49},     // odd width and height, one byte of padding
        {".mp4", 64, 2},      // unpadded, a single pair of rows
        {".mp4", 6, 20},      // narrow: one vector spans several rows
        {".mp4", 1921, 1081}, // wide, odd
        {".ser", 640, 480},   {".ser", 65, 49}, {".ser", 5, 3}, {".ser", 1, 1},
    };
    const int frames = 3;
    for (const Case &c : cases) {
        const std::string what =
            std::string(c.suffix) + " " + std::to_string(c.w) + " x " + std::to_string(c.h);
        SCOPED_TRACE(what);
        const size_t stride = paddedRow(c.w);
        GuardedBuffer buffer(stride * size_t(c.h));
        ASSERT_NE(nullptr, buffer.data());
        paint(buffer.data(), c.w, c.h);
        TempDir dir;
        const std::string path = dir.file(std::string("clip") + c.suffix);
        void *wr = openVideo(c.w, c.h, 25, 0, 0, path.c_str(), 0);
        ASSERT_NE(nullptr, wr);
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(0, writeVideo(wr, buffer.data(), 40 * i)) << "frame " << i;
        ASSERT_EQ(0, closeVideo(wr));

        if (std::string(c.suffix) == ".ser") {
            const std::vector<uint8_t> f = serReadFile(path);
            const size_t frameBytes = size_t(c.w) * 3 * size_t(c.h);
            ASSERT_EQ(178 + frames * (frameBytes + 8), f.size());
            for (int i = 0; i < frames; ++i)
                for (int y = 0; y < c.h; ++y)
                    ASSERT_EQ(0, std::memcmp(f.data() + 178 + i * frameBytes + size_t(y) * c.w * 3,
                                             buffer.data() + size_t(y) * stride, size_t(c.w) * 3))
                        << "frame " << i << " row " << y;
            continue;
        }
        // The file holds the frames, the bottom rows in their own colours.
        const Probe p = probe(path);
        ASSERT_EQ(size_t(frames), p.rgb.size());
        ASSERT_EQ(c.w & ~1, p.width);
        ASSERT_EQ(c.h & ~1, p.height);
        const int ew = p.width, eh = p.height;
        for (int i = 0; i < frames; ++i)
            for (int y : {0, eh / 2 - 2, eh - 3, eh - 1})
                for (int x : {0, ew / 2 - 2, ew - 1}) {
                    if (y < 0 || x < 0)
                        continue;
                    // The source rows the writer encoded; chroma blurs across the colour edges.
                    const Rgb want = colourAt(x, y, c.w, c.h);
                    const uint8_t *px = p.rgb[size_t(i)].data() + (size_t(y) * ew + x) * 3;
                    SCOPED_TRACE("frame " + std::to_string(i) + " at " + std::to_string(x) + ", " +
                                 std::to_string(y));
                    EXPECT_NEAR(want.r, px[0], 48);
                    EXPECT_NEAR(want.g, px[1], 48);
                    EXPECT_NEAR(want.b, px[2], 48);
                }
    }
}

} // namespace
} // namespace calvex::test
