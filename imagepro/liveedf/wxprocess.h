#pragma once
// The per-frame step of the live depth-of-field engine: for every frame after the first it
// balances the brightness of the frame and of the last composite, finds the frame's shift and
// scale against the composite on grey pyramids, resamples the frame onto the composite and lets
// the focus fuser chosen by the method merge it. Runs on the engine's worker thread only.
//
// Every image is 8-bit three-channel and of the run's frame size. A frame of another size, or
// of another type, throws cv::Exception (StsUnmatchedSizes / StsUnsupportedFormat) before
// anything is touched, so the engine can end the run with its error event.

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

class CEdfFuser;
enum eImageproEdfMethod : int;

class CWxProcess
{
public:
    // 0 and 1: pyramid fuser in that mode; 2: stack fuser; anything else: no fuser, and
    // process() then leaves its output untouched.
    explicit CWxProcess(eImageproEdfMethod method);
    ~CWxProcess();
    CWxProcess(const CWxProcess &) = delete;
    CWxProcess &operator=(const CWxProcess &) = delete;

    void init(const cv::Mat &frame);
    void process(cv::Mat &frame, cv::Mat &output);

    void balanceBrightness(cv::Mat &frame, cv::Mat &previous);
    void alignment(cv::Mat &frame, cv::Mat &previous);
    void calTransParams(const cv::Mat &frame, const cv::Mat &previous, int &dx, int &dy,
                        float &scale);
    // Sum of squared grey differences on a sparse grid (the name is historical).
    int64_t calcL1Norm(const cv::Mat &previous, const cv::Mat &frame, const int &dx, const int &dy,
                       const float &scale);
    void transImg(cv::Mat &image, const int &dx, const int &dy, const float &scale);

private:
    friend struct CWxProcessTestAccess;

    std::unique_ptr<CEdfFuser> fuser_;
    cv::Mat previous_;

    // Work images kept across frames.
    std::vector<cv::Mat> previousPyr_;
    std::vector<cv::Mat> framePyr_;
    cv::Mat transSource_;
    std::vector<int> gridColumns_;
    // The transform the last alignment found (level-0 pixels, scale factor).
    int lastDx_ = 0;
    int lastDy_ = 0;
    float lastScale_ = 1.0f;
};
