#pragma once
// Layouts of the frame buffers handed to the live-processing engines, and their translation
// to and from the engines' working images.

#include <opencv2/core/mat.hpp>

// Rows of the three-channel layouts are padded to 4 bytes; the four-channel ones are not.
// Channels are red, green, blue in byte order; a fourth sample is ignored on input and written
// as the type's maximum on output. Any other value behaves like IMAGEPRO_FORMAT_RGB24.
enum eImageproFormat : int {
    IMAGEPRO_FORMAT_RGB24 = 0,
    IMAGEPRO_FORMAT_RGB48 = 1,
    IMAGEPRO_FORMAT_RGBA32 = 2,
    IMAGEPRO_FORMAT_RGBA64 = 3,
};

// The buffer as an image of height rows and width columns. stride 0 takes the layout's own
// row length. RGB24 is a header over the caller's memory (nothing copied); the others are new
// images. For the 16-bit layouts scale true gives 8-bit samples (divided by 257), false
// double-precision samples 0..65535. The buffer is never written.
cv::Mat infmtmat(eImageproFormat format, void *data, int width, int height, int stride, bool scale);

// The image in the layout of format; scale describes the input as infmtmat produced it (true:
// 8-bit three channels, false: doubles holding 16-bit values). RGB24 shares the pixels.
cv::Mat outfmtmat(eImageproFormat format, const cv::Mat &image, bool scale);
