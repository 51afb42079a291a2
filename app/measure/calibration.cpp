/*
 * Supplies the choices that calibration forms offer and parses typed numbers; the unit texts read
 * g_ml, so it must exist by then.
 */
#include "app/measure/calibration.h"

#include <QStringList>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/shell_helpers.h"

QStringList magnificationPresets()
{
    return {"4X", "10X", "20X", "40X", "100X"};
}

QStringList calibrationUnitTexts(const QString &separator)
{
    // Inserting or moving an entry would shift the unit numbers: inch must stay at index 5.
    return {g_ml->value("ids_nm") + separator + "(nm)",
            g_ml->value("ids_um") + separator + "(" + g_ml->value("ids_abbrum") + ")",
            g_ml->value("ids_mm") + separator + "(mm)",
            g_ml->value("ids_cm") + separator + "(cm)",
            g_ml->value("ids_m") + separator + "(m)",
            g_ml->value("ids_in") + separator + "(in)"};
}

double typedNumber(const QString &text, bool *ok)
{
    return singleByteCharSet(text).toDouble(ok);
}
