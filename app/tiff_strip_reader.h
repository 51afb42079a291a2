#pragma once
// The second reader for TIFF files that Qt cannot read: the first frame's strips, taken as
// stored and concatenated in strip order, decoded as one JPEG stream. Only frames with more
// than one sample per pixel in interleaved layout are read. The file's directory is not
// trusted: strips outside the file, or more strip data than the file holds (or 256 MiB), give
// a null image before anything is allocated.

#include <QImage>
#include <QString>

QImage readJpegTiffStrips(const QString &path);
// The same for a file's bytes already in memory.
QImage readJpegTiffStrips(const QByteArray &file);
