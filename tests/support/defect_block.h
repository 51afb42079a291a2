#pragma once
// Builds EEPROM defect blocks as the camera stores them: header (byte length B, '2', body
// length L), a bzip2-compressed body of version '2', '3' or '4' and an optional 32-byte serial.

#include <cstdint>
#include <string>
#include <vector>

#include "camlib/pipeline/defect_map.h"

namespace calvex::test
{

struct DefectLine {
    uint16_t index; // row or column
    uint16_t first;
    uint16_t last;
    uint8_t kind; // 0 row, 1 column
};

struct DefectListSpec {
    // Plain pixels, written as runs grouped by the high bytes (value / 255).
    std::vector<std::pair<int, int>> pixels;
    std::vector<DefectEntry> records; // version '3' and '4'
    std::vector<DefectLine> lines;    // version '4'
    // Bytes appended after the list (a version '2' reader skips nothing; use only last).
    std::vector<uint8_t> trailing;
};

// The decompressed body: version, list count, lists.
std::vector<uint8_t> defectBody(char version, const std::vector<DefectListSpec> &lists);
// The header and compressed body; the serial (32 bytes, padded with NUL) when not empty.
std::vector<uint8_t> defectBlock(const std::vector<uint8_t> &body, const std::string &serial = "");
// A valid serial string of 31 characters.
std::string goodSerial();

} // namespace calvex::test
