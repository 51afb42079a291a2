/*
 * Makes synthetic focus stacks and the warps and sharpness measure to test them with. focusScene
 * draws a textured image, and focusStack blurs it once and pastes one sharp band back into each
 * frame. bandRect defines the bands for both focusStack and bandSharpness, so the rows measured
 * are those left sharp.
 */
#include "tests/support/imagepro/focus_stack.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace calvex::testing
{

cv::Mat focusScene(int width, int height, uint64_t seed)
{
    // One generator feeds all nine noise fields in turn, so the loop order is part of what a seed
    // produces.
    cv::RNG rng(seed);
    std::vector<cv::Mat> channels;
    cv::Mat noise(height, width, CV_32F);
    cv::Mat field;
    for (int c = 0; c < 3; ++c) {
        cv::Mat sum(height, width, CV_32F, cv::Scalar::all(0));
        for (double sigma : {1.0, 4.0, 16.0}) {
            rng.fill(noise, cv::RNG::NORMAL, 0.0, 1.0);
            cv::GaussianBlur(noise, field, cv::Size(), sigma, sigma, cv::BORDER_REFLECT_101);
            cv::Scalar mean, stddev;
            cv::meanStdDev(field, mean, stddev);
            // Wide blurs flatten the noise far more than narrow ones; dividing by the deviation
            // gives the three scales equal weight.
            sum += (field - mean[0]) / stddev[0];
        }
        cv::Mat channel;
        sum.convertTo(channel, CV_8U, 30.0, 128.0);
        channels.push_back(channel);
    }
    cv::Mat scene;
    cv::merge(channels, scene);
    return scene;
}

cv::Mat blurred(const cv::Mat &scene, double sigma)
{
    cv::Mat out;
    cv::GaussianBlur(scene, out, cv::Size(), sigma, sigma);
    return out;
}

cv::Rect bandRect(cv::Size size, int band, int bands)
{
    // Multiplying before dividing makes the bands tile the height without gaps: 10 rows in 4 bands
    // start at 0, 2, 5 and 7.
    const int top = band * size.height / bands;
    const int bottom = (band + 1) * size.height / bands;
    return cv::Rect(0, top, size.width, bottom - top);
}

std::vector<cv::Mat> focusStack(const cv::Mat &scene, int bands, double sigma)
{
    const cv::Mat soft = blurred(scene, sigma);
    std::vector<cv::Mat> frames;
    for (int k = 0; k < bands; ++k) {
        // A deep copy, since pasting the band into a shared header would sharpen soft for the
        // later frames too.
        cv::Mat frame = soft.clone();
        const cv::Rect band = bandRect(scene.size(), k, bands);
        scene(band).copyTo(frame(band));
        frames.push_back(frame);
    }
    return frames;
}

cv::Mat shifted(const cv::Mat &image, int dx, int dy)
{
    // The matrix maps output to source, hence the minus signs: with dx 3, output column 3 reads
    // column 0.
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, -dx, 0, 1, -dy);
    cv::Mat out;
    cv::warpAffine(image, out, m, image.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REFLECT);
    return out;
}

cv::Mat shiftedAndScaled(const cv::Mat &image, double dx, double dy, double s)
{
    const double cx = image.cols / 2;
    const double cy = image.rows / 2;
    // out(p) = in(s p + c (1 - s) - s d)
    const cv::Mat m =
        (cv::Mat_<double>(2, 3) << s, 0, cx * (1 - s) - s * dx, 0, s, cy * (1 - s) - s * dy);
    cv::Mat out;
    cv::warpAffine(image, out, m, image.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REFLECT);
    return out;
}

cv::Mat scaledAboutCentre(const cv::Mat &image, double s)
{
    return shiftedAndScaled(image, 0, 0, s);
}

double bandSharpness(const cv::Mat &image, int band, int bands, int margin)
{
    cv::Mat grey, lap;
    cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
    cv::Laplacian(grey, lap, CV_64F, 1);
    cv::Rect r = bandRect(image.size(), band, bands);
    // The margin keeps out rows near the seams between sharp and blurred. It must stay below half
    // the band's height and width, or the rectangle is empty.
    r = cv::Rect(r.x + margin, r.y + margin, r.width - 2 * margin, r.height - 2 * margin);
    cv::Scalar mean, stddev;
    cv::meanStdDev(lap(r), mean, stddev);
    return stddev[0] * stddev[0];
}

} // namespace calvex::testing
