#pragma once
// In-place operations on 24-bit pixel buffers whose rows are padded to a multiple of 4 bytes
// (((24 * width + 31) / 32) * 4 bytes per row). vFlipData moves whole padded rows; the others
// never touch padding bytes.

#include <QImage>

// Swaps row i with row height - 1 - i; the middle row of an odd height stays.
void vFlipData(void *buf, int width, int height);
// Mirrors every row pixel by pixel.
void hFlipData(void *buf, int width, int height);
// Swaps the first and third byte of every whole 3-byte group of a packed buffer of byteCount
// bytes; returns the bytes processed (a trailing group of one or two bytes stays).
int bgr2rgb(void *buf, int byteCount);
// bgr2rgb over the 3 * width pixel bytes of every padded row.
void bgr2rgbRows(void *buf, int width, int height);

// image.convertToFormat(format), on the calling thread alone. Qt hands the conversion of a large
// image to its global thread pool, whose job is lost, and whose caller waits for it for ever,
// when the system refuses the pool a thread (a low task limit); converted in pieces of at most
// 64 KiB, which Qt converts where it is asked. For formats of whole bytes per pixel; a null
// image when the result cannot be allocated.
QImage convertedOnThisThread(const QImage &image, QImage::Format format);

// The 256 colours an indexed image shows a one-channel image's bytes with, as Qt's conversion
// makes them: greys from black to white, or for Alpha8 black at every opacity.
QVector<QRgb> oneChannelColours(QImage::Format format);
