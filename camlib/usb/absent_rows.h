#pragma once
// Rows of a register table whose register data is not known. Such a row carries the absent
// marker in its first word (the register of a pair, the first word of a triple) and zeros after
// it. Every table writer and bulk block writer skips it: nothing is sent for it, so a sensor never
// receives a value nobody knows to be right. The table keeps its length and its known rows their
// places, so that missing data can be filled in row by row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace calvex
{

// In tables of 16-bit words (0xFFFF, the word next to it, is the pause).
constexpr uint16_t kAbsentRow = 0xFFFE;
// In tables of 32-bit words, whose registers are 16-bit numbers.
constexpr uint32_t kAbsentRow32 = 0xFFFFFFFEu;

// A run of rows of a table: known rows given word by word, or a number of absent rows.
struct RowRun {
    std::initializer_list<uint16_t> words;
    size_t absentRows;
};
constexpr RowRun Known(std::initializer_list<uint16_t> words)
{
    return {words, 0};
}
constexpr RowRun Absent(size_t rows)
{
    return {{}, rows};
}

namespace detail
{
// Not constexpr: reaching it in a constant evaluation stops the build.
inline void tableRunsDoNotFill() {}
} // namespace detail

// A table of Rows rows of RowWords words from its runs in order. The runs must fill it exactly,
// known runs with whole rows; a table defined constexpr fails to build otherwise.
template <size_t Rows, size_t RowWords = 2>
constexpr std::array<uint16_t, Rows * RowWords> TableOf(std::initializer_list<RowRun> runs)
{
    std::array<uint16_t, Rows * RowWords> t{};
    size_t k = 0;
    for (const RowRun &run : runs) {
        if (run.words.size() % RowWords != 0)
            detail::tableRunsDoNotFill();
        for (uint16_t w : run.words) {
            if (k >= t.size())
                detail::tableRunsDoNotFill();
            else
                t[k++] = w;
        }
        for (size_t r = 0; r < run.absentRows; ++r) {
            if (k >= t.size()) {
                detail::tableRunsDoNotFill();
                break;
            }
            t[k] = kAbsentRow;
            k += RowWords;
        }
    }
    if (k != t.size())
        detail::tableRunsDoNotFill();
    return t;
}

} // namespace calvex
