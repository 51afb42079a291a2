// Register data of the Sony CMOS stream starts.
//
// Every table has its full length. The rows known for it are filled in at their places; the
// sensors' own register data for the other rows is not part of this library yet, so they are
// marked absent (absent_rows.h): no request is sent for them and a bulk block carries only the
// known entries. Each start reports the tables that lack data.

#include "camlib/models/sony_cmos_start.h"

#include "camlib/usb/absent_rows.h"

namespace calvex
{

constexpr SonyPairs<88> kSony05Init = TableOf<88>({Absent(88)});
constexpr SonyPairs<16> kSony06InitA = TableOf<16>({Absent(16)});
constexpr SonyPairs<52> kSony06InitB = TableOf<52>({Absent(52)});
constexpr SonyPairs<356> kSony0809Init = TableOf<356>({Absent(356)});
constexpr SonyPairs<22> kSony10Init = TableOf<22>({Absent(22)});
constexpr SonyPairs<36> kSony12Init = TableOf<36>({Absent(36)});
constexpr SonyPairs<33> kSony11InitA = TableOf<33>({Absent(33)});
constexpr SonyPairs<48> kSony11InitB = TableOf<48>({Absent(48)});
constexpr SonyPairs<6> kSony11InitC = TableOf<6>({Absent(6)});
constexpr SonyPairs<28> kSony13Init = TableOf<28>({Absent(28)});
constexpr SonyPairs<38> kSony14Init = TableOf<38>({Absent(38)});
constexpr SonyPairs<53> kSony14Mode[3] = {
    TableOf<53>({Known({0x1000, 0x0500, 0x1002, 0x9614}), Absent(50), Known({0x101F, 0x0602})}),
    TableOf<53>({Known({0x1000, 0x0506, 0x1002, 0x9814}), Absent(50), Known({0x101F, 0x0602})}),
    TableOf<53>({Known({0x1000, 0x0509, 0x1002, 0x9A14}), Absent(50), Known({0x101F, 0x0602})}),
};
constexpr SonyPairs<166> kSony1517Init = TableOf<166>({Absent(166)});
constexpr SonyPairs<10> kSony1517Output = TableOf<10>({Absent(10)});
constexpr SonyTriples<165> kSony1618InitA = TableOf<165, 3>({Absent(165)});
constexpr SonyTriples<5> kSony1618InitB = TableOf<5, 3>({Absent(5)});
constexpr SonyTriples<10> kSony1618InitC = TableOf<10, 3>({Absent(10)});
constexpr SonyTriples<6> kSony1618InitD = TableOf<6, 3>({Absent(6)});
constexpr SonyTriples<5> kSony1618InitE = TableOf<5, 3>({Absent(5)});
constexpr SonyPairs<43> kSony19Init = TableOf<43>({Absent(43)});
constexpr SonyPairs<30> kSony21Init = TableOf<30>({Absent(30)});
// Near its end the block holds two pauses, (0xFFFF, 0xFFFF, 5) and (0xFFFF, 0xFFFF, 25), and one
// of its entries carries the wide-format flag; their places are not known.
constexpr SonyTriples<48> kSony2022Init = TableOf<48, 3>({
    Known({0x02BA, 0x0400, 3, 0x02BA, 0x0100, 0, 0x02BA, 0x1000, 0x5837}),
    Absent(45),
});
constexpr SonyPairs<22> kSony23Init = TableOf<22>({Absent(22)});

const uint16_t kSonyStartSequence[10] = {0x1000, 2, 0xFFFF, 10, 0x1000, 0, 0xFFFF, 30,
                                         0x1000, 0x111};
const uint16_t kSonyRelease[8] = {0xFFFF, 25, 0x3000, 0, 0xFFFF, 20, 0x3002, 0};

} // namespace calvex
