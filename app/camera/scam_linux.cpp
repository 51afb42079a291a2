/*
 * Lists a Video4Linux2 camera's formats, configures it, and turns its YUYV frames into RGB images
 * on a capture thread. The device record carries the state: setup_device fills in the descriptor,
 * driver format and mapped buffers, run streams from them, and release_device undoes them once the
 * thread has ended. Each frame is dequeued, converted by the widest routine the CPU supports, put
 * in a one-image slot, announced by a signal and its buffer queued again. The receiver must call
 * takeFrame and then frameDone, or later frames are dropped.
 */
#include "app/camera/scam_linux.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SCAM_YUYV_X86 1
#endif

#include "app/camera/v4l2_sys.h"

namespace
{

// A request only: the driver may grant another number, and setup_device accepts any from 2 up,
// mapping at most 10.
constexpr int kRequestedBuffers = 4;
// Bounds how long the capture thread sleeps before it looks at running_ again, and so how long
// stopRunning may have to wait for it.
constexpr int kPollTimeoutMs = 200;
constexpr int kStartTimeoutMs = 2000;

// Offsets of the conversion, so that one clamp of Y + offset gives what the formula gives
// (each term in double precision, truncated toward zero) for every (Y, U, V). The green term
// mixes U and V: its two parts are kept in 32.32 fixed point, floored, and their sum is floored
// once more; the exhaustive test of all 2^24 inputs holds this to the formula.
struct YuvTables {
    // rv and gv are indexed by V, bu and gu by U. Red and blue depend on one input each, so their
    // offsets can be stored as whole numbers.
    int16_t rv[256];
    int16_t bu[256];
    int64_t gv[256];
    int64_t gu[256];
    uint8_t clamp[1024];
    // Shifts negative sums into the table. The offsets run from -222 (blue, U = 0) to 220 (blue, U
    // = 255), so Y + offset + 384 lies between 162 and 859, inside the 1024 entries. Larger
    // factors would need these bounds checked again.
    static constexpr int kClampBias = 384;

    YuvTables()
    {
        const double scale = 4294967296.0;
        for (int i = 0; i < 256; ++i) {
            // Floor can stand in for truncation because Y is a whole number: for sums of 0 and up
            // both agree, and a sum between -1 and 0 becomes -1, which the clamp turns into the
            // same 0.
            rv[i] = int16_t(std::floor(1.370705 * (i - 128)));
            bu[i] = int16_t(std::floor(1.732446 * (i - 128)));
            gv[i] = int64_t(std::floor(-0.698001 * (i - 128) * scale));
            // The two floors lose less than 2 units together; 2 more restores a whole result.
            gu[i] = int64_t(std::floor(-0.337633 * (i - 128) * scale)) + 2;
        }
        for (int i = 0; i < 1024; ++i)
            clamp[i] = uint8_t(std::clamp(i - kClampBias, 0, 255));
    }
};

const YuvTables &yuvTables()
{
    // Built on first use; C++ makes the initialisation of a local static run once even if several
    // threads arrive together.
    static const YuvTables tables;
    return tables;
}

} // namespace

void initDeviceRecord(v4l2_device *dev, const char *path)
{
    // The zero fill also ends the path, since strncpy writes no terminator when it fills its whole
    // count.
    std::memset(dev, 0, sizeof(*dev));
    std::strncpy(dev->path, path, sizeof(dev->path) - 1);
    // 0 is a valid descriptor, so "not open" has to be -1; release_device would otherwise close
    // descriptor 0.
    dev->fd = -1;
}

