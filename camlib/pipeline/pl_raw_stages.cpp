/*
 * Corrects raw sensor frames in place before demosaicing and gathers the calibration data those
 * corrections use. The correction entry points try a vector kernel and fall back to plain loops,
 * while black level and white balance choose a value per Bayer site. Calibration frames go through
 * accumulate, which sums them under the calibration's lock until the target count is reached and
 * then finishes it. Finishing a dark field writes DarkFrame and adds hot pixels to DefectList, and
 * the defect stages later repair frames from that list. The collect flag, target, count and sums
 * live in the pipeline and are changed here with the matching lock held.
 */
#include "camlib/pipeline/pl_raw_stages.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "camlib/algo/calibration.h"
#include "camlib/algo/raw_correct.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_stage_standins.h"

using namespace calvex;

namespace
{

// aligned_alloc wants a size that is a multiple of the alignment, so the request is rounded up: 1
// byte gives 1024 and 1025 give 2048. A request of 0 still gets one block, so a null result means
// failure. The block is released with std::free, which any replacement allocator must allow for.
void *defaultDarkAlloc(size_t bytes)
{
    const size_t rounded = (bytes + 1023) / 1024 * 1024;
    return std::aligned_alloc(1024, rounded == 0 ? 1024 : rounded);
}
// Both hooks are atomic because they may be replaced on one thread while a calibration step on
// another is loading them.
std::atomic<DarkFrameAllocFn> g_darkAlloc{defaultDarkAlloc};
std::atomic<SumsAllocGate> g_sumsGate{nullptr};

// An empty or negative size counts as 0 samples, so loops bounded by it do nothing. The factors
// are widened before the product, which could overflow 32 bits.
size_t frameSamples(int32_t w, int32_t h)
{
    return w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
}

// Colour of the sites of pattern p: [p][y & 1][x & 1], 0 R, 1 G, 2 B.
constexpr uint8_t kSite[4][2][2] = {
    {{1, 0}, {2, 1}},
    {{0, 1}, {1, 2}},
    {{2, 1}, {1, 0}},
    {{1, 2}, {0, 1}},
};

// Row by row, the even and odd columns of a row take the values of their colour.
template <typename T, typename Op> void perSite(uint8_t phase, int32_t w, int32_t h, T *s, Op op)
{
    for (int32_t y = 0; y < h; ++y) {
        T *row = s + static_cast<size_t>(y) * static_cast<size_t>(w);
        // The mask keeps the table index in range. Rows repeat with period two, so one pair of
        // colours serves the whole row.
        const uint8_t even = kSite[phase & 3][y & 1][0];
        const uint8_t odd = kSite[phase & 3][y & 1][1];
        int32_t x = 0;
        for (; x + 1 < w; x += 2) {
            row[x] = op(even, row[x]);
            row[x + 1] = op(odd, row[x + 1]);
        }
        // With an odd width the last column has an even index, so it takes the even colour: for w
        // = 5 the pairs cover columns 0 to 3 and this handles column 4.
        if (x < w)
            row[x] = op(even, row[x]);
    }
}

// The correction kernels of this processor while the library's vector switch is on, else the
// plain set (no vector bodies).
const algo::RawCorrectKernels &vectorKernels()
{
    // Static because a reference to it is returned. Its null kernels make bayerBlack run the plain
    // loop for the whole row.
    static const algo::RawCorrectKernels none{};
    return (privateFlags() & PRIVFLAG_SIMD) ? algo::hostRawCorrectKernels() : none;
}

// Black level row by row: the two site colours of a row alternate, so a vector body takes
// whole runs with an (even, odd) offset pair and the loop finishes the row.
template <typename T>
void bayerBlack(uint8_t phase, const uint16_t offsets[3], int32_t w, int32_t h, T *s,
                size_t (*vec)(T *, size_t, T, T))
{
    // Offsets are 16 bits wide even for 8-bit samples, so they are limited to the sample's
    // maximum. An offset of 300 becomes 255 and blackens the site; a bare cast would wrap it to
    // 44.
    const T max = static_cast<T>(~T{0});
    auto limit = [max](uint16_t o) { return static_cast<T>(o > max ? max : o); };
    for (int32_t y = 0; y < h; ++y) {
        T *row = s + static_cast<size_t>(y) * static_cast<size_t>(w);
        const T even = limit(offsets[kSite[phase & 3][y & 1][0]]);
        const T odd = limit(offsets[kSite[phase & 3][y & 1][1]]);
        // The kernel returns how many samples it has done, and the loop goes on from there. Parity
        // is taken from the absolute column, so the offsets stay on their sites wherever the
        // kernel stops.
        size_t x = vec ? vec(row, static_cast<size_t>(w), even, odd) : 0;
        for (; x < static_cast<size_t>(w); ++x) {
            const T o = (x & 1) ? odd : even;
            row[x] = static_cast<T>(row[x] > o ? row[x] - o : 0);
        }
    }
}

// The library switch, the pipeline's own flag and a non-empty list are all needed. Callers rely on
// the null test here before they touch the pipeline.
bool defectCorrectionOn(const PLPipeline *pl)
{
    return pl && libConfig().enableDefect && (pl->Settings.PLFlags & kPlfDefect) &&
           !pl->DefectList.empty();
}

bool isMono(const PLPipeline *pl)
{
    return pl->Model && (pl->Model->flag & MODEL_FLAG_MONO);
}

template <typename T> void correctList(int32_t w, int32_t h, T *s, PLPipeline *pl)
{
    if (!defectCorrectionOn(pl) || w <= 0 || h <= 0)
        return;
    // On a Bayer sensor the same colour comes back every second row and column, so direct
    // neighbours would mix colours into the repair.
    const int32_t d = isMono(pl) ? 1 : 2;
    const std::vector<uint16_t> &list = pl->DefectList;
    auto at = [s, w](int32_t x, int32_t y) -> T & {
        return s[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    };
    // Pairs x, y in order; a repaired pixel may serve a later one. An odd last value has no
    // partner and is not used.
    for (size_t i = 0; i + 1 < list.size(); i += 2) {
        const int32_t x = list[i];
        const int32_t y = list[i + 1];
        // The list outlives ROI changes: a pixel whose neighbours fall outside this frame
        // is skipped.
        if (x < d || y < d || x >= w - d || y >= h - d)
            continue;
        // Four 16-bit values fit easily in the 32-bit sum, and the shift rounds down: 10, 11, 12
        // and 14 add up to 47 and give 11.
        at(x, y) = static_cast<T>(
            (uint32_t{at(x, y - d)} + at(x, y + d) + at(x - d, y) + at(x + d, y)) >> 2);
    }
}

// Each calibration has its own mutex, so collecting one does not hold up another. The pairing must
// match fieldsOf, or the fields would be changed under the wrong lock.
std::mutex &lockOf(PLPipeline *pl, Calibration which)
{
    switch (which) {
    case Calibration::Ffc:
        return pl->FfcLock;
    case Calibration::Dfc:
        return pl->DfcLock;
    default:
        return pl->FpncLock;
    }
}

// References into the pipeline, not copies: a write through them changes the pipeline's state. Use
// them only while holding the lock from lockOf for the same calibration.
struct CalFields {
    std::atomic<uint8_t> &collect;
    uint8_t &target;
    uint8_t &count;
    std::vector<uint32_t> &sums;
};

CalFields fieldsOf(PLPipeline *pl, Calibration which)
{
    switch (which) {
    case Calibration::Ffc:
        return {pl->FfcCollect, pl->FfcTarget, pl->FfcCount, pl->FfcSums};
    case Calibration::Dfc:
        return {pl->DfcCollect, pl->DfcTarget, pl->DfcCount, pl->DfcSums};
    default:
        return {pl->FpncCollect, pl->FpncTarget, pl->FpncCount, pl->FpncSums};
    }
}

// Dark-field finishing, under DfcLock: the averaged dark frame, then hot pixels appended to
// DefectList.
template <typename T> void finishDark(PLPipeline *pl, int32_t w, int32_t h, uint8_t phase)
{
    // The buffer is sized for the pipeline's full frame, not for the frame at hand, and is kept
    // for later calibrations once it exists.
    const size_t full = frameSamples(pl->Width, pl->Height);
    if (!pl->DarkFrame.data) {
        void *p = g_darkAlloc.load()(full * sizeof(T));
        if (!p)
            return; // no dark frame: the calibration ends with DfcReady clear
        pl->DarkFrame.data = {static_cast<uint8_t *>(p), std::free};
        pl->DarkFrame.bytes = full * sizeof(T);
    }
    // The capacity is counted in samples of T, since the kept buffer may have been allocated for
    // the other sample width. A smaller frame fills only the start of it.
    const size_t n = std::min(frameSamples(w, h), pl->DarkFrame.bytes / sizeof(T));
    T *dark = reinterpret_cast<T *>(pl->DarkFrame.data.get());
    // A target of 0 finishes on the first frame, so dividing by 1 is then the right average as
    // well as avoiding a division by zero. The average rounds down: a sum of 1003 over 10 frames
    // gives 100.
    const uint32_t target = pl->DfcTarget ? pl->DfcTarget : 1u;
    for (size_t i = 0; i < n; ++i)
        dark[i] = static_cast<T>(pl->DfcSums[i] / target);
    // Set before the hot-pixel search, so the early returns below still leave a usable dark frame
    // and merely add no defects.
    pl->DfcReady = 1;

    // Hot pixels: weight x dark sample on the 8-bit scale against the weighted mean of the
    // inner area (rows and columns 2 .. size - 3) plus 16. Weighting by luma share keeps the
    // dimmer-looking blue and red sites from being taken for hot ones.
    if (w <= 4 || h <= 4 || n < frameSamples(w, h))
        return;
    const bool mono = phase > 3 || isMono(pl);
    // Depths below 8 are raised to 8 to keep the shift from going negative. For 12 bits the scale
    // is 16, so a sample of 320 counts as 20.
    const uint8_t bits = sizeof(T) == 1 ? 8 : std::max<uint8_t>(pl->BitDepth, 8);
    const double scale = static_cast<double>(1u << (bits - 8));
    auto weight = [&](int32_t x, int32_t y) {
        if (mono)
            return 1.0;
        // Within a phase's four entries the column carries the weight 2 and the row 1, the
        // transpose of how kSite is laid out, so the two tables cannot share an index.
        const uint8_t ch = pl->ChannelMap[4 * (phase & 3) + (y & 1) + 2 * (x & 1)];
        if (ch == 1)
            return 0.587;
        // Channel 0 is red in RGB order and blue in BGR order, so the test flips with ColorBGR.
        // Green is channel 1 in both and has been dealt with above.
        const bool red = (ch == 0) != (pl->ColorBGR != 0);
        return red ? 0.299 : 0.114;
    };
    auto sample = [&](int32_t x, int32_t y) {
        return static_cast<double>(dark[static_cast<size_t>(y) * w + x]);
    };
    double m = 0;
    for (int32_t y = 2; y <= h - 3; ++y)
        for (int32_t x = 2; x <= w - 3; ++x)
            m += weight(x, y) * sample(x, y);
    m /= static_cast<double>(w) * h;
    m /= scale;
    if (m > 64)
        return; // not a dark frame
    // For a 12-bit monochrome frame with m = 2 the threshold is 18, so samples above 288 are
    // listed.
    const double t = m + 16;
    for (int32_t y = 2; y <= h - 3; ++y) {
        for (int32_t x = 2; x <= w - 3; ++x) {
            // Compared on the scale of m: the sample scaled to 8 bits.
            if (weight(x, y) * sample(x, y) / scale > t) {
                // The x, y order is what the correction loops read back. Pairs are appended, so
                // those from earlier calibrations stay in the list.
                pl->DefectList.push_back(static_cast<uint16_t>(x));
                pl->DefectList.push_back(static_cast<uint16_t>(y));
            }
        }
    }
}

// Runs with the calibration's lock held by accumulate. T matters only to the dark field, whose
// stored frame has the width of the samples; the other two pass on the pipeline, the size and, for
// Bayer frames, the phase.
template <typename T>
void finish(PLPipeline *pl, Calibration which, int32_t w, int32_t h, uint8_t phase)
{
    const bool mono = phase > 3;
    switch (which) {
    case Calibration::Ffc:
        if (mono)
            FfcCalcMono(pl, w, h);
        else if (pl->ColorBGR)
            FfcCalcRawB(pl, w, h, phase);
        else
            FfcCalcRaw(pl, w, h, phase);
        break;
    case Calibration::Fpnc:
        if (mono)
            FpncCalcMono(pl, w, h);
        else if (pl->ColorBGR)
            FpncCalcRawB(pl, w, h, phase);
        else
            FpncCalcRaw(pl, w, h, phase);
        break;
    case Calibration::Dfc:
        finishDark<T>(pl, w, h, phase);
        break;
    }
}

template <typename T>
void accumulate(PLPipeline *pl, Calibration which, const T *s, int32_t w, int32_t h, uint8_t phase)
{
    if (!pl || !s)
        return;
    {
        // The lock covers only this inner block. The upcall comes after it, since a callback that
        // takes the same mutex again would deadlock.
        std::lock_guard<std::mutex> lock(lockOf(pl, which));
        CalFields f = fieldsOf(pl, which);
        if (!f.collect)
            return;
        // The names are indexed by the enum's value, so their order has to follow Calibration.
        static constexpr const char *kStage[3] = {"FfcAccumulate", "DfcAccumulate",
                                                  "FpncAccumulate"};
        noteStage(kStage[static_cast<int>(which)]);
        const size_t full = frameSamples(pl->Width, pl->Height);
        // The sums are sized on the first collected frame, or again when the pipeline's frame has
        // grown. A vector that is already large enough is kept with its contents.
        if (f.sums.size() < full && !allocateCalibrationSums(f.sums, full)) {
            f.collect = 0; // nothing to sum into: the calibration ends
            logError("%s: no memory for the calibration sums, calibration ended",
                     "accumulateCalibration");
        }
        if (f.collect) {
            // The frame may be smaller than the sums, for example under an ROI, or larger. The
            // lesser size keeps both the reads and the writes in bounds.
            const size_t n = std::min(frameSamples(w, h), f.sums.size());
            uint32_t *sums = f.sums.data();
            // A 32-bit sum cannot overflow within the 8-bit target: 255 frames of 65535 add up to
            // 16711425.
            for (size_t i = 0; i < n; ++i)
                sums[i] += s[i];
            ++f.count;
            // Compared with >= so that a target of 0, or one lowered below the present count,
            // still ends the calibration on the next frame.
            if (f.count >= f.target) {
                finish<T>(pl, which, w, h, phase);
                f.collect = 0;
            }
        }
    }
    // Reached after each summed frame, not just the last, and also when the sums could not be
    // allocated. A frame that arrives with collect clear returned earlier and raises nothing.
    const auto &up = which == Calibration::Ffc   ? pl->Upcalls.FfcChanged
                     : which == Calibration::Dfc ? pl->Upcalls.DfcChanged
                                                 : pl->Upcalls.FpncChanged;
    if (up)
        up();
}

} // namespace

// The plain version processes the whole frame whenever the kernel returns false, so the kernel
// must decline before changing a sample, or the gain would be applied twice.
void PL_ApplyFfc16(int32_t w, int32_t h, uint16_t *samples, uint8_t bits, const uint32_t *gains,
                   uint8_t simd)
{
    if (simd && FfcApply16(w, h, samples, bits, gains))
        return;
    algo::ffcApply16Scalar(w, h, samples, bits, gains);
}

void PL_ApplyFfc8(int32_t w, int32_t h, uint8_t *samples, uint8_t bits, const uint32_t *gains,
                  uint8_t simd)
{
    if (simd && FfcApply8(w, h, samples, bits, gains))
        return;
    algo::ffcApply8Scalar(w, h, samples, gains);
}

// The same contract as the flat-field stages: a kernel that returns false must have left the
// samples alone, or the dark level would be subtracted twice.
void PL_ApplyDfc16(int32_t w, int32_t h, uint16_t *samples, const uint16_t *dark, uint8_t simd)
{
    if (simd && DfcApply16(w, h, samples, dark))
        return;
    algo::dfcApply16Scalar(w, h, samples, dark);
}

void PL_ApplyDfc8(int32_t w, int32_t h, uint8_t *samples, const uint8_t *dark, uint8_t simd)
{
    if (simd && DfcApply8(w, h, samples, dark))
        return;
    algo::dfcApply8Scalar(w, h, samples, dark);
}

void PL_CorrectDefects16(int32_t w, int32_t h, uint16_t *samples, PLPipeline *pl)
{
    correctList(w, h, samples, pl);
}

void PL_CorrectDefects8(int32_t w, int32_t h, uint8_t *samples, PLPipeline *pl)
{
    correctList(w, h, samples, pl);
}

void PL_CorrectDefectsRgb8(int32_t w, int32_t h, uint8_t *rgb, PLPipeline *pl)
{
    if (!defectCorrectionOn(pl) || w <= 0 || h <= 0)
        return;
    const std::vector<uint16_t> &list = pl->DefectList;
    auto at = [rgb, w](int32_t x, int32_t y) {
        return rgb + 3 * (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x));
    };
    for (size_t i = 0; i + 1 < list.size(); i += 2) {
        const int32_t x = list[i];
        const int32_t y = list[i + 1];
        // A margin of 1 is enough here even for a colour sensor, because each pixel already holds
        // all three channels.
        if (x < 1 || y < 1 || x >= w - 1 || y >= h - 1)
            continue;
        uint8_t *p = at(x, y);
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<uint8_t>(
                (uint32_t{at(x, y - 1)[c]} + at(x, y + 1)[c] + at(x - 1, y)[c] + at(x + 1, y)[c]) >>
                2);
    }
}

