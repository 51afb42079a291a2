/*
 * Wraps or converts raw pixel buffers into three-channel images, and turns such images back into a
 * chosen layout. Both functions switch on the format and keep no state, so the caller has to pass
 * the same scale to both. The color conversions only drop or add a fourth sample; the order of the
 * other three stays as it is.
 */
#include "imagepro/global/imagepro_format.h"

#include <opencv2/imgproc.hpp>

namespace
{
// The padded row length of the three-channel layouts, as device-independent bitmaps have it.
size_t paddedStride(int width, int bitsPerPixel)
{
    // A 5-pixel row of 24 bits has 120 bits: (120 + 31) / 32 * 4 gives 16 bytes for 15 used. The
    // 64-bit product keeps wide rows from overflowing int.
    return size_t((int64_t(width) * bitsPerPixel + 31) / 32 * 4);
}

size_t strideOr(int stride, size_t fallback)
{
    return stride > 0 ? size_t(stride) : fallback;
}
} // namespace

cv::Mat infmtmat(eImageproFormat format, void *data, int width, int height, int stride, bool scale)
{
    switch (format) {
    case IMAGEPRO_FORMAT_RGBA32: {
        const cv::Mat rgba(height, width, CV_8UC4, data, strideOr(stride, size_t(width) * 4));
        cv::Mat out;
        cv::cvtColor(rgba, out, cv::COLOR_BGRA2BGR);
        return out;
    }
    case IMAGEPRO_FORMAT_RGB48:
    case IMAGEPRO_FORMAT_RGBA64: {
        cv::Mat rgb16;
        if (format == IMAGEPRO_FORMAT_RGB48) {
            rgb16 =
                cv::Mat(height, width, CV_16UC3, data, strideOr(stride, paddedStride(width, 48)));
        } else {
            const cv::Mat rgba(height, width, CV_16UC4, data, strideOr(stride, size_t(width) * 8));
            cv::cvtColor(rgba, rgb16, cv::COLOR_BGRA2BGR);
        }
        // Always into a new image: the caller's frame buffer is only read.
        cv::Mat out;
        // 65535 / 257 is exactly 255, so the full 16-bit range maps onto the full 8-bit one.
        if (scale)
            rgb16.convertTo(out, CV_8UC3, 1.0 / 257.0);
        else
            rgb16.convertTo(out, CV_64FC3);
        return out;
    }
    default:
        return cv::Mat(height, width, CV_8UC3, data, strideOr(stride, paddedStride(width, 24)));
    }
}

cv::Mat outfmtmat(eImageproFormat format, const cv::Mat &image, bool scale)
{
    switch (format) {
    case IMAGEPRO_FORMAT_RGBA32: {
        cv::Mat out;
        cv::cvtColor(image, out, cv::COLOR_BGR2BGRA);
        return out;
    }
    case IMAGEPRO_FORMAT_RGB48:
    case IMAGEPRO_FORMAT_RGBA64: {
        cv::Mat rgb16;
        // Reverses the input scaling: 255 * 257 = 65535. Doubles are rounded and clamped to
        // 0..65535.
        image.convertTo(rgb16, CV_16UC3, scale ? 257.0 : 1.0);
        if (format == IMAGEPRO_FORMAT_RGB48)
            return rgb16;
        cv::Mat out;
        cv::cvtColor(rgb16, out, cv::COLOR_BGR2BGRA);
        return out;
    }
    default:
        return image;
    }
}
