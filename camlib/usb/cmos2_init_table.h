#pragma once
// Long sensor register tables of the USB 2.0 CMOS models' starts: (register, value) pairs as
// 16-bit words, written with CCmos::WriteSensorRegTable. Rows whose register data is not known
// are marked absent (absent_rows.h) and are not sent.

#include <array>
#include <cstdint>

namespace calvex
{

// The 5.1 MP FPGA model's start (the base of one C7415 5.1 MP sensor table): 283 pairs.
constexpr uint32_t kCmos12StartTableWords = 566;
extern const std::array<uint16_t, kCmos12StartTableWords> kCmos12StartTable;
// The 1.3 MP model's init table: 121 pairs.
constexpr uint32_t kCmos14InitTableWords = 242;
extern const std::array<uint16_t, kCmos14InitTableWords> kCmos14InitTable;
// The 3.1 MP FPGA model's init table (82 pairs) and resolution table (27 pairs).
constexpr uint32_t kCmos10InitTableWords = 164;
extern const std::array<uint16_t, kCmos10InitTableWords> kCmos10InitTable;
constexpr uint32_t kCmos10ResolutionTableWords = 54;
extern const std::array<uint16_t, kCmos10ResolutionTableWords> kCmos10ResolutionTable;

} // namespace calvex