// Works on a descriptor of its own and leaves dev->fd and the buffers alone. When the node does
// not open, the table from an earlier call is kept.
int enum_device(v4l2_device *dev)
{
    V4l2Sys *sys = v4l2Sys();
    const int fd = sys->open(dev->path, O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return -1;
    dev->formatCount = 0;
    for (int i = 0; i < kV4l2MaxEntries; ++i) {
        // Entries are written in place at the next free slot, and the count moves on only when the
        // query succeeds. A failed index is overwritten by the next one, so the table has no gaps;
        // the slot just past the count may hold leftovers.
        v4l2_format_entry &f = dev->formats[dev->formatCount];
        std::memset(&f, 0, sizeof(f));
        f.desc.index = uint32_t(i);
        f.desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (sys->ioctl(fd, VIDIOC_ENUM_FMT, &f.desc) < 0)
            continue;
        ++dev->formatCount;
        for (int j = 0; j < kV4l2MaxEntries; ++j) {
            v4l2_size_entry &s = f.sizes[f.sizeCount];
            std::memset(&s, 0, sizeof(s));
            s.size.index = uint32_t(j);
            s.size.pixel_format = f.desc.pixelformat;
            if (sys->ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &s.size) < 0)
                continue;
            // Stepwise and continuous ranges are not a list that can be walked by index, so the
            // format keeps no entry for them. A format with sizeCount 0 is one the SCamLinux
            // constructor will not configure.
            if (s.size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break;
            ++f.sizeCount;
            for (int k = 0; k < kV4l2MaxEntries; ++k) {
                v4l2_frmivalenum &iv = s.intervals[s.intervalCount];
                std::memset(&iv, 0, sizeof(iv));
                iv.index = uint32_t(k);
                iv.pixel_format = f.desc.pixelformat;
                // Intervals belong to one pixel format and one size, so the query has to name
                // both.
                iv.width = s.size.discrete.width;
                iv.height = s.size.discrete.height;
                if (sys->ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) < 0)
                    continue;
                if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE)
                    break;
                ++s.intervalCount;
            }
        }
    }
    sys->close(fd);
    return 0;
}

int yuyvFormatIndex(const v4l2_device *dev)
{
    for (int i = 0; i < dev->formatCount; ++i)
        if (dev->formats[i].desc.pixelformat == V4L2_PIX_FMT_YUYV)
            return i;
    return -1;
}

// May be called at any stage of a setup, and repeatedly: it unmaps only the bufferCount entries
// and resets what it frees. The format table and dev->format survive, which lets startRunning
// configure the device again after a stop.
void release_device(v4l2_device *dev)
{
    V4l2Sys *sys = v4l2Sys();
    for (int i = 0; i < dev->bufferCount; ++i) {
        if (dev->buffers[i].start)
            sys->munmap(dev->buffers[i].start, dev->buffers[i].length);
        dev->buffers[i] = {nullptr, 0};
    }
    dev->bufferCount = 0;
    if (dev->fd >= 0)
        sys->close(dev->fd);
    dev->fd = -1;
}

int setup_device(v4l2_device *dev, const v4l2_format &format)
{
    V4l2Sys *sys = v4l2Sys();
    // Lets a configured device be set up anew, and means the record must have been through
    // initDeviceRecord before its first setup.
    release_device(dev);
    // Stored before anything can fail, so that after a failed open the request is still there for
    // startRunning to retry. The argument may be dev->format itself, as it is in that call.
    dev->format = format;
    dev->fd = sys->open(dev->path, O_RDWR | O_NONBLOCK);
    if (dev->fd < 0) {
        dev->fd = -1;
        return -1;
    }
    v4l2_cropcap cropcap{};
    cropcap.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (sys->ioctl(dev->fd, VIDIOC_CROPCAP, &cropcap) < 0) {
        release_device(dev);
        return -1;
    }
    v4l2_crop crop{};
    crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    crop.c = cropcap.defrect;
    // The result is ignored on purpose of going on: a driver that cannot crop refuses this, and
    // capture works without it.
    sys->ioctl(dev->fd, VIDIOC_S_CROP, &crop);
    // The driver may answer another size or longer rows: its answer is what frames will hold.
    v4l2_format answer = format;
    if (sys->ioctl(dev->fd, VIDIOC_S_FMT, &answer) < 0) {
        release_device(dev);
        return -1;
    }
    // YUYV takes two bytes a pixel, so a 640 pixel row needs at least 1280 bytes. A smaller
    // answer, 0 included, is raised to that, because run derives both the row step and the least
    // frame size from it.
    if (answer.fmt.pix.bytesperline < answer.fmt.pix.width * 2)
        answer.fmt.pix.bytesperline = answer.fmt.pix.width * 2;
    dev->format = answer;
    v4l2_requestbuffers req{};
    req.count = kRequestedBuffers;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // The driver writes the granted number back into req.count. With fewer than two buffers it
    // would have none to fill while the thread reads the other.
    if (sys->ioctl(dev->fd, VIDIOC_REQBUFS, &req) < 0 || req.count < 2) {
        release_device(dev);
        return -1;
    }
    // Drivers may grant more than asked; the table holds ten.
    const int count = std::min<int>(int(req.count), kV4l2MaxEntries);
    for (int i = 0; i < count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = uint32_t(i);
        if (sys->ioctl(dev->fd, VIDIOC_QUERYBUF, &buf) < 0) {
            release_device(dev);
            return -1;
        }
        void *p =
            sys->mmap(buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, dev->fd, off_t(buf.m.offset));
        // mmap reports failure with MAP_FAILED, which is not null. It must not reach the table,
        // where release_device tests only for null.
        if (p == MAP_FAILED) {
            release_device(dev);
            return -1;
        }
        dev->buffers[i] = {p, buf.length};
        // Raised after each mapping, so a failure at a later index makes release_device unmap
        // exactly the buffers mapped so far.
        dev->bufferCount = i + 1;
    }
    return 0;
}

