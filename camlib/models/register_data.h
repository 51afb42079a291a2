#pragma once
// The register tables a model's stream start writes, named, so that a start can say which of
// them still lack register data (rows marked absent, absent_rows.h).

#include <array>
#include <cstddef>
#include <cstdint>

namespace calvex
{

// One table: 16-bit or 32-bit words, rows of rowWords words (2 for pairs, 3 for triples).
struct DataTable {
    const char *name;
    const uint16_t *words;
    const uint32_t *words32;
    uint32_t count; // words
    uint8_t rowWords;
};

template <size_t N>
constexpr DataTable Data(const char *name, const std::array<uint16_t, N> &words,
                         uint8_t rowWords = 2)
{
    return {name, words.data(), nullptr, static_cast<uint32_t>(N), rowWords};
}
template <size_t N> constexpr DataTable Data(const char *name, const std::array<uint32_t, N> &words)
{
    return {name, nullptr, words.data(), static_cast<uint32_t>(N), 2};
}

// The tables of one start (none by default).
struct DataTables {
    const DataTable *tables = nullptr;
    size_t count = 0;
};
template <size_t N> constexpr DataTables TablesOf(const DataTable (&tables)[N])
{
    return {tables, N};
}

uint32_t TableRows(const DataTable &table);
// The rows marked absent.
uint32_t AbsentRows(const DataTable &table);

// One error line for a start, tagged "InitSensor", naming every table of `tables` that lacks
// register data with its absent and total rows; nothing when every table is complete.
void LogMissingRegisterData(const DataTables &tables);

} // namespace calvex
