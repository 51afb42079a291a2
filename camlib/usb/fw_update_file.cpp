/*
 * Turns the header text into FwUpdateInfo: FwParseUpdateFile cuts it into lines and fields with
 * split, and the first field picks the rule for the line. Offset and length pairs go through
 * ParseTwoNumbers and a bounds test before they are stored. Parsing stops at the first line that
 * breaks its rule; info is not reset at the start and keeps what was stored until then, so a false
 * result can leave it partly filled.
 */
#include "camlib/usb/fw_update_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{

// Adjacent separators yield empty fields: "SPI: 1" splits into SPI, an empty field and 1, while
// "SPI:1" gives two fields. The result holds at least one element, which lets the parser read f[0]
// unchecked.
std::vector<std::string> split(const std::string &text, const char *separators)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find_first_of(separators, start);
        out.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

bool wholeNumber(const std::string &text, uint32_t *value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old error would reject a good
    // number.
    errno = 0;
    // A sign is accepted: -1 is kept as 4294967295, which the 64-bit sum in regionFits rejects for
    // a payload below 4 GiB.
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// The region lies inside the payload, computed without wrap-around.
bool regionFits(uint32_t offset, uint32_t length, size_t payloadLength)
{
    return uint64_t{kFwHeaderBytes} + offset + length <= payloadLength;
}

bool isKey(const std::string &field, const char *key)
{
    return strcasecmp(field.c_str(), key) == 0;
}

} // namespace

bool ParseTwoNumbers(const std::string &a, const std::string &b, uint32_t *first,
                     uint32_t *second)
{
    return wholeNumber(a, first) && wholeNumber(b, second);
}

namespace
{

// Offset and length of an image line: stored only when they form a region inside the
// payload, so that a line that breaks the rule leaves no region the programming would read
// past the payload.
bool readRegion(const std::string &a, const std::string &b, size_t payloadLength, uint32_t *offset,
                uint32_t *length)
{
    // Locals, because ParseTwoNumbers may store the first number before the second one fails.
    uint32_t o = 0, l = 0;
    if (!ParseTwoNumbers(a, b, &o, &l) || !regionFits(o, l, payloadLength))
        return false;
    *offset = o;
    *length = l;
    return true;
}

} // namespace

bool FwParseUpdateFile(FwUpdateInfo &info, const char *text, size_t payloadLength)
{
    // The header ends at its NUL, never beyond the payload.
    const void *nul = std::memchr(text, 0, payloadLength);
    const size_t textLength =
        nul ? static_cast<size_t>(static_cast<const char *>(nul) - text) : payloadLength;
    const std::vector<std::string> lines = split(std::string(text, textLength), "\n");
    if (lines.size() < 2)
        return false;
    int counted = 0;
    for (const std::string &line : lines) {
        const std::vector<std::string> f = split(line, ": \t");
        const std::string &key = f[0];
        uint8_t *flag = isKey(key, "MPFSPI") ? &info.mpfspi
                        : isKey(key, "SPI")  ? &info.spi
                        : isKey(key, "GIGE") ? &info.gige
                        : isKey(key, "IIC")  ? &info.iic
                                             : nullptr;
        if (flag) {
            // The break leaves the loop over the lines, so later lines are not read.
            if (f.size() < 2)
                break;
            *flag = f[1] == "1" ? 1 : 0;
        } else if (isKey(key, "HARDWARE")) {
            if (f.size() < 3)
                break;
            std::sscanf(f[1].c_str(), "%u.%u", &info.hwMinMajor, &info.hwMinMinor);
            std::sscanf(f[2].c_str(), "%u.%u", &info.hwMaxMajor, &info.hwMaxMinor);
        } else if (isKey(key, "MODEL")) {
            if (f.size() < 2)
                break;
            info.models.insert(info.models.end(), f.begin() + 1, f.end());
            ++counted;
        } else if (isKey(key, "FIRMWARE")) {
            uint32_t *v = info.fwVersion;
            if (f.size() != 4)
                break;
            if (std::sscanf(f[1].c_str(), "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]) != 4) {
                // A three-part version such as 1.2.3 gives only 3 matches above and is accepted
                // here with a last part of 0.
                if (std::sscanf(f[1].c_str(), "%u.%u.%u", &v[0], &v[1], &v[2]) != 3)
                    break;
                v[3] = 0;
            }
            if (!readRegion(f[2], f[3], payloadLength, &info.fwOffset, &info.fwLength))
                break;
            ++counted;
        } else if (isKey(key, "FPGA")) {
            if (f.size() != 4 ||
                std::sscanf(f[1].c_str(), "%u.%u", &info.fpgaMajor, &info.fpgaMinor) != 2 ||
                !readRegion(f[2], f[3], payloadLength, &info.fpgaOffset, &info.fpgaLength))
                break;
            ++counted;
        } else if (isKey(key, "SENSOR")) {
            if (f.size() != 3 ||
                !readRegion(f[1], f[2], payloadLength, &info.sensorOffset, &info.sensorLength))
                break;
            ++counted;
        }
    }
    // Flag and HARDWARE lines do not count: one MODEL and one valid FIRMWARE line give 2 and true,
    // a single MODEL line gives 1 and false.
    return counted > 1;
}
