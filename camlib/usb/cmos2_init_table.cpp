// The long register tables of the USB 2.0 CMOS models' sensor starts, written once per start.
// Only the rows known for each table are filled in, at their places; the others are marked
// absent until the sensors' register data is added.

#include "camlib/usb/cmos2_init_table.h"

#include "camlib/usb/absent_rows.h"

namespace calvex
{

// The 5.1 MP FPGA model: timing settings, the readout sequencer, then output format, serial
// mode, read mode and the black-level clamp.
constexpr std::array<uint16_t, kCmos12StartTableWords> kCmos12StartTable = TableOf<283>({
    Known({0x3042, 0x0000, 0x3044, 0x4580, 0x30EE, 0x1136}),
    // Rows 3 to 276; they hold the 220 consecutive sequencer words of registers 0x3D00,
    // 0x3D02, ... 0x3EB6.
    Absent(274),
    Known({0x0112, 0x0A0A, 0x31AE, 0x0202, 0x3016, 0x0101, 0x3040, 0x0041, 0x317A, 0x416E, 0x3F3C,
           0x0003}),
});

// The 1.3 MP model: reset, standby, the sensor defaults, then streaming on.
constexpr std::array<uint16_t, kCmos14InitTableWords> kCmos14InitTable = TableOf<121>({
    Known({0x0103, 0x0001, 0x0100, 0x0000, 0x3621, 0x0028, 0x3622, 0x0002, 0x3633, 0x00B5}),
    Absent(114),
    Known({0x3639, 0x0009, 0x0100, 0x0001}),
});

// The 3.1 MP FPGA model: the sensor defaults after the clock set-up.
constexpr std::array<uint16_t, kCmos10InitTableWords> kCmos10InitTable = TableOf<82>({
    Known({0x3012, 0x000E, 0x3013, 0x0001, 0x3016, 0x0009, 0x3017, 0x0000, 0x301D, 0x0000, 0x3048,
           0x002D}),
    Absent(72),
    Known({0x333C, 0x0001, 0x333D, 0x0003, 0x3427, 0x0010, 0x3004, 0x0010}),
});

// The 3.1 MP FPGA model: the readout settings written before each window.
constexpr std::array<uint16_t, kCmos10ResolutionTableWords> kCmos10ResolutionTable = TableOf<27>({
    Known({0x3007, 0x0040, 0x3130, 0x004D, 0x31EB, 0x0044, 0x351C, 0x0010}),
    Absent(21),
    Known({0x3586, 0x0037, 0x3587, 0x0000}),
});

} // namespace calvex
