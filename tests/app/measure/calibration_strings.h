#pragma once
// The identity string table of the measurement tests plus the ids of the calibration and
// scale-bar dialogs. A test may give "ids_calibratedlgmagnificationexists" a "%s" text; the
// restore puts the identity text back.

#include "tests/app/support/measure_strings.h"

namespace calvex::test
{

inline MapLoader &calibrationStrings()
{
    measureStrings();
    return identityStrings({"ids_inputv", "ids_calibratedlgmagnificationexists", "IDD_CALIBRATE.ac",
                            "IDD_CALIBRATE.pi", "IDD_CALIBRATE.pm", "IDD_MAG.cla", "ids_edit",
                            "ids_del"});
}

inline void restoreCalibrationStrings()
{
    g_ml->insert("ids_calibratedlgmagnificationexists", "ids_calibratedlgmagnificationexists",
                 false);
}

} // namespace calvex::test
