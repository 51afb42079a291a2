#pragma once
// The focus fuser behind the depth-of-field frame step: it merges every aligned frame of a run
// into the composite it keeps. init() takes the first frame of the run; doFuse() takes each later
// frame and writes the new composite. Frames are 8-bit three-channel images of one size; a
// frame of another size or type, or doFuse before init, throws cv::Exception on the caller's
// thread. output is filled through Mat::create, so pass an image that shares no pixels with
// anything still being read (such as a published composite): an empty one is always safe.

namespace cv
{
class Mat;
}

class CEdfFuser
{
public:
    virtual ~CEdfFuser() = default;
    virtual void doFuse(const cv::Mat &frame, cv::Mat &output) = 0;
    virtual void init(const cv::Mat &frame) = 0;
};
