/*
 * Builds a dark frame by summing live frames and dividing, then uses it to clean later frames.
 * initDfc allocates the zeroed sums, dfcRender adds one frame per call, and finishDfcSum turns the
 * sums into dark_ and has calcDeadPixel fill hot_. From then on dfc subtracts dark_ and patches
 * the listed pixels. A non-null sums_ marks accumulation for dfcRender, while a positive wanted_
 * marks it for initDfc. Live frames have padded rows, but sums_ and dark_ are packed, so the two
 * need different row steps.
 */
#include "app/camera/wxdfc.h"

#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

// Bytes per frame row, rounded up to a multiple of 4: width 5 needs 15 bytes and gives 18 / 4 * 4
// = 16.
long paddedRow(long width)
{
    return ((width * 3 + 3) / 4) * 4;
}

// v := v - d, saturating at 0, for n bytes.
void subtractRow(uchar *__restrict v, const uchar *__restrict d, long n)
{
    long i = 0;
#if defined(__SSE2__)
    // Sixteen bytes per step with unaligned loads, since rows start at any address. The loop below
    // takes the remainder, or the whole row without SSE2.
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(v + i), _mm_subs_epu8(a, b));
    }
#endif
    for (; i < n; ++i)
        v[i] = v[i] >= d[i] ? uchar(v[i] - d[i]) : 0;
}

// sum += src, n values.
void addRow(unsigned short *__restrict sum, const uchar *__restrict src, long n)
{
    long i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        __m128i *lo = reinterpret_cast<__m128i *>(sum + i);
        __m128i *hi = reinterpret_cast<__m128i *>(sum + i + 8);
        // Interleaving with zero widens each byte to 16 bits, so the low and high eight bytes go
        // to separate halves of the sum.
        _mm_storeu_si128(lo, _mm_add_epi16(_mm_loadu_si128(lo), _mm_unpacklo_epi8(s, zero)));
        _mm_storeu_si128(hi, _mm_add_epi16(_mm_loadu_si128(hi), _mm_unpackhi_epi8(s, zero)));
    }
#endif
    for (; i < n; ++i)
        sum[i] = (unsigned short)(sum[i] + src[i]);
}

struct LumaTables {
    int r[256], g[256], b[256];
    LumaTables()
    {
        for (int i = 0; i < 256; ++i) {
            // Each product is truncated on its own, so white adds up to 76 + 149 + 29 = 254, not
            // 255.
            r[i] = int(i * 0.299);
            g[i] = int(i * 0.587);
            b[i] = int(i * 0.114);
        }
    }
};

const LumaTables &luma()
{
    static const LumaTables tables;
    return tables;
}

} // namespace

WxDfc::~WxDfc()
{
    delete[] sums_;
    delete[] dark_;
}

int WxDfc::initDfc(long width, long height, int frames, Callback callback, void *user)
{
    width_ = width;
    height_ = height;
    callback_ = callback;
    user_ = user;
    if (wanted_ > 0) {
        finishDfcSum();
        return 1;
    }
    if (width <= 0 || height <= 0)
        return 1;
    delete[] sums_;
    // The trailing parentheses zero the sums, which addRow relies on because it only ever adds.
    sums_ = new (std::nothrow) unsigned short[size_t(width) * size_t(height) * 3]();
    if (!sums_)
        return 1;
    summed_ = 0;
    // Sums of more frames would wrap around in 16 bits.
    wanted_ = frames > kMaxFrames ? kMaxFrames : frames;
    return 0;
}

bool WxDfc::dfcRender(const uchar *frame)
{
    if (!sums_)
        return true;
    const long stride = paddedRow(width_);
    for (long y = 0; y < height_; ++y)
        addRow(sums_ + y * width_ * 3, frame + y * stride, width_ * 3);
    ++summed_;
    // With three frames wanted, the callback sees (1, 3) and (2, 3) with a null frame, then the
    // completion call from finishDfcSum. The last frame also returns false, as it was summed and
    // not corrected.
    if (summed_ < wanted_) {
        if (callback_)
            callback_(user_, summed_, wanted_, nullptr);
    } else {
        finishDfcSum();
    }
    return false;
}

