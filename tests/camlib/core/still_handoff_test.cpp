/*
 * Checks two small decisions around stills without a camera or a thread. One table runs
 * end_to_still_grab against a recorder and compares the exact sequence of calls for several model
 * flags. The other feeds IspStillCheck with combinations of count, raw request, flags and switch,
 * and compares its yes or no answer.
 */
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
    // Logs the direction and reports success, as DdrFlush does with 0, so the sequences below are
    // those of a run without errors.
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
    // The steps shared by all models: leave still mode, clear the no-frame count, then let the
    // grab go on. The other cases insert the size before the clearing or append the flush after
    // the grab resumes.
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
    // A fresh recorder for each case keeps calls of one model out of the next comparison. DdrFlush
    // needs both the DDR flag and the flush argument, so "plain" with flush true still expects the
    // base list.
    for (const auto &c : cases) {
        RecordingEnd ops;
        calvex::end_to_still_grab(ops, c.flags, 2, c.flush);
        EXPECT_EQ(ops.calls, c.calls) << c.what;
    }
}

TEST(IspStillCheck, WordThirtyTwoIsTheCountWithoutItsTopBit)
{
    calvex::IspInfo info;
    for (auto &v : info.values)
        v = 0xFFFF; // the values themselves do not matter
    struct Case {
        uint16_t count;
        bool raw;
        uint64_t flags;
        bool ispSwitch;
        bool capture;
    };
    // The first two rows are the lowest and highest active counts. For 0x8000 the low 15 bits are
    // 0, so it counts as 0 although the word is not zero. Each of the last three rows turns off
    // one other condition while the count stays 1, showing that all of them are required.
    const Case cases[] = {
        {1, true, MODEL_FLAG_ISP, true, true},
        {0x7FFF, true, MODEL_FLAG_ISP, true, true},
        {0, true, MODEL_FLAG_ISP, true, false},
        {0x8000, true, MODEL_FLAG_ISP, true, false}, // bit 15 alone: inactive
        {1, true, MODEL_FLAG_ISP, false, false},     // the configuration says no
        {1, false, MODEL_FLAG_ISP, true, false},     // not a raw request
        {1, true, 0, true, false},                   // no camera ISP
    };
    for (const Case &c : cases) {
        info.count = c.count;
        EXPECT_EQ(calvex::IspStillCheck(c.raw, c.flags, info, c.ispSwitch), c.capture)
            << c.count << " " << c.raw << " " << c.flags << " " << c.ispSwitch;
    }
}

} // namespace
