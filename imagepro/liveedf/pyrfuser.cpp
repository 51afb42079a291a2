/*
 * Merges frames into one composite through image pyramids: each channel is split into detail
 * levels and a coarse rest, merged level by level with the stored composite, then rebuilt to 8
 * bits. init builds composite_ from the first frame; each doFuse updates it in place, so the
 * result depends on the frames since init. The three channels run in parallel, each with its own
 * parameters, scratch buffers and composite levels. The weights they share in method 1 are
 * finished before the threads start.
 */
#include "imagepro/liveedf/pyrfuser.h"

#include <cfloat>
#include <exception>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

CPyrFuser::CPyrFuser(int method) : method_(method) {}

CPyrFuser::~CPyrFuser() = default;

// Method 1 blends by weight, method 0 picks the stronger coefficient; with any other value output
// is left untouched.
void CPyrFuser::doFuse(const cv::Mat &frame, cv::Mat &output)
{
    if (method_ == 1)
        fuse1(frame, output);
    else if (method_ == 0)
        fuse2(frame, output);
}

void CPyrFuser::init(const cv::Mat &frame)
{
    CV_Assert(frame.type() == CV_8UC3);
    cv::split(frame, inputs_);
    for (int c = 0; c < 3; ++c) {
        // A new run starts from new storage: nothing of an earlier composite may leak into it.
        composite_[c].clear();
        buildPyr(inputs_[c], composite_[c], scratch_[c]);
    }
}

void CPyrFuser::buildPyr(const cv::Mat &channel, std::vector<cv::Mat> &pyramid)
{
    Scratch scratch;
    buildPyr(channel, pyramid, scratch);
}

void CPyrFuser::fusePyr(const std::vector<cv::Mat> &pyramid, cv::Mat &output)
{
    Scratch scratch;
    fusePyr(pyramid, output, scratch);
}

// Level k holds current - pyrUp(pyrDown(current)); the reduced image is written straight into
// slot k + 1, which becomes the next level's current (or the low-pass rest after 7 steps).
void CPyrFuser::buildPyr(const cv::Mat &channel, std::vector<cv::Mat> &pyramid, Scratch &scratch)
{
    CV_Assert(channel.type() == CV_8UC1);
    pyramid.resize(kLevels);
    scratch.expanded.resize(kLevels - 1);
    channel.convertTo(pyramid[0], CV_32F, 1.0 / 255);
    for (int k = 0; k < kLevels - 1; ++k) {
        // Has to read level k before the subtraction below replaces it with its detail.
        cv::pyrDown(pyramid[k], pyramid[k + 1]);
        // The size is passed because halving rounds up: a width of 5 shrinks to 3, and doubling
        // that by default would give 6.
        cv::pyrUp(pyramid[k + 1], scratch.expanded[k], pyramid[k].size());
        cv::subtract(pyramid[k], scratch.expanded[k], pyramid[k]);
    }
}

void CPyrFuser::fusePyr(const std::vector<cv::Mat> &pyramid, cv::Mat &output, Scratch &scratch)
{
    CV_Assert(pyramid.size() == size_t(kLevels));
    scratch.expanded.resize(kLevels - 1);
    const cv::Mat *current = &pyramid[kLevels - 1];
    // Goes from coarsest to finest, adding back what buildPyr subtracted. The sums go into
    // scratch, as the pyramid passed in is the composite kept for the next frame.
    for (int k = kLevels - 2; k >= 0; --k) {
        cv::pyrUp(*current, scratch.expanded[k], pyramid[k].size());
        cv::add(pyramid[k], scratch.expanded[k], scratch.expanded[k]);
        current = &scratch.expanded[k];
    }
    // convertTo rounds and saturates, which clamps reconstructions outside 0..1.
    current->convertTo(output, CV_8U, 255);
}

