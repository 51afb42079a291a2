/*
 * Builds a random picture once in the constructor, then cuts windows out of it with fresh noise on
 * each. The constructor and the crops draw from the same generator, so a result depends on the
 * seed and on every noisy crop taken before it: asking twice for one window gives two different
 * noise patterns. A crop with sigma 0 draws nothing, repeats exactly and leaves later crops
 * unchanged.
 */
#include "tests/support/imagepro/synthetic_scene.h"

#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace calvex::test
{

SyntheticScene::SyntheticScene(int width, int height, uint64_t seed) : rng_(seed)
{
    cv::Mat coarse(height, width, CV_32FC3), fine(height, width, CV_32FC3);
    rng_.fill(coarse, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(255));
    rng_.fill(fine, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::GaussianBlur(coarse, coarse, cv::Size(0, 0), 12.0);
    cv::GaussianBlur(fine, fine, cv::Size(0, 0), 2.0);
    // Blurring flattens the noise towards its mean: stretch it back into a useful range.
    cv::Mat texture = (coarse - cv::Scalar::all(127.5)) * 6.0 +
                      (fine - cv::Scalar::all(127.5)) * 3.0 + cv::Scalar::all(127.5);
    // The sum is still float and can leave 0..255; this conversion rounds and clamps it. Coarse
    // 140 and fine 120 give 75 - 22.5 + 127.5 = 180.
    texture.convertTo(scene_, CV_8UC3);
    for (int i = 0; i < 300; ++i) {
        const cv::Scalar colour(rng_.uniform(0, 256), rng_.uniform(0, 256), rng_.uniform(0, 256));
        const cv::Point c(rng_.uniform(0, width), rng_.uniform(0, height));
        const int r = rng_.uniform(4, 60);
        switch (i % 3) {
        case 0:
            cv::circle(scene_, c, r, colour, cv::FILLED, cv::LINE_AA);
            break;
        case 1:
            cv::rectangle(scene_, cv::Rect(c.x, c.y, r, rng_.uniform(4, 60)), colour, cv::FILLED);
            break;
        default:
            cv::line(scene_, c, c + cv::Point(rng_.uniform(-80, 80), rng_.uniform(-80, 80)),
                     colour, rng_.uniform(1, 6), cv::LINE_AA);
        }
    }
    cv::GaussianBlur(scene_, scene_, cv::Size(0, 0), 1.5);
}

cv::Mat SyntheticScene::cropMat(int x, int y, int w, int h, double noiseSigma)
{
    cv::Mat out;
    // A deep copy, so the noise added below never reaches the scene.
    scene_(cv::Rect(x, y, w, h)).copyTo(out);
    if (noiseSigma > 0) {
        // Signed 16-bit keeps negative noise and sums above 255 until the final clamp: 250 + 10
        // becomes 255, 3 - 8 becomes 0.
        cv::Mat noise(h, w, CV_16SC3);
        rng_.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(noiseSigma));
        cv::Mat sum;
        cv::add(out, noise, sum, cv::noArray(), CV_16SC3);
        sum.convertTo(out, CV_8UC3);
    }
    return out;
}

std::vector<uint8_t> SyntheticScene::crop(int x, int y, int w, int h, double noiseSigma)
{
    const cv::Mat m = cropMat(x, y, w, h, noiseSigma);
    const int step = stride(w);
    // Padding stays zero: w = 5 gives 15 pixel bytes in a 16-byte row.
    std::vector<uint8_t> rows(size_t(step) * size_t(h), 0);
    for (int r = 0; r < h; ++r)
        std::memcpy(rows.data() + size_t(r) * size_t(step), m.ptr(r), size_t(w) * 3);
    return rows;
}

std::vector<cv::Point> serpentinePath(cv::Point start, int step, int perRow, int rowStep,
                                      int count)
{
    std::vector<cv::Point> path;
    cv::Point p = start;
    int dir = 1, inRow = 0;
    for (int i = 0; i < count; ++i) {
        path.push_back(p);
        // A row has perRow + 1 points, and the step down keeps x. From (0,0) with step 10, perRow
        // 2, rowStep 5: (0,0), (10,0), (20,0), (20,5), (10,5), (0,5).
        if (inRow == perRow) {
            p.y += rowStep;
            dir = -dir;
            inRow = 0;
        } else {
            p.x += dir * step;
            ++inRow;
        }
    }
    return path;
}

} // namespace calvex::test
