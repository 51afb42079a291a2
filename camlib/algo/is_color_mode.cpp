/*
 * Both forced settings return first, so monoSensor decides only the rest.
 */
#include "camlib/algo/is_color_mode.h"

bool IsColorMode(int32_t ispEnable, bool monoSensor)
{
    if (ispEnable == 1)
        return true;
    if (ispEnable == -1)
        return false;
    return !monoSensor;
}
