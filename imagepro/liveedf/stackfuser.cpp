/*
 * Merges a focus stack one frame at a time into a single image: init stores the first frame as the
 * running composite, and each doFuse call blends a new frame with it and keeps the result as the
 * next composite. Both images are reduced to a per-pixel focus measure. The difference of the two
 * measures, with a slope set by local detail, becomes the frame's weight, which is smoothed and
 * then mixes the pixels. The work images are members overwritten by each call, so one object must
 * not fuse on two threads at once.
 */
#include "imagepro/liveedf/stackfuser.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace
{

constexpr int kTopLevel = 7;
constexpr double kSteepness[4] = {0.1, 1.0, 8.0, 81.0};
constexpr int kDRange = 65536; // d = a - b of two 0..32767 measures fits -32767..32767

} // namespace

CStackFuser::CStackFuser() = default;

CStackFuser::~CStackFuser() = default;

void CStackFuser::init(const cv::Mat &frame)
{
    CV_Assert(frame.type() == CV_8UC3);
    frame.copyTo(previous_);
}

void CStackFuser::doFuse(const cv::Mat &frame, cv::Mat &output)
{
    if (previous_.empty())
        CV_Error(cv::Error::StsBadArg, "CStackFuser: doFuse before init");
    if (frame.type() != CV_8UC3)
        CV_Error(cv::Error::StsUnsupportedFormat, "CStackFuser: frame is not 8-bit 3-channel");
    if (frame.size() != previous_.size())
        CV_Error(cv::Error::StsUnmatchedSizes, "CStackFuser: frame and composite differ in size");
    multiScaleStack(frame, previous_, output);
    // Comes last, so an exception during the fusion leaves the old composite intact.
    output.copyTo(previous_);
}

void CStackFuser::multiScaleLapPyr(const cv::Mat &channel, cv::Mat &measure)
{
    CV_Assert(channel.type() == CV_8UC1);
    cv::buildPyramid(channel, levels_, kTopLevel);
    // Two buffers: resize cannot work in place, and the last step must land in measure.
    cv::Mat *bufs[2] = {&measure, &measureScratch_};
    // The sum changes buffers at each of the 7 levels below the top. With an odd count it must
    // start in measureScratch_ (index 1) to end in measure (index 0).
    int cur = (kTopLevel % 2 == 0) ? 0 : 1;
    bufs[cur]->create(levels_[kTopLevel].size(), CV_16SC1);
    bufs[cur]->setTo(0);
    for (int k = kTopLevel; k >= 0; --k) {
        // Aperture 1 is the four neighbours minus four times the centre, so 8-bit input gives
        // -1020..1020 and needs a signed result. Eight scales add up to at most 8160.
        cv::Laplacian(levels_[k], lap_, CV_16S, 1, 1, 0);
        const int next = (k == kTopLevel) ? cur : 1 - cur;
        if (next != cur)
            cv::resize(*bufs[cur], *bufs[next], levels_[k].size(), 0, 0, cv::INTER_LINEAR);
        cur = next;
        // |lap| of 16-bit saturates at 32767, and the sum saturates as well.
        cv::Mat absLap = cv::abs(lap_);
        cv::add(*bufs[cur], absLap, *bufs[cur]);
    }
    CV_Assert(bufs[cur] == &measure);
}

int16_t CStackFuser::calThresh(const cv::Mat &measure) const
{
    // Up to 7 columns and rows at the right and bottom edges are left out. A measure under 8
    // pixels on a side keeps the zero table and yields 1.
    const int bw = measure.cols / 8;
    const int bh = measure.rows / 8;
    cv::Mat table(8, 8, CV_16SC1, cv::Scalar::all(0));
    if (bw > 0 && bh > 0) {
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col) {
                const cv::Scalar m = cv::mean(measure(cv::Rect(col * bw, row * bh, bw, bh)));
                table.at<int16_t>(row, col) = int16_t(int(m[0]));
            }
    }
    double mn = 0, mx = 0;
    cv::minMaxIdx(table, &mn, &mx);
    // Block means from 3 to 25 give 3, the minimum; means from 0 to 50 first lift the minimum to
    // 1, then give 50 / 10 = 5.
    if (mn < DBL_MIN)
        mn = 1;
    double t = mn;
    if (mx / mn > 10)
        t = mx / 10;
    const int ti = int(t);
    if ((ti & 0xffff) == 0)
        return 1;
    return int16_t(ti);
}

