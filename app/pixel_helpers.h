#pragma once
// In-place operations on 24-bit pixel buffers whose rows are padded to a multiple of 4 bytes
// (((24 * width + 31) / 32) * 4 bytes per row). vFlipData moves whole padded rows; the others
// never touch padding bytes.

// Swaps row i with row height - 1 - i; the middle row of an odd height stays.
void vFlipData(void *buf, int width, int height);
// Mirrors every row pixel by pixel.
void hFlipData(void *buf, int width, int height);
// Swaps the first and third byte of every whole 3-byte group of a packed buffer of byteCount
// bytes; returns the bytes processed (a trailing group of one or two bytes stays).
int bgr2rgb(void *buf, int byteCount);
// bgr2rgb over the 3 * width pixel bytes of every padded row.
void bgr2rgbRows(void *buf, int width, int height);
