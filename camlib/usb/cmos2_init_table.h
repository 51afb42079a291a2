#pragma once
// Long sensor register tables of the USB 2.0 CMOS models' starts: (register, value) pairs as
// 16-bit words, written with CCmos::WriteSensorRegTable.

#include <cstdint>

namespace calvex
{

// The 5.1 MP FPGA model's start (also the C7415 5.1 MP sensor's): 283 pairs.
constexpr uint32_t kCmos12StartTableWords = 566;
extern const uint16_t kCmos12StartTable[kCmos12StartTableWords];
// The 1.3 MP model's init table: 121 pairs.
constexpr uint32_t kCmos14InitTableWords = 242;
extern const uint16_t kCmos14InitTable[kCmos14InitTableWords];
// The 3.1 MP FPGA model's init table (82 pairs) and resolution table (27 pairs).
constexpr uint32_t kCmos10InitTableWords = 164;
extern const uint16_t kCmos10InitTable[kCmos10InitTableWords];
constexpr uint32_t kCmos10ResolutionTableWords = 54;
extern const uint16_t kCmos10ResolutionTable[kCmos10ResolutionTableWords];

} // namespace calvex
