#pragma once
// The file types the program saves and opens: the named filters of the file dialogs, the suffix a
// typed name takes from the chosen type, what a type cannot hold of an image, and how a still is
// handed to Qt's writers. GUI thread (the filter names come from the string table).

#include <functional>

#include <QString>
#include <QStringList>

// "PNG image (*.png);;JPEG image (*.jpg *.jpeg);;TIFF image (*.tif *.tiff);;FITS image
// (*.fits);;All supported files (...)", the names from the string table.
QString imageSaveFilters();
// "All supported files (... *.bmp);;PNG image (*.png);;...;;FITS image (*.fits);;BMP image
// (*.bmp)": the types of the save dialog and BMP, which is read but never written, with the
// whole list first, so that the dialog starts by showing every file it can open.
QString imageOpenFilters();
// "CSV file (*.csv)", the name from the string table.
QString csvSaveFilter();

// The suffixes of a filter's "*.ext" patterns in lower case, in their order:
// "JPEG image (*.jpg *.jpeg)" and "*.JPG;;*.jpeg" give {"jpg", "jpeg"}.
QStringList filterSuffixes(const QString &filter);
// The filter of the ";;"-separated list with the same suffixes as stored (a filter kept from
// another language, or a bare pattern of older settings); stored itself when none has them.
QString matchingFilter(const QString &stored, const QString &filters);

// The suffix of the path's file name in lower case; empty when the name has none (the dot of a
// hidden file's leading dot and a trailing dot make none).
QString fileSuffix(const QString &path);
// Answers whether a typed name's own suffix stands (the name is then kept as typed).
using SuffixCheck = std::function<bool(const QString &suffix)>;
// path with the first suffix of filter appended when its file name has no suffix, or when
// keep is given and refuses the name's suffix ("x.5um" becomes "x.5um.png"); a trailing "." is
// dropped first. Unchanged when the filter has no pattern.
QString withTypeSuffix(const QString &path, const QString &filter, const SuffixCheck &keep = {});

// How a still of a given file type is written.
enum class StillType {
    Layered,    // jpg, jpeg, png, tif, tiff: Qt writes the pixels, the maker note the shapes
    Fits,       // the FITS writer: pixels only
    PixelsOnly, // another type Qt writes (bmp, ppm, ...): no maker note
    Unknown,    // nothing here writes it
};
// By the path's suffix, without regard to case.
StillType stillType(const QString &path);
// Whether a suffix names a type a still can be written as.
bool isStillSuffix(const QString &suffix);
// Whether the type keeps an alpha channel (png, tif, tiff).
bool stillKeepsAlpha(const QString &path);

// What an image holds beyond its pixels, for a save in one of the two shape modes.
struct StillContent {
    bool shapes = false;     // measurement shapes exist
    bool calibrated = false; // the resolution is known
    bool watermark = false;  // a watermark is set
    bool withLayer = true;   // shapes go into the maker note, not into the pixels
};
// The string-table ids of what a save to path leaves out: "ids_object" (the shapes),
// "ids_calibrate" (the resolution), "ids_watermark". Empty when the type holds all of it.
QStringList lostOnSave(const QString &path, const StillContent &content);

// The quality argument for QImage::save: PNG is lossless at every level, and Qt turns quality
// 100 into no compression at all, so PNG takes the writer's default; every other type 100.
int stillQuality(const QString &path);
