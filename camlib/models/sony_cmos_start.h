#pragma once
// The register tables of the stream starts and readout-mode switches of the Sony CMOS models 05
// to 24 (sony_cmos_start_tables.cpp). Pair tables are (register, value) words with register
// 0xFFFF a pause; triple tables are (0x02BA, register, value) words of one 0x22 bulk block. Rows
// whose register data is not known are marked absent (absent_rows.h) and are not sent.

#include <array>
#include <cstddef>
#include <cstdint>

class CUsb;
struct CamCfg;

namespace calvex
{

// The camera ISP as CUsb::IspSetup sets it, every step taken whatever the one before answered.
void ispAllSteps(CUsb &d, const CamCfg *cfg, bool mono, uint8_t bayer, uint8_t debayer);

template <size_t Pairs> using SonyPairs = std::array<uint16_t, 2 * Pairs>;
template <size_t Triples> using SonyTriples = std::array<uint16_t, 3 * Triples>;

// 05: the sensor init table (request 0x26).
extern const SonyPairs<88> kSony05Init;
// 06: the camera-register tables before and after the resolution's eight pairs.
extern const SonyPairs<16> kSony06InitA;
extern const SonyPairs<52> kSony06InitB;
// 08/09: the sensor bulk block of the start.
extern const SonyPairs<356> kSony0809Init;
// 10 and 12: the camera-register tables after the four common pairs.
extern const SonyPairs<22> kSony10Init;
extern const SonyPairs<36> kSony12Init;
// 11: the 8-bit sensor tables of the start.
extern const SonyPairs<33> kSony11InitA;
extern const SonyPairs<48> kSony11InitB;
extern const SonyPairs<6> kSony11InitC;
// 13: the camera-register table of the start.
extern const SonyPairs<28> kSony13Init;
// 14: the register bulk block of the start, and the readout mode of each resolution index.
extern const SonyPairs<38> kSony14Init;
extern const SonyPairs<53> kSony14Mode[3];
// 15/17: the 166-pair start table and the 10 pairs after the pixel width.
extern const SonyPairs<166> kSony1517Init;
extern const SonyPairs<10> kSony1517Output;
// 16/18: the triple blocks of the start, in their order.
extern const SonyTriples<165> kSony1618InitA;
extern const SonyTriples<5> kSony1618InitB;
extern const SonyTriples<10> kSony1618InitC;
extern const SonyTriples<6> kSony1618InitD;
extern const SonyTriples<5> kSony1618InitE;
// 19 and 21: the camera-register start tables.
extern const SonyPairs<43> kSony19Init;
extern const SonyPairs<30> kSony21Init;
// 20/22: the 48-triple start block.
extern const SonyTriples<48> kSony2022Init;
// 23: the bridge table (WriteReg8x2) of the first start sequence.
extern const SonyPairs<22> kSony23Init;

// The sensor start of the paged models: (0x1000, 2), 10 ms, (0x1000, 0), 30 ms, (0x1000, 0x111).
extern const uint16_t kSonyStartSequence[10];
// The release from sensor standby (request 0x26) after a mode switch.
extern const uint16_t kSonyRelease[8];

} // namespace calvex