namespace
{

// The pixels from pair `from` on of one row, the plain way; the vector paths finish rows with it.
void yuyvRowTail(const uint8_t *s, int width, int from, uint8_t *d)
{
    const YuvTables &t = yuvTables();
    const uint8_t *clamp = t.clamp + YuvTables::kClampBias;
    const int pairs = width / 2;
    // A pair is 4 bytes of YUYV and 6 bytes of RGB, hence the two factors.
    s += 4 * from;
    d += 6 * from;
    for (int x = from; x < pairs; ++x, s += 4, d += 6) {
        const int y0 = s[0], u = s[1], y1 = s[2], v = s[3];
        // The green parts are added before the shift so that their fractions carry. For Y = 100, U
        // = 128, V = 255 the offsets are 174, -89 and 0, giving red 274 clamped to 255, green 11
        // and blue 100.
        const int r = t.rv[v], g = int((t.gv[v] + t.gu[u]) >> 32), b = t.bu[u];
        d[0] = clamp[y0 + r];
        d[1] = clamp[y0 + g];
        d[2] = clamp[y0 + b];
        d[3] = clamp[y1 + r];
        d[4] = clamp[y1 + g];
        d[5] = clamp[y1 + b];
    }
    // s now stands just past the last whole pair. This also holds when a vector path did all the
    // pairs and the loop never ran, so s[-1] is still within the row.
    if (width & 1) {
        // The last pixel of an odd width has its U but no V within the row: it takes the
        // previous pair's V (neutral for a one-pixel row) rather than reading past the row.
        const int y0 = s[0], u = s[1], v = width > 1 ? s[-1] : 128;
        d[0] = clamp[y0 + t.rv[v]];
        d[1] = clamp[y0 + int((t.gv[v] + t.gu[u]) >> 32)];
        d[2] = clamp[y0 + t.bu[u]];
    }
}

#if defined(SCAM_YUYV_X86)
// Fixed-point forms of the three offsets that equal the tables for every U and V (the
// exhaustive test compares both paths over all 2^24 inputs): red = (11229 dv) >> 13,
// blue = (1774 du) >> 10, green = (-731907 dv - 354034 du) >> 20 with du = U - 128 and
// dv = V - 128. The green factors exceed 16 bits, so each is split as hi * 256 + lo and summed
// from two multiply-adds.
constexpr int kRedMul = 11229, kRedShift = 13;
constexpr int kBlueMul = 1774, kBlueShift = 10;
constexpr int kGreenV = -731907, kGreenU = -354034, kGreenShift = 20, kGreenSplit = 8;
// The right shift rounds down and the mask keeps the remainder, so the low part is never negative:
// -731907 = -2860 * 256 + 253 and -354034 = -1383 * 256 + 14. All four parts fit a signed 16-bit
// factor.
constexpr int kGreenVHi = kGreenV >> kGreenSplit, kGreenVLo = kGreenV & 255;
constexpr int kGreenUHi = kGreenU >> kGreenSplit, kGreenULo = kGreenU & 255;

// A 32-bit word whose low half multiplies U and whose high half multiplies V.
constexpr int uvFactors(int u, int v)
{
    // The uint16_t casts drop the sign extension; without them a negative U factor such as -1383
    // would fill V's half with ones.
    return int((uint32_t(uint16_t(int16_t(v))) << 16) | uint32_t(uint16_t(int16_t(u))));
}

// Byte shuffles that interleave 16 red, 16 green and 16 blue bytes into 48 RGB bytes: mask
// [3 * part + channel] gives channel's bytes of output part (0, 1 or 2), -128 elsewhere.
struct RgbInterleave {
    // The converters read these masks with _mm_load_si128, which faults on an address that is not
    // a multiple of 16.
    alignas(16) int8_t mask[9][16];
    RgbInterleave()
    {
        for (int part = 0; part < 3; ++part)
            for (int ch = 0; ch < 3; ++ch)
                for (int i = 0; i < 16; ++i) {
                    const int pos = 16 * part + i;
                    // A shuffle index with its top bit set yields 0, so the three shuffled
                    // channels can be joined with OR. For part 1, i = 0, pos is 16: 16 % 3 = 1
                    // picks green and 16 / 3 = 5 its pixel, so output byte 16 is the green of
                    // pixel 5.
                    mask[3 * part + ch][i] = int8_t(pos % 3 == ch ? pos / 3 : -128);
                }
    }
};

const RgbInterleave &rgbInterleave()
{
    static const RgbInterleave masks;
    return masks;
}

// Offsets of 4 (SSE) or 8 (AVX2) pixel pairs from their YUYV words, as 32-bit lanes.
#define SCAM_YUYV_OFFSETS(P, I, x, r, g, b)                                                        \
    do {                                                                                           \
        const I uv = _##P##sub_epi16(_##P##srli_epi16(x, 8), _##P##set1_epi16(128));               \
        r = _##P##srai_epi32(_##P##madd_epi16(uv, _##P##set1_epi32(uvFactors(0, kRedMul))),        \
                             kRedShift);                                                           \
        b = _##P##srai_epi32(_##P##madd_epi16(uv, _##P##set1_epi32(uvFactors(kBlueMul, 0))),       \
                             kBlueShift);                                                          \
        const I gh = _##P##madd_epi16(uv, _##P##set1_epi32(uvFactors(kGreenUHi, kGreenVHi)));      \
        const I gl = _##P##madd_epi16(uv, _##P##set1_epi32(uvFactors(kGreenULo, kGreenVLo)));      \
        g = _##P##srai_epi32(_##P##add_epi32(_##P##slli_epi32(gh, kGreenSplit), gl), kGreenShift); \
    } while (0)

