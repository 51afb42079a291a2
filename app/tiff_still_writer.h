#pragma once
// A still encoded as TIFF in memory with libtiff, laid out as Qt's TIFF writer lays it out (the
// same tags, uncompressed strips of about 4 MiB, the same samples for each image format), so
// that stills saved before and after read the same everywhere. Unlike Qt's writer it never
// takes a copy of the whole image, and a piece that gets no memory ends the write instead of
// being retried for ever. Any thread.

#include <QByteArray>

class QImage;

// Encodes image into encoded (replacing what it held). False when it could not be encoded;
// noMemory then tells whether that was for lack of memory (for the image's pieces, libtiff's
// buffers or the encoded bytes). Nothing is thrown.
bool encodeTiff(const QImage &image, QByteArray &encoded, bool &noMemory);
