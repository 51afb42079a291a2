#pragma once
// The sensor start of the CCD models: the chip-id wait, the link clocking, the vertical-transfer
// and readout-mode tables of the resolution, the speed level and exposure again, and the warm-up
// with free-running frames. Each model is one CcdStartRow.

#include <cstdint>

#include "camlib/models/register_data.h"

class CSonyCcd;
class PlBase;

namespace calvex
{

enum class CcdIdWait : uint8_t {
    ReadThen30,      // read, then 30 ms between reads
    Before100,       // 100 ms before every read
    Initial100Then30 // 100 ms once before the request write, then as ReadThen30
};

// One step after the chip id: a plain FPGA write, or one of the markers below.
struct CcdStartStep {
    uint16_t reg;
    uint32_t value;
};
constexpr uint16_t kCcdStepLink = 0xFFF1;        // the link table of the USB link, examined
constexpr uint16_t kCcdStepIdClock = 0xFFF2;     // 0x0138 by the accepted chip id
constexpr uint16_t kCcdStepReadVersion = 0xFFF3; // FPGA 0xFFF0 into ccdFpgaVersion
constexpr uint16_t kCcdStepWideTable = 0xFFF4;   // the four-pair table ending in 0x5000 = wide

struct CcdMode {
    DataTable verticalTransfer; // its words32 null: none
    uint32_t lineOffset, lineLength, vStart, frameLines, width, height;
    bool usb2Patch; // 0x0563 = 0x46001 after the vertical transfer on USB 2
};

struct CcdStartRow {
    uint16_t idRegister;
    uint32_t idRequest;
    uint32_t idAccept;
    uint32_t idAcceptAlt; // a second accepted value (the same one where there is none)
    uint32_t idIgnoreBits;
    CcdIdWait wait;
    bool limitAfterRequest;
    const CcdStartStep *afterId;
    uint32_t afterIdSteps;
    const uint32_t *linkUsb2;
    uint32_t linkUsb2Pairs;
    const uint32_t *linkUsb3;
    uint32_t linkUsb3Pairs;
    bool linkUsb3Examined;
    uint32_t idClock[2][2]; // (accepted id, 0x0138 value)
    bool wideInAfterId;     // the wide flag comes with the after-id table, not on its own
    const CcdMode *modes[3];
    bool binning;       // 0x2800/0x2900 after the mode
    bool binningInMode; // the binning pairs end the mode table
    uint32_t warmupMs;  // 0: neither the exposure call nor the warm-up
    bool triggerExamined;
};

// The timing members the start stores for the model's exposure and speed operations.
struct CcdTimingMembers {
    uint16_t &lineOffset;
    uint16_t &lineLength;
    uint32_t &vStart;
    uint32_t &frameLines;
    uint32_t &fpgaVersion;
};

// The sequence after the pipeline step; the first examined failure, else 0 (or the final
// release's failure).
int32_t CcdStartSensor(CSonyCcd &device, PlBase &pl, const CcdStartRow &row,
                       const CcdTimingMembers &members);
// The vertical-transfer table the start writes at the resolution index (none without one).
DataTables CcdStartTables(const CcdStartRow &row, uint8_t resIndex);

extern const CcdStartRow kCcdStart01;
extern const CcdStartRow kCcdStart02;
extern const CcdStartRow kCcdStart03;
extern const CcdStartRow kCcdStart04;
extern const CcdStartRow kCcdStart05;
extern const CcdStartRow kCcdStart06;
extern const CcdStartRow kCcdStart07;
extern const CcdStartRow kCcdStart08;
extern const CcdStartRow kCcdStart09;
extern const CcdStartRow kCcdStart10;
extern const CcdStartRow kCcdStart11;
extern const CcdStartRow kCcdStart12;
extern const CcdStartRow kCcdStart13;
extern const CcdStartRow kCcdStart14;
extern const CcdStartRow kCcdStart15;
extern const CcdStartRow kCcdStart16;
extern const CcdStartRow kCcdStart17;

} // namespace calvex
