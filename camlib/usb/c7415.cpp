/*
 * Runs the bridge's start stages and stop, and writes its register tables, all through vendor
 * requests. With firmware level 2 or higher, the last start stage and the stop poll bIsBulkStop;
 * lower levels get fixed sleeps instead.
 */
#include "camlib/usb/c7415.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/core/trace_log.h"
#include "camlib/usb/absent_rows.h"

namespace
{
// bIsBulkStop sleeps 10 ms per call, so 100 polls bound the wait to about one second plus request
// time.
constexpr int kBulkStopPolls = 100;
} // namespace

int32_t C7415::bLegacyInit(uint8_t stage)
{
    // The bridge has nothing to do for the first two stages.
    if (stage < 2)
        return S_FALSE;
    const int32_t hr = CUsb::bLegacyInit(stage);
    if (hr < 0)
        return hr;
    if (firmwareLevel_ < 2) {
        // Early firmware gives no stop status; wait long enough for each stage to settle.
        switch (stage) {
        case 2:
            clock().SleepMs(20);
            break;
        case 3:
            clock().SleepMs(10);
            break;
        case 4:
            clock().SleepMs(150);
            break;
        default:
            clock().SleepMs(0);
            break;
        }
    } else if (stage == 4) {
        // Using up the polls is not an error; the stage still returns S_OK.
        for (int i = 0; i < kBulkStopPolls && bIsBulkStop() != 1; ++i) {
        }
    }
    return S_OK;
}

void C7415::bLegacyFini()
{
    calvex::logInfo("%s", "bLegacyFini");
    VenReq({0, 0x17, 0, 0}, nullptr, 0);
    if (firmwareLevel_ >= 2) {
        for (int i = 0; i < kBulkStopPolls && bIsBulkStop() != 1; ++i) {
        }
    } else {
        clock().SleepMs(150);
    }
}

uint8_t C7415::bIsBulkStop()
{
    calvex::logInfo("%s: <--", "bIsBulkStop");
    clock().SleepMs(10);
    uint8_t stopped = 0;
    // A failed request reads as "not stopped", so the callers keep polling.
    if (VenReq({1, 0x37, 0, 0}, &stopped, 1) < 0)
        return 0;
    calvex::logInfo("%s: -->, %hhu", "bIsBulkStop", stopped);
    return stopped;
}

int32_t C7415::WriteRegTable(const uint16_t *table, uint32_t length)
{
    // length counts words, not pairs; an odd last word is ignored, so length 5 handles two pairs.
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        if (table[i] == calvex::kAbsentRow)
            continue;
        if (table[i] == 0xFFFF) {
            clock().SleepMs(table[i + 1]);
            continue;
        }
        // A failure ends the table here; earlier pairs stay written.
        const int32_t hr = VenReq({0, 0x51, table[i + 1], table[i]}, nullptr, 0);
        if (hr < 0)
            return hr;
    }
    return S_OK;
}
