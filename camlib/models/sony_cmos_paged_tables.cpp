// The long register tables of the paged and direct-addressed Sony CMOS models and of the
// USB 2.0 16 MP bridged model. Each table has its full length; the rows whose register data is
// known are filled in at their places, every other row is marked absent (absent_rows.h) and is
// not sent, until the sensors' register data is added.

#include "camlib/models/sony_cmos_paged.h"

#include "camlib/usb/absent_rows.h"

namespace calvex
{

// Model 04, grouped by page: 2 (11 pairs, rows 0-10), 3 (10), 4 (1), 7 (2), 9 (10), 0x0A (4),
// 0x0B (4), 0x0F (116), 0x10 (9), 0x11 (4), 0x12 (27). Page 2 begins with registers 0x01, 0x02
// and 0x10; at a place within the page not known it holds register 0x14 = 0xE4, and also
// registers 0x15, 0x18, 0x80, 0x9E and 0xA0.
constexpr PagedPairs<198> kSony04TableB = TableOf<198>({
    Known({0x1002, 0x01D0, 0x1002, 0x02AA, 0x1002, 0x1028}),
    Absent(195),
});

// Model 01: model 04's table with page 2 register 0x14 = 0x4E, an extra page 2 register
// 0x11 = 0x06 (page 2: 12 pairs) and an extra page 0x12 register 0x0D = 0xB8 (page 0x12: 28),
// each at a place within its page not known.
constexpr PagedPairs<200> kSony01TableB = TableOf<200>({
    Known({0x1002, 0x01D0, 0x1002, 0x02AA, 0x1002, 0x1028}),
    Absent(197),
});

// Model 03: on the same pages, ordered by register address across the pages. It holds page 2
// register 0x01 = 0xC0 and lacks page 2 registers 0x02, 0x10, 0x14, 0x15, 0x18, 0x80, 0x9E and
// 0xA0; no row's place is known.
constexpr PagedPairs<186> kSony03TableB = TableOf<186>({Absent(186)});

// Models 01 and 04: the output settings after the format flag.
const PagedPairs<9> kSony0104TableC = {{
    0x1002,
    0x0E01,
    0x1002,
    0x1900,
    0x1002,
    0x9E08,
    0x1002,
    0xA004,
    0x1004,
    0x5400,
    0x1004,
    0x5500,
    0x1004,
    0x1209,
    0x1002,
    0x36F0,
    0x1002,
    0xAF0E,
}};

// Model 03: the output settings after the format flag.
const PagedPairs<14> kSony03TableC = {{
    0x1002, 0x0510, 0x1002, 0x0C01, 0x1002, 0x0E01, 0x1002, 0x1601, 0x1002, 0x1900,
    0x1002, 0x1B01, 0x1002, 0x1C10, 0x1002, 0x9E0A, 0x1002, 0xA008, 0x1004, 0x5400,
    0x1004, 0x5500, 0x1004, 0x1209, 0x1002, 0x36F0, 0x1002, 0xAF0E,
}};

// Model 02: the sensor settings (request 0x26), registers 0x3012 to 0x333D.
constexpr PagedPairs<70> kSony02Settings = TableOf<70>({
    Known({0x3012, 0x000E, 0x3013, 0x0001, 0x309D, 0x0082, 0x309F, 0x0001}),
    Absent(64),
    Known({0x333C, 0x0001, 0x333D, 0x0003}),
});

// CCmosModel08: the bridge init table (WriteReg8x2), ending with a 5 ms pause.
constexpr PagedPairs<269> kCmos08BridgeInit = TableOf<269>({
    Known({0x0021, 0x1012, 0x0022, 0x2555, 0x0023, 0x0222, 0x0025, 0x1375, 0x0028, 0x8382}),
    Absent(261),
    Known({0x0309, 0x0000, 0x030A, 0x0000, 0xFFFF, 0x0005}),
});

} // namespace calvex
