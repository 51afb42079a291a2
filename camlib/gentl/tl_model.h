#pragma once
// The model record of a GenTL camera, derived from its parsed node map: identification read
// through the device port, raw formats and Bayer pattern from PixelFormat, limits and
// defaults from the description, capability flags from the features present.

#include <cstdint>
#include <string>
#include <vector>

#include "camlib/gentl/tl_xml.h"

namespace calvex::gentl
{

// Initialises a parsed description: reads the identification through read, fills the
// resolution list and the model record. Sets and returns xml.result (0 on success).
int32_t TLInitModel(TLXml &xml, const TLReadFn &read);

// Fills xml.model from the node map; false when SensorType or PixelFormat is missing or no
// pixel format is usable.
bool initmodel(TLXml &xml);

// Adds the raw-format code and flag of a bit depth unless the code is listed already.
void rawflag(uint64_t &flags, uint32_t bitDepth, std::vector<uint8_t> &list);

// Moves "01020304ABCD"-style FPGA versions into "1.2.04ABCD" form; false when the text is not
// 12 characters long.
bool TLFormatFpgaVersion(std::string &text);

// A copy of text for the model names and codes of the run-time model slots; valid until
// TLInternClear.
const char *TLIntern(const std::string &text);
// Unload, once the slots that point at the copies are given back: frees every copy.
void TLInternClear();

} // namespace calvex::gentl
