#pragma once
// Writes camera descriptor blobs field by field, as a camera sends them in its discovery
// answer, from a GDesc; tests derive truncations and mutations from a valid descriptor.

#include <cstdint>
#include <string>
#include <vector>

#include "camlib/gige/gige_packet.h"

namespace calvex::test
{

struct BlobOptions {
    // Texts written "not set" (length byte 0xFF); by field name ("id", "sn", "name", ...).
    std::vector<std::string> unsetTexts;
    // Extra capacity bytes after each text.
    uint8_t textSlack = 0;
    char magic[2] = {'X', 'W'};
};

// The blob of desc (version from desc.version: 1, 2 or 3).
std::vector<uint8_t> BuildDescriptorBlob(const gige::GDesc &desc, const BlobOptions &opt = {});
// A discovery answer: 'X','W',0,'B' and the blob.
std::vector<uint8_t> BuildDiscoveryAnswer(const std::vector<uint8_t> &blob);

// A version-3 descriptor that every check accepts: CMOS colour camera with RAW8, two
// resolutions, the mandatory parameters (11, 12, 15), three flash zones, unity start gains,
// trigger timing 102 %, 4000 ms, 8000 and no auto-exposure interval.
gige::GDesc ValidDesc(const std::string &id = "cam1", const std::string &model = "GX100");

} // namespace calvex::test
