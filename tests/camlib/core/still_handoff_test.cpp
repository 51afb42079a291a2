#include "camlib/core/still_handoff.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/usb/cam.h"

namespace
{

class RecordingEnd : public calvex::StillGrabEnd
{
public:
    std::vector<std::string> calls;
    void StillCapture(uint32_t resIndex, uint8_t enter, uint8_t raw) override
    {
        calls.push_back("StillCapture(" + std::to_string(resIndex) + "," + std::to_string(enter) +
                        "," + std::to_string(raw) + ")");
    }
    void ResendPreviewSize() override { calls.push_back("ResendPreviewSize"); }
    void ClearNoFrameTimes() override { calls.push_back("ClearNoFrameTimes"); }
    bool interrupt_grab(bool enter) override
    {
        calls.push_back(enter ? "interrupt_grab(true)" : "interrupt_grab(false)");
        return true;
    }
    int32_t DdrFlush() override
    {
        calls.push_back("DdrFlush");
        return 0;
    }
};

TEST(EndToStillGrab, CallsInOrderByModel)
{
    struct Case {
        const char *what;
        uint64_t flags;
        bool flush;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> base = {"StillCapture(2,0,0)", "ClearNoFrameTimes",
                                           "interrupt_grab(false)"};
    const Case cases[] = {
        {"plain", 0, true, base},
        {"hardware window",
         MODEL_FLAG_ROI_HARDWARE,
         false,
         {"StillCapture(2,0,0)", "ResendPreviewSize", "ClearNoFrameTimes",
          "interrupt_grab(false)"}},
        {"network camera keeps its size", MODEL_FLAG_ROI_HARDWARE | MODEL_FLAG_GIGE1, false, base},
        {"DDR with flush",
         MODEL_FLAG_DDR,
         true,
         {"StillCapture(2,0,0)", "ClearNoFrameTimes", "interrupt_grab(false)", "DdrFlush"}},
        {"DDR without flush", MODEL_FLAG_DDR, false, base},
    };
    for (const auto &c : cases) {
        RecordingEnd ops;
        calvex::end_to_still_grab(ops, c.flags, 2, c.flush);
        EXPECT_EQ(ops.calls, c.calls) << c.what;
    }
}

TEST(IspStillCheck, NeedsAWordThirtyTwo)
{
    calvex::IspInfo info;
    info.count = 32; // words 0..31 only
    for (auto &v : info.values)
        v = 0xFFFF;
    EXPECT_FALSE(calvex::IspStillCheck(true, MODEL_FLAG_ISP, info, true));
    info.count = 0;
    EXPECT_FALSE(calvex::IspStillCheck(true, MODEL_FLAG_ISP, info, true));
    // Without a raw request or an ISP model the device is not asked at all.
    info.count = 1000;
    EXPECT_FALSE(calvex::IspStillCheck(false, MODEL_FLAG_ISP, info, true));
    EXPECT_FALSE(calvex::IspStillCheck(true, 0, info, true));
}

} // namespace
