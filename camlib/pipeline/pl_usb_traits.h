#pragma once
// The per-model constants of the USB processing part: how the device is verified after it
// opened and how many bytes one frame takes, with the trailer the camera appends to it. Every
// USB model class carries one constexpr record of this kind (kPlUsb); PlUsb reads it.

#include <cstdint>

namespace calvex
{

// What runs after the device side of the open succeeded.
enum class PlUsbOpen : uint8_t {
    ChipId,        // poll the sensor's chip id
    CmosPause,     // 50 ms start pause
    CmosFpga,      // start pause, stage 3, FPGA version word
    CmosFpgaByPid, // start pause; the FPGA steps only under two product ids
    Plain,         // the open result is the device open's
    FpgaWord,      // the FPGA version word (0xFEFF) read after a good open decides
    ClassSteps,    // the model class's own open steps (OpenSteps) decide
};

// How the chip id is read.
enum class PlUsbChipRead : uint8_t {
    None,
    Fpga32, // 32-bit FPGA register
    Reg16,  // 16-bit camera register
    Fpga16, // 16-bit FPGA word (bReadFPGA, valid only with its status byte)
};

// Poll shapes: A reads at once and waits 30 ms after a mismatch, B waits 100 ms before each
// read, C does both.
enum class PlUsbPoll : uint8_t { A, B, C };

// Steps after a matching chip id.
constexpr uint8_t kAfterVersionByte = 0x01; // device version byte (link status request)
constexpr uint8_t kAfterFpgaVersion = 0x02; // FPGA version word; its read decides the open

// How the frame byte count is formed from the pixel bytes P (CalcFrameBytes without trailer).
enum class PlUsbFrame : uint8_t {
    Pixels,        // P + trailer
    PixelsWindow,  // P + trailer chosen by the FPGA version window
    StoredTrailer, // trailer (by window) stored in the frame record; decoded when 68 or 60
    CmosRevision,  // P, + 1 while the model's highRevision is set
    CmosTwin,      // the USB 2.0 twin's padded rows, + 1 while highRevision is set
    WidthHeight,   // width x height + trailer chosen by the FPGA version window
    Record,        // CalcFrameBytes: P + the frame record's own trailer
    // The two forms that read a second frame into the same buffer when the frame record asks
    // for it (repeat flag) and the first read was complete:
    WidthHeightRepeat, // width x height
    RecordRepeat,      // trailer (trailerIn) stored in the record before each read; CalcFrameBytes
};

struct PlUsbTraits {
    PlUsbOpen open;
    uint8_t legacyStart; // device open runs the legacy start below firmware level 256
    PlUsbChipRead chipRead;
    PlUsbPoll poll;
    uint16_t chipReg;
    uint16_t chipId;
    uint16_t chipId2; // a second accepted id, 0 when there is none
    uint8_t afterMatch;
    uint16_t fpgaReg; // register of the FPGA version word after a match
    PlUsbFrame frame;
    // FPGA version window [windowLo, 0x0FFF]; windowed 0 means always inside.
    uint8_t windowed;
    uint16_t windowLo;
    uint8_t trailerIn;  // trailer bytes inside the window (or always)
    uint8_t trailerOut; // trailer bytes outside it
    // Timestamp clock: counter / clockLow, or / clockHigh when the FPGA version word is above
    // clockSwitch (clockHigh 0: one clock).
    double clockLow;
    double clockHigh;
    uint16_t clockSwitch;
};

// --- Builders of the usual forms ---------------------------------------------------------

constexpr PlUsbTraits plUsbCcd(PlUsbPoll poll)
{
    return PlUsbTraits{PlUsbOpen::ChipId,
                       1,
                       PlUsbChipRead::Fpga32,
                       poll,
                       0xFFFF,
                       0x9928,
                       0,
                       0,
                       0,
                       PlUsbFrame::Pixels,
                       0,
                       0,
                       4,
                       4,
                       0.0,
                       0.0,
                       0};
}

// A chip-id open of the CSonyCmos classes over the 16-bit register; the frame rule is set by the
// with* helpers below.
constexpr PlUsbTraits plUsbReg16(uint16_t chipId, PlUsbPoll poll, uint8_t afterMatch,
                                 uint16_t chipReg = 0xFFFF, uint16_t chipId2 = 0)
{
    return PlUsbTraits{PlUsbOpen::ChipId,
                       1,
                       PlUsbChipRead::Reg16,
                       poll,
                       chipReg,
                       chipId,
                       chipId2,
                       afterMatch,
                       static_cast<uint16_t>(chipReg == 0xFF00 ? 0xFE00 : 0xFEFF),
                       PlUsbFrame::Pixels,
                       0,
                       0,
                       0,
                       0,
                       0.0,
                       0.0,
                       0};
}

// Trailer kept in the frame record: 60 bytes from FPGA version lo, 52 below (lo 0: the
// inside length always).
constexpr PlUsbTraits withStoredTrailer(PlUsbTraits t, uint8_t inside, uint8_t outside, uint16_t lo,
                                        double clockLow, double clockHigh = 0.0)
{
    t.frame = PlUsbFrame::StoredTrailer;
    t.windowed = lo != 0 ? 1 : 0;
    t.windowLo = lo;
    t.trailerIn = inside;
    t.trailerOut = outside;
    t.clockLow = clockLow;
    t.clockHigh = clockHigh;
    t.clockSwitch = 0x04FF;
    return t;
}

constexpr PlUsbTraits withFrame(PlUsbTraits t, PlUsbFrame frame, uint8_t inside,
                                uint8_t outside = 0, uint16_t lo = 0)
{
    t.frame = frame;
    t.windowed = lo != 0 ? 1 : 0;
    t.windowLo = lo;
    t.trailerIn = inside;
    t.trailerOut = outside;
    return t;
}

constexpr PlUsbTraits plUsbCmos(PlUsbOpen open, PlUsbFrame frame, uint8_t inside = 0,
                                uint8_t outside = 0, uint16_t lo = 0)
{
    return withFrame(PlUsbTraits{open, 0, PlUsbChipRead::None, PlUsbPoll::A, 0, 0, 0, 0, 0,
                                 PlUsbFrame::Pixels, 0, 0, 0, 0, 0.0, 0.0, 0},
                     frame, inside, outside, lo);
}

// The USB 2.0 CMOS models on endpoint 2: the legacy start flag, the open and the frame rule.
constexpr PlUsbTraits plUsbCmos2(uint8_t legacyStart, PlUsbOpen open, PlUsbFrame frame)
{
    PlUsbTraits t = plUsbCmos(open, frame);
    t.legacyStart = legacyStart;
    return t;
}

// The accessories that restore their settings and send their first commands themselves.
constexpr PlUsbTraits plUsbClassSteps()
{
    return PlUsbTraits{PlUsbOpen::ClassSteps, 0, PlUsbChipRead::None, PlUsbPoll::A, 0, 0, 0, 0, 0,
                       PlUsbFrame::Pixels, 0, 0, 0, 0, 0.0, 0.0, 0};
}

} // namespace calvex
