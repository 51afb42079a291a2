#pragma once
// A small modal dialog for typing an exact exposure time in hours, minutes, seconds and
// milliseconds. It refuses to close on a time outside [min, max] and shows the range instead.
// Times are in microseconds, or in milliseconds when msUnit is set. GUI thread only.

#include <QDialog>
#include <QString>

class QDoubleSpinBox;
class QSpinBox;

class WxExpTimeEditDialog : public QDialog
{
    friend struct WxExpTimeEditDialogTestAccess;

public:
    WxExpTimeEditDialog(long value, long min, long max, bool msUnit, QWidget *parent);

    // The exact-time text of a time in the dialog's unit ("01s00ms", "1.50ms", ...).
    QString getExactTime(unsigned int time);
    // Accepts when the entered time lies in the range; otherwise reports the range and stays.
    void onAccepted();

    QString minText;
    QString maxText;
    // The time given, replaced by the entered one when OK is pressed.
    qint64 value;
    qint64 minValue;
    qint64 maxValue;
    bool msUnit;

private:
    QSpinBox *hours_;
    QSpinBox *minutes_;
    QSpinBox *seconds_;
    QDoubleSpinBox *millis_;
};
