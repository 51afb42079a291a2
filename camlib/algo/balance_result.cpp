/*
 * Turns channel sums and counts into white-balance gains or black offsets and writes them to the
 * pipeline. AwbApplyResult and RaiseAwbCallback both ask plTempTint which mode holds, and the
 * callback reads the fields the first one filled, so it must run after it in the same mode.
 * AwbOnceImage needs no pipeline: it works out the row length, then awbOnce measures a rectangle,
 * builds three tables and rewrites the whole image.
 */
#include "camlib/algo/balance_result.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "camlib/algo/temp_tint.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/pipeline/pl_model.h"
#include "camlib/pipeline/pl_pipeline.h"

using namespace calvex;

namespace
{

constexpr double kTiny = 1.0 / (1 << 23);

// A gain formed from a double: false when it is not finite, does not fit 32 bits or is <= 0.
bool gainOf(double v, int32_t *out)
{
    // NaN makes both comparisons below false, so without this test it would reach the cast, which
    // is undefined for it.
    if (!std::isfinite(v))
        return false;
    const double t = std::trunc(v);
    if (t <= 0 || t > 2147483647.0)
        return false;
    *out = static_cast<int32_t>(t);
    return true;
}

void updateWb(PLPipeline *pl)
{
    if (pl->Wide)
        PL_UpdateWbTables16(pl);
    else
        PL_UpdateWbTables8(pl);
}

} // namespace

void AwbApplyResult(PLPipeline *pl, uint32_t countR, uint32_t countG, uint32_t countB,
                    double sumR, double sumG, double sumB)
{
    // The counts become doubles in these divisions, so a zero count gives NaN or infinity, not an
    // integer division by zero.
    const double aR = sumR / countR;
    const double aG = sumG / countG;
    const double aB = sumB / countB;
    const double r = aR * pl->InitWbGain[0] * (1.0 / 256);
    // The extra 256 puts g / r and g / b on a scale where 256 is unity: with InitWbGain all 256
    // and averages 100, 200 and 160 they are 512 and 320.
    const double g = aG * pl->InitWbGain[1] * (1.0 / 256) * 256;
    const double b = aB * pl->InitWbGain[2] * (1.0 / 256);
    int32_t gains[3] = {256, 256, 256};
    // Every test runs on the doubles, before any conversion: an empty channel gives NaN.
    const bool usable = std::isfinite(aR) && std::isfinite(aB) && aR > kTiny && aB > kTiny &&
                        gainOf(g / r, &gains[0]) && gainOf(g / b, &gains[2]);
    // The red gain may already be written when the blue one fails, so both are reset together.
    if (!usable)
        gains[0] = gains[2] = 256;
    gains[1] = 256;

    CamCfg *cfg = pl->Cfg;
    if (plTempTint(cfg)) {
        int32_t temp = 6503;
        int32_t tint = 1000;
        if (!GainToTempTint(gains, &temp, &tint)) {
            temp = std::clamp(temp, 2000, 15000);
            tint = std::clamp(tint, 200, 2500);
            // The gains are rebuilt from the limited pair so that they follow what is saved: a
            // temp of 18000 is stored as 15000, with the gains for 15000.
            TempTintToGain(temp, tint, gains);
        }
        std::copy(gains, gains + 3, pl->WbGain);
        pl->Settings.WhiteBalanceTemp = static_cast<uint32_t>(temp);
        pl->Settings.WhiteBalanceTint = static_cast<uint32_t>(tint);
        updateWb(pl);
        CfgPutInt(cfg, "WhiteBalanceTemp", temp);
        CfgPutInt(cfg, "WhiteBalanceTint", tint);
        return;
    }
    int32_t stored[3] = {128, 128, 128};
    if (!(gains[0] == 256 && gains[2] == 256)) {
        const uint64_t m = static_cast<uint64_t>(std::max(gains[0], std::max(256, gains[2])));
        for (int c = 0; c < 3; ++c) {
            // Scales the largest gain to 128, rounding to nearest: 512, 256, 320 give 128, 64, 80.
            // The product can need more than 32 bits, and m is at least 256, so the divisor is
            // never zero.
            const uint64_t q = (static_cast<uint64_t>(gains[c]) * 128 + m / 2) / m;
            stored[c] = q > 0x7FFFFFFFu ? 0 : static_cast<int32_t>(std::min<uint64_t>(q, 128));
        }
    }
    std::copy(stored, stored + 3, pl->WbGain);
    updateWb(pl);
    if (cfg && cfg->tree) {
        // Saved as the distance from the maximum of 128, so 128, 64, 80 become 0, -64, -48.
        CfgPutInt(cfg, "WBGainR", stored[0] - 128);
        CfgPutInt(cfg, "WBGainG", stored[1] - 128);
        CfgPutInt(cfg, "WBGainB", stored[2] - 128);
    }
}

