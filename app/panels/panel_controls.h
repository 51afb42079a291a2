#pragma once
// Small builders and the range rule shared by the control panels: a setter given a range of
// (0, 0) keeps the control's range and only moves it.

#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace calvex::panels
{

QString text(const char *id);
// The text of id for a button, its "&" shown rather than taken as a mnemonic marker.
QString buttonText(const char *id);
QSlider *slider(int min, int max, int value = 0);
QLabel *label(const QString &s);
QCheckBox *checkBox(const char *id);
QRadioButton *radio(const char *id);
QPushButton *button(const char *id);
// Range only when min or max is non-zero, then the value (clamped by the slider).
void setRange(QSlider *s, int value, int min, int max);
void setRange(QSpinBox *s, int value, int min, int max);
// Selects an item with the box's signals blocked.
void selectSilently(QComboBox *box, int index);

} // namespace calvex::panels