void CPyrFuser::checkFrame(const cv::Mat &frame) const
{
    // Thrown here, on the caller's thread: a channel thread meeting a mismatched frame would
    // read out of bounds or throw where nobody catches it.
    if (composite_[0].size() != size_t(kLevels))
        CV_Error(cv::Error::StsBadArg, "CPyrFuser: doFuse before init");
    if (frame.type() != CV_8UC3)
        CV_Error(cv::Error::StsUnsupportedFormat, "CPyrFuser: frame is not 8-bit 3-channel");
    if (frame.size() != composite_[0][0].size())
        CV_Error(cv::Error::StsUnmatchedSizes, "CPyrFuser: frame and composite differ in size");
}

void CPyrFuser::prepareChannels(const cv::Mat &frame)
{
    cv::split(frame, inputs_);
    // Allocated before the threads run: convertTo in fusePyr then finds a buffer of matching size
    // and type and writes into it, and the final merge reads those pixels.
    outputs_.resize(3);
    for (cv::Mat &out : outputs_)
        out.create(frame.size(), CV_8UC1);
}

void CPyrFuser::runChannelThreads(void (*entry)(void *, void *), void *items, size_t itemSize)
{
    workers_.clear();
    workers_.reserve(3);
    std::exception_ptr errors[3];
    auto run = [this, entry, items, itemSize, &errors](int c) {
        try {
            entry(static_cast<char *>(items) + c * itemSize, this);
        } catch (...) {
            errors[c] = std::current_exception();
        }
    };
    bool onThread[3] = {false, false, false};
    for (int c = 0; c < 3; ++c) {
        try {
            workers_.emplace_back(run, c);
            onThread[c] = true;
        } catch (const std::exception &) {
            // The system gives no further thread: this channel is fused here, after the
            // others have started, and the composite is the same.
        }
    }
    for (int c = 0; c < 3; ++c)
        if (!onThread[c])
            run(c);
    // Every started thread is joined before anything is rethrown, since they write into the local
    // errors array. Of several failures the lowest channel's is reported.
    for (std::thread &t : workers_)
        if (t.joinable())
            t.join();
    for (const std::exception_ptr &e : errors)
        if (e)
            std::rethrow_exception(e);
}

void CPyrFuser::fuse2(const cv::Mat &frame, cv::Mat &output)
{
    checkFrame(frame);
    prepareChannels(frame);
    for (int c = 0; c < 3; ++c)
        params2_[c] = Params2{inputs_[c], outputs_[c], composite_[c]};
    runChannelThreads(&CPyrFuser::sthreadFuse2, params2_, sizeof(Params2));
    cv::merge(outputs_, output);
}

void CPyrFuser::fuse1(const cv::Mat &frame, cv::Mat &output)
{
    checkFrame(frame);
    prepareChannels(frame);
    // Runs before the threads start because it reads the composites of all three channels, which
    // the threads then change.
    genWeightMat(inputs_, luminance_, magnitude_);
    for (int c = 0; c < 3; ++c)
        params1_[c] = Params1{inputs_[c], outputs_[c], luminance_, magnitude_, composite_[c]};
    runChannelThreads(&CPyrFuser::sthreadFuse1, params1_, sizeof(Params1));
    cv::merge(outputs_, output);
}

// Gives |luminance| / (|luminance| + magnitude), from 0 to 1: 0.3 against 0.1 gives 0.75. scratch
// holds |luminance| until the division, so it must not share pixels with weight.
void CPyrFuser::weightOf(const cv::Mat &luminance, const cv::Mat &magnitude, cv::Mat &weight,
                         cv::Mat &scratch)
{
    cv::absdiff(luminance, cv::Scalar::all(0), scratch);
    cv::add(scratch, magnitude, weight);
    // FLT_MIN (2^-126) keeps 0 / 0 from turning into NaN where both are 0.
    cv::add(weight, cv::Scalar::all(FLT_MIN), weight);
    cv::divide(scratch, weight, weight);
}