// One channel of 16 pixels (per 128-bit lane) as bytes: Y plus the pair's offset, saturated.
#define SCAM_YUYV_CHANNEL(P, I, out, ya, yb, oa, ob)                                               \
    I out;                                                                                         \
    do {                                                                                           \
        const I o = _##P##packs_epi32(oa, ob);                                                     \
        out = _##P##packus_epi16(_##P##add_epi16(ya, _##P##unpacklo_epi16(o, o)),                  \
                                 _##P##add_epi16(yb, _##P##unpackhi_epi16(o, o)));                 \
    } while (0)

// The 48 RGB bytes of 16 pixels (per 128-bit lane) from their channel bytes.
#define SCAM_YUYV_PART(P, I, m, part, rr, gg, bb)                                                  \
    _##P##or_si##I(_##P##or_si##I(_##P##shuffle_epi8(rr, m[3 * (part)]),                           \
                                  _##P##shuffle_epi8(gg, m[3 * (part) + 1])),                      \
                   _##P##shuffle_epi8(bb, m[3 * (part) + 2]))

// Takes 16 pixels a step, 32 bytes in and 48 out, and leaves the rest of each row to yuyvRowTail.
// The target attribute allows SSSE3 instructions in this function alone, so it may be called only
// after the CPU test in yuyvConverter.
__attribute__((target("ssse3"))) void yuyvToRgbSsse3(const uint8_t *src, int bytesPerLine,
                                                     int width, int height, uint8_t *dst,
                                                     int dstStride)
{
    const RgbInterleave &il = rgbInterleave();
    __m128i m[9];
    for (int i = 0; i < 9; ++i)
        m[i] = _mm_load_si128(reinterpret_cast<const __m128i *>(il.mask[i]));
    // The Y values are the low bytes of the 16-bit words; the mask clears the U or V above each.
    const __m128i yMask = _mm_set1_epi16(0xff);
    const int blocks = width / 16;
    for (int y = 0; y < height; ++y) {
        const uint8_t *s = src + size_t(y) * size_t(bytesPerLine);
        uint8_t *d = dst + size_t(y) * size_t(dstStride);
        for (int k = 0; k < blocks; ++k, s += 32, d += 48) {
            // Unaligned loads and stores are needed, since neither the row step nor the caller's
            // buffers promise a multiple of 16.
            const __m128i xa = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
            const __m128i xb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16));
            __m128i ra, ga, ba, rb, gb, bb;
            SCAM_YUYV_OFFSETS(mm_, __m128i, xa, ra, ga, ba);
            SCAM_YUYV_OFFSETS(mm_, __m128i, xb, rb, gb, bb);
            const __m128i ya = _mm_and_si128(xa, yMask), yb = _mm_and_si128(xb, yMask);
            // Each offset serves the two pixels of its pair: the 8 offsets are packed to 16 bits
            // and doubled by the unpacks, then added to the 16 Y values. The final unsigned pack
            // saturates to 0..255, doing the work of the clamp table.
            SCAM_YUYV_CHANNEL(mm_, __m128i, rr, ya, yb, ra, rb);
            SCAM_YUYV_CHANNEL(mm_, __m128i, gg, ya, yb, ga, gb);
            SCAM_YUYV_CHANNEL(mm_, __m128i, bv, ya, yb, ba, bb);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d),
                             SCAM_YUYV_PART(mm_, 128, m, 0, rr, gg, bv));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16),
                             SCAM_YUYV_PART(mm_, 128, m, 1, rr, gg, bv));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 32),
                             SCAM_YUYV_PART(mm_, 128, m, 2, rr, gg, bv));
        }
        // The tail counts in pairs, 8 to a block. A width of 40 gives 2 blocks, so it starts at
        // pair 16 and converts the last 4 pairs; below 16 pixels it does the whole row.
        yuyvRowTail(src + size_t(y) * size_t(bytesPerLine), width, 8 * blocks,
                    dst + size_t(y) * size_t(dstStride));
    }
}

