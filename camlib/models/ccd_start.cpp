/*
 * Brings a CCD sensor up from one constant row per model, so that models differ in data and share
 * the code. CcdStartSensor polls for the chip id, plays the row's after-id steps, then has
 * writeMode send the readout mode picked by the resolution index and store its timing in the
 * caller's members. Speed, warm-up and the closing trigger follow the mode. The rows hold pointers
 * to the step, link and mode tables defined here, and CcdStartTables picks a mode by the same
 * index test as writeMode.
 */
#include "camlib/models/ccd_start.h"

#include <array>
#include <iterator>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/models/sensor_helpers.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/absent_rows.h"
#include "camlib/usb/csony_ccd.h"

namespace calvex
{

namespace
{

// Written either as a plain after-id step with a fixed value or by the kCcdStepIdClock step, where
// the value depends on the chip id.
constexpr uint16_t kRegIdClock = 0x0138;

// The vertical-transfer block of model 03: sixteen pairs at 0x0560..0x056F.
constexpr std::array<uint32_t, 32> kVt03 = {
    0x0560, 0x1,       0x0561, 0x100000,  0x0562, 0x725,     0x0563, 0x108000,
    0x0564, 0x3FFFFFF, 0x0565, 0x3FFFFFF, 0x0566, 0x3FFFFFF, 0x0567, 0x938000,
    0x0568, 0x2001,    0x0569, 0,         0x056A, 0x1FFF,    0x056B, 0x1FFF,
    0x056C, 0x1FFF,    0x056D, 0x1FFF,    0x056E, 0x1FFF,    0x056F, 0x1FFF};

// The other models' blocks, one per model and resolution: sixteen pairs on 0x0560..0x056F, the
// twenty-pair form with 0x051B, 0x051C, 0x0543 and 0x0544 in front. Their values are not known
// yet: every row is marked absent and the start sends nothing of them.
template <size_t Pairs> constexpr std::array<uint32_t, 2 * Pairs> absentBlock()
{
    // Value-initialised, so the odd words, the values of the pairs, stay 0; the loop marks just
    // the even words, where the register addresses would stand.
    std::array<uint32_t, 2 * Pairs> t{};
    for (size_t i = 0; i < Pairs; ++i)
        t[2 * i] = kAbsentRow32;
    return t;
}
constexpr auto kVt04Res0 = absentBlock<16>();
constexpr auto kVt04Res1 = absentBlock<20>();
constexpr auto kVt04Res2 = absentBlock<20>();
constexpr auto kVt05Res1 = absentBlock<20>();
constexpr auto kVt06Res0 = absentBlock<16>();
constexpr auto kVt06Res1 = absentBlock<16>();
constexpr auto kVt07Res1 = absentBlock<16>();
constexpr auto kVt08 = absentBlock<16>();
constexpr auto kVt09 = absentBlock<16>();
constexpr auto kVt12Res0 = absentBlock<16>();
constexpr auto kVt12Res1 = absentBlock<16>();
constexpr auto kVt12Res2 = absentBlock<16>();
constexpr auto kVt14Res1 = absentBlock<16>();
constexpr auto kVt15Res1 = absentBlock<16>();
constexpr auto kVt16 = absentBlock<16>();
constexpr auto kVt17 = absentBlock<16>();

template <size_t N>
constexpr CcdMode mode(const char *name, const std::array<uint32_t, N> &vt, uint32_t o, uint32_t l,
                       uint32_t v, uint32_t f, uint32_t w, uint32_t h, bool patch = false)
{
    // The arguments follow the field order: line offset, line length, vStart, frame lines, width,
    // height. For kMode03 that is 453, 1829, 140, 1181, 1376 and 1040. The table is held through a
    // pointer, so vt has to be an array with static storage.
    return {Data(name, vt), o, l, v, f, w, h, patch};
}

// With words32 null, writeMode goes straight to the mode registers and CcdStartTables reports no
// table.
constexpr CcdMode kMode0102 = {
    {"", nullptr, nullptr, 0, 2}, 454, 1830, 140, 1200, 1376, 1040, false};
constexpr CcdMode kMode03 = mode("CcdVt03", kVt03, 453, 1829, 140, 1181, 1376, 1040);
constexpr CcdMode kMode04Res0 = mode("CcdVt04Res0", kVt04Res0, 397, 2366, 24, 1521, 1938, 1460);
constexpr CcdMode kMode04Res1 = mode("CcdVt04Res1", kVt04Res1, 397, 2366, 105, 1327, 1610, 1212);
constexpr CcdMode kMode04Res2 = mode("CcdVt04Res2", kVt04Res2, 397, 2366, 154, 1267, 1930, 1092);
constexpr CcdMode kMode05Res1 = mode("CcdVt05Res1", kVt05Res1, 397, 2366, 85, 1307, 1610, 1212);
// The one mode with the USB 2 patch set. Rows 06, 07, 14 and 15 all use it at index 0, so a change
// here reaches four models.
constexpr CcdMode kMode06Res0 =
    mode("CcdVt06Res0", kVt06Res0, 436, 3184, 61, 2261, 2748, 2200, true);
constexpr CcdMode kMode06Res1 = mode("CcdVt06Res1", kVt06Res1, 436, 3184, 119, 1211, 2748, 1092);
constexpr CcdMode kMode07Res1 = mode("CcdVt07Res1", kVt07Res1, 436, 3184, 140, 1301, 2748, 1092);
constexpr CcdMode kMode08 = mode("CcdVt08", kVt08, 484, 3872, 56, 3139, 3388, 2712);
constexpr CcdMode kMode09 = mode("CcdVt09", kVt09, 452, 4702, 76, 3144, 4248, 2836);
constexpr CcdMode kMode12Res0 = mode("CcdVt12Res0", kVt12Res0, 397, 2366, 24, 1601, 1938, 1460);
constexpr CcdMode kMode12Res1 = mode("CcdVt12Res1", kVt12Res1, 397, 2366, 85, 1387, 1610, 1212);
constexpr CcdMode kMode12Res2 = mode("CcdVt12Res2", kVt12Res2, 397, 2366, 154, 1267, 1930, 1092);
constexpr CcdMode kMode14Res1 = mode("CcdVt14Res1", kVt14Res1, 436, 3184, 119, 1211, 2748, 1092);
constexpr CcdMode kMode15Res1 = mode("CcdVt15Res1", kVt15Res1, 436, 3184, 140, 1301, 2748, 1092);
constexpr CcdMode kMode16 = mode("CcdVt16", kVt16, 484, 3872, 56, 3139, 3388, 2712);
constexpr CcdMode kMode17 = mode("CcdVt17", kVt17, 452, 4702, 76, 3144, 4248, 2836);

template <size_t N> constexpr uint32_t pairs(const uint32_t (&)[N])
{
    // The link tables are counted in pairs, while the table write takes words: the six words of
    // kLink03Usb2 give 3 here, and afterId multiplies by 2 again.
    return N / 2;
}
template <size_t N> constexpr uint32_t steps(const CcdStartStep (&)[N])
{
    return N;
}

// After-id steps.
constexpr CcdStartStep kAfter0102[] = {{kRegIdClock, 0xA3B11}, {0x0000, 0x14}};
// No plain {0x0000, 0x14} step here, because the wide table already carries that pair along with
// 0x5000. The row using these steps must therefore set wideInAfterId.
constexpr CcdStartStep kAfter03[] = {{kCcdStepLink, 0}, {kCcdStepWideTable, 0}};
constexpr CcdStartStep kAfter0405[] = {{0x0000, 0x14}, {kRegIdClock, 0xA2505}};
constexpr CcdStartStep kAfter06[] = {
    {kCcdStepReadVersion, 0}, {0x0000, 0x14}, {kRegIdClock, 0xA2003}};
constexpr CcdStartStep kAfter07[] = {
    {kCcdStepReadVersion, 0}, {0x0000, 0x14}, {kRegIdClock, 0xA2504}};
constexpr CcdStartStep kAfterLink[] = {{kCcdStepLink, 0}, {0x0000, 0x14}};
constexpr CcdStartStep kAfter10[] = {{kCcdStepIdClock, 0}, {0x0104, 4}, {0x0000, 0x14}};
constexpr CcdStartStep kAfter11[] = {{kCcdStepIdClock, 0}, {0x0000, 0x14}};
constexpr CcdStartStep kAfter1213[] = {{0x0000, 0x14}, {kRegIdClock, 0xA2D05}};
constexpr CcdStartStep kAfter14[] = {{0x0000, 0x14}, {kRegIdClock, 0xA2F07}};
constexpr CcdStartStep kAfter15[] = {{0x0000, 0x14}, {kCcdStepIdClock, 0}};

// Link tables.
constexpr uint32_t kLink03Usb2[] = {0x1100, 0, 0x0138, 0xA3310, 0x0034, 0x11701};
constexpr uint32_t kLink03Usb3[] = {0x1100, 1, 0x0138, 0xA3F1D, 0x0034, 0x11C04};
constexpr uint32_t kLink08Usb2[] = {0x0138, 0xA2904, 0x0034, 0x11502, 0x1100, 0};
constexpr uint32_t kLink09Usb2[] = {0x1100, 0, 0x0138, 0xA2109,  0x0034, 0x11F11,
                                    0x0104, 4, 0x0036, 0x222222, 0x0037, 0x222222};
constexpr uint32_t kLink09Usb3[] = {0x1100, 1, 0x0138, 0xA2808, 0x0034, 0x11C0D, 0x0104, 4};
constexpr uint32_t kLink16Usb2[] = {0x1100, 0, 0x0138, 0xA2606, 0x0034, 0x10D01};
constexpr uint32_t kLink17Usb2[] = {0x1100, 0, 0x0138, 0xA2808, 0x0034, 0x11004};
// A single pair, shared by rows 08, 16 and 17, which pass the pair count 1 themselves.
constexpr uint32_t kLinkUsb3Switch[] = {0x1200, 1};

bool accepted(const CcdStartRow &row, uint32_t value)
{
    // The mask is applied to the value read and not to the accepted ones, so idAccept must not
    // contain an ignored bit. With 0x1000 ignored, 0x99281825 becomes 0x99280825 and matches
    // kId825.
    const uint32_t v = value & ~row.idIgnoreBits;
    return v == row.idAccept || v == row.idAcceptAlt;
}

int32_t waitChipId(CSonyCcd &device, const CcdStartRow &row, uint32_t *id)
{
    // The lambdas below capture device, row and the local scope by reference, so this object must
    // not be kept beyond the call.
    ChipIdWait w;
    w.wide = true;
    w.limitMs = 3000;
    w.startAfterRequest = row.limitAfterRequest;
    // The three wait kinds reduce to two intervals and two extras: Before100 gives 100 ms with the
    // wait ahead of the read, the other two give 30 ms, and Initial100Then30 adds a single 100 ms
    // at the start.
    w.intervalMs = row.wait == CcdIdWait::Before100 ? 100 : 30;
    w.waitBeforeRead = row.wait == CcdIdWait::Before100;
    w.initialWaitMs = row.wait == CcdIdWait::Initial100Then30 ? 100 : 0;
    w.request = [&] { return device.WriteFpgaReg32(row.idRegister, row.idRequest); };
    w.read = [&](uint32_t *value) { return device.ReadFpgaReg32(row.idRegister, value); };
    w.accept = [&](uint32_t value) { return accepted(row, value); };
    return WaitChipId(device.clock(), w, id);
}

int32_t afterId(CSonyCcd &device, const CcdStartRow &row, uint32_t id, uint32_t wide,
                const CcdTimingMembers &m)
{
    // Read once for the whole step list; it selects the link table and also decides whether a
    // failed link write counts.
    const bool usb2 = device.IsUsb2Only();
    for (uint32_t i = 0; i < row.afterIdSteps; ++i) {
        const CcdStartStep &s = row.afterId[i];
        switch (s.reg) {
        case kCcdStepLink: {
            const uint32_t *table = usb2 ? row.linkUsb2 : row.linkUsb3;
            const uint32_t n = usb2 ? row.linkUsb2Pairs : row.linkUsb3Pairs;
            // A failure here ends the start on USB 2 in any case, but on the other link just when
            // the row sets linkUsb3Examined. Rows 08, 16 and 17 leave that off, so their start
            // carries on after a failed switch write.
            const int32_t hr = device.WriteFpgaReg32Table(table, n * 2);
            if (hr < 0 && (usb2 || row.linkUsb3Examined))
                return hr;
            break;
        }
        case kCcdStepIdClock:
            // The id is compared in full, without the ignore mask, which is why row 10 lists both
            // of its ids: 0x99280825 selects 0xA3B11 and 0x99281825 selects 0xA3614. An id with no
            // entry writes nothing.
            for (const auto &pair : row.idClock)
                if (pair[0] == id)
                    device.WriteFpgaReg32(kRegIdClock, pair[1]);
            break;
        case kCcdStepReadVersion:
            // The member is a reference, so the version lands directly in the caller's variable.
            device.ReadFpgaReg32(0xFFF0, &m.fpgaVersion);
            break;
        case kCcdStepWideTable: {
            // Built on the stack because wide is known only at run time. The 8 passed below counts
            // words, that is four pairs.
            const uint32_t table[] = {0x0036, 0x6666666, 0x0037, 0x6666666,
                                      0x0000, 0x14,      0x5000, wide};
            const int32_t hr = device.WriteFpgaReg32Table(table, 8);
            if (hr < 0)
                return hr;
            break;
        }
        default:
            // The markers occupy 0xFFF1 to 0xFFF4, so a step cannot address a real register with
            // one of those numbers. The result of a plain write is not looked at, and the list
            // goes on.
            device.WriteFpgaReg32(s.reg, s.value);
            break;
        }
    }
    return S_OK;
}

void writeMode(CSonyCcd &device, const CcdStartRow &row, uint8_t resIndex,
               const CcdTimingMembers &m)
{
    // An index of 3 or more, or an empty slot such as index 2 of row 06, writes nothing and leaves
    // the timing members as they were; the caller still continues with speed and trigger.
    const CcdMode *mode = resIndex < 3 ? row.modes[resIndex] : nullptr;
    if (!mode)
        return;
    if (mode->verticalTransfer.words32)
        device.WriteFpgaReg32Table(mode->verticalTransfer.words32, mode->verticalTransfer.count);
    // This has to come after the vertical-transfer table, whose range 0x0560..0x056F includes
    // 0x0563: the later write is the one that stays.
    if (mode->usb2Patch && device.IsUsb2Only())
        device.WriteFpgaReg32(0x0563, 0x46001);
    // Stored before CcdStartSensor sets the speed. The casts narrow to 16 bits, which the modes
    // here fit: the largest line length is 4702.
    m.lineOffset = static_cast<uint16_t>(mode->lineOffset);
    m.lineLength = static_cast<uint16_t>(mode->lineLength);
    m.vStart = mode->vStart;
    m.frameLines = mode->frameLines;
    // Twelve words are always filled. With binningInMode, index 0 adds one pair for 14 words and
    // another index adds two for 16, so the 18 slots suffice.
    uint32_t table[18] = {0x1000, mode->lineOffset, 0x2000, mode->lineLength, 0x3000, mode->vStart,
                          0x4000, mode->frameLines, 0x1300, mode->width,      0x1400, mode->height};
    uint32_t words = 12;
    if (row.binningInMode) {
        table[words++] = 0x2800;
        table[words++] = resIndex == 0 ? 0 : 1;
        if (resIndex != 0) {
            table[words++] = 0x2900;
            table[words++] = 0;
        }
    }
    device.WriteFpgaReg32Table(table, words);
}

} // namespace

DataTables CcdStartTables(const CcdStartRow &row, uint8_t resIndex)
{
    // Must stay the same choice as in writeMode, or the reported table would not be the one the
    // start writes.
    const CcdMode *mode = resIndex < 3 ? row.modes[resIndex] : nullptr;
    if (!mode || !mode->verticalTransfer.words32)
        return {};
    // Points into the row's mode instead of copying it, so the result is valid as long as that
    // mode exists; the modes in this file are static.
    return {&mode->verticalTransfer, 1};
}

int32_t CcdStartSensor(CSonyCcd &device, PlBase &pl, const CcdStartRow &row,
                       const CcdTimingMembers &m)
{
    uint32_t id = 0;
    // Nothing else is written until the chip has answered with an accepted id; a failed wait ends
    // the start here.
    int32_t hr = waitChipId(device, row, &id);
    if (hr < 0)
        return hr;
    const uint32_t wide = pl.PlbIsWideFormat() ? 1 : 0;
    hr = afterId(device, row, id, wide, m);
    if (hr < 0)
        return hr;
    // Row 03 sends 0x5000 inside its wide table, so it is skipped here to avoid a second write.
    if (!row.wideInAfterId)
        device.WriteFpgaReg32(0x5000, wide);
    const uint8_t resIndex = pl.ResolutionIndex;
    writeMode(device, row, resIndex, m);
    // Separate writes for rows 03, 08 and 09. Rows 16 and 17 send the same registers at the end of
    // the mode table instead, and no row sets both flags.
    if (row.binning) {
        device.WriteFpgaReg32(0x2800, resIndex == 0 ? 0 : 1);
        if (resIndex != 0)
            device.WriteFpgaReg32(0x2900, 0);
    }
    // Comes after writeMode, so the timing members already hold the new mode's values when the
    // speed is applied.
    pl.SetSpeed(pl.Speed, true);
    // The warm-up runs frames with a fixed exposure for warmupMs, then stops them with a trigger
    // count of 0. Rows 16 and 17 have 0 here and keep the exposure untouched.
    if (row.warmupMs) {
        device.SetExpoTime(10000);
        hr = device.TriggerSoft(0xFFFF);
        if (hr < 0 && row.triggerExamined)
            return hr;
        device.clock().SleepMs(row.warmupMs);
        hr = device.TriggerSoft(0);
        if (hr < 0 && row.triggerExamined)
            return hr;
    }
    // With a trigger mode set, the sensor is left without the free-running trigger, and the start
    // counts as done.
    if (device.triggerMode_ != 0)
        return S_OK;
    hr = device.TriggerSoft(0xFFFF);
    // A positive result is turned into S_OK, so a caller sees either 0 or a negative code. Row 10
    // does not examine triggers and gets S_OK even when this last one fails.
    if (!row.triggerExamined || hr > 0)
        return S_OK;
    return hr;
}

// --- Model rows ---------------------------------------------------------------------------------

namespace
{

// The low 16 bits of these ids equal the request a row writes to its id register: 0x825 is
// answered by 0x99280825.
constexpr uint32_t kId825 = 0x99280825;
constexpr uint32_t kId674 = 0x99280674;
constexpr uint32_t kId694 = 0x99280694;
constexpr uint32_t kId814 = 0x99280814;
constexpr uint32_t kId834 = 0x99280834;

using W = CcdIdWait;

// The fields every row sets, in order: id register, request, accepted values, ignored bits,
// wait, limit after request, after-id steps, link tables, id clock, wide in the after-id table,
// modes, binning, binning in the mode, warm-up, trigger results examined.
constexpr CcdStartRow row(uint16_t reg, uint32_t request, uint32_t accept, uint32_t alt, W wait,
                          bool afterRequest, const CcdStartStep *after, uint32_t afterSteps,
                          const CcdMode *m0, const CcdMode *m1, const CcdMode *m2,
                          uint32_t warmupMs)
{
    // Value-initialised, so a row that skips withLink, withIdClock or flags has null link tables,
    // no ignored bits, an empty id clock and the binning flags off.
    CcdStartRow r{};
    r.idRegister = reg;
    r.idRequest = request;
    r.idAccept = accept;
    r.idAcceptAlt = alt;
    r.wait = wait;
    r.limitAfterRequest = afterRequest;
    r.afterId = after;
    r.afterIdSteps = afterSteps;
    r.modes[0] = m0, r.modes[1] = m1, r.modes[2] = m2;
    r.warmupMs = warmupMs;
    // The default for a row; flags() overwrites it, and row 10 clears it by hand.
    r.triggerExamined = true;
    return r;
}

constexpr CcdStartRow withLink(CcdStartRow r, const uint32_t *usb2, uint32_t usb2Pairs,
                               const uint32_t *usb3, uint32_t usb3Pairs, bool usb3Examined)
{
    // Counts are in pairs. The row comes in by value and goes back as a copy, which lets these
    // helpers nest inside one constant initialiser.
    r.linkUsb2 = usb2, r.linkUsb2Pairs = usb2Pairs;
    r.linkUsb3 = usb3, r.linkUsb3Pairs = usb3Pairs;
    r.linkUsb3Examined = usb3Examined;
    return r;
}

constexpr CcdStartRow withIdClock(CcdStartRow r, uint32_t id0, uint32_t v0, uint32_t id1,
                                  uint32_t v1)
{
    r.idClock[0][0] = id0, r.idClock[0][1] = v0;
    r.idClock[1][0] = id1, r.idClock[1][1] = v1;
    return r;
}

constexpr CcdStartRow flags(CcdStartRow r, bool binning, bool binningInMode, bool examined,
                            bool wideInAfterId = false)
{
    // Overwrites triggerExamined too, so the caller has to pass it again even when the default is
    // wanted.
    r.binning = binning;
    r.binningInMode = binningInMode;
    r.triggerExamined = examined;
    r.wideInAfterId = wideInAfterId;
    return r;
}

// The same mode stands in all three slots and no binning flag is set, so the resolution index
// changes nothing in what writeMode sends.
constexpr CcdStartRow kRow0102 =
    row(0xFFF9, 0x825, kId825, kId825, W::ReadThen30, false, kAfter0102, steps(kAfter0102),
        &kMode0102, &kMode0102, &kMode0102, 800);

// A lambda sets the ignored bits because none of the helpers takes them. Ignoring 0x1000 lets both
// ids through the wait, and the id clock then tells them apart.
constexpr CcdStartRow kRow10 = withIdClock(
    [] {
        CcdStartRow r = row(0xFFF9, 0x825, kId825, kId825, W::ReadThen30, true, kAfter10,
                            steps(kAfter10), &kMode0102, &kMode0102, &kMode0102, 800);
        r.idIgnoreBits = 0x1000;
        r.triggerExamined = false;
        return r;
    }(),
    kId825, 0xA3B11, 0x99281825, 0xA3614);

} // namespace

// These const objects have external linkage just because the header declares them extern; without
// that declaration they would be local to this file.
const CcdStartRow kCcdStart01 = kRow0102;
const CcdStartRow kCcdStart02 = kRow0102;
const CcdStartRow kCcdStart03 =
    flags(withLink(row(0xFFF9, 0x825, kId825, kId825, W::Before100, false, kAfter03,
                       steps(kAfter03), &kMode03, &kMode03, &kMode03, 300),
                   kLink03Usb2, pairs(kLink03Usb2), kLink03Usb3, pairs(kLink03Usb3), true),
          true, false, true, true);
const CcdStartRow kCcdStart04 =
    row(0xFFFE, 0x674, kId674, kId674, W::ReadThen30, false, kAfter0405, steps(kAfter0405),
        &kMode04Res0, &kMode04Res1, &kMode04Res2, 800);
// Differs from row 04 in index 1 alone: vStart 85 instead of 105 and 1307 frame lines instead of
// 1327.
const CcdStartRow kCcdStart05 =
    row(0xFFFE, 0x674, kId674, kId674, W::ReadThen30, false, kAfter0405, steps(kAfter0405),
        &kMode04Res0, &kMode05Res1, &kMode04Res2, 800);
const CcdStartRow kCcdStart06 = row(0xFFFB, 0x694, kId694, kId694, W::ReadThen30, false, kAfter06,
                                    steps(kAfter06), &kMode06Res0, &kMode06Res1, nullptr, 800);
const CcdStartRow kCcdStart07 = row(0xFFFB, 0x694, kId694, kId694, W::ReadThen30, false, kAfter07,
                                    steps(kAfter07), &kMode06Res0, &kMode07Res1, nullptr, 800);
const CcdStartRow kCcdStart08 =
    flags(withLink(row(0xFFFD, 0x814, kId814, kId814, W::Before100, false, kAfterLink,
                       steps(kAfterLink), &kMode08, &kMode08, &kMode08, 600),
                   kLink08Usb2, pairs(kLink08Usb2), kLinkUsb3Switch, 1, false),
          true, false, true);
const CcdStartRow kCcdStart09 =
    flags(withLink(row(0xFFFC, 0x834, kId834, kId834, W::Before100, false, kAfterLink,
                       steps(kAfterLink), &kMode09, &kMode09, &kMode09, 600),
                   kLink09Usb2, pairs(kLink09Usb2), kLink09Usb3, pairs(kLink09Usb3), true),
          true, false, true);
const CcdStartRow kCcdStart10 = kRow10;
// Row 10 without the 0x0104 step and with the trigger results examined. The ignored bits and the
// id clock are inherited, so edits to kRow10 carry over.
const CcdStartRow kCcdStart11 = [] {
    CcdStartRow r = kRow10;
    r.afterId = kAfter11;
    r.afterIdSteps = steps(kAfter11);
    r.triggerExamined = true;
    return r;
}();
const CcdStartRow kCcdStart12 =
    row(0xFFFE, 0x674, kId674, kId674, W::ReadThen30, true, kAfter1213, steps(kAfter1213),
        &kMode12Res0, &kMode12Res1, &kMode12Res2, 800);
// Copies the object above, so it must stay below it: initialisation within a file runs from top to
// bottom.
const CcdStartRow kCcdStart13 = kCcdStart12;
// Accepts either of two ids but writes the same clock, 0xA2F07, for both; row 15 takes the same
// pair and chooses the clock by id.
const CcdStartRow kCcdStart14 =
    row(0xFFFB, 0x694, kId694, 0x99280695, W::ReadThen30, true, kAfter14, steps(kAfter14),
        &kMode06Res0, &kMode14Res1, nullptr, 800);
const CcdStartRow kCcdStart15 =
    withIdClock(row(0xFFFB, 0x694, kId694, 0x99280695, W::ReadThen30, true, kAfter15,
                    steps(kAfter15), &kMode06Res0, &kMode15Res1, nullptr, 800),
                kId694, 0xA2504, 0x99280695, 0xA2F07);
// Index 0 and 1 share one mode and differ just in the binning pairs: index 1 sends 0x2800 = 1 and
// 0x2900 = 0. Index 2 has no mode.
const CcdStartRow kCcdStart16 =
    flags(withLink(row(0xFFFD, 0x814, kId814, kId814, W::Initial100Then30, false, kAfterLink,
                       steps(kAfterLink), &kMode16, &kMode16, nullptr, 0),
                   kLink16Usb2, pairs(kLink16Usb2), kLinkUsb3Switch, 1, false),
          false, true, true);
const CcdStartRow kCcdStart17 =
    flags(withLink(row(0xFFFC, 0x834, kId834, kId834, W::Initial100Then30, false, kAfterLink,
                       steps(kAfterLink), &kMode17, &kMode17, nullptr, 0),
                   kLink17Usb2, pairs(kLink17Usb2), kLinkUsb3Switch, 1, false),
          false, true, true);

} // namespace calvex
