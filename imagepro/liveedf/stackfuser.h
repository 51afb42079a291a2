#pragma once
// Stack focus fuser (method 2): keeps the composite as a plain image and takes each new frame
// per pixel with a soft weight, a sigmoid of the difference between the two images' multi-scale
// Laplacian focus measures. Runs on the caller's thread only.

#include "imagepro/liveedf/edffuser.h"

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

class CStackFuser : public CEdfFuser
{
public:
    CStackFuser();
    ~CStackFuser() override;

    void doFuse(const cv::Mat &frame, cv::Mat &output) override;
    void init(const cv::Mat &frame) override;

    // Sum over 8 scales of |Laplacian|, coarse scales enlarged bilinearly: 16-bit signed.
    void multiScaleLapPyr(const cv::Mat &channel, cv::Mat &measure);
    void multiScaleStack(const cv::Mat &frame, const cv::Mat &previous, cv::Mat &output);
    // Detail threshold from the 8 x 8 block means of a measure; at least 1.
    int16_t calThresh(const cv::Mat &measure) const;
    void depthMatInterpolate(const cv::Mat &frame, const cv::Mat &previous, const cv::Mat &weight,
                             cv::Mat &output);

private:
    friend struct CStackFuserTestAccess;

    // Weight of the frame before smoothing, for a steepness index (0: 0.1, 1: 1, 2: 8, 3: 81)
    // and d = previous measure - frame measure.
    float sigmoid(int steepness, int d);
    void computeWeights(int16_t threshold);

    cv::Mat previous_;

    // Work images kept across frames.
    std::vector<cv::Mat> levels_;
    cv::Mat lap_;
    cv::Mat measureScratch_;
    std::vector<cv::Mat> frameChannels_;
    std::vector<cv::Mat> previousChannels_;
    cv::Mat channelMeasure_;
    cv::Mat frameMeasure_;
    cv::Mat previousMeasure_;
    cv::Mat combined_;
    cv::Mat weight_;
    // 1 / (1 + e^(k d)) for the four steepness values and every 16-bit d, filled on first use;
    // the same double-precision expression the per-pixel loop would evaluate.
    std::vector<float> sigmoidTable_;
};