// As the SSSE3 path on 32 pixels a step: the low 128-bit lanes carry pixels 0-15 and the high
// lanes 16-31, so every shuffle stays within its lane.
__attribute__((target("avx2"))) void yuyvToRgbAvx2(const uint8_t *src, int bytesPerLine, int width,
                                                   int height, uint8_t *dst, int dstStride)
{
    const RgbInterleave &il = rgbInterleave();
    __m256i m[9];
    // AVX2 shuffles index within each 128-bit lane, so both lanes get the same mask.
    for (int i = 0; i < 9; ++i)
        m[i] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i *>(il.mask[i])));
    const __m256i yMask = _mm256_set1_epi16(0xff);
    const int blocks = width / 32;
    for (int y = 0; y < height; ++y) {
        const uint8_t *s = src + size_t(y) * size_t(bytesPerLine);
        uint8_t *d = dst + size_t(y) * size_t(dstStride);
        for (int k = 0; k < blocks; ++k, s += 64, d += 96) {
            // The first argument fills the high lane. xa thus holds pixels 0-7 and 16-23, xb 8-15
            // and 24-31, and the packs, which join xa and xb lane by lane, leave the pixels in
            // order.
            const __m256i xa = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(s + 32),
                                                   reinterpret_cast<const __m128i *>(s));
            const __m256i xb = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(s + 48),
                                                   reinterpret_cast<const __m128i *>(s + 16));
            __m256i ra, ga, ba, rb, gb, bb;
            SCAM_YUYV_OFFSETS(mm256_, __m256i, xa, ra, ga, ba);
            SCAM_YUYV_OFFSETS(mm256_, __m256i, xb, rb, gb, bb);
            const __m256i ya = _mm256_and_si256(xa, yMask), yb = _mm256_and_si256(xb, yMask);
            SCAM_YUYV_CHANNEL(mm256_, __m256i, rr, ya, yb, ra, rb);
            SCAM_YUYV_CHANNEL(mm256_, __m256i, gg, ya, yb, ga, gb);
            SCAM_YUYV_CHANNEL(mm256_, __m256i, bv, ya, yb, ba, bb);
            // In each of p0, p1 and p2 the low lane belongs to pixels 0-15 and the high lane to
            // 16-31. Memory needs the three low lanes first and then the three high ones.
            const __m256i p0 = SCAM_YUYV_PART(mm256_, 256, m, 0, rr, gg, bv);
            const __m256i p1 = SCAM_YUYV_PART(mm256_, 256, m, 1, rr, gg, bv);
            const __m256i p2 = SCAM_YUYV_PART(mm256_, 256, m, 2, rr, gg, bv);
            // The selectors pick lanes: 0x20 writes p0 low and p1 low, 0x30 writes p2 low and p0
            // high, 0x31 writes p1 high and p2 high.
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d),
                                _mm256_permute2x128_si256(p0, p1, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 32),
                                _mm256_permute2x128_si256(p2, p0, 0x30));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 64),
                                _mm256_permute2x128_si256(p1, p2, 0x31));
        }
        // A block here is 16 pairs, twice that of the SSSE3 path.
        yuyvRowTail(src + size_t(y) * size_t(bytesPerLine), width, 16 * blocks,
                    dst + size_t(y) * size_t(dstStride));
    }
}

