#pragma once
// The eight vertical colour bars the simulated Video4Linux2 device sends (YUYV, bar i shown
// from column i * width / 8), moving to the right and wrapping around, and the RGB frame the
// Video4Linux2 camera kind makes of them. Shared by the device simulator and by the stitching
// tests, which register them: every row is the same and the bars repeat, so they have no
// structure in one direction and several equal matches in the other.

#include <cstdint>

#include <opencv2/core.hpp>

namespace calvex::test
{

// (Y, U, V) of bar i (0..7; taken modulo 8).
const uint8_t *colourBarYuv(int i);
// The bar column x of a width-wide frame shows once the bars have moved shift pixels right.
int colourBarAt(int x, int width, long shift);
// Bar i as the Video4Linux2 kind converts it to RGB.
cv::Vec3b colourBarRgb(int i);
// A width x height RGB frame of the bars moved shift pixels right. As on the device, a pixel
// pair shows the bar of its even column.
cv::Mat colourBarsFrame(int width, int height, long shift);

} // namespace calvex::test
