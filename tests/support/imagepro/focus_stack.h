#pragma once
// A seeded focus stack for the depth-of-field tests and benchmarks.
//
// The scene is W x H RGB: each channel is the sum of three independent normal-noise fields,
// low-passed by Gaussians of sigma 1, 4 and 16 px and each scaled to unit standard deviation,
// mapped to 8 bits as 128 + 30 v (saturating). Frame k of a K-band stack is the scene blurred
// everywhere (sigma 3 by default) except the horizontal band k of H / K rows, which stays sharp.

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace calvex::testing
{

cv::Mat focusScene(int width, int height, uint64_t seed = 1);

// The scene blurred with a Gaussian of sigma px (kernel sized by OpenCV from sigma).
cv::Mat blurred(const cv::Mat &scene, double sigma);

// Frame k keeps band k sharp and the rest of the scene blurred.
std::vector<cv::Mat> focusStack(const cv::Mat &scene, int bands = 4, double sigma = 3.0);

// Rows of band k: [k H / bands, (k + 1) H / bands).
cv::Rect bandRect(cv::Size size, int band, int bands = 4);

// The image moved by whole pixels: out(x, y) = in(x - dx, y - dy), reflected at the border.
cv::Mat shifted(const cv::Mat &image, int dx, int dy);

// The image resampled about its centre (w / 2, h / 2): out(x, y) = in(c + (p - c) s),
// bilinear, reflected at the border; s > 1 shows a smaller field, magnified.
cv::Mat scaledAboutCentre(const cv::Mat &image, double s);

// Shift, then scale about the centre, in one resampling: out(p) = in(c + (p - d - c) s).
cv::Mat shiftedAndScaled(const cv::Mat &image, double dx, double dy, double s);

// Variance of the Laplacian (aperture 1) of the grey image over band k, less a margin on
// every side.
double bandSharpness(const cv::Mat &image, int band, int bands, int margin);

} // namespace calvex::testing
