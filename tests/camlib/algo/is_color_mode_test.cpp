/*
 * Pins IsColorMode with a table: 1 forces colour and -1 forces mono whatever the sensor, while the
 * other values tried (0, 2, -2) give colour exactly when mono is false.
 */
#include "camlib/algo/is_color_mode.h"

#include <gtest/gtest.h>

namespace
{

TEST(IsColorMode, OverrideOrSensor)
{
    struct Case {
        int32_t ispEnable;
        bool mono;
        bool color;
    };
    const Case cases[] = {
        {1, true, true},   {1, false, true},  {-1, true, false}, {-1, false, false},
        {0, true, false},  {0, false, true},  {2, true, false},  {2, false, true},
        {-2, false, true}, {-2, true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsColorMode(c.ispEnable, c.mono), c.color) << c.ispEnable << " " << c.mono;
}

} // namespace
