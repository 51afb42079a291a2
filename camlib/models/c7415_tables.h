#pragma once
// Register tables of the C7415 bridge models: the bridge's own start tables (request 0x51) and
// the sensor start-up tables, as (register, value) pairs of 16-bit words; register 0xFFFF is a
// pause of value milliseconds. Rows whose register data is not known are marked absent
// (absent_rows.h) and are not sent.

#include <array>
#include <cstdint>

namespace calvex
{

// The 70-pair bridge table of the 70-pair models, with its three rows that differ by model:
// 0x27D0, 0x27F5 and 0x275A. Written into out (140 words).
constexpr uint32_t kC7415TableBWords = 140;
extern const std::array<uint16_t, kC7415TableBWords> kC7415TableB;
void C7415TableB(uint16_t out[kC7415TableBWords], uint16_t d0, uint16_t f5, uint16_t v5a);
// Table B of the 0xCB17 models, whose values of those three rows are not known: the three rows
// are absent.
extern const std::array<uint16_t, kC7415TableBWords> kC7415TableBCB17;

// The 43-pair bridge table (the last pair a 10 ms pause) with its 33rd row (0x275A, v5a).
constexpr uint32_t kC7415TableAWords = 86;
extern const std::array<uint16_t, kC7415TableAWords> kC7415TableA;
void C7415TableA(uint16_t out[kC7415TableAWords], uint16_t v5a);

// The 0x0577 sensor: clock (17 pairs), settings (204; one table per model group) and output
// format (24).
constexpr uint32_t kS0577ClockWords = 34;
extern const uint16_t kS0577Clock[kS0577ClockWords];
constexpr uint32_t kS0577SettingsWords = 408;
extern const std::array<uint16_t, kS0577SettingsWords> kS0577Settings0708;
extern const std::array<uint16_t, kS0577SettingsWords> kS0577Settings04;
extern const std::array<uint16_t, kS0577SettingsWords> kS0577Settings10;
constexpr uint32_t kS0577FormatWords = 48;
extern const uint16_t kS0577Format[kS0577FormatWords];

// The 0x0457 sensor: PLL (6 pairs) and settings (292 pairs; one table per model group).
constexpr uint32_t kS0457PllWords = 12;
extern const uint16_t kS0457Pll[kS0457PllWords];
constexpr uint32_t kS0457SettingsWords = 584;
// C7415Model05 and C7415Model06.
extern const std::array<uint16_t, kS0457SettingsWords> kS0457Settings06;
// C7415Model13: (0x301A, 0x0210), the 5.1 MP start-up table without its readout-mode row, then
// the control-word sequence that arms the sensor.
extern const std::array<uint16_t, kS0457SettingsWords> kS0457Settings13;
// C7415Model02.
extern const std::array<uint16_t, kS0457SettingsWords> kS0457Settings02;

// The 0x2C01 sensor: clock (10 pairs, the last a pause) and settings (16).
constexpr uint32_t kS2C01ClockWords = 20;
extern const uint16_t kS2C01Clock[kS2C01ClockWords];
constexpr uint32_t kS2C01SettingsWords = 32;
extern const uint16_t kS2C01Settings[kS2C01SettingsWords];

// The 0x18xx sensor's start (13 pairs with its pauses) and the 0x16xx sensor's (9).
constexpr uint32_t kS18StartWords = 26;
extern const uint16_t kS18Start[kS18StartWords];
constexpr uint32_t kS16StartWords = 18;
extern const uint16_t kS16Start[kS16StartWords];

// The 0xCB17 sensor: settings of the full 1080-line readout (68 pairs) and of the 540-line
// readout (99 pairs).
constexpr uint32_t kSCB17FullWords = 136;
extern const std::array<uint16_t, kSCB17FullWords> kSCB17Full;
constexpr uint32_t kSCB17HalfWords = 198;
extern const std::array<uint16_t, kSCB17HalfWords> kSCB17Half;

} // namespace calvex
