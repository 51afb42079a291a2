// Constant data of the built-in USB model classes, in slot order: identity, USB product ids
// (vendor 0x0547), flag word, resolutions and the per-class limits and defaults. Values that
// follow from the flag word or are common to all classes are set by RegisterModelClass.
//
// Colour matrices: CCmosModel14 and the two 1376x1040 CCD classes carry their own matrices;
// the other colour classes use the identity, which keeps neutral grey neutral.
//
// Description fields, in order: model code, display name, twin display name, family, colour,
// still = video; product ids of entry and twin, flag word, resolution list and count; pixel
// size (um), bayer, maximum and default speed, maximum gain (%), exposure minimum, maximum
// and default (us), white-balance gains, colour matrix; I/O lines, default resolution,
// default TEC target (0.1 degC), preset frame-buffer size, factory.

#include "camlib/models/model_catalogue.h"

#include "camlib/models/model_factories.h"

// clang-format off
namespace calvex {

namespace {

// The nine values read as three rows of three, and each row sums to 1. Such a row leaves equal
// inputs unchanged: (100, 100, 100) gives 100 in each output. The descriptions hold a pointer to
// this array, so an edit here changes every class that names it.
const double kMatrixIdentity[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
// Each row again sums to 1 within rounding: 1.552267 - 0.517315 - 0.034953 = 0.999999. A change to
// one coefficient needs the opposite change in the same row, or grey picks up a tint.
const double kMatrixCmos14[9] = {1.552267, -0.517315, -0.034953,
                                 -0.304876, 1.656014, -0.351138,
                                 0.08591, -0.994807, 1.908897};
// Rows sum to 1 here too: 1.801116 + 0.489228 - 1.290344 = 1. CCD-03 and CCD-02 share this matrix,
// while CCD-11 has the same 1376x1040 full frame but uses the identity.
const double kMatrixCcd02[9] = {1.801116, 0.489228, -1.290344,
                                -0.593068, 2.659261, -1.066193,
                                -0.344534, 0.273793, 1.070741};

// Resolution lists: width, height, highest frame rate, binning numerator and denominator.
const WexocamResEntry kRes7415Model15[] = {{1920, 1080, 15, 1, 1}, {960, 540, 43, 1, 1}};
// All three entries have ratio 1:1, so the smaller pictures are not binned. Code that needs the
// binning has to read the last two numbers and cannot infer it from a smaller size.
const WexocamResEntry kRes7415Model14[] = {
    {1920, 1080, 15, 1, 1}, {1280, 960, 15, 1, 1}, {1280, 720, 15, 1, 1}
};
const WexocamResEntry kResCmosModel14[] = {{1280, 960, 20, 1, 1}, {1280, 720, 20, 1, 1}};
// The ratio divides both sides exactly here: 1280 / 2 = 640 and 1024 / 2 = 512, then 1280 / 4 =
// 320 and 1024 / 4 = 256. Several later lists do not divide this evenly.
const WexocamResEntry kResCmosModel13[] = {
    {1280, 1024, 15, 1, 1}, {640, 512, 26, 2, 1}, {320, 256, 50, 4, 1}
};
// The position in the list is the resolution index that reaches the model's start and still hooks,
// so reordering entries changes what those hooks set up. CCmosModel12 starts with roiWidth 2592
// and roiHeight 1944, the size of entry 0; keep the two in step.
const WexocamResEntry kResCmosModel12[] = {
    {2592, 1944, 7, 1, 1}, {1296, 972, 27, 2, 1}, {648, 486, 100, 4, 1}
};
const WexocamResEntry kRes7415Model13[] = {
    {2592, 1944, 7, 1, 1}, {1296, 972, 27, 2, 1}, {648, 486, 100, 4, 1}
};
// Half of 2592x1944 would be 1296x972, but the 2:1 entry is 1280x960. The ratio is therefore not
// full width divided by listed width, and must be read from the entry.
const WexocamResEntry kRes7415Model12[] = {
    {2592, 1944, 7, 1, 1}, {1280, 960, 30, 2, 1}, {640, 480, 102, 4, 1}
};
// CCmosModel11 sets window, bin/skip mode and blanking for indexes 0 to 2, which are these three
// entries. A fourth entry would also need its case in that class.
const WexocamResEntry kResCmosModel11[] = {
    {2592, 1944, 7, 1, 1}, {1280, 960, 28, 2, 1}, {640, 480, 90, 4, 1}
};
// Entry 0 matches the roiWidth 2048 and roiHeight 1536 that CCmosModel10 starts with. Its exposure
// code is passed roiHeight, so a new full-frame size has to be changed in both places.
const WexocamResEntry kResCmosModel10[] = {{2048, 1536, 10, 1, 1}, {1024, 768, 20, 2, 1}};
const WexocamResEntry kRes7415Model11[] = {
    {2048, 1536, 12, 1, 1}, {1024, 768, 30, 2, 1}, {680, 510, 43, 3, 1}
};
// The 3:1 entry is slightly smaller than an exact third: 2048 / 3 is about 682 and 1536 / 3 = 512,
// against 680x510 listed.
const WexocamResEntry kResCmosModel09[] = {
    {2048, 1536, 11, 1, 1}, {1024, 768, 30, 2, 1}, {680, 510, 43, 3, 1}
};
// CCmosModel08 has an FPGA window and mode for indexes 0 to 2 and applies none past that, so this
// list cannot grow without work in the class. An exact third of the width would be 4632 / 3 =
// 1544, and the entry gives 1536.
const WexocamResEntry kResCmosModel08[] = {
    {4632, 3488, 2, 1, 1}, {2320, 1740, 7, 2, 1}, {1536, 1160, 15, 3, 1}
};
const WexocamResEntry kRes7415Model10[] = {
    {3584, 2748, 3, 1, 1}, {1792, 1374, 12, 2, 1}, {896, 684, 50, 4, 1}
};
const WexocamResEntry kRes7415Model09[] = {
    {3664, 2748, 7, 1, 1}, {1832, 1374, 26, 2, 1}, {912, 686, 70, 4, 1}
};
const WexocamResEntry kResCmosModel07[] = {
    {3584, 2748, 3, 1, 1}, {1792, 1374, 12, 2, 1}, {896, 684, 30, 4, 1}
};
const WexocamResEntry kResSonyCmosModel24[] = {
    {4632, 3488, 15, 1, 1}, {2320, 1740, 15, 2, 1}, {1536, 1160, 15, 3, 1}
};
// Binned heights can also lie above the exact quotient: 3684 / 4 = 921, and the entry has 922. A
// buffer sized by dividing the full frame would be too small for such an entry, so sizes must come
// from the list.
const WexocamResEntry kResCmosModel06[] = {
    {4912, 3684, 7, 1, 1}, {2456, 1842, 22, 2, 1}, {1228, 922, 60, 4, 1}
};
const WexocamResEntry kResSonyCmosModel23[] = {
    {4632, 3488, 6, 1, 1}, {2320, 1740, 15, 2, 1}, {1536, 1160, 26, 3, 1}
};
const WexocamResEntry kResCmosModel05[] = {
    {4096, 3286, 7, 1, 1}, {2048, 1644, 22, 2, 1}, {1024, 822, 60, 4, 1}
};
const WexocamResEntry kRes7415Model08[] = {
    {3664, 2748, 7, 1, 1}, {1832, 1374, 40, 2, 1}, {912, 686, 100, 4, 1}
};
// The 4:1 height is well below the quotient: 2746 / 4 = 686.5, listed as 680.
const WexocamResEntry kResCmosModel04[] = {
    {3584, 2746, 8, 1, 1}, {1792, 1372, 26, 2, 1}, {896, 680, 70, 4, 1}
};
const WexocamResEntry kRes7415Model07[] = {{3328, 2548, 10, 1, 1}, {1664, 1272, 50, 2, 1}};
const WexocamResEntry kResCmosModel03[] = {{3328, 2548, 9, 1, 1}, {1664, 1272, 26, 2, 1}};
const WexocamResEntry kRes7415Model06[] = {
    {2560, 1922, 15, 1, 1}, {1280, 960, 50, 2, 1}, {640, 480, 100, 4, 1}
};
const WexocamResEntry kRes7415Model05[] = {
    {2592, 1944, 15, 1, 1}, {1296, 972, 50, 2, 1}, {648, 486, 100, 4, 1}
};
// CMOS-02 opens at index 1 of this list, the 1280x960 entry, so inserting an entry before it would
// change the default picture size.
const WexocamResEntry kResCmosModel02[] = {
    {2560, 1922, 15, 1, 1}, {1280, 960, 38, 2, 1}, {640, 480, 102, 4, 1}
};
// Half the full height is 1534 / 2 = 767, while the binned entry has 770 lines.
const WexocamResEntry kResCmosModel01[] = {{2048, 1534, 28, 1, 1}, {1024, 770, 60, 2, 1}};
const WexocamResEntry kResCcdModel17[] = {{4248, 2836, 4, 1, 1}, {2124, 1418, 4, 2, 1}};
const WexocamResEntry kResCcdModel16[] = {{3388, 2712, 7, 1, 1}, {1694, 1356, 7, 2, 1}};
// The second entry keeps the full width and the 1:1 ratio but has about half the lines, and its
// frame rate rises from 7 to 13. Width alone therefore does not tell these two entries apart.
const WexocamResEntry kResCcdModel15[] = {{2748, 2200, 7, 1, 1}, {2748, 1092, 13, 1, 1}};
const WexocamResEntry kResCcdModel14[] = {{2748, 2200, 7, 1, 1}, {2748, 1092, 13, 1, 1}};
// The entries are not in order of size: the third, 1930x1092, is wider than the second, 1610x1212,
// and covers more pixels. Do not search this list as if it were sorted.
const WexocamResEntry kResCcdModel13[] = {
    {1938, 1460, 15, 1, 1}, {1610, 1212, 20, 1, 1}, {1930, 1092, 25, 1, 1}
};
const WexocamResEntry kResCcdModel12[] = {
    {1938, 1460, 15, 1, 1}, {1610, 1212, 20, 1, 1}, {1930, 1092, 25, 1, 1}
};
const WexocamResEntry kResCcdModel11[] = {{1376, 1040, 15, 1, 1}};
const WexocamResEntry kResCcdModel10[] = {{1376, 1040, 15, 1, 1}};
// Twice the binned width, 2 * 2736 = 5472, is more than the 5440 of the full frame, and 3 * 1824
// gives 5472 as well. Scaling a binned column by the ratio can thus land beyond the full-frame
// width.
const WexocamResEntry kResSonyCmosModel22[] = {
    {5440, 3648, 15, 1, 1}, {2736, 1824, 50, 2, 1}, {1824, 1216, 61, 3, 1}
};
// Index 1 is a 1:1 entry of 4096x2160, so the 2:1 entry is at index 2 and the 3:1 entry at index
// 3. In the three-entry lists of the same full size, 2:1 is at index 1; an index says nothing
// about binning by itself.
const WexocamResEntry kResSonyCmosModel21[] = {
    {5440, 3648, 5, 1, 1}, {4096, 2160, 10, 1, 1}, {2736, 1824, 15, 2, 1}, {1824, 1216, 30, 3, 1}
};
const WexocamResEntry kResSonyCmosModel20[] = {
    {5440, 3648, 15, 1, 1}, {2736, 1824, 50, 2, 1}, {1824, 1216, 61, 3, 1}
};
const WexocamResEntry kResSonyCmosModel19[] = {
    {5440, 3648, 17, 1, 1}, {4096, 2160, 40, 1, 1}, {2736, 1824, 50, 2, 1}, {1824, 1216, 60, 3, 1}
};
// With one entry, index 0 is the only valid resolution for this class, for video and for stills.
const WexocamResEntry kResSonyCmosModel18[] = {{1600, 1100, 98, 1, 1}};
const WexocamResEntry kResSonyCmosModel17[] = {{1600, 1100, 47, 1, 1}};
const WexocamResEntry kResSonyCmosModel16[] = {{1600, 1100, 98, 1, 1}};
const WexocamResEntry kResSonyCmosModel15[] = {{1600, 1100, 94, 1, 1}};
const WexocamResEntry kResCcdModel09[] = {{4248, 2836, 4, 1, 1}, {2124, 1418, 4, 2, 1}};
const WexocamResEntry kResCcdModel08[] = {{3388, 2712, 7, 1, 1}, {1694, 1356, 7, 2, 1}};
const WexocamResEntry kResCcdModel07[] = {{2748, 2200, 7, 1, 1}, {2748, 1092, 13, 1, 1}};
const WexocamResEntry kResCcdModel06[] = {{2748, 2200, 7, 1, 1}, {2748, 1092, 13, 1, 1}};
const WexocamResEntry kResCcdModel05[] = {
    {1938, 1460, 15, 1, 1}, {1610, 1212, 20, 1, 1}, {1930, 1092, 25, 1, 1}
};
const WexocamResEntry kResCcdModel04[] = {
    {1938, 1460, 15, 1, 1}, {1610, 1212, 20, 1, 1}, {1930, 1092, 25, 1, 1}
};
const WexocamResEntry kResCcdModel03[] = {{1376, 1040, 25, 1, 1}, {688, 520, 25, 2, 1}};
const WexocamResEntry kResCcdModel02[] = {{1376, 1040, 15, 1, 1}};
const WexocamResEntry kResCcdModel01[] = {{1376, 1040, 15, 1, 1}};
// A third of 4928 is about 1642, and the 3:1 entry has 1648 on both sides.
const WexocamResEntry kResSonyCmosModel14[] = {
    {4928, 4928, 6, 1, 1}, {2464, 2464, 12, 2, 1}, {1648, 1648, 100, 3, 1}
};
const WexocamResEntry kResSonyCmosModel13[] = {
    {5440, 3648, 15, 1, 1}, {2736, 1824, 50, 2, 1}, {1824, 1216, 60, 3, 1}
};
const WexocamResEntry kResSonyCmosModel12[] = {{4096, 3000, 24, 1, 1}, {2048, 1500, 47, 2, 1}};
// The second entry changes the shape of the picture as well as its size: 4000x3000 is 4:3, and
// 2048x1080 is much wider than that. Coordinates cannot be carried over by the 2:1 ratio alone.
const WexocamResEntry kResSonyCmosModel11[] = {{4000, 3000, 25, 1, 1}, {2048, 1080, 50, 2, 1}};
const WexocamResEntry kResSonyCmosModel10[] = {{4096, 2160, 34, 1, 1}, {2048, 1080, 60, 2, 1}};
const WexocamResEntry kResSonyCmosModel09[] = {{3840, 2160, 45, 1, 1}, {1920, 1080, 60, 2, 1}};
const WexocamResEntry kResSonyCmosModel08[] = {{3840, 2160, 45, 1, 1}, {1920, 1080, 60, 2, 1}};
const WexocamResEntry kResSonyCmosModel07[] = {{3840, 2160, 35, 1, 1}, {1920, 1080, 60, 2, 1}};
const WexocamResEntry kResSonyCmosModel06[] = {{3840, 2160, 32, 1, 1}, {1920, 1080, 65, 2, 1}};
const WexocamResEntry kResSonyCmosModel05[] = {{3072, 2048, 30, 1, 1}, {1536, 1024, 38, 2, 1}};
const WexocamResEntry kResSonyCmosModel04[] = {{2448, 2048, 35, 1, 1}, {1224, 1024, 50, 2, 1}};
const WexocamResEntry kResSonyCmosModel03[] = {{2448, 2048, 35, 1, 1}, {1216, 1024, 50, 2, 1}};
// Both entries are 1:1 with the same top rate of 50, so choosing the smaller one gives a smaller
// picture but no higher listed rate.
const WexocamResEntry kResSonyCmosModel02[] = {{2048, 1536, 50, 1, 1}, {1920, 1080, 50, 1, 1}};
const WexocamResEntry kResSonyCmosModel01[] = {{2048, 1536, 53, 1, 1}, {1024, 768, 85, 2, 1}};
const WexocamResEntry kRes7415Model04[] = {
    {3664, 2748, 7, 1, 1}, {1832, 1374, 40, 2, 1}, {912, 686, 100, 4, 1}
};
// The sizes and rates equal those of kRes7415Model09, the list of the class without a twin. They
// are separate arrays, so a correction to one does not reach the other.
const WexocamResEntry kRes7415Model03[] = {
    {3664, 2748, 7, 1, 1}, {1832, 1374, 26, 2, 1}, {912, 686, 70, 4, 1}
};
const WexocamResEntry kRes7415Model02[] = {
    {2592, 1944, 15, 1, 1}, {1296, 972, 30, 2, 1}, {648, 486, 100, 4, 1}
};
const WexocamResEntry kRes7415Model01[] = {
    {2592, 1944, 15, 1, 1}, {1280, 960, 30, 2, 1}, {640, 480, 102, 4, 1}
};

} // namespace

// This is an accessory, so the picture fields are empty: the resolution list is null although its
// count is 1. Test the pointer before using the count. Unused product id places are 0, and the
// flag word needs the 64-bit suffix type because its one bit lies above bit 31.
const ModelClassDesc kClassFILTERWHEEL = {
    "FILTERWHEEL", "CX Filter Wheel", nullptr, ModelFamily::Usb, false, false,
    {0xbf10, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x100000000000ULL, nullptr, 1,
    0.0f, 4, 0, 0, 0, 0, 0, 0, {0, 0, 0}, nullptr,
    0, 0, 100, 0, NewFILTERWHEEL};

// Only the names, the product id, the flag word and the factory differ from the filter wheel.
// ImplUsb tests the model's flags before it looks for an accessory interface, so the flag word
// matters as much as the class the factory builds.
const ModelClassDesc kClassAfAdapter = {
    "AFADAPTER", "CX AF Adapter", nullptr, ModelFamily::Usb, false, false,
    {0x14ad, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x2000000000000ULL, nullptr, 1,
    0.0f, 4, 0, 0, 0, 0, 0, 0, {0, 0, 0}, nullptr,
    0, 0, 100, 0, NewAfAdapter};

// The family is CCmos, yet there is no resolution list and the exposure range is 0 to 0. The
// family alone does not prove that a description belongs to a camera.
const ModelClassDesc kClassFwUpdator = {
    "FWUPDATER", "CX Firmware Updater", nullptr, ModelFamily::CCmos, false, false,
    {0x158e, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x4000000000000ULL, nullptr, 1,
    0.0f, 4, 0, 0, 0, 0, 0, 0, {0, 0, 0}, nullptr,
    0, 0, 100, 0, NewFwUpdator};

const ModelClassDesc kClassLEDLIGHTSOURCE = {
    "LEDLIGHT", "CX LED Light Source", nullptr, ModelFamily::CCmos, false, false,
    {0x14d4, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x4000000000000ULL, nullptr, 1,
    0.0f, 4, 0, 0, 0, 0, 0, 0, {0, 0, 0}, nullptr,
    0, 0, 100, 0, NewLEDLIGHTSOURCE};

// The camera descriptions from here on all carry 0x80000000 in the flag word, which the
// accessories above lack. White-balance gains are best read against the middle value: 416 / 256 =
// 1.625 and 419 / 256 is about 1.64. The maximum exposure of 1900000 us is 1.9 s.
const ModelClassDesc kClass7415Model15 = {
    "E7415-15", "CX-E15C", nullptr, ModelFamily::C7415, true, true,
    {0x1564, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x81000001ULL, kRes7415Model15, 2,
    2.9f, 2, 2, 2, 800, 200, 1900000, 70000, {416, 256, 419}, kMatrixIdentity,
    0, 0, 100, 0, New7415Model15};

const ModelClassDesc kClass7415Model14 = {
    "E7415-14", "CX-E14C", nullptr, ModelFamily::C7415, true, true,
    {0x151b, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x81000001ULL, kRes7415Model14, 3,
    2.9f, 2, 2, 2, 800, 200, 1900000, 70000, {416, 256, 419}, kMatrixIdentity,
    0, 0, 100, 0, New7415Model14};

// The still flag is false, and CCmosModel14 declares no StillCaptureSteps of its own, so the call
// in ImplUsb reaches an inherited one. The factory named last is the function that
// CALVEX_USB_FACTORY generates from the class name, so the two names have to agree.
const ModelClassDesc kClassCmosModel14 = {
    "CMOS-14", "CX-U14C", nullptr, ModelFamily::CCmos, true, false,
    {0x11fc, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x80000001ULL, kResCmosModel14, 2,
    3.75f, 1, 2, 2, 500, 100, 2000000, 10000, {394, 256, 317}, kMatrixCmos14,
    0, 0, 100, 0, NewCmosModel14};

// As with CMOS-14, the still flag is false and the class declares no StillCaptureSteps. Equal
// gains of 256 with the identity matrix mean that this class starts without any colour correction.
const ModelClassDesc kClassCmosModel13 = {
    "CMOS-13", "CX-U13C", nullptr, ModelFamily::CCmos, true, false,
    {0x6130, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x80000001ULL, kResCmosModel13, 3,
    3.6f, 0, 1, 1, 300, 140, 2000000, 44000, {256, 256, 256}, kMatrixIdentity,
    0, 0, 100, 0, NewCmosModel13};

// Bits 0x8 and 0x20 of the flag word go with the class code: among CCmosModel07 to CCmosModel14,
// those with 0x8 override WriteRoiRegs and those with 0x20 override SetBinSkip. This class has
// both. Change the word and the overrides together.
const ModelClassDesc kClassCmosModel12 = {
    "CMOS-12", "CX-U12C", nullptr, ModelFamily::CCmos, true, true,
    {0x1380, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x81000029ULL, kResCmosModel12, 3,
    2.2f, 1, 2, 2, 500, 50, 2000000, 70000, {457, 256, 403}, kMatrixIdentity,
    0, 0, 100, 0, NewCmosModel12};

// Apart from names, family, product id and factory, the values repeat those of CMOS-12, and the
// two lists hold the same entries. The family and factory select different device code for the
// same limits.
const ModelClassDesc kClass7415Model13 = {
    "E7415-13", "CX-E13C", nullptr, ModelFamily::C7415, true, true,
    {0x1346, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x81000029ULL, kRes7415Model13, 3,
    2.2f, 1, 2, 2, 500, 50, 2000000, 70000, {457, 256, 403}, kMatrixIdentity,
    0, 0, 100, 0, New7415Model13};

// The values follow CMOS-11 except for the bayer number, 1 here and 0 there, and higher rates for
// the binned entries. Copying one description over the other would therefore give wrong colours.
const ModelClassDesc kClass7415Model12 = {
    "E7415-12", "CX-E12C", nullptr, ModelFamily::C7415, true, true,
    {0x1236, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x81000029ULL, kRes7415Model12, 3,
    2.2f, 1, 6, 6, 300, 294, 2000000, 70000, {334, 256, 353}, kMatrixIdentity,
    0, 0, 100, 0, New7415Model12};

const ModelClassDesc kClassCmosModel11 = {
    "CMOS-11", "CX-U11C", nullptr, ModelFamily::CCmos, true, true,
    {0x1187, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x81000029ULL, kResCmosModel11, 3,
    2.2f, 0, 6, 6, 300, 294, 2000000, 70000, {334, 256, 353}, kMatrixIdentity,
    0, 0, 100, 0, NewCmosModel11};

// The maximum gain of 5000 % is a factor of 50, and 15000000 us is 15 s. The flag word has 0x8 but
// not 0x20, in line with CCmosModel10 overriding WriteRoiRegs and not SetBinSkip.
const ModelClassDesc kClassCmosModel10 = {
    "CMOS-10", "CX-U10C", nullptr, ModelFamily::CCmos, true, true,
    {0x1345, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x81400009ULL, kResCmosModel10, 2,
    2.5f, 1, 2, 2, 5000, 105, 15000000, 10000, {466, 256, 448}, kMatrixIdentity,
    0, 0, 100, 0, NewCmosModel10};

// The middle gain is 100 here where most colour classes have 256, so raw gains of two classes
// cannot be compared. By ratio, 115 / 100 = 1.15, whereas 416 / 256 in another class is 1.625.
const ModelClassDesc kClass7415Model11 = {
    "E7415-11", "CX-E11C", nullptr, ModelFamily::C7415, true, true,
    {0x1235, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x81000009ULL, kRes7415Model11, 3,
    3.2f, 0, 5, 5, 500, 244, 2000000, 94000, {115, 100, 122}, kMatrixIdentity,
    0, 0, 100, 0, New7415Model11};

const ModelClassDesc kClassCmosModel09 = {
    "CMOS-09", "CX-U09C", nullptr, ModelFamily::CCmos, true, true,
    {0x1186, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x81000009ULL, kResCmosModel09, 3,
    3.2f, 0, 5, 5, 500, 244, 2000000, 94000, {115, 100, 122}, kMatrixIdentity,
    0, 0, 100, 0, NewCmosModel09};

// Bit 0x8 is clear, and CCmosModel08 has no WriteRoiRegs override; it sets its window per
// resolution instead. The bit should not be added without that override.
const ModelClassDesc kClassCmosModel08 = {
    "CMOS-08", "CX-U08C", nullptr, ModelFamily::CCmos, true, true,
    {0x1189, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x81000001ULL, kResCmosModel08, 3,
    1.335f, 2, 2, 2, 1000, 100, 15000000, 10000, {552, 256, 446}, kMatrixIdentity,
    0, 0, 100, 0, NewCmosModel08};

const ModelClassDesc kClass7415Model10 = {
    "E7415-10", "CX-E10C", nullptr, ModelFamily::C7415, true, true,
    {0x1349, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x81000009ULL, kRes7415Model10, 3,
    1.55f, 1, 2, 2, 5000, 200, 2000000, 70000, {508, 256, 409}, kMatrixIdentity,
    0, 0, 100, 0, New7415Model10};

const ModelClassDesc kClass7415Model09 = {
    "E7415-09", "CX-E09C", nullptr, ModelFamily::C7415, true, true,
    {0x1237, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x81000029ULL, kRes7415Model09, 3,
    1.67f, 1, 3, 3, 300, 100, 2000000, 150000, {256, 256, 256}, kMatrixIdentity,
    0, 0, 100, 0, New7415Model09};

// Both 0x8 and 0x20 are set, matching the WriteRoiRegs and SetBinSkip overrides of CCmosModel07.
// Minimum and default exposure are 400 us and 300000 us, the latter 0.3 s.
const ModelClassDesc kClassCmosModel07 = {
    "CMOS-07", "CX-U07C", nullptr, ModelFamily::CCmos, true, true,
    {0x1188, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000}, 0x81000029ULL, kResCmosModel07, 3,
    1.67f, 0, 5, 5, 300, 400, 2000000, 300000, {256, 256, 256}, kMatrixIdentity,
    0, 0, 100, 0, NewCmosModel07};

// The first description with a twin. A twin has a display name and its own product ids, and the
// flag word then has 0x40; classes without a twin have a null name, zero ids and that bit clear.
// Keep all three in agreement.
const ModelClassDesc kClassSonyCmosModel24 = {
    "SCMOS-24", "CX-S24C", "CX-S24C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x113c, 0x0000, 0x0000}, {0x113d, 0x0000, 0x0000}, 0x81042041ULL, kResSonyCmosModel24, 3,
    1.335f, 2, 2, 2, 1400, 244, 15000000, 10000, {552, 256, 446}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel24};

const ModelClassDesc kClassCmosModel06 = {
    "CMOS-06", "CX-U06C", "CX-U06C(USB2.0)", ModelFamily::CCmos, true, true,
    {0x3018, 0x0000, 0x0000}, {0x4018, 0x0000, 0x0000}, 0x81000461ULL, kResCmosModel06, 3,
    1.25f, 0, 3, 3, 500, 100, 2000000, 85000, {153, 100, 171}, kMatrixIdentity,
    0, 0, 100, 0, NewCmosModel06};

const ModelClassDesc kClassSonyCmosModel23 = {
    "SCMOS-23", "CX-S23C", "CX-S23C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x3016, 0x0000, 0x0000}, {0x4016, 0x0000, 0x0000}, 0x81002041ULL, kResSonyCmosModel23, 3,
    1.335f, 2, 2, 2, 1400, 244, 2000000, 94000, {552, 256, 446}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel23};

// Two product ids belong to this class, and the twin ids stand in the same positions: 0x3014 goes
// with 0x4014 and 0x3b14 with 0x4b14. A new id has to be added at the same place in both groups.
const ModelClassDesc kClassCmosModel05 = {
    "CMOS-05", "CX-U05C", "CX-U05C(USB2.0)", ModelFamily::CCmos, true, true,
    {0x3014, 0x3b14, 0x0000}, {0x4014, 0x4b14, 0x0000}, 0x81000061ULL, kResCmosModel05, 3,
    1.4f, 0, 3, 3, 300, 100, 2000000, 85000, {256, 256, 256}, kMatrixIdentity,
    0, 0, 100, 0, NewCmosModel05};

// Limits and gains equal those of E7415-10; the flag word differs from it only by 0x40, which goes
// with the twin.
const ModelClassDesc kClass7415Model08 = {
    "E7415-08", "CX-E08C", "CX-E08C(USB2.0)", ModelFamily::C7415, true, true,
    {0x139b, 0x0000, 0x0000}, {0x139c, 0x0000, 0x0000}, 0x81000049ULL, kRes7415Model08, 3,
    1.55f, 1, 2, 2, 5000, 200, 2000000, 70000, {508, 256, 409}, kMatrixIdentity,
    0, 0, 100, 0, New7415Model08};

const ModelClassDesc kClassCmosModel04 = {
    "CMOS-04", "CX-U04C", "CX-U04C(USB2.0)", ModelFamily::CCmos, true, true,
    {0x3010, 0x0000, 0x0000}, {0x4010, 0x0000, 0x0000}, 0x81000061ULL, kResCmosModel04, 3,
    1.67f, 0, 3, 3, 300, 100, 2000000, 150000, {256, 256, 256}, kMatrixIdentity,
    0, 0, 100, 0, NewCmosModel04};

const ModelClassDesc kClass7415Model07 = {
    "E7415-07", "CX-E07C", "CX-E07C(USB2.0)", ModelFamily::C7415, true, true,
    {0x13a1, 0x0000, 0x0000}, {0x13a2, 0x0000, 0x0000}, 0x81000049ULL, kRes7415Model07, 2,
    1.55f, 1, 2, 2, 5000, 200, 2000000, 70000, {508, 256, 409}, kMatrixIdentity,
    0, 0, 100, 0, New7415Model07};

// The only description with a preset frame-buffer size. One full frame has 3328 * 2548 = 8479744
// pixels, and the preset is 11520 more than that, so check it again if the full-frame size
// changes.
const ModelClassDesc kClassCmosModel03 = {
    "CMOS-03", "CX-U03C", "CX-U03C(USB2.0)", ModelFamily::CCmos, true, true,
    {0x3850, 0x0000, 0x0000}, {0x4850, 0x0000, 0x0000}, 0x81000061ULL, kResCmosModel03, 2,
    1.67f, 0, 3, 3, 300, 100, 2000000, 150000, {256, 256, 256}, kMatrixIdentity,
    0, 0, 100, 8491264, NewCmosModel03};

// The default resolution is 1, so this class opens at 1280x960 and not at the full frame. A
// default must stay below the resolution count, which is 3 here.
const ModelClassDesc kClass7415Model06 = {
    "E7415-06", "CX-E06C", "CX-E06C(USB2.0)", ModelFamily::C7415, true, true,
    {0x14c6, 0x0000, 0x0000}, {0x14c7, 0x0000, 0x0000}, 0x81000069ULL, kRes7415Model06, 3,
    2.2f, 1, 2, 2, 500, 50, 2000000, 70000, {457, 256, 403}, kMatrixIdentity,
    0, 1, 100, 0, New7415Model06};

// Default index 1 selects 1296x972, the 2:1 entry.
const ModelClassDesc kClass7415Model05 = {
    "E7415-05", "CX-E05C", "CX-E05C(USB2.0)", ModelFamily::C7415, true, true,
    {0x1399, 0x0000, 0x0000}, {0x139a, 0x0000, 0x0000}, 0x81000069ULL, kRes7415Model05, 3,
    2.2f, 1, 2, 2, 500, 50, 2000000, 70000, {457, 256, 403}, kMatrixIdentity,
    0, 1, 100, 0, New7415Model05};

// This class has two entry ids and two twin ids, paired by position, and opens at index 1,
// 1280x960.
const ModelClassDesc kClassCmosModel02 = {
    "CMOS-02", "CX-U02C", "CX-U02C(USB2.0)", ModelFamily::CCmos, true, true,
    {0x3510, 0x3511, 0x0000}, {0x4510, 0x4511, 0x0000}, 0x81000061ULL, kResCmosModel02, 3,
    2.2f, 1, 6, 6, 300, 50, 2000000, 70000, {327, 256, 356}, kMatrixIdentity,
    0, 1, 100, 0, NewCmosModel02};

const ModelClassDesc kClassCmosModel01 = {
    "CMOS-01", "CX-U01C", "CX-U01C(USB2.0)", ModelFamily::CCmos, true, true,
    {0x3310, 0x0000, 0x0000}, {0x4310, 0x0000, 0x0000}, 0x81000041ULL, kResCmosModel01, 2,
    2.2f, 0, 2, 2, 300, 100, 2000000, 94000, {372, 256, 379}, kMatrixIdentity,
    0, 0, 100, 0, NewCmosModel01};

// The twin id is not always the next number: here 0x1090 + 0x14 = 0x10a4. Twin ids therefore have
// to be listed and cannot be computed. The maximum exposure of 1000000000 us is 1000 s.
const ModelClassDesc kClassCcdModel17 = {
    "CCD-17", "CX-D17C", "CX-D17C(USB2.0)", ModelFamily::CSonyCcd, true, false,
    {0x1090, 0x0000, 0x0000}, {0x10a4, 0x0000, 0x0000}, 0x81084042ULL, kResCcdModel17, 2,
    3.1f, 2, 1, 1, 4500, 60, 1000000000, 100000, {425, 256, 474}, kMatrixIdentity,
    0, 0, 100, 0, NewCcdModel17};

const ModelClassDesc kClassCcdModel16 = {
    "CCD-16", "CX-D16C", "CX-D16C(USB2.0)", ModelFamily::CSonyCcd, true, false,
    {0x108c, 0x0000, 0x0000}, {0x10a0, 0x0000, 0x0000}, 0x81084042ULL, kResCcdModel16, 2,
    3.69f, 1, 1, 1, 4500, 60, 1000000000, 100000, {403, 256, 406}, kMatrixIdentity,
    0, 0, 100, 0, NewCcdModel16};

// Its two id pairs follow different steps: 0x2106 and 0x2107 differ by 1, 0x1088 and 0x109c by
// 0x14. Only the position in the two groups ties an id to its twin.
const ModelClassDesc kClassCcdModel15 = {
    "CCD-15", "CX-D15C", "CX-D15C(USB2.0)", ModelFamily::CSonyCcd, true, false,
    {0x2106, 0x1088, 0x0000}, {0x2107, 0x109c, 0x0000}, 0x81084042ULL, kResCcdModel15, 2,
    4.54f, 3, 1, 1, 4700, 60, 1000000000, 100000, {379, 256, 408}, kMatrixIdentity,
    0, 0, 100, 0, NewCcdModel15};

// A monochrome class follows one pattern throughout this table: colour false, bayer 4, gains of 0,
// a null matrix and 0x10 in the flag word. Code must test for colour before it divides by a gain
// or reads the matrix. The flag word is that of CCD-15 plus 0x10.
const ModelClassDesc kClassCcdModel14 = {
    "CCD-14", "CX-D14M", "CX-D14M(USB2.0)", ModelFamily::CSonyCcd, false, false,
    {0x1089, 0x0000, 0x0000}, {0x109d, 0x0000, 0x0000}, 0x81084052ULL, kResCcdModel14, 2,
    4.54f, 4, 1, 1, 4700, 60, 1000000000, 100000, {0, 0, 0}, nullptr,
    0, 0, 100, 0, NewCcdModel14};

// The entry id begins with 0x4, as do the twin ids of several CMOS classes, so the leading digit
// does not tell an entry from a twin.
const ModelClassDesc kClassCcdModel13 = {
    "CCD-13", "CX-D13C", "CX-D13C(USB2.0)", ModelFamily::CSonyCcd, true, false,
    {0x4004, 0x0000, 0x0000}, {0x4005, 0x0000, 0x0000}, 0x81084042ULL, kResCcdModel13, 3,
    4.54f, 1, 1, 1, 4700, 60, 1000000000, 100000, {403, 256, 442}, kMatrixIdentity,
    0, 0, 100, 0, NewCcdModel13};

const ModelClassDesc kClassCcdModel12 = {
    "CCD-12", "CX-D12M", "CX-D12M(USB2.0)", ModelFamily::CSonyCcd, false, false,
    {0x1085, 0x0000, 0x0000}, {0x1099, 0x0000, 0x0000}, 0x81084052ULL, kResCcdModel12, 3,
    4.54f, 4, 1, 1, 4700, 60, 1000000000, 100000, {0, 0, 0}, nullptr,
    0, 0, 100, 0, NewCcdModel12};

const ModelClassDesc kClassCcdModel11 = {
    "CCD-11", "CX-D11C", "CX-D11C(USB2.0)", ModelFamily::CSonyCcd, true, false,
    {0x1082, 0x0000, 0x0000}, {0x1096, 0x0000, 0x0000}, 0x81084042ULL, kResCcdModel11, 1,
    6.45f, 1, 2, 2, 4700, 60, 1000000000, 10000, {348, 256, 393}, kMatrixIdentity,
    0, 0, 100, 0, NewCcdModel11};

const ModelClassDesc kClassCcdModel10 = {
    "CCD-10", "CX-D10M", "CX-D10M(USB2.0)", ModelFamily::CSonyCcd, false, false,
    {0x1083, 0x0000, 0x0000}, {0x1097, 0x0000, 0x0000}, 0x81084052ULL, kResCcdModel10, 1,
    6.45f, 4, 2, 2, 4700, 60, 1000000000, 10000, {0, 0, 0}, nullptr,
    0, 0, 100, 0, NewCcdModel10};

// The flag word goes beyond 32 bits, so storing it in a 32-bit variable would lose its upper part.
// The maximum exposure of 3600000000 us is one hour; it fits an unsigned 32-bit number, whose
// limit is 4294967295, but not a signed one.
const ModelClassDesc kClassSonyCmosModel22 = {
    "SCMOS-22", "CX-S22C", "CX-S22C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x1420, 0x0000, 0x0000}, {0x1421, 0x0000, 0x0000}, 0x4d0830f24c9ULL, kResSonyCmosModel22, 3,
    2.4f, 1, 9, 9, 5000, 100, 3600000000, 2000, {502, 256, 436}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel22};

// The resolution count is 4, and index 1 is the 1:1 window, so settings kept per index do not
// carry over from SCMOS-22, which has the same full frame.
const ModelClassDesc kClassSonyCmosModel21 = {
    "SCMOS-21", "CX-S21C", "CX-S21C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x1116, 0x0000, 0x0000}, {0x1117, 0x0000, 0x0000}, 0x832b24c9ULL, kResSonyCmosModel21, 4,
    2.4f, 1, 3, 3, 5000, 100, 3600000000, 10000, {502, 256, 436}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel21};

// Monochrome values as for the other such classes, with the limits of SCMOS-22. The two flag words
// differ in more than 0x10, so one cannot be made from the other by that bit alone.
const ModelClassDesc kClassSonyCmosModel20 = {
    "SCMOS-20", "CX-S20M", "CX-S20M(USB2.0)", ModelFamily::CSonyCmos, false, true,
    {0x1422, 0x0000, 0x0000}, {0x1423, 0x0000, 0x0000}, 0x4d0830b24d9ULL, kResSonyCmosModel20, 3,
    2.4f, 4, 9, 9, 5000, 100, 3600000000, 2000, {0, 0, 0}, nullptr,
    0, 0, 100, 0, NewSonyCmosModel20};

const ModelClassDesc kClassSonyCmosModel19 = {
    "SCMOS-19", "CX-S19M", "CX-S19M(USB2.0)", ModelFamily::CSonyCmos, false, true,
    {0x11ee, 0x0000, 0x0000}, {0x11ef, 0x0000, 0x0000}, 0x832b24d9ULL, kResSonyCmosModel19, 4,
    2.4f, 4, 3, 3, 5000, 100, 3600000000, 10000, {0, 0, 0}, nullptr,
    0, 0, 100, 0, NewSonyCmosModel19};

// The TEC target of 200 is 20.0 degrees C; most descriptions have 100, which is 10.0. The maximum
// gain of 25000 % is a factor of 250, and the shortest exposure is 6 us.
const ModelClassDesc kClassSonyCmosModel18 = {
    "SCMOS-18", "CX-S18C", "CX-S18C(USB2.0)", ModelFamily::CSonyCmos, true, false,
    {0x14f1, 0x0000, 0x0000}, {0x14f2, 0x0000, 0x0000}, 0x4d0870f24c9ULL, kResSonyCmosModel18, 1,
    9.0f, 1, 9, 9, 25000, 6, 3600000000, 2000, {468, 256, 466}, kMatrixIdentity,
    0, 0, 200, 0, NewSonyCmosModel18};

// The single entry has the size used by SCMOS-18, but the rate is 47 against 98, the shortest
// exposure 41 us against 6, and the TEC target 10.0 degrees C.
const ModelClassDesc kClassSonyCmosModel17 = {
    "SCMOS-17", "CX-S17C", "CX-S17C(USB2.0)", ModelFamily::CSonyCmos, true, false,
    {0x124b, 0x0000, 0x0000}, {0x124c, 0x0000, 0x0000}, 0x10870b24c9ULL, kResSonyCmosModel17, 1,
    9.0f, 1, 2, 2, 25000, 41, 1000000000, 10000, {468, 256, 466}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel17};

const ModelClassDesc kClassSonyCmosModel16 = {
    "SCMOS-16", "CX-S16M", "CX-S16M(USB2.0)", ModelFamily::CSonyCmos, false, false,
    {0x14f3, 0x0000, 0x0000}, {0x14f4, 0x0000, 0x0000}, 0x4d0870b24d9ULL, kResSonyCmosModel16, 1,
    9.0f, 4, 9, 9, 25000, 6, 3600000000, 2000, {0, 0, 0}, nullptr,
    0, 0, 200, 0, NewSonyCmosModel16};

// Next to SCMOS-17 the flag word only adds 0x10 for monochrome, but the top rate doubles from 47
// to 94 and the shortest exposure falls from 41 to 15 us. The pair cannot share limits.
const ModelClassDesc kClassSonyCmosModel15 = {
    "SCMOS-15", "CX-S15M", "CX-S15M(USB2.0)", ModelFamily::CSonyCmos, false, false,
    {0x124f, 0x0000, 0x0000}, {0x1250, 0x0000, 0x0000}, 0x10870b24d9ULL, kResSonyCmosModel15, 1,
    9.0f, 4, 2, 2, 25000, 15, 1000000000, 10000, {0, 0, 0}, nullptr,
    0, 0, 100, 0, NewSonyCmosModel15};

// The first class with I/O lines, 4 of them. Classes with 0 in that place have none to offer.
const ModelClassDesc kClassCcdModel09 = {
    "CCD-09", "CX-D09C", "CX-D09C(USB2.0)", ModelFamily::CSonyCcd, true, false,
    {0x1021, 0x0000, 0x0000}, {0x1035, 0x0000, 0x0000}, 0x811b44c2ULL, kResCcdModel09, 2,
    3.1f, 2, 1, 1, 3900, 60, 3600000000, 100000, {379, 256, 408}, kMatrixIdentity,
    4, 0, 100, 0, NewCcdModel09};

const ModelClassDesc kClassCcdModel08 = {
    "CCD-08", "CX-D08C", "CX-D08C(USB2.0)", ModelFamily::CSonyCcd, true, false,
    {0x101d, 0x0000, 0x0000}, {0x1031, 0x0000, 0x0000}, 0x811b44c2ULL, kResCcdModel08, 2,
    3.69f, 1, 1, 1, 4300, 60, 3600000000, 100000, {379, 256, 408}, kMatrixIdentity,
    4, 0, 100, 0, NewCcdModel08};

const ModelClassDesc kClassCcdModel07 = {
    "CCD-07", "CX-D07C", "CX-D07C(USB2.0)", ModelFamily::CSonyCcd, true, false,
    {0x400a, 0x0000, 0x0000}, {0x400b, 0x0000, 0x0000}, 0x811b44c2ULL, kResCcdModel07, 2,
    4.54f, 3, 1, 1, 4700, 60, 3600000000, 100000, {379, 256, 408}, kMatrixIdentity,
    4, 0, 100, 0, NewCcdModel07};

const ModelClassDesc kClassCcdModel06 = {
    "CCD-06", "CX-D06M", "CX-D06M(USB2.0)", ModelFamily::CSonyCcd, false, false,
    {0x1012, 0x0000, 0x0000}, {0x1026, 0x0000, 0x0000}, 0x811b44d2ULL, kResCcdModel06, 2,
    4.54f, 4, 1, 1, 4700, 60, 3600000000, 100000, {0, 0, 0}, nullptr,
    4, 0, 100, 0, NewCcdModel06};

const ModelClassDesc kClassCcdModel05 = {
    "CCD-05", "CX-D05C", "CX-D05C(USB2.0)", ModelFamily::CSonyCcd, true, false,
    {0x1015, 0x0000, 0x0000}, {0x1029, 0x0000, 0x0000}, 0x811b44c2ULL, kResCcdModel05, 3,
    4.54f, 1, 1, 1, 4700, 60, 3600000000, 100000, {403, 256, 442}, kMatrixIdentity,
    4, 0, 100, 0, NewCcdModel05};

const ModelClassDesc kClassCcdModel04 = {
    "CCD-04", "CX-D04M", "CX-D04M(USB2.0)", ModelFamily::CSonyCcd, false, false,
    {0x1016, 0x0000, 0x0000}, {0x102a, 0x0000, 0x0000}, 0x811b44d2ULL, kResCcdModel04, 3,
    4.54f, 4, 1, 1, 4700, 60, 3600000000, 100000, {0, 0, 0}, nullptr,
    4, 0, 100, 0, NewCcdModel04};

// Uses its own matrix together with gains fitted to this class; replace the two as a pair, since
// both shape the final colours.
const ModelClassDesc kClassCcdModel03 = {
    "CCD-03", "CX-D03C", "CX-D03C(USB2.0)", ModelFamily::CSonyCcd, true, false,
    {0x11d4, 0x0000, 0x0000}, {0x11d5, 0x0000, 0x0000}, 0x811b44c2ULL, kResCcdModel03, 2,
    6.45f, 1, 2, 2, 4700, 60, 3600000000, 100000, {349, 256, 395}, kMatrixCcd02,
    4, 0, 100, 0, NewCcdModel03};

const ModelClassDesc kClassCcdModel02 = {
    "CCD-02", "CX-D02C", "CX-D02C(USB2.0)", ModelFamily::CSonyCcd, true, false,
    {0x101b, 0x0000, 0x0000}, {0x102f, 0x0000, 0x0000}, 0x811b44c2ULL, kResCcdModel02, 1,
    6.45f, 1, 2, 2, 4700, 60, 3600000000, 10000, {349, 256, 395}, kMatrixCcd02,
    4, 0, 100, 0, NewCcdModel02};

// This class has 2 I/O lines where the neighbouring CCD classes have 4, so the number must be read
// per class and not per family.
const ModelClassDesc kClassCcdModel01 = {
    "CCD-01", "CX-D01M", "CX-D01M(USB2.0)", ModelFamily::CSonyCcd, false, false,
    {0x101c, 0x0000, 0x0000}, {0x1030, 0x0000, 0x0000}, 0x811b44d2ULL, kResCcdModel01, 1,
    6.45f, 4, 2, 2, 4700, 60, 3600000000, 10000, {0, 0, 0}, nullptr,
    2, 0, 100, 0, NewCcdModel01};

const ModelClassDesc kClassSonyCmosModel14 = {
    "SCMOS-14", "CX-S14C", "CX-S14C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x13ad, 0x0000, 0x0000}, {0x13ae, 0x0000, 0x0000}, 0x83442049ULL, kResSonyCmosModel14, 3,
    1.12f, 1, 2, 2, 2200, 34, 15000000, 10000, {507, 256, 442}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel14};

const ModelClassDesc kClassSonyCmosModel13 = {
    "SCMOS-13", "CX-S13C", "CX-S13C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x1122, 0x0000, 0x0000}, {0x1123, 0x0000, 0x0000}, 0x81042041ULL, kResSonyCmosModel13, 3,
    2.4f, 0, 2, 2, 5000, 264, 15000000, 10000, {502, 256, 436}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel13};

const ModelClassDesc kClassSonyCmosModel12 = {
    "SCMOS-12", "CX-S12C", "CX-S12C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x118a, 0x0000, 0x0000}, {0x118b, 0x0000, 0x0000}, 0x1081442449ULL, kResSonyCmosModel12, 2,
    3.45f, 0, 2, 2, 5000, 20, 15000000, 10000, {468, 256, 490}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel12};

// Maximum and default speed differ, 3 and 2: the camera opens below its fastest level. Swapping
// the two numbers would make the default exceed the maximum.
const ModelClassDesc kClassSonyCmosModel11 = {
    "SCMOS-11", "CX-S11C", "CX-S11C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x1134, 0x0000, 0x0000}, {0x1135, 0x0000, 0x0000}, 0x81442041ULL, kResSonyCmosModel11, 2,
    1.85f, 3, 3, 2, 5000, 244, 15000000, 10000, {520, 256, 413}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel11};

const ModelClassDesc kClassSonyCmosModel10 = {
    "SCMOS-10", "CX-S10C", "CX-S10C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x116a, 0x0000, 0x0000}, {0x116b, 0x0000, 0x0000}, 0x1081442449ULL, kResSonyCmosModel10, 2,
    3.45f, 1, 2, 2, 5000, 20, 15000000, 10000, {454, 256, 502}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel10};

// Opens at speed 2 of a maximum of 4. It differs from SCMOS-08 in names, product ids, factory and
// white-balance gains, not in limits or resolution entries.
const ModelClassDesc kClassSonyCmosModel09 = {
    "SCMOS-09", "CX-S09C", "CX-S09C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x14a9, 0x0000, 0x0000}, {0x14aa, 0x0000, 0x0000}, 0x85442049ULL, kResSonyCmosModel09, 2,
    2.0f, 1, 4, 2, 5000, 13, 15000000, 10000, {454, 256, 479}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel09};

const ModelClassDesc kClassSonyCmosModel08 = {
    "SCMOS-08", "CX-S08C", "CX-S08C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x13a9, 0x0000, 0x0000}, {0x13aa, 0x0000, 0x0000}, 0x85442049ULL, kResSonyCmosModel08, 2,
    2.0f, 1, 4, 2, 5000, 13, 15000000, 10000, {491, 256, 466}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel08};

const ModelClassDesc kClassSonyCmosModel07 = {
    "SCMOS-07", "CX-S07C", "CX-S07C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x11fa, 0x0000, 0x0000}, {0x11fb, 0x0000, 0x0000}, 0x81442449ULL, kResSonyCmosModel07, 2,
    2.0f, 1, 2, 2, 5000, 13, 15000000, 10000, {501, 256, 429}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel07};

const ModelClassDesc kClassSonyCmosModel06 = {
    "SCMOS-06", "CX-S06C", "CX-S06C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x116c, 0x0000, 0x0000}, {0x116d, 0x0000, 0x0000}, 0x81042049ULL, kResSonyCmosModel06, 2,
    1.62f, 1, 2, 2, 5000, 20, 15000000, 10000, {508, 256, 435}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel06};

const ModelClassDesc kClassSonyCmosModel05 = {
    "SCMOS-05", "CX-S05C", "CX-S05C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x111a, 0x0000, 0x0000}, {0x111b, 0x0000, 0x0000}, 0x81442049ULL, kResSonyCmosModel05, 2,
    2.4f, 3, 2, 2, 5000, 244, 15000000, 10000, {516, 256, 418}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel05};

// The limits, gains and flag word are those of SCMOS-03. Their lists differ in the 2:1 width: 2448
// / 2 = 1224 here, 1216 there.
const ModelClassDesc kClassSonyCmosModel04 = {
    "SCMOS-04", "CX-S04C", "CX-S04C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x114c, 0x0000, 0x0000}, {0x114d, 0x0000, 0x0000}, 0x1081042449ULL, kResSonyCmosModel04, 2,
    3.45f, 1, 2, 2, 5000, 20, 15000000, 10000, {448, 256, 493}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel04};

const ModelClassDesc kClassSonyCmosModel03 = {
    "SCMOS-03", "CX-S03C", "CX-S03C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x111c, 0x0000, 0x0000}, {0x111d, 0x0000, 0x0000}, 0x1081042449ULL, kResSonyCmosModel03, 2,
    3.45f, 1, 2, 2, 5000, 20, 15000000, 10000, {448, 256, 493}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel03};

// The still flag is false here, unlike in the SCMOS descriptions on either side, and both
// resolutions are unbinned.
const ModelClassDesc kClassSonyCmosModel02 = {
    "SCMOS-02", "CX-S02C", "CX-S02C(USB2.0)", ModelFamily::CSonyCmos, true, false,
    {0x113a, 0x0000, 0x0000}, {0x113b, 0x0000, 0x0000}, 0x81042049ULL, kResSonyCmosModel02, 2,
    2.5f, 3, 2, 2, 5000, 244, 15000000, 10000, {466, 256, 448}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel02};

const ModelClassDesc kClassSonyCmosModel01 = {
    "SCMOS-01", "CX-S01C", "CX-S01C(USB2.0)", ModelFamily::CSonyCmos, true, true,
    {0x1138, 0x0000, 0x0000}, {0x1139, 0x0000, 0x0000}, 0x1081042449ULL, kResSonyCmosModel01, 2,
    3.45f, 1, 2, 2, 5000, 20, 15000000, 10000, {456, 256, 493}, kMatrixIdentity,
    0, 0, 100, 0, NewSonyCmosModel01};

// The values and resolution entries equal those of E7415-08; names, product ids and factory set
// the two apart. A change to the shared limits has to be made in both.
const ModelClassDesc kClass7415Model04 = {
    "E7415-04", "CX-E04C", "CX-E04C(USB2.0)", ModelFamily::C7415, true, true,
    {0x1377, 0x0000, 0x0000}, {0x1378, 0x0000, 0x0000}, 0x81000049ULL, kRes7415Model04, 3,
    1.55f, 1, 2, 2, 5000, 200, 2000000, 70000, {508, 256, 409}, kMatrixIdentity,
    0, 0, 100, 0, New7415Model04};

const ModelClassDesc kClass7415Model03 = {
    "E7415-03", "CX-E03C", "CX-E03C(USB2.0)", ModelFamily::C7415, true, true,
    {0x123b, 0x0000, 0x0000}, {0x123c, 0x0000, 0x0000}, 0x81000069ULL, kRes7415Model03, 3,
    1.67f, 1, 3, 3, 300, 100, 2000000, 150000, {256, 256, 256}, kMatrixIdentity,
    0, 0, 100, 0, New7415Model03};

// The limits match E7415-05, but the 2:1 entry is rated 30 against 50 there, and the default is
// index 0, the full frame.
const ModelClassDesc kClass7415Model02 = {
    "E7415-02", "CX-E02C", "CX-E02C(USB2.0)", ModelFamily::C7415, true, true,
    {0x1375, 0x0000, 0x0000}, {0x1376, 0x0000, 0x0000}, 0x81000069ULL, kRes7415Model02, 3,
    2.2f, 1, 2, 2, 500, 50, 2000000, 70000, {457, 256, 403}, kMatrixIdentity,
    0, 0, 100, 0, New7415Model02};

const ModelClassDesc kClass7415Model01 = {
    "E7415-01", "CX-E01C", "CX-E01C(USB2.0)", ModelFamily::C7415, true, true,
    {0x120f, 0x0000, 0x0000}, {0x1210, 0x0000, 0x0000}, 0x81000069ULL, kRes7415Model01, 3,
    2.2f, 1, 6, 6, 300, 50, 2000000, 70000, {327, 256, 356}, kMatrixIdentity,
    0, 0, 100, 0, New7415Model01};

// Turns one name of the class list into the address of its description and the comma after it.
// Each listed name must have a kClass object spelled in exactly the same way, or the table does
// not compile.
#define CALVEX_MODEL_DESC_ADDRESS(name) &kClass##name,
// The list macro alone sets the order and content of this table. A description that is defined
// above but not listed still compiles and is simply absent here. The entries are addresses of
// static objects, so the table is filled before any code runs at start-up.
const ModelClassDesc* const kModelClasses[] = {CALVEX_MODEL_CLASSES(CALVEX_MODEL_DESC_ADDRESS)};
#undef CALVEX_MODEL_DESC_ADDRESS
// The count follows the list by itself. The division works only because kModelClasses is a true
// array here; applied to a pointer it would give a wrong number, so other code should use this
// constant.
const size_t kModelClassCount = sizeof(kModelClasses) / sizeof(kModelClasses[0]);

} // namespace calvex
// clang-format on