#undef SCAM_YUYV_OFFSETS
#undef SCAM_YUYV_CHANNEL
#undef SCAM_YUYV_PART
#endif

using YuyvConverter = void (*)(const uint8_t *, int, int, int, uint8_t *, int);

// Null means the path cannot run here, either because the CPU lacks the instructions or because
// the build is not for x86. No vector routine is handed out without its CPU test.
YuyvConverter yuyvConverter(YuyvPath path)
{
#if defined(SCAM_YUYV_X86)
    __builtin_cpu_init();
    if (path == YuyvPath::Avx2 && __builtin_cpu_supports("avx2"))
        return yuyvToRgbAvx2;
    if (path == YuyvPath::Ssse3 && __builtin_cpu_supports("ssse3"))
        return yuyvToRgbSsse3;
#endif
    return path == YuyvPath::Plain ? yuyvToRgbRef : nullptr;
}

YuyvConverter pickYuyvConverter()
{
    // Widest first: the first path that the CPU supports wins.
    for (YuyvPath path : {YuyvPath::Avx2, YuyvPath::Ssse3})
        if (YuyvConverter c = yuyvConverter(path))
            return c;
    return yuyvToRgbRef;
}

} // namespace

void yuyvToRgbRef(const uint8_t *src, int bytesPerLine, int width, int height, uint8_t *dst,
                  int dstStride)
{
    // Starting at pair 0 makes the tail routine convert the whole row. The size_t products keep
    // the row offsets of large images from overflowing int.
    for (int y = 0; y < height; ++y)
        yuyvRowTail(src + size_t(y) * size_t(bytesPerLine), width, 0,
                    dst + size_t(y) * size_t(dstStride));
}

void yuyvToRgb(const uint8_t *src, int bytesPerLine, int width, int height, uint8_t *dst,
               int dstStride)
{
    // Chosen at the first call and kept, so the CPU is not asked again for every frame.
    static const YuyvConverter convert = pickYuyvConverter();
    convert(src, bytesPerLine, width, height, dst, dstStride);
}

// Configures the first listed size of the YUYV format but starts no thread. The record is
// borrowed: it must already be enumerated and must outlive this object, which releases its
// descriptor and buffers but does not delete it.
SCamLinux::SCamLinux(v4l2_device *dev, QObject *parent) : QThread(parent), dev_(dev)
{
    const int f = yuyvFormatIndex(dev);
    // With nothing to choose from the device stays unconfigured, and startRunning returns false on
    // a zero width until setPreviewResolution has named a size.
    if (f < 0 || dev->formats[f].sizeCount == 0)
        return;
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = dev->formats[f].sizes[0].size.discrete.width;
    fmt.fmt.pix.height = dev->formats[f].sizes[0].size.discrete.height;
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    fmt.fmt.pix.field = V4L2_FIELD_INTERLACED;
    // The result can be ignored because the request stays in the record and startRunning tries
    // again while the descriptor is -1.
    setup_device(dev, fmt);
}

