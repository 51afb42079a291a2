#pragma once
// The text header of a restored update-file payload: which models it serves, the hardware
// range, and where the sensor, firmware and FPGA images lie in the image area (payload offset
// 1024 + offset).

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kFwHeaderBytes = 1024;

struct FwUpdateInfo {
    std::vector<uint8_t> payload; // the file from byte 16 on, restored in place
    std::vector<std::string> models;
    uint32_t hwMinMajor = 0, hwMinMinor = 0, hwMaxMajor = 0, hwMaxMinor = 0;
    uint32_t fwVersion[4] = {};
    uint32_t fwOffset = 0, fwLength = 0;
    uint32_t fpgaMajor = 0, fpgaMinor = 0;
    uint32_t fpgaOffset = 0, fpgaLength = 0;
    uint8_t mpfspi = 0, gige = 0, iic = 0, spi = 0;
    uint32_t sensorOffset = 0, sensorLength = 0;
};

// Reads the header text (up to the first NUL within payloadLength bytes, else to the end of
// the payload) into info. True when more than one of the lines MODEL, FIRMWARE, FPGA and
// SENSOR was accepted before the end or before the first line that breaks its rule.
bool FwParseUpdateFile(FwUpdateInfo &info, const char *text, size_t payloadLength);

// A whole decimal number with nothing after it, read as a signed long and kept as 32 bits.
bool ParseTwoNumbers(const std::string &a, const std::string &b, uint32_t *first,
                     uint32_t *second);
