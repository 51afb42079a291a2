#pragma once
// Defect lists as read from the camera's EEPROM, one per resolution slot, and the prepared
// form the correction walks per frame.

#include <cstdint>
#include <vector>

// One defect (14 bytes in the EEPROM block and in memory).
struct DefectEntry {
    int16_t x = 0;     // line kinds: first position
    int16_t y = 0;     // line kinds: last position
    int8_t dx[4] = {}; // neighbour offsets; line kinds: bytes 0..1 hold the int16 line index
    int8_t dy[4] = {};
    uint8_t kind = 0; // 0 plain, 1 copy, 2..4 mean of listed, 5 mean of four, 6 row, 7 column
    uint8_t zero = 0;
};
static_assert(sizeof(DefectEntry) == 14, "the EEPROM record layout");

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

// A defect list prepared for one frame rectangle (ROI, or 0, 0, width, height): entries in
// frame coordinates with every neighbour chosen and inside the frame. The pipeline keeps 64
// of them: slot = list index + 32 for shifted lists.
struct DefectSlot {
    bool prepared = false; // an entry buffer exists for the rectangle below
    int32_t count = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    std::vector<DefectEntry> entries;
};