SCamLinux::~SCamLinux()
{
    // Has to come first: the thread uses this object's members, and a QThread must not be
    // destroyed while it runs.
    stopRunning();
    // Released under the lock it was handed over with.
    std::lock_guard<std::mutex> lock(frameMutex_);
    frame_ = QImage();
}

QImage SCamLinux::takeFrame()
{
    QImage frame;
    std::lock_guard<std::mutex> lock(frameMutex_);
    // The swap empties the slot, so a second call without a new frame returns a null image.
    // inFlight_ stays set until frameDone.
    frame.swap(frame_);
    return frame;
}

void SCamLinux::setState(State s)
{
    // The lock closes the gap between startRunning's test of the state and its going to sleep,
    // where a notification would otherwise be lost.
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_.store(s);
    stateChanged_.notify_all();
}

bool SCamLinux::startRunning()
{
    if (isRunning())
        return isStreaming();
    // The descriptor is -1 after a stop, so the last format is set up again. After
    // setPreviewResolution it is already open and the setup is skipped.
    if (dev_->fd < 0 && (dev_->format.fmt.pix.width == 0 || setup_device(dev_, dev_->format) != 0))
        return false;
    // Both are set before the thread starts. Set afterwards, they could overwrite the thread's
    // kStreaming, or let run find running_ false and leave at once.
    state_.store(kStarting);
    running_.store(true);
    start(QThread::InheritPriority);
    // A thread that has already failed and returned is not running either, but it is finished;
    // only one that was never created is neither.
    if (!isRunning() && !isFinished()) {
        // The system refused the capture thread (QThread says so on its own log): no stream.
        stopRunning();
        return false;
    }
    {
        std::unique_lock<std::mutex> lock(stateMutex_);
        stateChanged_.wait_for(lock, std::chrono::milliseconds(kStartTimeoutMs),
                               [this] { return state_.load() != kStarting; });
    }
    // Covers kFailed, a timeout still in kStarting, and a stream that ended at once. stopRunning
    // joins the thread and closes the device, so the next attempt begins afresh.
    if (state_.load() != kStreaming) {
        stopRunning();
        return false;
    }
    return true;
}

// Can be called when nothing runs, as the destructor and setPreviewResolution may do. The order
// matters: clear the flag, stop the stream, join the thread, and only then unmap the buffers it
// may be reading.
void SCamLinux::stopRunning()
{
    running_.store(false);
    if (dev_->fd >= 0) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        v4l2Sys()->ioctl(dev_->fd, VIDIOC_STREAMOFF, &type);
    }
    wait();
    // Taken after the thread's last state change: see stateMutex_.
    setState(kIdle);
    release_device(dev_);
    // A frame whose receiver never called frameDone would otherwise make the next run drop
    // everything.
    inFlight_.store(false);
}

// Leaves the device configured but not streaming, so the caller must start it again. The driver
// may settle on another size, which getPreviewResolution then reports.
int SCamLinux::setPreviewResolution(int w, int h)
{
    stopRunning();
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = uint32_t(w);
    fmt.fmt.pix.height = uint32_t(h);
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    // Leaves the field order to the driver, where the constructor asks for interlaced.
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    return setup_device(dev_, fmt);
}

void SCamLinux::getPreviewResolution(int *w, int *h) const
{
    *w = int(dev_->format.fmt.pix.width);
    *h = int(dev_->format.fmt.pix.height);
}