void RaiseAwbCallback(PLPipeline *pl)
{
    if (plTempTint(pl->Cfg)) {
        if (pl->Upcalls.AwbTempTintDone)
            pl->Upcalls.AwbTempTintDone(pl->Settings.WhiteBalanceTemp,
                                        pl->Settings.WhiteBalanceTint);
        return;
    }
    // The array is local, so the receiver may use the pointer only during the call.
    const int32_t gains[3] = {pl->WbGain[0] - 128, pl->WbGain[1] - 128, pl->WbGain[2] - 128};
    if (pl->Upcalls.AwbGainDone)
        pl->Upcalls.AwbGainDone(gains);
}

void StoreChannelAvg(PLPipeline *pl, uint32_t countR, uint32_t countG, uint32_t countB,
                     double sumR, double sumG, double sumB)
{
    const uint32_t counts[3] = {countR, countG, countB};
    const double sums[3] = {sumR, sumG, sumB};
    uint16_t offsets[3];
    for (int c = 0; c < 3; ++c) {
        const double avg = std::trunc(sums[c] / counts[c]);
        // No samples, or an average no 32-bit value holds: offset 0, decided before any
        // conversion.
        const bool fits = std::isfinite(avg) && avg >= -2147483648.0 && avg <= 2147483647.0;
        const int32_t v = fits ? static_cast<int32_t>(avg) : 0;
        // Only the low 16 bits are kept: -1 becomes 65535 and 70000 becomes 4464.
        offsets[c] = static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu);
    }
    std::copy(offsets, offsets + 3, pl->Settings.BlackOffsets);
    if (pl->IspMode && pl->Upcalls.SetIspBB)
        pl->Upcalls.SetIspBB(offsets);
}

namespace calvex
{

namespace
{

template <typename T>
int32_t awbOnce(T *image, int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t x1,
                int32_t y1, size_t rowSamples, uint32_t max)
{
    y0 = std::max(y0, 0);
    y1 = std::min(y1, height);
    x1 = std::min(x1, width);
    x0 = std::max(x0, 0);
    double sum[3] = {0, 0, 0};
    double n = 0;
    for (int32_t y = y0; y < y1; ++y) {
        // y counts from the top while memory starts with the bottom row: with height 100, y = 0
        // reads memory row 99. An empty rectangle leaves n at 0, and the NaN averages then lead to
        // the return of 1.
        const T *row = image + static_cast<size_t>(height - 1 - y) * rowSamples;
        for (int32_t x = x0; x < x1; ++x) {
            const T *p = row + static_cast<size_t>(x) * 3;
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
            n += 1;
        }
    }
    const double a0 = sum[0] / n;
    const double a1 = sum[1] / n;
    const double a2 = sum[2] / n;
    int32_t k0 = 0, k2 = 0;
    if (!(std::isfinite(a0) && std::isfinite(a2) && a0 > kTiny && a2 > kTiny) ||
        !gainOf(a1 * 256 / a0, &k0) || !gainOf(a1 * 256 / a2, &k2))
        return 1;
    if (k0 == 256 && k2 == 256)
        return 1;
    // Dividing by the smallest gain keeps every factor at 1 or more, so a sample at max stays at
    // max: k0 = 512 and k2 = 320 give 2, 1 and 1.25.
    const double u = std::min(std::min(k0, k2), 256);
    const double f[3] = {k0 / u, 256 / u, k2 / u};
    std::vector<T> tables(size_t{max + 1} * 3);
    for (int c = 0; c < 3; ++c) {
        for (uint32_t v = 0; v <= max; ++v) {
            const double x = f[c] * v;
            tables[c * size_t{max + 1} + v] = static_cast<T>(x > max ? max : static_cast<uint32_t>(x));
        }
    }
    const T *t0 = tables.data();
    const T *t1 = t0 + max + 1;
    const T *t2 = t1 + max + 1;
    for (int32_t y = 0; y < height; ++y) {
        T *p = image + static_cast<size_t>(y) * rowSamples;
        for (int32_t x = 0; x < width; ++x, p += 3) {
            // A 16-bit sample may hold more than max, which would index past its table.
            p[0] = t0[std::min<uint32_t>(p[0], max)];
            p[1] = t1[std::min<uint32_t>(p[1], max)];
            p[2] = t2[std::min<uint32_t>(p[2], max)];
        }
    }
    return 0;
}

} // namespace

int32_t AwbOnceImage(void *image, int32_t width, int32_t height, int32_t x0, int32_t y0,
                     int32_t x1, int32_t y1, int32_t bits)
{
    if (!image || width <= 0 || height <= 0 || bits > 16)
        return 1;
    if (bits <= 8) {
        const size_t row = ((static_cast<size_t>(width) * 24 + 31) & ~size_t{31}) / 8;
        return awbOnce(static_cast<uint8_t *>(image), width, height, x0, y0, x1, y1, row, 255u);
    }
    // Counted in samples, not bytes: width 5 has 15 samples, padded to 16.
    const size_t row = ((static_cast<size_t>(width) * 48 + 31) >> 4) & ~size_t{1};
    return awbOnce(static_cast<uint16_t *>(image), width, height, x0, y0, x1, y1, row,
                   0xFFFFu >> (16 - bits));
}

} // namespace calvex
