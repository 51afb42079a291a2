#include "imagepro/livestitch/cwxmultibandblend.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace
{

// How far, in full-resolution pixels, a pixel of the result can depend on the inputs and the
// mask: each pyrDown from level l reaches 2^(l+1), each pyrUp into level l 2^(l+1), and the
// reconstruction adds the bands on the way back, 2^(levels+2) - 4 in all.
int reachFor(int levels)
{
    return 4 << levels;
}
// Where a part of the image is blended on its own, its far edges at level l lie up to 2^l - 1
// pixels inside its full-resolution edges: the part reaches one coarsest pixel further there.
int farReachFor(int levels)
{
    return 5 << levels;
}

// Eight mask bytes from p that are all equal to p[0], to their right neighbours and to the
// row below, and are all-left or all-right: no transition among them.
bool plainChunk(const uchar *p, const uchar *below)
{
    uint64_t a, b, c;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 1, 8);
    std::memcpy(&c, below, 8);
    return a == b && a == c && (p[0] == 0 || p[0] == 255);
}

bool plainPixel(const uchar *row, const uchar *below, int x, int cols)
{
    const uchar v = row[x];
    return (v == 0 || v == 255) && v == below[x] && (x + 1 == cols || v == row[x + 1]);
}

// Bounding box of the mask's transitions: pixels of a weight between the two ends, and pixels
// whose right or lower neighbour has another weight (both of the pair). Empty when the mask is
// uniformly 0 or 255.
cv::Rect transitionBox(const cv::Mat &mask)
{
    const int cols = mask.cols, rows = mask.rows;
    int x0 = cols, x1 = -1, y0 = rows, y1 = -1;
    for (int y = 0; y < rows; ++y) {
        const uchar *row = mask.ptr<uchar>(y);
        const uchar *below = mask.ptr<uchar>(std::min(y + 1, rows - 1));
        int first = 0;
        while (first + 9 <= cols && plainChunk(row + first, below + first))
            first += 8;
        while (first < cols && plainPixel(row, below, first, cols))
            ++first;
        if (first == cols)
            continue;
        int last = cols - 1;
        if (plainPixel(row, below, last, cols)) {
            --last;
            while (last - 8 >= first && plainChunk(row + last - 7, below + last - 7))
                last -= 8;
            while (last > first && plainPixel(row, below, last, cols))
                --last;
        }
        x0 = std::min(x0, first);
        x1 = std::max(x1, last + 1);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y + 1);
    }
    if (x1 < 0)
        return cv::Rect();
    // The partner on the right or below is part of the transition too.
    return cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1) & cv::Rect(0, 0, cols, rows);
}

cv::Rect grown(const cv::Rect &r, int by, const cv::Rect &within)
{
    return cv::Rect(r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by) & within;
}

// dst = a - b per sample, 8-bit inputs, 16-bit signed result.
void subtractRow(const uchar *a, const uchar *b, short *dst, int n)
{
    int i = 0;
#if CV_SIMD
    for (; i <= n - cv::v_uint8::nlanes; i += cv::v_uint8::nlanes) {
        cv::v_uint16 a0, a1, b0, b1;
        cv::v_expand(cv::vx_load(a + i), a0, a1);
        cv::v_expand(cv::vx_load(b + i), b0, b1);
        cv::v_store(dst + i, cv::v_reinterpret_as_s16(a0) - cv::v_reinterpret_as_s16(b0));
        cv::v_store(dst + i + cv::v_int16::nlanes,
                    cv::v_reinterpret_as_s16(a1) - cv::v_reinterpret_as_s16(b1));
    }
#endif
    for (; i < n; ++i)
        dst[i] = short(int(a[i]) - int(b[i]));
}

void subtractInto(const cv::Mat &a, const cv::Mat &b, cv::Mat &dst)
{
    dst.create(a.size(), CV_16SC3);
    const int n = a.cols * 3;
    for (int y = 0; y < a.rows; ++y)
        subtractRow(a.ptr<uchar>(y), b.ptr<uchar>(y), dst.ptr<short>(y), n);
}

void widenRow(const uchar *src, short *dst, int n)
{
    int i = 0;
#if CV_SIMD
    for (; i <= n - cv::v_uint8::nlanes; i += cv::v_uint8::nlanes) {
        cv::v_uint16 a0, a1;
        cv::v_expand(cv::vx_load(src + i), a0, a1);
        cv::v_store(dst + i, cv::v_reinterpret_as_s16(a0));
        cv::v_store(dst + i + cv::v_int16::nlanes, cv::v_reinterpret_as_s16(a1));
    }
#endif
    for (; i < n; ++i)
        dst[i] = short(src[i]);
}

// Length of the run of equal bytes starting at p[0], at most n.
int runLength(const uchar *p, int n)
{
    int e = 1;
    while (e + 8 <= n) {
        uint64_t a, b;
        std::memcpy(&a, p + e - 1, 8);
        std::memcpy(&b, p + e, 8);
        if (a != b)
            break;
        e += 8;
    }
    while (e < n && p[e] == p[0])
        ++e;
    return e;
}

