// The camera-side image processor, the hardware level-range stage and the frame-memory
// switches of CUsb.

#include <algorithm>
#include <cstring>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/core/trace_log.h"
#include "camlib/usb/cusb.h"

using calvex::Rect;

namespace
{

constexpr uint16_t kRegIspOn = 0xF200;
constexpr uint16_t kRegBayer = 0xF400;
constexpr uint16_t kRegDebayer = 0xF600;
constexpr uint16_t kRegGammaOn = 0xFA00;
constexpr uint16_t kRegDdrGate = 0xB200;
constexpr uint16_t kRegAwbRect = 0x3200;
constexpr uint16_t kRegAeRect = 0x7200;
constexpr uint8_t kRequestGamma = 0xD9;
// Counted in 16-bit entries, so one block is a 2048-byte request.
constexpr uint32_t kGammaBlockEntries = 1024;
// One mode word, eight levels, four window words and four auxiliary words: 1 + 8 + 4 + 4 = 17. The
// slot numbers in bWriteLevelRange depend on this layout.
constexpr uint32_t kLevelRangePairs = 17;

// Both the info log and the transfer flag have to be on. Setters use this to choose between
// logging their values and logging only their name.
bool traceTransfers()
{
    return calvex::logEnabled(calvex::kLogInfoMask) &&
           (calvex::privateFlags() & PRIVFLAG_LOG_TRANSFER) != 0;
}

} // namespace

int32_t CUsb::IspEn(uint8_t on)
{
    calvex::logInfo("%s = %s", "IspEn", on ? "true" : "false");
    return WriteReg(kRegIspOn, on);
}

int32_t CUsb::IspSetBayer(int32_t mode)
{
    calvex::logInfo("%s = %d", "IspSetBayer", mode);
    return WriteReg(kRegBayer, static_cast<uint16_t>(mode));
}

int32_t CUsb::IspSetDebayer(int32_t mode)
{
    calvex::logInfo("%s = %d", "IspSetDebayer", mode);
    return WriteReg(kRegDebayer, static_cast<uint16_t>(mode));
}

int32_t CUsb::IspEnGamma()
{
    calvex::logInfo("%s = %s", "IspEnGamma", "true");
    return WriteReg(kRegGammaOn, 1);
}

// Sends the three gains as register/value pairs in one table. Each gain is cut to its low 16 bits
// without a range check, so callers must keep it within that range.
int32_t CUsb::IspSetWB(const int32_t gains[3])
{
    if (traceTransfers())
        LogMessage("%s: %d, %d, %d", "IspSetWB", gains[0], gains[1], gains[2]);
    else
        calvex::logInfo("%s", "IspSetWB");
    const uint16_t table[6] = {0xD400, static_cast<uint16_t>(gains[0]),
                               0xD600, static_cast<uint16_t>(gains[1]),
                               0xD800, static_cast<uint16_t>(gains[2])};
    return WriteRegTable(table, 6);
}

// Logs the offsets and refuses; no register is written.
int32_t CUsb::IspSetBB(const uint16_t offsets[3])
{
    calvex::logInfo("%s: %hu, %hu, %hu", "IspSetBB", offsets[0], offsets[1], offsets[2]);
    return E_NOTIMPL;
}

// Converts the nine coefficients to fixed point and writes them to consecutive registers in one
// table.
int32_t CUsb::IspSetMatrix(const double coefficients[9])
{
    // The ISP takes coefficients in 1/1023 steps, two's complement in 16 bits.
    int16_t fixed[9];
    for (int i = 0; i < 9; ++i) {
        // Clamped first so an absurd coefficient cannot overflow the conversion.
        const double scaled = std::clamp(coefficients[i] * 1023.0, -2147483648.0, 2147483647.0);
        // The fraction is cut off, not rounded: 1.0 becomes 1023, and -0.5 scales to -511.5 and
        // becomes -511, sent as 0xFE01.
        fixed[i] = static_cast<int16_t>(static_cast<int32_t>(scaled));
    }
    if (traceTransfers()) {
        const double *c = coefficients;
        LogMessage("%s: %f, %f, %f, %f, %f, %f, %f, %f, %f", "IspSetMatrix", c[0], c[1], c[2], c[3],
                   c[4], c[5], c[6], c[7], c[8]);
        LogMessage("%s: %hd, %hd, %hd, %hd, %hd, %hd, %hd, %hd, %hd", "IspSetMatrix", fixed[0],
                   fixed[1], fixed[2], fixed[3], fixed[4], fixed[5], fixed[6], fixed[7], fixed[8]);
    } else {
        calvex::logInfo("%s", "IspSetMatrix");
    }
    // Register and value alternate. Coefficient i goes to 0x6000 + 0x200 * i, so the ninth lands
    // at 0x7000. The count handed to WriteRegTable is in words, 18, not in pairs.
    uint16_t table[18];
    for (int i = 0; i < 9; ++i) {
        table[2 * i] = static_cast<uint16_t>(0x6000 + 0x200 * i);
        table[2 * i + 1] = static_cast<uint16_t>(fixed[i]);
    }
    return WriteRegTable(table, 18);
}

