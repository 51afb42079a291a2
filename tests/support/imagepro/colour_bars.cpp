/*
 * Computes the moving colour bars from a table of YUV triples: a column and shift give a bar
 * index, the index gives a triple, and the triple is converted to RGB. colourBarsFrame does this
 * for one row and repeats it downwards.
 */
#include "tests/support/imagepro/colour_bars.h"

#include <algorithm>

namespace calvex::test
{

namespace
{

const uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                             {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

} // namespace

const uint8_t *colourBarYuv(int i)
{
    return kBars[i & 7];
}

int colourBarAt(int x, int width, long shift)
{
    if (width <= 0)
        return 0;
    // The remainder can be negative, hence the added width. With x 0, width 640 and shift 80, -80
    // becomes 560, which is bar 7.
    const long pos = ((long(x) - shift % width) % width + width) % width;
    return int(pos * 8 / width);
}

cv::Vec3b colourBarRgb(int i)
{
    const uint8_t *yuv = colourBarYuv(i);
    const double y = yuv[0], u = yuv[1] - 128, v = yuv[2] - 128;
    const double rgb[3] = {y + 1.370705 * v, y - 0.698001 * v - 0.337633 * u, y + 1.732446 * u};
    cv::Vec3b out;
    for (int c = 0; c < 3; ++c)
        out[c] = uchar(std::clamp(int(rgb[c]), 0, 255));
    return out;
}

cv::Mat colourBarsFrame(int width, int height, long shift)
{
    cv::Mat row(1, width, CV_8UC3);
    for (int x = 0; x < width; ++x)
        row.at<cv::Vec3b>(0, x) = colourBarRgb(colourBarAt(x & ~1, width, shift));
    cv::Mat frame;
    cv::repeat(row, height, 1, frame);
    return frame;
}

} // namespace calvex::test