// out(rect) = left where the mask is set, else right, as 16-bit samples: the result wherever
// the mask is the same all through the blend's reach.
void copyPlain(const cv::Mat &left, const cv::Mat &right, const cv::Mat &mask, cv::Mat &out,
               const cv::Rect &rect)
{
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        const uchar *m = mask.ptr<uchar>(y);
        const uchar *l = left.ptr<uchar>(y), *r = right.ptr<uchar>(y);
        short *o = out.ptr<short>(y);
        const int end = rect.x + rect.width;
        for (int x = rect.x; x < end;) {
            const int n = runLength(m + x, end - x);
            widenRow((m[x] ? l : r) + 3 * x, o + 3 * x, 3 * n);
            x += n;
        }
    }
}

// Slots of the kept buffers, one per kind and level.
enum Slot : int {
    kLeftReduced,
    kLeftExpanded,
    kLeftBand,
    kRightReduced,
    kRightExpanded,
    kRightBand,
    kMask,
    kUp,
    kSlotKinds
};
constexpr int kSlotLevels = 32;

} // namespace

// Pyramid buffers kept between blends on one thread. A blend at 1080p builds some twenty
// frame-sized images per call; taken fresh from the system, each page of them costs a fault
// every time, a fifth of the whole blend. The blend thread keeps one set for its lifetime.
class CWxMultiBandBlend::Buffers
{
public:
    cv::Mat take(int slot, cv::Size size, int type)
    {
        const size_t bytes = size_t(size.area()) * CV_ELEM_SIZE(type);
        cv::Mat &store = slots_[size_t(slot)];
        if (store.total() < bytes)
            store.create(1, int(std::max(bytes, store.total() + store.total() / 4)), CV_8UC1);
        return cv::Mat(size, type, store.data);
    }
    bool busy = false;

private:
    std::vector<cv::Mat> slots_ = std::vector<cv::Mat>(size_t(kSlotKinds) * kSlotLevels);
};

CWxMultiBandBlend::CWxMultiBandBlend(const cv::Mat &left, const cv::Mat &right,
                                     const cv::Mat &blendMask, int levels)
    : m_levels(levels), m_left(left), m_right(right), m_blendMask(blendMask)
{
}

CWxMultiBandBlend::~CWxMultiBandBlend()
{
    if (m_buffers)
        m_buffers->busy = false;
}

cv::Mat CWxMultiBandBlend::buffer(int kind, int level, cv::Size size, int type)
{
    if (!m_triedBuffers) {
        m_triedBuffers = true;
        thread_local Buffers buffers;
        if (!buffers.busy) {
            buffers.busy = true;
            m_buffers = &buffers;
        }
    }
    if (!m_buffers || level >= kSlotLevels)
        return cv::Mat(size, type);
    return m_buffers->take(kind * kSlotLevels + level, size, type);
}

cv::Mat CWxMultiBandBlend::blend()
{
    CV_Assert(m_left.size() == m_right.size());
    CV_Assert(m_left.size() == m_blendMask.size());
    CV_Assert(m_levels >= 1);
    CV_Assert(m_left.type() == CV_8UC3 && m_right.type() == CV_8UC3 &&
              m_blendMask.type() == CV_8UC1);
    const cv::Rect whole(0, 0, m_left.cols, m_left.rows);
    cv::Mat result(m_left.size(), CV_16SC3);
    // Only pixels within the reach of a transition of the mask differ from one of the two
    // inputs: the pyramids are built over that box (grown by the reach again, so that the
    // box's own pixels see what they see in the whole image) and the rest is copied.
    const cv::Rect seam = transitionBox(m_blendMask);
    // Past 20 levels the reach covers any image a cv::Mat can hold.
    const int reach = reachFor(std::min(m_levels, 20));
    const cv::Rect keep = grown(seam, reach, whole);
    if (keep.area() == 0) {
        copyPlain(m_left, m_right, m_blendMask, result, whole);
        return result;
    }
    // On the whole image's pixel grid at every level: the corner is a multiple of 2^levels.
    const int align = 1 << std::min(m_levels, 20), far = farReachFor(std::min(m_levels, 20));
    const int wx = std::max(0, keep.x - reach) / align * align;
    const int wy = std::max(0, keep.y - reach) / align * align;
    const cv::Rect work(wx, wy, std::min(whole.width, keep.br().x + far) - wx,
                        std::min(whole.height, keep.br().y + far) - wy);
    const cv::Mat left = m_left, right = m_right, mask = m_blendMask;
    m_left = left(work);
    m_right = right(work);
    m_blendMask = mask(work);
    if (work == whole)
        m_finest = result;
    buildPyr();
    blendLapPyrs();
    const cv::Mat part = reconstructImgFromLapPyr();
    m_left = left;
    m_right = right;
    m_blendMask = mask;
    if (work == whole)
        return result;
    for (const cv::Rect &r :
         {cv::Rect(0, 0, whole.width, keep.y),
          cv::Rect(0, keep.br().y, whole.width, whole.height - keep.br().y),
          cv::Rect(0, keep.y, keep.x, keep.height),
          cv::Rect(keep.br().x, keep.y, whole.width - keep.br().x, keep.height)})
        if (r.area() > 0)
            copyPlain(left, right, mask, result, r);
    part(keep - work.tl()).copyTo(result(keep));
    return result;
}

