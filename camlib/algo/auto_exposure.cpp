/*
 * Steers exposure time and gain so that measured brightness approaches a target. AutoExposure
 * measures a frame, then takes ExpoLock and gives the value to a short-lived AeStep, which
 * corrects invalid settings, reports stability or advances the search by one step. The search
 * state lives in the pipeline (aeStatus and Ae), so it carries over between frames: state 0 has no
 * reference, 1 has one, 2 brackets the target between a darker and a brighter reference, and 3 and
 * 4 do the same with gain alone. A computed step ends in AeClampToLimits, which rounds and limits
 * what is stored.
 */
#include "camlib/algo/auto_exposure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_pipeline.h"

namespace calvex
{

namespace
{

constexpr const char *kTag = "AutoExposure";

// Saturates instead of wrapping, so an oversized product becomes the largest time rather than a
// tiny one.
uint32_t cut32(uint64_t v)
{
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

uint16_t cut16(double v)
{
    // Written as a negated comparison so that NaN also gives 0; converting NaN or an out-of-range
    // double to an integer is undefined. 70000.0 gives 65535.
    if (!(v > 0))
        return 0;
    return v >= 65535.0 ? 65535 : static_cast<uint16_t>(v);
}

// The 32-bit counterpart of cut16 for exposure times, with the same handling of NaN, negative and
// oversized values.
uint32_t cutTime(double v)
{
    if (!(v > 0))
        return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// A zero divisor counts as 1: a pipeline without limits must not trap.
uint32_t nz(uint32_t v)
{
    return v ? v : 1;
}

// The search itself; every member runs under ExpoLock.
class AeStep
{
public:
    AeStep(PLPipeline *pl) : pl_(pl), s_(pl->Settings), ae_(pl->Ae) {}

    // Returns 0 while the search goes on or the frame is skipped, kAeStable once brightness is
    // within the threshold, or kAeOnceUnstable when a one-shot run gives up.
    int32_t run(int32_t b, const WexocamFrameInfoExt *info, int32_t interval);

private:
    PLPipeline *pl_;
    PLSettings &s_;
    AeSearch &ae_;
    // lo_ and hi_ are the time limits after flicker rounding. oldTime_ and oldGain_ keep the
    // settings from before this step, for damping and for the round-back check in AeClampToLimits.
    uint32_t lo_ = 0, hi_ = 0, oldTime_ = 0;
    uint16_t oldGain_ = 0;
    int32_t b_ = 0;

    // Returns a reference into the pipeline's settings, so assigning to time() or gain() changes
    // the live setting at once.
    uint32_t &time() { return s_.ExposureTime; }
    uint16_t &gain() { return s_.ExposureAGain; }
    // 0 moves only time and 2 only gain. 1 raises time first and keeps gain at its minimum until
    // time reaches hi_; 3 raises gain first and keeps time at lo_ until gain reaches its maximum.
    uint32_t policy() const { return s_.AePolicy; }
    int32_t target() const { return s_.AutoExposureTarget; }
    bool flicker() const { return s_.HZ50 == 0 || s_.HZ50 == 1; }
    // Approximate step size in µs, used to move a time by one step; AeFlickerStep computes the
    // exact multiples.
    uint32_t stepUs() const { return s_.HZ50 == 0 ? 8333u : 10000u; }
    int32_t status() const { return static_cast<int32_t>(pl_->aeStatus); }
    void setStatus(int32_t v) { pl_->aeStatus = static_cast<uint32_t>(v); }
    uint32_t flick(uint32_t t) { return AeFlickerStep(pl_, t); }
    int32_t finish()
    {
        ae_.stable = 0;
        return 0;
    }
    // Ends one-shot mode: clearing AutoExposureEnable stops the automatic run although the target
    // was not reached, and state 0 drops the references.
    int32_t onceExit(const char *why)
    {
        logInfo("%s: once exit without stable, %s, nBri = %d, threshold = %d", kTag, why, b_,
                static_cast<int32_t>(s_.AeThreshold));
        setStatus(0);
        s_.AutoExposureEnable = 0;
        return kAeOnceUnstable;
    }
    void clampLimits() { AeClampToLimits(pl_, oldTime_, policy() != 2, policy() != 0, lo_, hi_); }
    // Stores only the settings the policy moves; the other array keeps its old value, so code that
    // reads both must use recordFull.
    void record(int i)
    {
        ae_.refBri[i] = b_;
        if (policy() != 2)
            ae_.refTime[i] = time();
        if (policy() != 0)
            ae_.refGain[i] = gain();
    }
    void recordFull(int i)
    {
        ae_.refBri[i] = b_, ae_.refTime[i] = time(), ae_.refGain[i] = gain();
    }
    void copyRef(int to, int from)
    {
        ae_.refBri[to] = ae_.refBri[from], ae_.refTime[to] = ae_.refTime[from];
        ae_.refGain[to] = ae_.refGain[from];
    }
    // True when the settings still equal reference i. A brightness difference then comes from the
    // scene and not from a step, so it must not open a bracket of zero width.
    bool unchangedSince(int i)
    {
        if (policy() == 0)
            return time() == ae_.refTime[i];
        if (policy() == 2)
            return gain() == ae_.refGain[i];
        return time() == ae_.refTime[i] && gain() == ae_.refGain[i];
    }
    bool sceneChanged();
    bool restart(uint32_t p);
    int32_t stateStep();
    void nextStep(uint32_t &t, uint16_t &g);
    void stateOneStep(uint32_t &t, uint16_t &g);
    int64_t secant(const int64_t q[4], int i, int j, bool isGain) const;
    // Keeps a step from being lost to rounding. With 10000 µs steps and a reference of 20000, a
    // wanted 24000 rounds back to 20000 and becomes 30000 when going up.
    uint32_t fix(uint32_t t, bool up)
    {
        if (flicker() && flick(t) == ae_.refTime[0])
            return up ? ae_.refTime[0] + stepUs()
                      : (ae_.refTime[0] > stepUs() ? ae_.refTime[0] - stepUs() : ae_.refTime[0]);
        return t;
    }
};

// Decides whether the references still describe the scene. True makes stateStep abandon the step
// and call restart.
bool AeStep::sceneChanged()
{
    // Brightness tolerance, doubled when times are tied to flicker steps.
    const int32_t e = flicker() ? 6 : 3;
    const int32_t st = status();
    const int32_t tgt = target();
    if (st == 1 || st == 3) {
        const int32_t r = ae_.refBri[st == 1 ? 0 : 2];
        // With one reference, brightness should move towards the target. With target 120,
        // reference 160 and tolerance 3, a reading of 164 means the scene changed, while 150 is
        // progress.
        return r > tgt ? b_ > r + e : b_ < r - e;
    }
    if (st != 2 && st != 4)
        return false;
    const int32_t d = ae_.refBri[st == 2 ? 0 : 2];
    const int32_t l = ae_.refBri[st == 2 ? 1 : 3];
    // The target and the new reading must both lie within the bracket, widened by the tolerance;
    // otherwise interpolating between its ends means nothing.
    if (tgt > l + e || tgt < d - e || b_ < d - e || b_ > l + e)
        return true;
    // The darker reference must not have the larger setting. Where both settings move, the one the
    // policy raises last is compared first: time for policy 3, gain for policy 1.
    if (st == 2) {
        const auto &t = ae_.refTime;
        const auto &g = ae_.refGain;
        bool inverted = false;
        switch (policy()) {
        case 2:
            inverted = g[1] < g[0];
            break;
        case 3:
            inverted = t[1] < t[0] || (t[1] == t[0] && g[1] < g[0]);
            break;
        case 0:
            inverted = t[1] < t[0];
            break;
        default:
            inverted = g[1] < g[0] || (g[1] == g[0] && t[1] < t[0]);
            break;
        }
        if (inverted)
            return true;
    }
    const int32_t s = std::abs(b_ - ae_.lastBri);
    const int32_t limit = st == 2 ? e : 0;
    // Beyond the limit, a move smaller than a tenth of the remaining distance counts as a scene
    // change. In state 4 with target 120, going from 100 to 101 does: 1.9 is more than 1.
    if (s > limit)
        return 0.1 * std::abs(b_ - tgt) > s;
    return b_ > kAeOverExposed;
}

// Chooses new starting settings after a scene change. Returns true when it changed time or gain,
// and the caller must then apply the limits.
bool AeStep::restart(uint32_t p)
{
    const uint16_t minG = pl_->aeMinGain, maxG = pl_->aeMaxGain;
    if (ae_.overExpoPolicy != 0 || b_ <= kAeOverExposed) {
        if (p == 1 && gain() > minG && time() < hi_) {
            // Moves excess gain into time at equal exposure: gain 200 at 10000 µs with a minimum
            // of 100 becomes gain 100 at 20000 µs. The state is left as it was.
            const uint64_t t = (uint64_t{gain()} * time() + minG / 2) / nz(minG);
            time() = flick(t > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(t));
            gain() = minG;
            return true;
        }
        if (p == 3 && time() != lo_ && gain() < maxG) {
            // The reverse trade for policy 3: 4000 µs at gain 200 with lo_ at 1000 becomes 1000 µs
            // at gain 800. Gain must be computed before time is overwritten.
            gain() = cut16(static_cast<double>(time()) / nz(lo_) * gain());
            time() = lo_;
            return true;
        }
        setStatus(0);
        return false;
    }
    // Over-exposed with overExpoPolicy 0: drop whatever the policy may move to its minimum and
    // search afresh from there.
    if (p != 0)
        gain() = minG;
    if (p != 2)
        time() = lo_;
    setStatus(0);
    return true;
}

// Interpolates linearly between references i and j to the setting expected to hit the target.
// Brightness 80 at 10000 and 160 at 30000 with target 120 gives 30000 - 40 * 20000 / 80 = 20000.
int64_t AeStep::secant(const int64_t q[4], int i, int j, bool isGain) const
{
    // A saturated reading says nothing about the slope, so the bracket is split instead: in the
    // middle for gain, a quarter of the way from i for time.
    if (ae_.refBri[j] > kAeOverExposed)
        return isGain ? (q[i] + q[j]) / 2 : q[i] + (q[j] - q[i]) / 4;
    const int64_t db = ae_.refBri[j] - ae_.refBri[i];
    // Equal brightness gives no slope and would divide by zero.
    if (db == 0)
        return q[j];
    return q[j] + (target() - ae_.refBri[j]) * (q[j] - q[i]) / db;
}

// First move from a single reference: assumes brightness is proportional to time and gain and
// scales by target over brightness. Brightness 60 with target 120 doubles the exposure.
void AeStep::stateOneStep(uint32_t &t, uint16_t &g)
{
    // The divisor is at least 1 so that a black reference cannot divide by zero, and one step
    // changes exposure by a factor of ten at most.
    const double l = std::clamp(static_cast<double>(target()) / std::max(ae_.refBri[0], 1), 0.1,
                                10.0);
    const uint32_t rt = ae_.refTime[0];
    const uint16_t rg = ae_.refGain[0];
    const uint16_t minG = pl_->aeMinGain, maxG = pl_->aeMaxGain;
    const uint32_t maxT = pl_->aeMaxTime, minT = pl_->aeMinTime;
    const int32_t over = ae_.overExpoPolicy;
    const uint32_t p = policy();
    if (l > 1) {
        switch (p) {
        case 0:
            t = flick(cutTime(l * rt));
            break;
        case 1:
            // Time is used up before gain is touched: at hi_ only gain grows, below it time grows
            // and gain stays at its minimum.
            if (rt == hi_) {
                t = hi_, g = cut16(l * rg);
            } else {
                t = fix(flick(cutTime(l * rt)), true);
                g = minG;
            }
            t = flick(t);
            break;
        case 2:
            g = cut16(l * rg);
            break;
        default:
            // Mirror image of policy 1: gain grows with time at lo_, and time is lengthened only
            // once gain is at its maximum.
            if (rg == maxG) {
                g = maxG, t = flick(cutTime(l * rt));
            } else {
                g = cut16(l * rg), t = lo_;
            }
            break;
        }
        return;
    }
    // From 2 upwards, overExpoPolicy is a limit in thousandths of the maximum, applied when the
    // reference is over-exposed; 500 with a maximum gain of 1000 allows 500.
    const bool capped = over >= 2 && ae_.refBri[0] > kAeOverExposed;
    const double m = over / 1000.0;
    const uint16_t gainCap = cut16((static_cast<double>(over) * maxG + 500) / 1000);
    switch (p) {
    case 2:
        g = cut16(l * rg);
        if (capped) {
            g = std::min(g, gainCap);
            // The cap breaks the proportional step, so the next evaluated frame starts from a new
            // reference.
            setStatus(0);
        }
        break;
    case 0:
        t = cutTime(l * rt);
        if (capped) {
            t = std::min(t, cut32((uint64_t{static_cast<uint32_t>(over)} * maxT + 500) / 1000));
            setStatus(0);
        }
        t = fix(flick(t), false);
        t = flick(t);
        break;
    case 3:
        if (rt == lo_) {
            t = lo_, g = cut16(l * rg);
            if (capped) {
                g = std::min(g, gainCap);
                setStatus(0);
            }
        } else {
            g = rg, t = cutTime(l * rt);
            if (ae_.refBri[0] > kAeOverExposed) {
                // Time alone cannot go this low, so gain takes the rest. With a factor of 0.1,
                // 5000 µs and a minimum of 1000, time stops at 1000 and gain is halved.
                if (t < minT) {
                    t = minT;
                    g = cut16(l * rg * rt / nz(minT));
                }
                // Here the cap limits the product of gain and time, since the two are
                // interchangeable for brightness.
                if (capped && static_cast<double>(g) * t > maxG * (maxT * m)) {
                    g = maxG, t = cutTime(maxT * m);
                    if (t < minT)
                        t = minT, g = cut16(static_cast<double>(maxG) * maxT / nz(minT));
                }
                setStatus(0);
            }
        }
        break;
    default:
        // Gain is already at its minimum, so only time can darken the picture.
        if (rg == minG) {
            t = cutTime(l * rt), g = minG;
            if (capped && static_cast<double>(minG) * t > maxG * (maxT * m))
                t = cutTime(maxG * (maxT * m) / nz(minG));
            t = fix(flick(t), false);
            setStatus(0);
        } else {
            t = rt, g = cut16(l * rg);
            if (ae_.refBri[0] > kAeOverExposed) {
                // The part of the reduction that gain cannot deliver goes into time: a factor of
                // 0.1 on gain 500 with a minimum of 100 leaves gain 100 and half the time.
                if (g < minG) {
                    g = minG;
                    t = cutTime(l * rt * rg / nz(minG));
                }
                if (capped && static_cast<double>(g) * t > maxG * (maxT * m)) {
                    if (minG > maxG * m)
                        g = minG, t = cutTime(maxG * (maxT * m) / nz(minG));
                    else
                        g = cut16(maxG * m), t = maxT;
                }
                setStatus(0);
            }
            t = fix(flick(t), false);
        }
        t = flick(t);
        break;
    }
}

// Computes the next time and gain into t and g without storing them, so run can compare them with
// the current settings and damp them.
void AeStep::nextStep(uint32_t &t, uint16_t &g)
{
    t = time(), g = gain();
    int64_t times[4], gains[4];
    for (int i = 0; i < 4; ++i)
        times[i] = ae_.refTime[i], gains[i] = ae_.refGain[i];
    // The target may lie slightly outside the bracket, so the interpolation can overshoot;
    // clamping in 64 bits keeps a negative result from wrapping.
    auto secTime = [&](int i, int j) {
        return static_cast<uint32_t>(std::clamp<int64_t>(secant(times, i, j, false), 0,
                                                         0xFFFFFFFFll));
    };
    auto secGain = [&](int i, int j) {
        return static_cast<uint16_t>(std::clamp<int64_t>(secant(gains, i, j, true), 0, 65535));
    };
    const uint16_t minG = pl_->aeMinGain, maxG = pl_->aeMaxGain;
    switch (status()) {
    case 1:
        stateOneStep(t, g);
        break;
    case 2:
        switch (policy()) {
        case 0:
            t = flick(secTime(0, 1));
            break;
        case 2:
            g = secGain(0, 1);
            break;
        case 1:
            if (ae_.refTime[0] == hi_) {
                t = hi_, g = secGain(0, 1);
            } else {
                t = flick(secTime(0, 1));
                if (flicker()) {
                    // Keeps the new time strictly inside a bracket wider than one step, so each
                    // try narrows it. Between 10000 and 40000, a result of 10000 becomes 20000 and
                    // 40000 becomes 30000. In a narrower bracket the darker time is taken.
                    if (ae_.refTime[1] - ae_.refTime[0] > stepUs()) {
                        if (t == ae_.refTime[0])
                            t += stepUs();
                        else if (t == ae_.refTime[1])
                            t -= stepUs();
                    } else {
                        t = ae_.refTime[0];
                    }
                }
                g = minG;
            }
            t = flick(t);
            break;
        default:
            if (ae_.refGain[0] == maxG)
                g = maxG, t = flick(secTime(0, 1));
            else
                g = secGain(0, 1), t = flick(lo_);
            break;
        }
        break;
    case 3:
        // Time stays at the darker flicker step and gain is scaled to make up the missing
        // brightness, by a factor of ten at most.
        t = flick(ae_.refTime[2]);
        g = cut16(std::min(10.0, static_cast<double>(target()) / std::max(ae_.refBri[2], 1)) *
                  ae_.refGain[2]);
        break;
    case 4:
        g = secGain(2, 3);
        t = flick(t);
        break;
    default:
        break;
    }
}

// Section F: references and state; returns -1 to go on to the step, else the result.
int32_t AeStep::stateStep()
{
    const int32_t tgt = target();
    const uint32_t p = policy();
    switch (status()) {
    case 0: {
        const uint16_t minG = pl_->aeMinGain, maxG = pl_->aeMaxGain;
        // Before taking a first reference, settings that contradict the policy's order are traded
        // at equal exposure; the search begins with a later frame.
        if (p == 1 && gain() > minG && time() < hi_) {
            const uint64_t t = (uint64_t{gain()} * time() + minG / 2) / nz(minG);
            time() = std::clamp(flick(t > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(t)), lo_, hi_);
            gain() = minG;
            clampLimits();
            return finish();
        }
        if (p == 3 && time() > lo_ && gain() < maxG) {
            gain() = std::clamp(cut16(static_cast<double>(time()) / nz(lo_) * gain()), minG, maxG);
            time() = lo_;
            clampLimits();
            return finish();
        }
        record(0);
        setStatus(1);
        return -1;
    }
    case 1:
        if (sceneChanged())
            break;
        // Brightness crossed from above the target to below it. The old reference becomes the
        // bright end, 1, and must be copied before record overwrites slot 0 with the dark end.
        if (b_ < tgt && ae_.refBri[0] > tgt) {
            if (unchangedSince(0)) {
                ae_.refBri[0] = b_;
            } else {
                copyRef(1, 0);
                ae_.lastBri = b_;
                setStatus(2);
                record(0);
            }
        } else if (b_ < tgt) {
            record(0);
        } else if (ae_.refBri[0] >= tgt || b_ > kAeOverExposed) {
            record(0);
        } else if (unchangedSince(0)) {
            ae_.refBri[0] = b_;
        } else {
            record(1);
            ae_.lastBri = b_;
            setStatus(2);
        }
        return -1;
    case 2:
        if (sceneChanged())
            break;
        // The reading replaces the end on its own side of the target, so the bracket closes in
        // from either side.
        record(b_ < tgt ? 0 : 1);
        ae_.lastBri = b_;
        // The bracket is one flicker step wide and the darker time is in use, so time cannot get
        // closer. State 3 starts fine tuning by gain from here.
        if (flicker() && p == 1 && ae_.refTime[1] - ae_.refTime[0] == flick(1) &&
            time() == ae_.refTime[0]) {
            setStatus(3);
            ae_.refTime[2] = ae_.refTime[0];
            ae_.refBri[2] = b_;
            ae_.refGain[2] = pl_->aeMinGain;
        }
        return -1;
    case 3:
        if (p != 1)
            return finish();
        if (sceneChanged())
            break;
        if (b_ < tgt && ae_.refBri[2] > tgt) {
            // As in state 1, a bracket opens only if the settings really changed; slot 2 is the
            // dark end and slot 3 the bright one.
            if (!(time() == ae_.refTime[2] && gain() == ae_.refGain[2])) {
                copyRef(3, 2);
                setStatus(4);
                ae_.lastBri = b_;
            }
            recordFull(2);
        } else if (b_ < tgt) {
            recordFull(2);
        } else if (ae_.refBri[2] < tgt) {
            if (time() == ae_.refTime[2] && gain() == ae_.refGain[2]) {
                ae_.refBri[2] = b_;
            } else {
                recordFull(3);
                setStatus(4);
                ae_.lastBri = b_;
            }
        } else {
            recordFull(2);
        }
        return -1;
    case 4:
        if (p != 1)
            return finish();
        if (sceneChanged())
            break;
        recordFull(b_ < tgt ? 2 : 3);
        ae_.lastBri = b_;
        return -1;
    default:
        setStatus(0);
        return finish();
    }
    // Reached by every break above, that is, after a scene change.
    logInfo("%s: condition change from %d, nBri = %d", kTag, status(), b_);
    if (restart(p))
        clampLimits();
    return finish();
}

int32_t AeStep::run(int32_t b, const WexocamFrameInfoExt *info, int32_t interval)
{
    b_ = b;
    lo_ = flick(pl_->aeMinTime);
    hi_ = flick(pl_->aeMaxTime);
    oldTime_ = time();
    oldGain_ = gain();
    const uint32_t p = policy();
    const uint16_t minG = pl_->aeMinGain, maxG = pl_->aeMaxGain;

    // C. Gate: frames taken with older settings count only when the interval says so.
    const bool current = info && info->item5 == time() && info->item3 == gain();
    // due says whether this frame may drive a normal step; an over-exposed frame goes further even
    // when it is not due, so that a jump to the minimum is not delayed.
    bool due = true;
    bool over = b_ > kAeOverExposed;
    if (!current) {
        if (interval <= 0) {
            if (!over)
                return 0;
            due = false;
        } else {
            ++pl_->aeFrameCounter;
            // Counts only frames whose settings do not match; with an interval of 3, the step runs
            // when the counter reaches 3, 6, 9.
            due = pl_->aeFrameCounter % static_cast<uint32_t>(interval) == 0;
            if (!over && !due)
                return 0;
        }
    }
    if (over) {
        logInfo("%s: over exposure, nBri = %d, aeStatus = %d, autoexpo = %d", kTag, b_, status(),
                s_.AutoExposureEnable);
        if (s_.AutoExposureEnable == 2 && due && time() == lo_ && gain() == minG)
            return onceExit("over exposure");
        // The jump to the minimum is for a search without a usable reference: none yet, or one
        // that is itself over-exposed.
        const bool jump =
            ae_.overExpoPolicy == 0 &&
            (status() == 0 || (status() == 1 && ae_.refBri[0] > kAeOverExposed));
        if (!jump) {
            if (!due)
                return 0;
        } else {
            if (p == 2) {
                gain() = minG;
            } else {
                time() = lo_;
                if (p != 0)
                    gain() = minG;
            }
            clampLimits();
            return finish();
        }
    }

    // D. Validity and convergence.
    if (flicker() && p != 2) {
        const uint32_t f = flick(time());
        // A time more than 9 µs off its flicker step is snapped first and the search restarts,
        // because a reading at that time is no use as a reference. Smaller offsets are tolerated.
        if ((time() > f ? time() - f : f - time()) > 9) {
            time() = f;
            setStatus(0);
            return finish();
        }
    }
    if (p != 2 && (time() < lo_ || time() > hi_)) {
        time() = time() < lo_ ? lo_ : hi_;
        setStatus(0);
        return finish();
    }
    if (p != 0 && (gain() < minG || gain() > maxG)) {
        gain() = gain() < minG ? minG : maxG;
        setStatus(0);
        return finish();
    }
    b_ = std::max(b_, 1);
    const int32_t threshold = static_cast<int32_t>(s_.AeThreshold);
    // The comparison is strict: with target 120 and threshold 5, 116 to 124 are stable.
    if (std::abs(b_ - target()) < threshold) {
        setStatus(0);
        if (s_.AutoExposureEnable == 2) {
            logInfo("%s: stable now, once finish, nBri = %d, threshold = %d", kTag, b_, threshold);
            s_.AutoExposureEnable = 0;
        } else {
            logInfo("%s: stable now, nBri = %d, threshold = %d", kTag, b_, threshold);
        }
        ae_.stable = 1;
        return kAeStable;
    }
    logFrame("%s: nBri = %d, aeStatus = %d, aeRefBri = %d, %d, %d, %d", kTag, b_, status(),
             ae_.refBri[0], ae_.refBri[1], ae_.refBri[2], ae_.refBri[3]);
    logFrame("%s: nBri = %d, aeStatus = %d, aeRefTime = %d, %d, %d, %d", kTag, b_, status(),
             static_cast<int32_t>(ae_.refTime[0]), static_cast<int32_t>(ae_.refTime[1]),
             static_cast<int32_t>(ae_.refTime[2]), static_cast<int32_t>(ae_.refTime[3]));
    logFrame("%s: nBri = %d, aeStatus = %d, aeRefGain = %d, %d, %d, %d", kTag, b_, status(),
             ae_.refGain[0], ae_.refGain[1], ae_.refGain[2], ae_.refGain[3]);

    // E. One-shot exits at the ends of the range.
    if (s_.AutoExposureEnable == 2) {
        // A setting the policy may not move counts as being at its end, so policy 0 looks only at
        // time and policy 2 only at gain.
        const bool top = (p == 2 || time() == hi_) && (p == 0 || gain() == maxG);
        const bool bottom = (p == 2 || time() == lo_) && (p == 0 || gain() == minG);
        if (b_ < target() && top)
            return onceExit("too dark");
        if (b_ >= target() && bottom)
            return onceExit("too bright");
    }

    // F. References, G. next values, H. apply.
    const int32_t r = stateStep();
    if (r >= 0)
        return r;
    uint32_t t = 0;
    uint16_t g = 0;
    nextStep(t, g);
    if (s_.AutoExposureEnable == 2) {
        // The same settings would bring the same reading again, so a one-shot run would never end.
        const bool same = (p == 0 || g == gain()) && (p == 2 || t == time());
        if (same) {
            logInfo("%s: once exit without stable, step is too big and result is the same as "
                    "the last one, nBri = %d, threshold = %d",
                    kTag, b_, threshold);
            setStatus(0);
            s_.AutoExposureEnable = 0;
            return kAeOnceUnstable;
        }
    }
    if (p != 2)
        time() = t;
    if (p != 0)
        gain() = g;
    // Damping keeps a share of the old setting, in thousandths: 300 turns a step from 10000 to
    // 20000 into 17000. Over-exposed frames skip it to recover at full speed.
    if (b_ <= kAeOverExposed) {
        const double dt = s_.ExpoTimeDamp / 1000.0;
        const double dg = s_.ExpoGainDamp / 1000.0;
        if (p != 2)
            time() = cutTime(dt * oldTime_ + (1 - dt) * t);
        if (p != 0)
            gain() = cut16(dg * oldGain_ + (1 - dg) * g);
    }
    clampLimits();
    return finish();
}

} // namespace

// Rounds t to the nearest multiple of the flicker step, at least one step, and one step lower if
// that exceeds ExpoTimeMax. Other HZ50 values leave t unrounded.
uint32_t AeFlickerStep(PLPipeline *pl, uint32_t t)
{
    const uint8_t mains = pl->Settings.HZ50;
    uint64_t result = t;
    if (mains == 0 || mains == 1) {
        // Working in thirds of a µs avoids accumulating the error of 8333: 20000 becomes 60000 /
        // 25000, rounds to 2 steps and gives 16666.
        const uint64_t step3 = mains == 0 ? 25000 : 10000; // steps of 25000/3 or 10000 µs
        const uint64_t scaled = mains == 0 ? uint64_t{t} * 3 : t;
        // A time of 1 is a query for the step size, which stateStep uses; it skips both the limit
        // and the callback.
        if (t == 1)
            return mains == 0 ? 8333u : 10000u;
        uint64_t c = scaled / step3;
        const uint64_t r = scaled % step3;
        if (r >= (step3 + 1) / 2)
            ++c;
        const uint64_t div = mains == 0 ? 3 : 1;
        if (c == 0) {
            result = step3 / div;
        } else {
            result = c * step3 / div;
            if (result > pl->ExpoTimeMax)
                result = (c - 1) * step3 / div;
        }
    }
    const uint32_t r32 = cut32(result);
    // The callback has the last word; its result is not compared with ExpoTimeMax again.
    return pl->Upcalls.ActualExpoTime ? pl->Upcalls.ActualExpoTime(r32) : r32;
}

// Brings the stored settings into range after a step; previousTime must be the time from before
// that step.
void AeClampToLimits(PLPipeline *pl, uint32_t previousTime, bool adjustTime, bool adjustGain,
                     uint32_t lo, uint32_t hi)
{
    PLSettings &s = pl->Settings;
    if (adjustTime) {
        if ((s.HZ50 == 0 || s.HZ50 == 1) && adjustGain) {
            // A time the step moved must not round back onto the time it came from; a step
            // that only changed the gain keeps the time.
            const bool moved = s.ExposureTime != previousTime;
            const bool raising = s.ExposureTime > previousTime;
            const uint32_t step = s.HZ50 == 0 ? 8333u : 10000u;
            s.ExposureTime = AeFlickerStep(pl, s.ExposureTime);
            // From 10000, a damped 12000 would round back to 10000 and the search would stall, so
            // it is pushed on to 20000.
            if (moved && s.ExposureTime == previousTime)
                s.ExposureTime = raising ? previousTime + step
                                         : (previousTime > step ? previousTime - step : 0);
        }
        // std::clamp requires the lower bound not to exceed the upper one; with crossed limits the
        // lower one wins.
        s.ExposureTime = std::clamp(s.ExposureTime, lo, std::max(lo, hi));
    }
    if (adjustGain)
        s.ExposureAGain = std::clamp(s.ExposureAGain, pl->aeMinGain,
                                     std::max(pl->aeMinGain, pl->aeMaxGain));
}

// Entry point for one frame. Returns 0 without touching the settings when the measured brightness
// is negative.
int32_t AutoExposure(PLPipeline *pl, const AeFrame &frame, const PlRect *roi, int32_t aeInterval,
                     uint8_t modelMaxDepth, bool trailerStats)
{
    const AeMeter meter = AeMeterOf(pl);
    const int32_t b = AeBrightness(pl, frame, roi, modelMaxDepth, trailerStats, meter);
    if (b < 0)
        return 0;
    std::lock_guard<std::mutex> lock(pl->ExpoLock);
    // The measurement ran without the lock, so the settings may have been replaced meanwhile; a
    // reading taken for the old ones must not steer the new ones.
    if (pl->aeSettingsSerial != meter.serial) {
        logFrame("%s: preset changed while measuring, nBri = %d", kTag, b);
        return 0;
    }
    return AeStep(pl).run(b, frame.info, aeInterval);
}

} // namespace calvex
