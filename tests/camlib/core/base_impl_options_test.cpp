/*
 * Checks that put_PixelFormat and put_BitDepth are thin routes into put_Option. The camera here
 * overrides put_Option, notes each option and value in call order and returns a preset answer, so
 * a test can compare the noted list with the single pair it expects and see the answer come back.
 * Each table case builds a fresh camera, because the list is not cleared between calls.
 */
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "tests/support/test_models.h"

namespace calvex::test
{
namespace
{

// A camera whose option setter only notes what reached it and answers as told, so the
// shortcuts can be checked without the option layer behind them.
class OptionNoteCamera : public TestCamera
{
public:
    OptionNoteCamera() : TestCamera(TestModelRecord(TestModel::Colour12Trigger), new CamCfg) {}

    HRESULT put_Option(unsigned option, int value) override
    {
        options.emplace_back(option, value);
        return answer;
    }

    std::vector<std::pair<unsigned, int>> options;
    HRESULT answer = S_OK;
};

using Options = std::vector<std::pair<unsigned, int>>;

TEST(FormatShortcuts, PixelFormatIsThePixelFormatOptionWithTheSameValue)
{
    // 0x7FFFFFFF is the largest unsigned value that still fits an int, so the cast in the
    // expectation keeps it.
    const unsigned formats[] = {RAW8, RAW12, 0x7FFFFFFFu};
    for (unsigned format : formats) {
        OptionNoteCamera camera;
        EXPECT_EQ(camera.put_PixelFormat(format), S_OK);
        EXPECT_EQ(camera.options, (Options{{OPT_PIXEL_FORMAT, static_cast<int>(format)}}))
            << format;
    }
}

TEST(FormatShortcuts, BitDepthBecomesAnOnOffSwitch)
{
    // Nonzero depths, negative ones included, become 1: both 5 and -1 do.
    const struct {
        int deep;
        int value;
    } cases[] = {{5, 1}, {1, 1}, {-1, 1}, {0, 0}};
    for (const auto &c : cases) {
        OptionNoteCamera camera;
        EXPECT_EQ(camera.put_BitDepth(c.deep), S_OK);
        EXPECT_EQ(camera.options, (Options{{OPT_BITDEPTH, c.value}})) << c.deep;
    }
}

TEST(FormatShortcuts, TheOptionsAnswerIsReturned)
{
    OptionNoteCamera camera;
    camera.answer = E_INVALIDARG;
    EXPECT_EQ(camera.put_PixelFormat(RAW12), E_INVALIDARG);
    // S_FALSE is a success code, so a shortcut that only passed failures on would lose it.
    camera.answer = S_FALSE;
    EXPECT_EQ(camera.put_BitDepth(1), S_FALSE);
}

} // namespace
} // namespace calvex::test