// Equal measures give 0.5, a sharper frame (negative d) more. For large k d the exponential
// becomes infinite and the weight 0.
float CStackFuser::sigmoid(int steepness, int d)
{
    if (sigmoidTable_.empty()) {
        sigmoidTable_.resize(4 * size_t(kDRange));
        for (int s = 0; s < 4; ++s)
            for (int i = 0; i < kDRange; ++i)
                sigmoidTable_[size_t(s) * kDRange + i] =
                    float(1.0 / (1.0 + std::exp(kSteepness[s] * double(i - kDRange / 2))));
    }
    return sigmoidTable_[size_t(steepness) * kDRange + size_t(d + kDRange / 2)];
}

void CStackFuser::computeWeights(int16_t threshold)
{
    const int t = threshold;
    weight_.create(frameMeasure_.size(), CV_32FC1);
    sigmoid(0, 0); // fills the table outside the loop
    const float *table = sigmoidTable_.data();
    for (int y = 0; y < weight_.rows; ++y) {
        const int16_t *comb = combined_.ptr<int16_t>(y);
        const int16_t *fm = frameMeasure_.ptr<int16_t>(y);
        const int16_t *pm = previousMeasure_.ptr<int16_t>(y);
        float *w = weight_.ptr<float>(y);
        for (int x = 0; x < weight_.cols; ++x) {
            // r = (2 combined) / T in integers: 0 -> k 0.1, 1 -> 1, 2 -> 8 (r^3), >= 3 -> 81.
            const int r = (2 * comb[x]) / t;
            // With T = 10, a combined measure of 4 gives r = 0 and a soft mix, 5 gives 1, 10 gives
            // 2, and 15 or more a nearly binary choice.
            const int steep = std::min(std::max(r, 0), 3);
            const int16_t d = int16_t(pm[x] - fm[x]);
            w[x] = table[size_t(steep) * kDRange + size_t(d + kDRange / 2)];
        }
    }
}

void CStackFuser::multiScaleStack(const cv::Mat &frame, const cv::Mat &previous, cv::Mat &output)
{
    cv::split(frame, frameChannels_);
    cv::split(previous, previousChannels_);
    frameMeasure_.create(frame.size(), CV_16SC1);
    frameMeasure_.setTo(0);
    previousMeasure_.create(frame.size(), CV_16SC1);
    previousMeasure_.setTo(0);
    for (size_t c = 0; c < frameChannels_.size(); ++c) {
        multiScaleLapPyr(frameChannels_[c], channelMeasure_);
        // The strongest channel counts, so an edge in one colour is enough.
        cv::max(frameMeasure_, channelMeasure_, frameMeasure_);
        multiScaleLapPyr(previousChannels_[c], channelMeasure_);
        cv::max(previousMeasure_, channelMeasure_, previousMeasure_);
    }
    cv::max(frameMeasure_, previousMeasure_, combined_);
    computeWeights(calThresh(frameMeasure_));
    // Softens abrupt weight changes between neighbouring pixels, which would show as seams.
    cv::GaussianBlur(weight_, weight_, cv::Size(3, 3), 1.0, 1.0);
    depthMatInterpolate(frame, previous, weight_, output);
}

void CStackFuser::depthMatInterpolate(const cv::Mat &frame, const cv::Mat &previous,
                                      const cv::Mat &weight, cv::Mat &output)
{
    output.create(frame.size(), CV_8UC3);
    for (int y = 0; y < frame.rows; ++y) {
        const uint8_t *f = frame.ptr<uint8_t>(y);
        const uint8_t *p = previous.ptr<uint8_t>(y);
        const float *w = weight.ptr<float>(y);
        uint8_t *o = output.ptr<uint8_t>(y);
        for (int x = 0; x < frame.cols; ++x) {
            const float wf = w[x];
            for (int c = 0; c < 3; ++c) {
                const int a = cv::saturate_cast<uint8_t>(p[3 * x + c] * (1.0f - wf));
                const int b = cv::saturate_cast<uint8_t>(f[3 * x + c] * wf);
                // Both shares are rounded before the sum: 255 and 255 at weight 0.5 give 128 + 128
                // = 256, which must be clamped.
                o[3 * x + c] = cv::saturate_cast<uint8_t>(a + b);
            }
        }
    }
}
