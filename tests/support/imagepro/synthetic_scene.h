#pragma once
// A seeded, textured RGB scene to pan a virtual camera over: noise blurred at two scales, 300
// coloured shapes and a final soft blur, so that every crop has corners and texture at several
// scales. Shared by the stitching tests and benchmarks.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace calvex::test
{

class SyntheticScene
{
public:
    SyntheticScene(int width, int height, uint64_t seed);

    int width() const { return scene_.cols; }
    int height() const { return scene_.rows; }
    // The scene itself, 8-bit RGB.
    const cv::Mat &image() const { return scene_; }

    // The w x h window at (x, y) as RGB24 rows padded to 4 bytes, with Gaussian noise of the
    // given sigma (0: none). The window must lie inside the scene.
    std::vector<uint8_t> crop(int x, int y, int w, int h, double noiseSigma = 2.0);
    // The same crop as an 8-bit RGB image.
    cv::Mat cropMat(int x, int y, int w, int h, double noiseSigma = 2.0);
    static int stride(int w) { return ((w * 24 + 31) / 32) * 4; }

private:
    cv::Mat scene_;
    cv::RNG rng_;
};

// Top-left corners of a serpentine pan: rows of `perRow` steps of `step` pixels to the right,
// then down by `rowStep`, then back to the left, starting at `start`.
std::vector<cv::Point> serpentinePath(cv::Point start, int step, int perRow, int rowStep,
                                      int count);

} // namespace calvex::test