void CPyrFuser::genWeightMat(const std::vector<cv::Mat> &channels,
                             std::vector<cv::Mat> &luminancePyramid,
                             std::vector<cv::Mat> &magnitudePyramid)
{
    const double n = double(channels.size());
    Scratch &s = mainScratch_;
    s.absFrame.resize(2);
    luminanceImage_.create(channels[0].size(), CV_8UC1);
    luminanceImage_.setTo(0);
    for (const cv::Mat &ch : channels) {
        // Each share is rounded before the sum, so three samples of 100 give 33 * 3 = 99; the
        // maximum, 85 * 3 = 255, still fits 8 bits.
        ch.convertTo(s.absFrame[0], CV_8U, 1.0 / n);
        cv::add(luminanceImage_, s.absFrame[0], luminanceImage_);
    }
    buildPyr(luminanceImage_, luminancePyramid, s);

    magnitudePyramid.resize(kLevels);
    weight_.resize(kLevels);
    weightRest_.resize(kLevels);
    for (int k = 0; k < kLevels; ++k) {
        magnitudePyramid[k].create(composite_[0][k].size(), CV_32F);
        magnitudePyramid[k].setTo(0);
        for (size_t c = 0; c < channels.size(); ++c) {
            // Averages strengths, not signed values: coefficients 0.3, -0.6 and 0 give 0.3.
            cv::absdiff(composite_[c][k], cv::Scalar::all(0), s.absFrame[1]);
            s.absFrame[1].convertTo(s.absFrame[1], CV_32F, 1.0 / n);
            cv::add(magnitudePyramid[k], s.absFrame[1], magnitudePyramid[k]);
        }
        weightOf(luminancePyramid[k], magnitudePyramid[k], weight_[k], s.absFrame[1]);
        cv::subtract(cv::Scalar::all(1.0), weight_[k], weightRest_[k]);
    }
}

void CPyrFuser::threadFuse1(void *item)
{
    Params1 &p = *static_cast<Params1 *>(item);
    // The item's position in params1_ is the channel number, which gives each thread its own
    // scratch; item must point into that array.
    Scratch &s = scratch_[&p - params1_];
    buildPyr(p.input, s.framePyr, s);
    // With weight 0.75, a composite value of 0.2 and a frame value of 0.6 become 0.05 + 0.45 =
    // 0.5. The coarse rest is blended the same way.
    for (int k = 0; k < kLevels; ++k) {
        // composite = composite * (1 - weight) + frame * weight, in the stored level.
        cv::multiply(p.composite[k], weightRest_[k], p.composite[k]);
        cv::multiply(s.framePyr[k], weight_[k], s.framePyr[k]);
        cv::add(p.composite[k], s.framePyr[k], p.composite[k]);
    }
    fusePyr(p.composite, p.output, s);
}

void CPyrFuser::threadFuse2(void *item)
{
    Params2 &p = *static_cast<Params2 *>(item);
    Scratch &s = scratch_[&p - params2_];
    buildPyr(p.input, s.framePyr, s);
    s.absFrame.resize(kLevels);
    s.absComposite.resize(kLevels);
    s.mask.resize(kLevels);
    for (int k = 0; k < kLevels; ++k) {
        // Blending with a 0/1 mask is exactly copying the frame's coefficient where its
        // magnitude is strictly larger; ties keep the composite.
        cv::absdiff(s.framePyr[k], cv::Scalar::all(0), s.absFrame[k]);
        cv::absdiff(p.composite[k], cv::Scalar::all(0), s.absComposite[k]);
        cv::compare(s.absFrame[k], s.absComposite[k], s.mask[k], cv::CMP_GT);
        // The signed value is copied: -0.4 replaces 0.3. The last level, the low-pass rest, has no
        // negative values, so there the brighter one wins. Unselected pixels survive because both
        // images match in size and type.
        s.framePyr[k].copyTo(p.composite[k], s.mask[k]);
    }
    fusePyr(p.composite, p.output, s);
}

void CPyrFuser::sthreadFuse1(void *item, void *fuser)
{
    static_cast<CPyrFuser *>(fuser)->threadFuse1(item);
}

// Static, so that it fits the plain function pointer of runChannelThreads, which passes the fuser
// as second argument.
void CPyrFuser::sthreadFuse2(void *item, void *fuser)
{
    static_cast<CPyrFuser *>(fuser)->threadFuse2(item);
}