// This entry and its 8-bit twin feed the dark field only; the other calibrations are reached
// through accumulateCalibration.
void PL_AccumulateCal16(PLPipeline *pl, const uint16_t *samples, int32_t w, int32_t h,
                        uint8_t phase)
{
    accumulate(pl, Calibration::Dfc, samples, w, h, phase);
}

void PL_AccumulateCal8(PLPipeline *pl, const uint8_t *samples, int32_t w, int32_t h, uint8_t phase)
{
    accumulate(pl, Calibration::Dfc, samples, w, h, phase);
}

void PL_BayerBlack16(uint8_t phase, const uint16_t offsets[3], int32_t w, int32_t h,
                     uint16_t *samples)
{
    // The switch is read on each call, so turning vector code on or off takes effect with the next
    // frame.
    bayerBlack(phase, offsets, w, h, samples, vectorKernels().subPair16);
}

void PL_BayerBlack8(uint8_t phase, const uint16_t offsets[3], int32_t w, int32_t h,
                    uint8_t *samples)
{
    bayerBlack(phase, offsets, w, h, samples, vectorKernels().subPair8);
}

// Samples index the tables without a bounds check, so each table must cover the largest value a
// sample can hold.
void PL_BayerLut16(uint8_t phase, const uint16_t *r, const uint16_t *g, const uint16_t *b,
                   int32_t w, int32_t h, uint16_t *samples)
{
    const uint16_t *t[3] = {r, g, b};
    perSite(phase, w, h, samples, [&t](uint8_t c, uint16_t v) { return t[c][v]; });
}

