/*
 * Fixes, at compile time, the settings from which the shared USB processing part of each model
 * class works. A base helper (plUsbCcd, plUsbReg16, plUsbCmos or plUsbCmos2) makes a record, and
 * withStoredTrailer or withFrame may then take that record and add how its frames end. The records
 * are constants without runtime state. Several models carry equal values under separate names, so
 * that one can change without the others; the Sony CMOS pair 01 and 04 is the exception, tied by a
 * copy.
 */
#pragma once
// The processing-part constants of every built USB model class (kPlUsb + the class name
// without its leading C), one constexpr record each.

#include "camlib/pipeline/pl_usb_traits.h"

namespace calvex
{

// The CCD records differ only in the poll kind: B for 03, 08 and 09, A for the rest. A change
// inside plUsbCcd reaches all of them at once, so a setting for a single model belongs here,
// layered over the helper's result.
inline constexpr PlUsbTraits kPlUsbCcdModel01 = plUsbCcd(PlUsbPoll::A);
inline constexpr PlUsbTraits kPlUsbCcdModel02 = plUsbCcd(PlUsbPoll::A);
inline constexpr PlUsbTraits kPlUsbCcdModel03 = plUsbCcd(PlUsbPoll::B);
inline constexpr PlUsbTraits kPlUsbCcdModel04 = plUsbCcd(PlUsbPoll::A);
inline constexpr PlUsbTraits kPlUsbCcdModel05 = plUsbCcd(PlUsbPoll::A);
inline constexpr PlUsbTraits kPlUsbCcdModel06 = plUsbCcd(PlUsbPoll::A);
inline constexpr PlUsbTraits kPlUsbCcdModel07 = plUsbCcd(PlUsbPoll::A);
inline constexpr PlUsbTraits kPlUsbCcdModel08 = plUsbCcd(PlUsbPoll::B);
inline constexpr PlUsbTraits kPlUsbCcdModel09 = plUsbCcd(PlUsbPoll::B);
inline constexpr PlUsbTraits kPlUsbCcdModel10 = plUsbCcd(PlUsbPoll::A);
inline constexpr PlUsbTraits kPlUsbCcdModel11 = plUsbCcd(PlUsbPoll::A);
inline constexpr PlUsbTraits kPlUsbCcdModel12 = plUsbCcd(PlUsbPoll::A);
inline constexpr PlUsbTraits kPlUsbCcdModel13 = plUsbCcd(PlUsbPoll::A);
inline constexpr PlUsbTraits kPlUsbCcdModel14 = plUsbCcd(PlUsbPoll::A);
inline constexpr PlUsbTraits kPlUsbCcdModel15 = plUsbCcd(PlUsbPoll::A);
inline constexpr PlUsbTraits kPlUsbCcdModel16 = plUsbCcd(PlUsbPoll::A);
inline constexpr PlUsbTraits kPlUsbCcdModel17 = plUsbCcd(PlUsbPoll::A);
// The inner call sets the chip id, the poll kind and the steps after it, given as bits joined with
// |. The outer call adds the trailer: length from the threshold version on, length below it, the
// threshold, then the counter clock. Here FPGA 0x0200 gives 60 bytes and 0x01FF gives 52. The two
// lengths are plain numbers, so swapping them still compiles.
inline constexpr PlUsbTraits kPlUsbSonyCmosModel05 =
    withStoredTrailer(plUsbReg16(0x230B, PlUsbPoll::B, kAfterVersionByte | kAfterFpgaVersion), 60,
                      52, 0x0200, 91.638);
inline constexpr PlUsbTraits kPlUsbSonyCmosModel06 =
    withStoredTrailer(plUsbReg16(0x274A, PlUsbPoll::B, kAfterVersionByte | kAfterFpgaVersion), 60,
                      52, 0x0200, 87.274);
// The threshold is one step higher than for models 05 and 06: FPGA 0x0200 still means 52 bytes
// here, but 60 there. A threshold copied from a neighbour would put the length 8 bytes off for
// that version.
inline constexpr PlUsbTraits kPlUsbSonyCmosModel07 = withStoredTrailer(
    plUsbReg16(0x334B, PlUsbPoll::B, kAfterVersionByte | kAfterFpgaVersion, 0xFFFF, 0x334C), 60, 52,
    0x0201, 87.274, 100.8);
// Equal lengths with threshold 0 make the trailer 60 bytes at any FPGA version.
inline constexpr PlUsbTraits kPlUsbSonyCmosModel08 = withStoredTrailer(
    plUsbReg16(0x678E, PlUsbPoll::B, kAfterVersionByte | kAfterFpgaVersion), 60, 60, 0, 102.86);
inline constexpr PlUsbTraits kPlUsbSonyCmosModel09 = withStoredTrailer(
    plUsbReg16(0x678E, PlUsbPoll::B, kAfterVersionByte | kAfterFpgaVersion), 60, 60, 0, 102.86);
// With threshold 0x0202, FPGA 0x0201 still gives 52 bytes, where model 07 already has 60.
inline constexpr PlUsbTraits kPlUsbSonyCmosModel10 =
    withStoredTrailer(plUsbReg16(0x250A, PlUsbPoll::B, kAfterVersionByte | kAfterFpgaVersion), 60,
                      52, 0x0202, 86.401);
inline constexpr PlUsbTraits kPlUsbSonyCmosModel11 =
    withStoredTrailer(plUsbReg16(0x226A, PlUsbPoll::B, kAfterVersionByte | kAfterFpgaVersion), 60,
                      52, 0x0200, 84.001, 98.18);
inline constexpr PlUsbTraits kPlUsbSonyCmosModel12 =
    withStoredTrailer(plUsbReg16(0x250A, PlUsbPoll::B, kAfterVersionByte | kAfterFpgaVersion), 60,
                      52, 0x0202, 86.401);
// Models 20 and 22 use the same id, 0x183A, with a 68-byte trailer at any version. The id
// therefore does not determine the trailer; the model class has to choose the record.
inline constexpr PlUsbTraits kPlUsbSonyCmosModel13 =
    withStoredTrailer(plUsbReg16(0x183A, PlUsbPoll::B, kAfterVersionByte | kAfterFpgaVersion), 60,
                      52, 0x0201, 85.092, 98.18);
// The trailer is 68 bytes at any version, so its length does not depend on the FPGA version step
// that this mask leaves out.
inline constexpr PlUsbTraits kPlUsbSonyCmosModel14 =
    withStoredTrailer(plUsbReg16(0x511A, PlUsbPoll::B, kAfterVersionByte), 68, 68, 0, 115.2);
// Models 15 to 18 share id 0x432A in two settings. 15 and 17 poll with C and use clock 49.553; 16
// and 18 poll with B and use 100.0. The clocks differ by a factor of about 2.02, so the two pairs
// cannot trade values.
inline constexpr PlUsbTraits kPlUsbSonyCmosModel15 =
    withStoredTrailer(plUsbReg16(0x432A, PlUsbPoll::C, kAfterFpgaVersion), 68, 68, 0, 49.553);
inline constexpr PlUsbTraits kPlUsbSonyCmosModel16 = withStoredTrailer(
    plUsbReg16(0x432A, PlUsbPoll::B, kAfterVersionByte | kAfterFpgaVersion, 0xFF00), 68, 68, 0,
    100.0);
inline constexpr PlUsbTraits kPlUsbSonyCmosModel17 =
    withStoredTrailer(plUsbReg16(0x432A, PlUsbPoll::C, kAfterFpgaVersion), 68, 68, 0, 49.553);
inline constexpr PlUsbTraits kPlUsbSonyCmosModel18 = withStoredTrailer(
    plUsbReg16(0x432A, PlUsbPoll::B, kAfterVersionByte | kAfterFpgaVersion, 0xFF00), 68, 68, 0,
    100.0);
// The id is that of model 05, but no after-step bit is set, and withFrame is given one fixed size,
// 20, in place of a pair chosen by version.
inline constexpr PlUsbTraits kPlUsbSonyCmosModel19 =
    withFrame(plUsbReg16(0x230B, PlUsbPoll::C, 0), PlUsbFrame::Pixels, 20);
inline constexpr PlUsbTraits kPlUsbSonyCmosModel20 = withStoredTrailer(
    plUsbReg16(0x183A, PlUsbPoll::B, kAfterVersionByte | kAfterFpgaVersion, 0xFF00), 68, 68, 0,
    100.04);
inline constexpr PlUsbTraits kPlUsbSonyCmosModel21 =
    withFrame(plUsbReg16(0x230B, PlUsbPoll::C, 0), PlUsbFrame::Pixels, 20);
inline constexpr PlUsbTraits kPlUsbSonyCmosModel22 = withStoredTrailer(
    plUsbReg16(0x183A, PlUsbPoll::B, kAfterVersionByte | kAfterFpgaVersion, 0xFF00), 68, 68, 0,
    100.04);
inline constexpr PlUsbTraits kPlUsbSonyCmosModel23 = withFrame(
    plUsbReg16(0x1200, PlUsbPoll::A, kAfterFpgaVersion), PlUsbFrame::PixelsWindow, 52, 4, 0x0500);
// The 16 MP bridged model: id 0x1200 by the 16-bit register, link status and FPGA version;
// 52-byte trailer stored before every read, not decoded, with the repeat read.
inline constexpr PlUsbTraits kPlUsbSonyCmosModel24 =
    withFrame(plUsbReg16(0x1200, PlUsbPoll::B, kAfterVersionByte | kAfterFpgaVersion),
              PlUsbFrame::RecordRepeat, 52);
// The paged and direct Sony CMOS models: 60-byte trailer from FPGA 0x0200 (52 below), counter
// clock 91.201 (01/04) and 96.002 (02); model 03 stores 52 bytes at any version and decodes
// nothing.
inline constexpr PlUsbTraits kPlUsbSonyCmosModel01 = withStoredTrailer(
    plUsbReg16(0x264A, PlUsbPoll::B, kAfterVersionByte | kAfterFpgaVersion, 0xFFFF, 0x264B), 60, 52,
    0x0200, 91.201);
inline constexpr PlUsbTraits kPlUsbSonyCmosModel02 =
    withStoredTrailer(plUsbReg16(0x123A, PlUsbPoll::B, kAfterVersionByte | kAfterFpgaVersion), 60,
                      52, 0x0200, 96.002);
inline constexpr PlUsbTraits kPlUsbSonyCmosModel03 =
    withStoredTrailer(plUsbReg16(0x250A, PlUsbPoll::B, kAfterVersionByte), 52, 52, 0, 0.0);
// A copy, so an edit to model 01 also changes model 04. It has to stay below model 01, whose value
// its initializer reads.
inline constexpr PlUsbTraits kPlUsbSonyCmosModel04 = kPlUsbSonyCmosModel01;
inline constexpr PlUsbTraits kPlUsbCmosModel01 =
    plUsbCmos(PlUsbOpen::CmosPause, PlUsbFrame::CmosRevision);
inline constexpr PlUsbTraits kPlUsbCmosModel02 =
    plUsbCmos(PlUsbOpen::CmosPause, PlUsbFrame::CmosRevision);
inline constexpr PlUsbTraits kPlUsbCmosModel03 =
    plUsbCmos(PlUsbOpen::CmosPause, PlUsbFrame::CmosTwin);
inline constexpr PlUsbTraits kPlUsbCmosModel04 =
    plUsbCmos(PlUsbOpen::CmosPause, PlUsbFrame::CmosRevision);
inline constexpr PlUsbTraits kPlUsbCmosModel05 =
    plUsbCmos(PlUsbOpen::CmosFpgaByPid, PlUsbFrame::WidthHeight, 52, 0, 0x0500);
inline constexpr PlUsbTraits kPlUsbCmosModel06 =
    plUsbCmos(PlUsbOpen::CmosFpga, PlUsbFrame::WidthHeight, 52, 4, 0x0501);
inline constexpr PlUsbTraits kPlUsbCmosModel07 =
    plUsbCmos2(1, PlUsbOpen::Plain, PlUsbFrame::Record);
// The 16 MP bridged model on USB 2.0: id 0x1600 in the FPGA word; width x height with the
// repeat read.
inline constexpr PlUsbTraits kPlUsbCmosModel08 = [] {
    // A constexpr record cannot be changed once initialized, so a lambda edits a local one and is
    // called on the spot, still at compile time. plUsbReg16 supplies the id and poll kind; the two
    // assignments then replace its start and chip-read settings, and must come before withFrame
    // takes the record.
    PlUsbTraits t = plUsbReg16(0x1600, PlUsbPoll::B, 0);
    t.legacyStart = 0;
    t.chipRead = PlUsbChipRead::Fpga16;
    return withFrame(t, PlUsbFrame::WidthHeightRepeat, 0);
}();
inline constexpr PlUsbTraits kPlUsbCmosModel09 =
    plUsbCmos2(1, PlUsbOpen::Plain, PlUsbFrame::Record);
inline constexpr PlUsbTraits kPlUsbCmosModel10 =
    plUsbCmos2(0, PlUsbOpen::FpgaWord, PlUsbFrame::Record);
inline constexpr PlUsbTraits kPlUsbCmosModel11 =
    plUsbCmos2(1, PlUsbOpen::Plain, PlUsbFrame::Record);
// Differs from model 11 only in the first argument, 0 against 1; models 13 and 14 differ in the
// same way.
inline constexpr PlUsbTraits kPlUsbCmosModel12 =
    plUsbCmos2(0, PlUsbOpen::Plain, PlUsbFrame::Record);
inline constexpr PlUsbTraits kPlUsbCmosModel13 =
    plUsbCmos2(1, PlUsbOpen::Plain, PlUsbFrame::WidthHeight);
inline constexpr PlUsbTraits kPlUsbCmosModel14 =
    plUsbCmos2(0, PlUsbOpen::Plain, PlUsbFrame::WidthHeight);
inline constexpr PlUsbTraits kPlUsb7415Model05 = plUsbCmos(PlUsbOpen::Plain, PlUsbFrame::Pixels);
inline constexpr PlUsbTraits kPlUsb7415Model06 = plUsbCmos(PlUsbOpen::Plain, PlUsbFrame::Pixels);
inline constexpr PlUsbTraits kPlUsb7415Model07 = plUsbCmos(PlUsbOpen::Plain, PlUsbFrame::Pixels);
inline constexpr PlUsbTraits kPlUsb7415Model08 = plUsbCmos(PlUsbOpen::Plain, PlUsbFrame::Pixels);
inline constexpr PlUsbTraits kPlUsb7415Model10 = plUsbCmos(PlUsbOpen::Plain, PlUsbFrame::Pixels);
inline constexpr PlUsbTraits kPlUsb7415Model13 = plUsbCmos(PlUsbOpen::Plain, PlUsbFrame::Pixels);
inline constexpr PlUsbTraits kPlUsb7415Model01 = plUsbCmos(PlUsbOpen::Plain, PlUsbFrame::Pixels);
inline constexpr PlUsbTraits kPlUsb7415Model02 = plUsbCmos(PlUsbOpen::Plain, PlUsbFrame::Pixels);
// Models 03 and 09 go through plUsbCmos2 with 1, unlike the other 7415 records, although the open
// and frame kinds are the same.
inline constexpr PlUsbTraits kPlUsb7415Model03 =
    plUsbCmos2(1, PlUsbOpen::Plain, PlUsbFrame::Pixels);
inline constexpr PlUsbTraits kPlUsb7415Model04 = plUsbCmos(PlUsbOpen::Plain, PlUsbFrame::Pixels);
inline constexpr PlUsbTraits kPlUsb7415Model09 =
    plUsbCmos2(1, PlUsbOpen::Plain, PlUsbFrame::Pixels);
inline constexpr PlUsbTraits kPlUsb7415Model11 = plUsbCmos(PlUsbOpen::Plain, PlUsbFrame::Pixels);
inline constexpr PlUsbTraits kPlUsb7415Model12 = plUsbCmos(PlUsbOpen::Plain, PlUsbFrame::Pixels);
inline constexpr PlUsbTraits kPlUsb7415Model14 = plUsbCmos(PlUsbOpen::Plain, PlUsbFrame::Pixels);
inline constexpr PlUsbTraits kPlUsb7415Model15 = plUsbCmos(PlUsbOpen::Plain, PlUsbFrame::Pixels);

} // namespace calvex
