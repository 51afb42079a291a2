#pragma once
// Pyramid focus fuser (methods 0 and 1): the composite is an 8-level Laplacian pyramid per
// colour channel, 32-bit float, values of the 8-bit image scaled to 0..1.
//
// Threads: doFuse() runs on the caller's thread (the depth-of-field worker) and starts one
// thread per colour channel. Each channel thread writes only its own composite pyramid, its own
// scratch buffers and its own output channel; the split inputs and the shared luminance, magnitude
// and weight pyramids are only read while they run. All three are joined before doFuse() returns,
// so no lock is needed. An exception in a channel thread is kept, the others are still joined,
// and the first one is rethrown on the caller's thread. A channel whose thread the system
// refuses is fused on the caller's thread instead.

#include "imagepro/liveedf/edffuser.h"

#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

class CPyrFuser : public CEdfFuser
{
public:
    static constexpr int kLevels = 8;

    struct Params1 {
        cv::Mat input;
        cv::Mat output;
        std::vector<cv::Mat> luminance;
        std::vector<cv::Mat> magnitude;
        std::vector<cv::Mat> composite;
    };
    struct Params2 {
        cv::Mat input;
        cv::Mat output;
        std::vector<cv::Mat> composite;
    };

    explicit CPyrFuser(int method);
    ~CPyrFuser() override;

    void doFuse(const cv::Mat &frame, cv::Mat &output) override;
    void init(const cv::Mat &frame) override;

    // 7 band-pass levels, finest first, then the low-pass rest; the channel must be 8-bit.
    void buildPyr(const cv::Mat &channel, std::vector<cv::Mat> &pyramid);
    // Inverse of buildPyr, rounded and clamped to 8 bits.
    void fusePyr(const std::vector<cv::Mat> &pyramid, cv::Mat &output);

    void fuse1(const cv::Mat &frame, cv::Mat &output);
    void fuse2(const cv::Mat &frame, cv::Mat &output);
    void genWeightMat(const std::vector<cv::Mat> &channels, std::vector<cv::Mat> &luminancePyramid,
                      std::vector<cv::Mat> &magnitudePyramid);
    void threadFuse1(void *item);
    void threadFuse2(void *item);
    static void sthreadFuse1(void *item, void *fuser);
    static void sthreadFuse2(void *item, void *fuser);

private:
    friend struct CPyrFuserTestAccess;

    // Buffers of one channel thread, kept across frames: a fresh full-size float image costs
    // more in page faults than the arithmetic done on it.
    struct Scratch {
        std::vector<cv::Mat> framePyr;
        std::vector<cv::Mat> expanded;
        std::vector<cv::Mat> absFrame;
        std::vector<cv::Mat> absComposite;
        std::vector<cv::Mat> mask;
    };

    void buildPyr(const cv::Mat &channel, std::vector<cv::Mat> &pyramid, Scratch &scratch);
    void fusePyr(const std::vector<cv::Mat> &pyramid, cv::Mat &output, Scratch &scratch);
    void checkFrame(const cv::Mat &frame) const;
    void prepareChannels(const cv::Mat &frame);
    void runChannelThreads(void (*entry)(void *, void *), void *items, size_t itemSize);
    // weight = |luminance| / (|luminance| + magnitude + smallest normal float), element-wise.
    static void weightOf(const cv::Mat &luminance, const cv::Mat &magnitude, cv::Mat &weight,
                         cv::Mat &scratch);

    Params1 params1_[3];
    Params2 params2_[3];
    std::vector<cv::Mat> composite_[3];
    int method_;
    std::vector<std::thread> workers_;

    Scratch scratch_[3];
    std::vector<cv::Mat> inputs_;
    std::vector<cv::Mat> outputs_;
    std::vector<cv::Mat> luminance_;
    std::vector<cv::Mat> magnitude_;
    // The method-1 weight depends only on the luminance and magnitude pyramids, which all three
    // channels share, so it is computed once per frame, together with 1 - weight.
    std::vector<cv::Mat> weight_;
    std::vector<cv::Mat> weightRest_;
    cv::Mat luminanceImage_;
    Scratch mainScratch_;
};
