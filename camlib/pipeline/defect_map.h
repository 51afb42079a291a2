#pragma once
// Defect lists as read from the camera's EEPROM, one per resolution slot.

#include <cstdint>
#include <vector>

// One defect (14 bytes in the EEPROM block).
struct DefectEntry {
    int16_t x = 0;     // line kinds: first position
    int16_t y = 0;     // line kinds: last position
    int8_t dx[4] = {}; // neighbour offsets
    int8_t dy[4] = {};
    uint8_t kind = 0; // 0 plain, 1 copy, 2..4 mean of listed, 5 mean of four, 6 row, 7 column
    uint8_t zero = 0;
};

struct DefectMap {
    uint16_t listIndex = 0;
    uint16_t resolution = 0;
    int32_t count = 0;
    uint8_t shifted = 0; // a copy moved by the ISP window offset
    std::vector<DefectEntry> entries;

    void clear()
    {
        listIndex = resolution = 0;
        count = 0;
        shifted = 0;
        entries.clear();
        entries.shrink_to_fit();
    }
};
