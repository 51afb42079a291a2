#pragma once
// Facts about the I/O-control types of IoControl.

#include <cstdint>

// Types that act on the camera as a whole, not on one I/O line: 9, 10, 17-22, 29, 30, 47, 48
// and 51-56.
bool IsLineFreeIoCtrlType(uint32_t type);

// One checked writing type: its accepted value range and whether a successful write is kept
// in the settings tree ("Io<line>x<type>"). The settings restore walks the rows in order.
struct IoEntry {
    bool restored;
    uint32_t type;
    int32_t minimum;
    int32_t maximum;
};

constexpr IoEntry kIoTable[] = {
    {true, 4, 0, 1},      {true, 6, 0, 5},        {true, 8, 0, 1},        {true, 10, 0, 3},
    {true, 12, 0, 20000}, {true, 16, 0, 5000000}, {true, 18, 1, 65535},   {true, 20, 0, 2},
    {true, 22, 1, 65535}, {true, 56, 0, 65535},   {false, 58, 0, 1},      {true, 30, 0, 2},
    {true, 32, 0, 5},     {true, 34, 0, 1},       {true, 36, 0, 5000000}, {true, 38, 0, 5000000},
    {true, 40, 0, 7},     {true, 48, 0, 1},       {true, 54, 0, 1},       {true, 50, 0, 16384},
    {true, 52, 0, 16384}, {false, 42, 0, 1},      {false, 46, 0, 1},      {false, 44, 0, 4},
};

// The row of a writing type, null when the type has no range check.
const IoEntry *FindIoEntry(uint32_t type);