void PL_BayerLut8(uint8_t phase, const uint8_t *r, const uint8_t *g, const uint8_t *b, int32_t w,
                  int32_t h, uint8_t *samples)
{
    const uint8_t *t[3] = {r, g, b};
    perSite(phase, w, h, samples, [&t](uint8_t c, uint8_t v) { return t[c][v]; });
}

namespace calvex
{

void accumulateCalibration(PLPipeline *pl, Calibration which, const uint16_t *samples, int32_t w,
                           int32_t h, uint8_t phase)
{
    accumulate(pl, which, samples, w, h, phase);
}

void accumulateCalibration(PLPipeline *pl, Calibration which, const uint8_t *samples, int32_t w,
                           int32_t h, uint8_t phase)
{
    accumulate(pl, which, samples, w, h, phase);
}

// Offsets are signed, so a negative one brightens the pixel. The difference is clamped in 32 bits
// before narrowing: 5 with offset 9 gives 0, and 250 with offset -10 gives 255.
void fpncCorrect8(int32_t w, int32_t h, uint8_t *samples, const int32_t *offsets)
{
    const size_t n = frameSamples(w, h);
    for (size_t i = 0; i < n; ++i) {
        const int32_t d = static_cast<int32_t>(samples[i]) - offsets[i];
        samples[i] = static_cast<uint8_t>(d < 0 ? 0 : d > 255 ? 255 : d);
    }
}

bool allocateCalibrationSums(std::vector<uint32_t> &sums, size_t entries)
{
    const SumsAllocGate gate = g_sumsGate.load();
    // An unset gate permits the allocation. A refusal empties the sums just as a real allocation
    // failure does, so callers see one kind of failure.
    if (gate && !gate(entries)) {
        sums.clear();
        return false;
    }
    try {
        // assign zeroes old contents too, so sums of an earlier calibration do not leak into the
        // new one.
        sums.assign(entries, 0u);
    } catch (const std::exception &) { // bad_alloc, length_error
        sums.clear();
        return false;
    }
    return true;
}

void setSumsAllocGate(SumsAllocGate gate)
{
    g_sumsGate.store(gate);
}

void setDarkFrameAllocator(DarkFrameAllocFn fn)
{
    // Null is replaced here because finishDark calls the stored pointer without testing it,
    // whereas a null gate is tested where it is used.
    g_darkAlloc.store(fn ? fn : defaultDarkAlloc);
}

} // namespace calvex
