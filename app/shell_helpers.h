#pragma once
// Small shared helpers of the application: time splitting, the base-2 exposure scale, a
// blocking delay, full-width character folding and the still-format check.

#include <QString>

// Splits a time in microseconds; hours are not reduced to days.
void formatTime(quint64 us, uint &h, uint &m, uint &s, uint &ms, uint &usRest);

// *v holds a base-2 exponent in its low 32 bits; becomes 2^n seconds in microseconds
// (truncated). Returns the untruncated microseconds.
double powExpTime(qint64 *v);
// *v holds microseconds; becomes log2 of the seconds, truncated toward zero. Returns the
// untruncated logarithm.
double logExpTime(qint64 *v);

// Blocks the calling thread for ms milliseconds; returns usleep's result.
int delay(unsigned long ms);

// Folds the ideographic space and the full-width forms U+FF01..U+FF5E to ASCII, so that
// full-width digits and separators typed into numeric fields are accepted.
QString singleByteCharSet(const QString &text);

// True when the name ends in ".jpg", ".jpeg", ".png", ".tiff" or ".tif" in any case: the types
// that hold the pixels, the shapes and the calibration.
// Otherwise false, and filter becomes "*." + the extension when the name has one after its
// first character.
bool saveSupportFormat(QString fileName, QString &filter);