void WxDfc::finishDfcSum()
{
    if (summed_ > 0 && sums_) {
        const size_t n = size_t(width_) * size_t(height_) * 3;
        if (!dark_)
            dark_ = new (std::nothrow) uchar[n];
        if (dark_) {
            for (size_t i = 0; i < n; ++i)
                dark_[i] = uchar(sums_[i] / summed_);
            // calcDeadPixel appends to hot_, so entries from an earlier dark frame must go first.
            hot_.clear();
            calcDeadPixel();
        }
        delete[] sums_;
        sums_ = nullptr;
    }
    // Cleared before the callback runs, so a callback that calls initDfc begins a new accumulation
    // instead of finishing this one again.
    wanted_ = 0;
    summed_ = 0;
    if (dark_ && callback_)
        callback_(user_, int(width_), int(height_), dark_);
}

void WxDfc::setDfcData(uchar *data)
{
    // Handing back the current buffer must not reach the delete below, which would free the data
    // about to be kept.
    if (data == dark_)
        return;
    delete[] dark_;
    dark_ = data;
    // A new dark frame has its own hot pixels; the old ones no longer apply.
    hot_.clear();
    if (dark_)
        calcDeadPixel();
}

void WxDfc::calcDeadPixel()
{
    // Only pixels with four neighbours are examined, and a side under 3 leaves none.
    if (!dark_ || height_ < 3 || width_ < 3)
        return;
    const LumaTables &t = luma();
    auto lum = [&](long x, long y) {
        const uchar *p = dark_ + (y * width_ + x) * 3;
        return unsigned(t.r[p[2]] + t.g[p[1]] + t.b[p[0]]);
    };
    unsigned long long total = 0;
    for (long y = 1; y < height_ - 1; ++y)
        for (long x = 1; x < width_ - 1; ++x)
            total += lum(x, y);
    // Divided by every pixel, border included.
    const unsigned long long mean = total / (unsigned long long)(width_ * height_);
    // A dark frame this bright gets no hot pixel list at all. Otherwise a mean of 12 sets the
    // limit at 28, so a pixel is listed from luma 29 up, as an x, y pair in hot_.
    if (mean > 64)
        return;
    for (long y = 1; y < height_ - 1; ++y)
        for (long x = 1; x < width_ - 1; ++x)
            if (lum(x, y) > mean + 16) {
                hot_.push_back(x);
                hot_.push_back(y);
            }
}

void WxDfc::dfc(uchar *frame)
{
    if (dark_ && enabled_)
        dfc(frame, dark_, width_, height_);
}

void WxDfc::dfc(uchar *frame, const uchar *dark, long width, long height)
{
    // Gives the same result as paddedRow, computed in bits: width 5 is 120 bits, rounded up to
    // 128, or 16 bytes.
    const long stride = ((width * 24 + 31) & ~31) / 8;
    const long row = width * 3;
    for (long y = 0; y < height; ++y)
        subtractRow(frame + y * stride, dark + y * row, row);
    // Runs after the whole frame is subtracted, so the neighbours are already corrected values.
    // Repairs are made in place in list order, so a hot pixel next to an earlier one averages the
    // repaired value. Neighbours 10, 11, 12 and 12 give 45 >> 2 = 11. The listed pixels are never
    // on the border, which keeps all four reads inside the frame.
    for (size_t i = 0; i + 1 < hot_.size(); i += 2) {
        const long x = hot_[i], y = hot_[i + 1];
        uchar *p = frame + y * stride + x * 3;
        for (int k = 0; k < 3; ++k)
            p[k] = uchar((p[k - stride] + p[k + stride] + p[k - 3] + p[k + 3]) >> 2);
    }
}