void CWxMultiBandBlend::buildPyr()
{
    buildLaplacianPyr(m_left, m_leftLapPyr, m_leftTopLevel);
    buildLaplacianPyr(m_right, m_rightLapPyr, m_rightTopLevel);
    buildGaussianPyr();
}

void CWxMultiBandBlend::buildLaplacianPyr(const cv::Mat &image, std::vector<cv::Mat> &pyramid,
                                          cv::Mat &topLevel)
{
    const int base = &pyramid == &m_leftLapPyr ? kLeftReduced : kRightReduced;
    pyramid.clear();
    cv::Mat current = image;
    for (int l = 0; l < m_levels; ++l) {
        const cv::Size half((current.cols + 1) / 2, (current.rows + 1) / 2);
        cv::Mat reduced = buffer(base, l, half, current.type());
        cv::Mat expanded = buffer(base + 1, l, current.size(), current.type());
        cv::Mat band = buffer(base + 2, l, current.size(), CV_16SC3);
        cv::pyrDown(current, reduced);
        // Expanding to the finer level's exact size keeps odd sizes intact.
        cv::pyrUp(reduced, expanded, current.size());
        subtractInto(current, expanded, band);
        pyramid.push_back(band);
        current = reduced;
    }
    current.convertTo(topLevel, CV_16S);
}

void CWxMultiBandBlend::buildGaussianPyr()
{
    CV_Assert(!m_leftLapPyr.empty());
    m_maskGaussianPyr.clear();
    m_maskGaussianPyr.push_back(m_blendMask);
    for (int l = 1; l <= m_levels; ++l) {
        const cv::Size target =
            l < int(m_leftLapPyr.size()) ? m_leftLapPyr[size_t(l)].size() : m_leftTopLevel.size();
        cv::Mat down = buffer(kMask, l, target, CV_8UC1);
        cv::pyrDown(m_maskGaussianPyr.back(), down, target);
        m_maskGaussianPyr.push_back(down);
    }
}

void CWxMultiBandBlend::blendLapPyrs()
{
    cv::Mat mask3, mask;
    cv::cvtColor(m_maskGaussianPyr.back(), mask3, cv::COLOR_GRAY2BGR);
    mask3.convertTo(mask, CV_32F, 1.0 / 255.0);
    m_leftTopLevel.convertTo(m_leftTopLevel, CV_32F, 1.0 / 255.0);
    m_rightTopLevel.convertTo(m_rightTopLevel, CV_32F, 1.0 / 255.0);
    cv::Mat inverse = cv::Scalar(1, 1, 1) - mask;
    m_resultTopLevel = m_leftTopLevel.mul(mask) + m_rightTopLevel.mul(inverse);
    m_resultTopLevel.convertTo(m_resultTopLevel, CV_16SC3, 255);

    m_resultLapPyr.clear();
    for (int l = 0; l < m_levels; ++l) {
        const cv::Mat &R = m_rightLapPyr[size_t(l)];
        const cv::Mat &m = m_maskGaussianPyr[size_t(l)];
        // The left band is not needed afterwards: mix into it rather than into a copy, which
        // saves a frame-sized allocation per level.
        cv::Mat out = m_leftLapPyr[size_t(l)];
        for (int y = 0; y < out.rows; ++y) {
            const uchar *mr = m.ptr<uchar>(y);
            const short *rr = R.ptr<short>(y);
            short *orow = out.ptr<short>(y);
            for (int x = 0; x < out.cols;) {
                // Runs of all-left pixels stay, runs of all-right ones are copied whole.
                const int w = mr[x];
                if (w == 255 || w == 0) {
                    const int n = runLength(mr + x, out.cols - x);
                    if (w == 0)
                        std::memcpy(orow + 3 * x, rr + 3 * x, size_t(n) * 3 * sizeof(short));
                    x += n;
                    continue;
                }
                for (int c = 3 * x; c < 3 * x + 3; ++c) // integer division truncates toward zero
                    orow[c] = short((w * orow[c] + (255 - w) * rr[c]) / 255);
                ++x;
            }
        }
        m_resultLapPyr.push_back(out);
    }
}

cv::Mat CWxMultiBandBlend::reconstructImgFromLapPyr()
{
    cv::Mat result = m_resultTopLevel;
    for (int l = m_levels - 1; l >= 0; --l) {
        const cv::Mat &band = m_resultLapPyr[size_t(l)];
        cv::Mat up = l == 0 && m_finest.size() == band.size()
                         ? m_finest
                         : buffer(kUp, l, band.size(), CV_16SC3);
        cv::pyrUp(result, up, band.size());
        cv::add(up, band, up);
        result = up;
    }
    m_finest.release();
    return result;
}
