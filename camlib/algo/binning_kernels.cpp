/*
 * Generates the named binning kernels by macro, each a plain function that makes one call of
 * binRaw or binRgb24 with the factor and mode fixed as template arguments. The kernels keep no
 * state and work in place on the caller's buffer. The list at the end decides which names get a
 * body, so it has to stay in step with the declarations in the header: a name declared there
 * without a body fails at link time once it is used.
 */
#include "camlib/algo/binning_kernels.h"

using calvex::algo::BinMode;
using calvex::algo::binRaw;
using calvex::algo::binRgb24;

// Each named kernel is one instantiation of the straight-line loops in the header.
#define CALVEX_BIN_RAW(mode, bits, f)                                                              \
    void BinRaw##mode##bits##_##f(uint##bits##_t *buffer, uint32_t width, uint32_t height,         \
                                  uint32_t depth, uint8_t colour)                                  \
    {                                                                                              \
        binRaw<f, BinMode::mode>(buffer, width, height, depth, colour);                            \
    }
// No bits or depth here: the samples are bytes and binRgb24 has a fixed Add ceiling.
#define CALVEX_BIN_RGB(mode, f)                                                                    \
    void BinRgb24##mode##_##f(uint8_t *buffer, uint32_t width, uint32_t height)                    \
    {                                                                                              \
        binRgb24<f, BinMode::mode>(buffer, width, height);                                         \
    }
// The arguments are pasted into the name, so (Avg, 16, 8) defines BinRawAvg16_8.
#define CALVEX_BIN_ALL_MODES(f)                                                                    \
    CALVEX_BIN_RAW(Avg, 16, f)                                                                     \
    CALVEX_BIN_RAW(Sum, 16, f)                                                                     \
    CALVEX_BIN_RAW(Add, 16, f)                                                                     \
    CALVEX_BIN_RAW(Avg, 8, f)                                                                      \
    CALVEX_BIN_RAW(Sum, 8, f)                                                                      \
    CALVEX_BIN_RAW(Add, 8, f)                                                                      \
    CALVEX_BIN_RGB(Avg, f)                                                                         \
    CALVEX_BIN_RGB(Sum, f)                                                                         \
    CALVEX_BIN_RGB(Add, f)

// Factors 8 to 5 get all nine kernels; 4 and 3 get only those listed singly.
CALVEX_BIN_ALL_MODES(8)
CALVEX_BIN_ALL_MODES(7)
CALVEX_BIN_ALL_MODES(6)
CALVEX_BIN_ALL_MODES(5)
CALVEX_BIN_RAW(Sum, 16, 4)
CALVEX_BIN_RAW(Sum, 8, 4)
CALVEX_BIN_RGB(Sum, 4)
CALVEX_BIN_RGB(Add, 4)
CALVEX_BIN_RAW(Sum, 16, 3)
CALVEX_BIN_RGB(Add, 3)