void SCamLinux::run()
{
    V4l2Sys *sys = v4l2Sys();
    // Copies suffice for the whole run, because the record is reconfigured only after stopRunning
    // has joined this thread.
    const int fd = dev_->fd;
    const int w = int(dev_->format.fmt.pix.width);
    const int h = int(dev_->format.fmt.pix.height);
    const int bpl = int(dev_->format.fmt.pix.bytesperline);
    // A frame shorter than this would make the conversion read past the driver's buffer.
    const size_t needed = h > 0 ? size_t(bpl) * size_t(h - 1) + size_t(2 * w) : 0;
    bool ok = fd >= 0 && w > 0 && h > 0;
    // Every buffer is queued before streaming starts, so the driver has somewhere to put the first
    // frames. One refusal ends the attempt.
    for (int i = 0; ok && i < dev_->bufferCount; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = uint32_t(i);
        ok = sys->ioctl(fd, VIDIOC_QBUF, &buf) == 0;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ok)
        ok = sys->ioctl(fd, VIDIOC_STREAMON, &type) == 0;
    if (!ok) {
        // Takes back the buffers that were queued before the failure. The kFailed below wakes
        // startRunning, which releases the device.
        if (fd >= 0)
            sys->ioctl(fd, VIDIOC_STREAMOFF, &type);
        running_.store(false);
        setState(kFailed);
        return;
    }
    setState(kStreaming);
    bool lost = false;
    while (running_.load()) {
        pollfd p{fd, POLLIN, 0};
        const int r = sys->poll(&p, 1, kPollTimeoutMs);
        // Looked at before the poll result: stopRunning's STREAMOFF can wake the poll with an
        // error, which must not be taken for a lost device.
        if (!running_.load())
            break;
        if (r < 0) {
            // A signal cut the wait short; the device is unaffected.
            if (errno == EINTR)
                continue;
            lost = true;
            break;
        }
        if (r == 0)
            continue;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            lost = true;
            break;
        }
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (sys->ioctl(fd, VIDIOC_DQBUF, &buf) < 0) {
            // Only these two mean that the device is gone. Others, such as EAGAIN from the
            // non-blocking descriptor, lead to another poll.
            if (errno == ENODEV || errno == EIO) {
                lost = true;
                break;
            }
            continue;
        }
        if (buf.index >= uint32_t(dev_->bufferCount))
            continue;
        index_ = int(buf.index);
        address_ = dev_->buffers[index_].start;
        length_ = dev_->buffers[index_].length;
        // The last row counts without its padding: 640 x 480 with 1344 byte rows needs 1344 * 479
        // + 1280 = 645056 bytes. Both what the driver filled and what is mapped must reach that.
        const bool whole = buf.bytesused >= needed && length_ >= needed;
        QImage image;
        // exchange claims the single slot and tells whether it was still taken. The test of whole
        // comes first, so a short frame does not claim a slot that nobody would free.
        if (whole && !inFlight_.exchange(true)) {
            image = QImage(w, h, QImage::Format_RGB888);
            // No memory for the frame's image: the frame is dropped like one that came
            // while the last was still in hand.
            if (image.isNull())
                inFlight_.store(false);
        }
        if (!image.isNull()) {
            // Converted outside the lock, so the GUI thread never waits for a conversion. The
            // image's own row length is passed because QImage pads rows: 642 pixels take 1926
            // bytes but step by 1928.
            yuyvToRgb(static_cast<const uint8_t *>(address_), bpl, w, h, image.bits(),
                      image.bytesPerLine());
            {
                std::lock_guard<std::mutex> lock(frameMutex_);
                frame_.swap(image);
            }
            emit frameReady();
        } else {
            // Counts short frames, frames that came while one was in flight and frames without
            // memory alike.
            dropped_.fetch_add(1);
        }
        // Queued again only now, since the driver may overwrite a buffer as soon as it has it
        // back. Dropped frames pass here too, or the driver would run out of buffers.
        buf.index = uint32_t(index_);
        sys->ioctl(fd, VIDIOC_QBUF, &buf);
        index_ = -1;
    }
    // The device record is read before the last state change: after it, stopRunning may
    // release the record.
    const QString lostPath = lost ? QString::fromLocal8Bit(dev_->path) : QString();
    // The state leaves kStreaming before deviceLost is emitted, so isStreaming is already false
    // when the receiver hears of the loss.
    running_.store(false);
    setState(kIdle);
    if (lost)
        emit deviceLost(lostPath);
}

bool yuyvToRgbWith(YuyvPath path, const uint8_t *src, int bytesPerLine, int width, int height,
                   uint8_t *dst, int dstStride)
{
    // Looks the path up on each call instead of using the choice cached by yuyvToRgb, so each path
    // can be run on its own.
    const YuyvConverter convert = yuyvConverter(path);
    if (!convert)
        return false;
    convert(src, bytesPerLine, width, height, dst, dstStride);
    return true;
}