// Shared by the white balance and exposure windows, which differ only in their base register. The
// arguments come as x, width, y, height, but the registers run x, y, width, height in steps of
// 0x200. Only the horizontal values are divided: x = 10 and width = 103 are sent as 2 and 25,
// while y and height go out in rows.
int32_t CUsb::writeIspRect(uint16_t base, uint16_t x, uint16_t width, uint16_t y, uint16_t height)
{
    // The ISP measures in groups of four columns.
    const uint16_t pairs[8] = {base,
                               static_cast<uint16_t>(x >> 2),
                               static_cast<uint16_t>(base + 0x200),
                               y,
                               static_cast<uint16_t>(base + 0x400),
                               static_cast<uint16_t>(width >> 2),
                               static_cast<uint16_t>(base + 0x600),
                               height};
    // Devices before version 51 take register writes only.
    if (deviceVersion_ <= 50)
        return WriteRegTable(pairs, 8);
    // The bulk call takes its size in bytes, 16 here, where WriteRegTable above takes 8 words.
    return bWriteRegBulk(sizeof(pairs), pairs);
}

int32_t CUsb::IspSetAWBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height)
{
    calvex::logInfo("%s = %hu, %hu, %hu, %hu", "IspSetAWBRect", x, width, y, height);
    return writeIspRect(kRegAwbRect, x, width, y, height);
}

int32_t CUsb::IspSetAERect(uint16_t x, uint16_t width, uint16_t y, uint16_t height)
{
    calvex::logInfo("%s: %hu, %hu, %hu, %hu", "IspSetAERect", x, width, y, height);
    return writeIspRect(kRegAeRect, x, width, y, height);
}

// Logs the window and refuses, unlike the two setters above, which share writeIspRect.
int32_t CUsb::IspSetABBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height)
{
    calvex::logInfo("%s: %hu, %hu, %hu, %hu", "IspSetABBRect", x, width, y, height);
    return E_NOTIMPL;
}

// Uploads a gamma curve in blocks of 1024 entries. The table must hold 2^bitDepth entries; a null
// table or a depth above 16 is refused before anything is sent. The first failing block ends the
// upload, and the blocks before it have already gone out.
int32_t CUsb::IspSetGamma(const uint16_t *table, uint8_t bitDepth)
{
    if (!table || bitDepth > 16)
        return E_INVALIDARG;
    const uint32_t n = 1u << bitDepth;
    calvex::logInfo("%s: bitdepth = %u, n = %u", "IspSetGamma", static_cast<unsigned>(bitDepth), n);
    for (uint32_t k = 0; k < n; k += kGammaBlockEntries) {
        // Every request carries a whole block; a table shorter than that is sent from a
        // zero-filled copy so it is never read past its end.
        uint16_t block[kGammaBlockEntries] = {};
        std::memcpy(block, table + k, std::min(kGammaBlockEntries, n - k) * sizeof(uint16_t));
        // The request index tells the device where a block belongs. Up to 15 bits it advances by
        // 0x200 a block, so a 12-bit table goes to 0x2200, 0x2400, 0x2600 and 0x2800. A 16-bit
        // table has 64 blocks and advances by one, from 0x2200 to 0x223F.
        const uint32_t step = (bitDepth == 16) ? k / 1024 : k / 2;
        const int32_t hr = VenReq({0, kRequestGamma, 0, static_cast<uint16_t>(0x2200 + step)},
                                  block, sizeof(block));
        if (hr < 0)
            return hr;
    }
    return S_OK;
}

