#pragma once
// One magnification calibration: the name of the objective in use, the image resolution it
// gives and the unit it was made in. The main window keeps a list of them, stores it in the
// settings array "Calibration" and lists it in the tool bar; the calibration dialogs make and
// edit them.

#include <QMetaType>
#include <QString>

struct Calibration {
    QString magnification; // unique within the list; empty means no calibration
    double resolution = 0; // pixels per metre; 0 or less = uncalibrated
    int unit = 0;          // eUnit it was calibrated in (1 nm ... 6 inch; 0 px only when empty)
};

Q_DECLARE_METATYPE(Calibration)

class QStringList;

// The magnification names offered in the calibration combos: "4X" ... "100X".
QStringList magnificationPresets();
// The six length units 1 nm ... 6 inch as the calibration combos show them, so that entry
// index + 1 is the eUnit: the unit's name, then separator, then its abbreviation in brackets.
QStringList calibrationUnitTexts(const QString &separator);
// A typed number: full-width characters folded to ASCII, then read in the C locale; ok false
// when the text is no number.
double typedNumber(const QString &text, bool *ok = nullptr);
