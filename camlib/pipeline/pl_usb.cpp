// The model-independent bodies of PlUsb: verification after the device open, frame byte
// counts and the frame trailer.

#include "camlib/pipeline/pl_usb.h"

#include "camlib/core/clock.h"
#include "camlib/core/frame_bytes.h"
#include "camlib/core/front_buffer.h"
#include "camlib/usb/cusb.h"

namespace calvex
{

namespace
{

constexpr uint32_t kChipIdLimitMs = 2000;
// While set, whatever the chip-id register answers is taken as the expected sensor.
constexpr uint32_t kPrivAcceptAnyChip = 0x80000;

uint16_t low16(uint32_t v)
{
    return static_cast<uint16_t>(v & 0xFFFF);
}

// A timeout ends the open and is logged as an error; a mismatch is information, because polling
// goes on. The second id is printed only for models that have one.
void logChip(bool timeout, const PlUsbTraits &t, uint32_t value)
{
    const unsigned short chip = low16(value);
    if (timeout) {
        if (t.chipId2)
            logError("%s: chipid timeout, chipid = 0x%04hx, id = 0x%04hx, 0x%04x", "OpenUSB", chip,
                     t.chipId, static_cast<unsigned>(t.chipId2));
        else
            logError("%s: chipid timeout, chipid = 0x%04hx, id = 0x%04hx", "OpenUSB", chip,
                     t.chipId);
    } else {
        if (t.chipId2)
            logInfo("%s: chipid mismatch, chipid = 0x%04hx, id = 0x%04hx, 0x%04x", "OpenUSB", chip,
                    t.chipId, static_cast<unsigned>(t.chipId2));
        else
            logInfo("%s: chipid mismatch, chipid = 0x%04hx, id = 0x%04hx", "OpenUSB", chip,
                    t.chipId);
    }
}

// Reads the versions the model asks for once the sensor has answered. Only the FPGA version read
// can fail the open, and fpgaVersion_ then keeps its former value.
int32_t afterMatch(CUsb &dev, const PlUsbTraits &t)
{
    if (t.afterMatch & kAfterVersionByte)
        dev.deviceVersion_ = dev.ReadLinkStatus();
    if (t.afterMatch & kAfterFpgaVersion) {
        // The version word comes the way the chip id came: an FPGA word or a register.
        uint16_t version = 0;
        const int32_t hr = t.chipRead == PlUsbChipRead::Fpga16 ? dev.bReadFPGA(t.fpgaReg, &version)
                                                               : dev.ReadReg(t.fpgaReg, &version);
        if (hr < 0)
            return hr;
        dev.fpgaVersion_ = version;
    }
    return 0;
}

bool inWindow(const PlUsbTraits &t, uint16_t fpgaVersion)
{
    // A model without a window is always inside. Otherwise both ends count: with windowLo 0x0200,
    // versions 0x0200 and 0x0FFF are inside, 0x1000 is not.
    return !t.windowed || (fpgaVersion >= t.windowLo && fpgaVersion <= 0x0FFF);
}

uint32_t le32(const uint8_t *p)
{
    // Built byte by byte, so neither the pointer's alignment nor the host's byte order matters: 78
    // 56 34 12 gives 0x12345678. The casts before the shifts keep the top byte out of a signed
    // int's sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t le64(const uint8_t *p)
{
    return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

} // namespace

// Reads the chip id until it matches or the time runs out. The clock is checked after the read, so
// at least one read happens, and a match in a late round still counts.
int32_t plUsbChipIdPoll(CUsb &dev, const PlUsbTraits &t)
{
    Clock &clock = dev.clock();
    const uint32_t start = static_cast<uint32_t>(clock.monotonicMs());
    for (;;) {
        // The poll form sets the pauses of a round: A waits 30 ms after a mismatch, B 100 ms
        // before each read, and other forms do both.
        if (t.poll != PlUsbPoll::A)
            clock.SleepMs(100);
        // Starts from 0 each round. A failed read counts as 0 and is retried like a mismatch
        // instead of ending the open.
        uint32_t value = 0;
        if (t.chipRead == PlUsbChipRead::Fpga32) {
            if (dev.ReadFpgaReg32(t.chipReg, &value) < 0)
                value = 0;
        } else if (t.chipRead == PlUsbChipRead::Fpga16) {
            uint16_t v = 0;
            if (dev.bReadFPGA(t.chipReg, &v) >= 0)
                value = v;
        } else {
            uint16_t v = 0;
            if (dev.ReadReg(t.chipReg, &v) >= 0)
                value = v;
        }
        // The test for a nonzero chipId2 matters: without it, the 0 of a failed read would match a
        // model that has no second id.
        if (value == t.chipId || (t.chipId2 != 0 && value == t.chipId2) ||
            (privateFlags() & kPrivAcceptAnyChip) != 0)
            return afterMatch(dev, t);
        // Unsigned difference: right across a wrap of the millisecond count.
        const uint32_t elapsed = static_cast<uint32_t>(clock.monotonicMs()) - start;
        if (elapsed >= kChipIdLimitMs) {
            logChip(true, t, value);
            return E_GEN_FAILURE;
        }
        logChip(false, t, value);
        if (t.poll != PlUsbPoll::B)
            clock.SleepMs(30);
    }
}

int32_t plUsbCmosStart(CUsb &dev, const PlUsbTraits &t)
{
    Clock &clock = dev.clock();
    clock.SleepMs(50);
    if (t.open == PlUsbOpen::CmosPause)
        return 0;
    // Only the firmware of these two product ids (a USB 3 entry and its USB 2.0 twin) reports
    // an FPGA version this way.
    if (t.open == PlUsbOpen::CmosFpgaByPid && dev.productId_ != 0x3B14 && dev.productId_ != 0x4B14)
        return 0;
    dev.bLegacyInit(3);
    clock.SleepMs(30);
    uint8_t reply[2] = {};
    // The device latches the word on the first read and answers it on the second.
    int32_t hr = dev.VenReq({1, 0x0C, 0, 0xFEFF}, reply, 2);
    // A failure on either read ends the start with fpgaVersion_ unchanged.
    if (hr < 0)
        return hr;
    clock.SleepMs(1);
    hr = dev.VenReq({1, 0x0C, 0, 0xFEFF}, reply, 2);
    if (hr < 0)
        return hr;
    // The high byte comes first: a reply of 02 15 is version 0x0215.
    dev.fpgaVersion_ = static_cast<uint16_t>(reply[0] << 8 | reply[1]);
    return 0;
}

// Chooses the check by the model's open form. Only FpgaWord leaves the switch by break and reaches
// the version read below; there the version is stored only if the read succeeded.
int32_t plUsbVerify(CUsb &dev, const PlUsbTraits &t)
{
    switch (t.open) {
    case PlUsbOpen::ChipId:
        return plUsbChipIdPoll(dev, t);
    case PlUsbOpen::CmosPause:
    case PlUsbOpen::CmosFpga:
    case PlUsbOpen::CmosFpgaByPid:
        return plUsbCmosStart(dev, t);
    case PlUsbOpen::Plain:
    case PlUsbOpen::ClassSteps: // run by PlUsb, which knows the class
        return 0;
    case PlUsbOpen::FpgaWord:
        break;
    }
    // The FPGA version word decides.
    uint16_t version = 0;
    const int32_t hr = dev.bReadFPGA(0xFEFF, &version);
    if (hr >= 0)
        dev.fpgaVersion_ = version;
    return hr;
}

uint32_t plUsbFrameBytes(const PlUsbTraits &t, FrontBuffer *frame, uint32_t width, uint32_t height,
                         uint16_t fpgaVersion, uint8_t highRevision, bool usb2Only,
                         uint32_t *decodeForm)
{
    *decodeForm = 0;
    // The firmware version selects between the model's two trailer lengths.
    const uint32_t trailer = inWindow(t, fpgaVersion) ? t.trailerIn : t.trailerOut;
    const uint32_t revisionByte = highRevision ? 1 : 0;
    switch (t.frame) {
    case PlUsbFrame::StoredTrailer:
        // Must be stored before CalcFrameBytes, which counts the trailer held in the frame record.
        // Of the possible lengths only 68 and 60 mark a trailer that can be decoded.
        frame->trailerBytes = trailer;
        if (trailer == 68 || trailer == 60)
            *decodeForm = trailer;
        return CalcFrameBytes(frame, width, height);
    case PlUsbFrame::Pixels:
    case PlUsbFrame::PixelsWindow:
        // Swaps the record's trailer for the model's without changing the record: with 60 recorded
        // and 68 for the model, the count grows by 8.
        return CalcFrameBytes(frame, width, height) - frame->trailerBytes + trailer;
    case PlUsbFrame::CmosRevision:
        return CalcFrameBytes(frame, width, height) - frame->trailerBytes + revisionByte;
    case PlUsbFrame::CmosTwin:
        // The USB 2.0 bridge pads every frame with extra rows: four at the 1664 width, two
        // at the others.
        if (!usb2Only)
            return width * height + revisionByte;
        // At a height of 1000 this gives 1664 * 1004 = 1670656 bytes, plus the revision byte.
        if (width == 1664)
            return 1664 * (height + 4) + revisionByte;
        return width * (height + 2) + revisionByte;
    case PlUsbFrame::WidthHeight:
        return width * height + trailer;
    case PlUsbFrame::Record:
        return CalcFrameBytes(frame, width, height);
    case PlUsbFrame::WidthHeightRepeat:
        return width * height;
    case PlUsbFrame::RecordRepeat:
        // This form uses trailerIn whatever the firmware version, and sets *decodeForm to 0 like
        // the other forms without a decoded trailer.
        frame->trailerBytes = t.trailerIn;
        return CalcFrameBytes(frame, width, height);
    }
    return 0;
}

// Fields are located from the end of the frame: the 8-byte counter starts 12 bytes before it, and
// the sequence number 20 bytes before it in the 68 form or 4 bytes in the other. n must therefore
// be the full byte count from plUsbFrameBytes.
void plUsbDecodeTrailer(const PlUsbTraits &t, FrontBuffer *frame, uint32_t n, uint32_t decodeForm,
                        uint16_t fpgaVersion)
{
    const uint8_t *end = frame->data + n;
    const uint32_t seq = le32(decodeForm == 68 ? end - 20 : end - 4);
    const uint64_t counter = le64(end - 12);
    // The second clock needs a nonzero clockHigh and a version strictly above clockSwitch; at
    // clockSwitch itself clockLow still applies.
    const double clock =
        (t.clockHigh != 0.0 && fpgaVersion > t.clockSwitch) ? t.clockHigh : t.clockLow;
    frame->frame.flag |= 0x3u;
    // The fraction is dropped: a counter of 1000 at a clock of 62.5 gives 16, and 1001 gives 16 as
    // well.
    frame->frame.timestamp = static_cast<uint64_t>(static_cast<double>(counter) / clock);
    frame->frame.seq = seq;
}

uint32_t plUsbCapacity(const FrontBuffer *frame)
{
    // A missing buffer, or a data pointer before its start, leaves no room.
    if (!frame->base || frame->data < frame->base)
        return 0;
    const uint64_t used = static_cast<uint64_t>(frame->data - frame->base);
    // The comparison comes first because the unsigned subtraction would wrap to a huge size. With
    // size 1000 and data 100 bytes past base, 900 remain.
    return used >= frame->size ? 0 : static_cast<uint32_t>(frame->size - used);
}

} // namespace calvex