// Fills 17 values in a fixed slot order, pairs each with the register that GetLevelRangeRegs
// supplies for that slot, and sends them in one bulk write. Slots without data are still sent, as
// zero.
int32_t CUsb::bWriteLevelRange(uint16_t mode, const Rect *rect, const uint16_t *low,
                               const uint16_t *high)
{
    uint16_t regs[kLevelRangePairs] = {};
    GetLevelRangeRegs(regs);
    uint16_t values[kLevelRangePairs] = {};
    values[0] = mode;

    // Both arrays are needed; if either is null, the eight level slots stay zero.
    if (low && high) {
        // The slot order differs by sensor type. Mono repeats entry 3, with four lows in slots 1-4
        // and four highs in 5-8. Colour alternates low and high for each channel, so channel 1
        // uses slots 3 and 4.
        if (modelFlags() & MODEL_FLAG_MONO) {
            for (int i = 0; i < 4; ++i) {
                values[1 + i] = low[3];
                values[5 + i] = high[3];
            }
        } else {
            for (int i = 0; i < 4; ++i) {
                values[1 + 2 * i] = low[i];
                values[2 + 2 * i] = high[i];
            }
        }
    }

    Rect window = rect ? *rect : levelRangeWindow_;
    // An all-zero window stands for the full frame at the current resolution. The index is checked
    // against 16 before it is used on the resolution table.
    if (window.left == 0 && window.right == 0 && window.top == 0 && window.bottom == 0 && model_ &&
        resIndex_ && *resIndex_ < 16) {
        window.right = static_cast<int32_t>(model_->res[*resIndex_].width);
        window.bottom = static_cast<int32_t>(model_->res[*resIndex_].height);
    }
    const int32_t a = static_cast<int32_t>(GetLevelRangeChannels());
    // Aligns the columns inwards to a multiple of the channel count, so the window never grows
    // past what was asked. With 4 channels, left 10 becomes 12 and right 103 becomes 100. This has
    // to come before the width is computed below, which then is 88.
    if (a > 1) {
        if (window.left != 0)
            window.left = (window.left + a - 1) / a * a;
        window.right = window.right / a * a;
    }
    values[9] = static_cast<uint16_t>(window.left);
    values[10] = static_cast<uint16_t>(window.top);
    values[11] = static_cast<uint16_t>(window.right - window.left);
    values[12] = static_cast<uint16_t>(window.bottom - window.top);

    uint32_t w0 = 0;
    uint32_t w1 = 0;
    // Works on the aligned window. Each 32-bit word is split with its high half first; when the
    // call returns false, the four slots stay zero.
    if (GetLevelRangeAux(window, &w0, &w1)) {
        values[13] = static_cast<uint16_t>(w0 >> 16);
        values[14] = static_cast<uint16_t>(w0 & 0xFFFF);
        values[15] = static_cast<uint16_t>(w1 >> 16);
        values[16] = static_cast<uint16_t>(w1 & 0xFFFF);
    }

    uint16_t pairs[2 * kLevelRangePairs];
    for (uint32_t i = 0; i < kLevelRangePairs; ++i) {
        pairs[2 * i] = regs[i];
        pairs[2 * i + 1] = values[i];
        calvex::logFrame("%s: arr[%u] = %04x, %hu", "bWriteLevelRange", i, regs[i], values[i]);
    }
    return bWriteRegBulk(sizeof(pairs), pairs);
}

int32_t CUsb::DdrFlush()
{
    calvex::logInfo("%s", "DdrFlush");
    // Close the frame-memory gate, flush, and reopen it once the device has emptied it.
    int32_t hr = WriteReg(kRegDdrGate, 1);
    if (hr < 0)
        return hr;
    clock_.SleepMs(1);
    hr = SendRegRequest(0x2A, 0, 0);
    if (hr < 0)
        return hr;
    // Nothing here asks the device whether it has finished. This fixed pause is all that separates
    // the flush from reopening the gate.
    clock_.SleepMs(30);
    hr = WriteReg(kRegDdrGate, 0);
    if (hr < 0)
        return hr;
    clock_.SleepMs(1);
    return S_OK;
}

// The size passed in is only compared, never written. In c7415 mode a stored region of the same
// size needs no transfer and the width is returned; otherwise the stored region is sent again and
// the result of that write is returned.
int32_t CUsb::IsRoiSize(int32_t width, int32_t height)
{
    roiPending_ = 0;
    if (c7415Mode_ && roi_.right - roi_.left == width && roi_.bottom - roi_.top == height)
        return width;
    return bWriteRoi(roi_);
}
