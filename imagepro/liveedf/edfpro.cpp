#include "imagepro/liveedf/edfpro.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

#include <opencv2/core.hpp>

#include "imagepro/global/parallel_pool.h"
#include "imagepro/liveedf/wxprocess.h"

namespace
{

// Spare frame buffers kept beyond the queue: one per waiting frame and the one in hand.
constexpr size_t kMaxSpares = CEdfPro::kQueueLength + 1;
constexpr auto kIdlePoll = std::chrono::milliseconds(20);

} // namespace

CEdfPro::CEdfPro(eImageproEdfMethod method, EdfCallback callback, EdfEventCallback eventCallback,
                 void *user, eImageproFormat format)
    : format_(format), callback_(callback), eventCallback_(eventCallback), user_(user),
      processor_(std::make_unique<CWxProcess>(method))
{
    // The fusion's OpenCV loops must never start a thread where a refusal cannot be caught.
    ParallelPool::install();
}

CEdfPro::~CEdfPro()
{
    stopProcess();
}

bool CEdfPro::startProcess()
{
    if (worker_)
        return true;
    failedCopies_ = 0;
    running_ = true;
    try {
        worker_ = std::make_unique<std::thread>(&CEdfPro::sthreadProcess, this);
    } catch (const std::exception &) {
        // No thread to be had (std::system_error) or no memory for it: there is no run, and
        // pushed frames are ignored as before a start.
        running_ = false;
        worker_.reset();
        return false;
    }
    return true;
}

void CEdfPro::stopProcess()
{
    running_ = false;
    if (!worker_)
        return;
    if (worker_->joinable())
        worker_->join();
    worker_.reset();
}

void CEdfPro::pushBack(void *buffer, int width, int height, int, int stride)
{
    if (!running_ || !buffer || width <= 0 || height <= 0 || stride < 0)
        return;
    cv::Mat frame;
    try {
        const cv::Mat in = infmtmat(format_, buffer, width, height, stride, true);
        if (in.u) {
            // The conversion already made an image of its own.
            frame = in;
        } else {
            // A header over the camera's buffer, which is reused once this returns.
            frame = takeSpare(in.rows, in.cols, in.type());
            in.copyTo(frame);
        }
    } catch (...) {
        // No memory for the copy: this frame is skipped and counted; the GUI thread must not
        // unwind. The worker ends the run once the count says that no frame comes through.
        ++failedCopies_;
        return;
    }
    cv::Mat dropped;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (queue_.size() >= size_t(kQueueLength)) {
            dropped = std::move(queue_.front());
            queue_.pop_front();
        }
        // The queue rarely allocates a block of its own; a refusal skips the frame likewise.
        try {
            queue_.push_back(std::move(frame));
        } catch (...) {
            ++failedCopies_;
            return;
        }
    }
    failedCopies_ = 0;
    if (!dropped.empty())
        giveSpare(dropped);
}

int CEdfPro::readData(void *dst, int rowLength, int maxRows)
{
    if (!dst || rowLength <= 0 || maxRows <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(resultMutex_);
    if (result_.empty())
        return 0;
    const int rows = std::min(result_.rows, maxRows);
    const size_t len = std::min(size_t(rowLength), size_t(result_.cols) * result_.elemSize());
    auto *out = static_cast<unsigned char *>(dst);
    for (int y = 0; y < rows; ++y)
        std::memcpy(out + size_t(y) * size_t(rowLength), result_.ptr(y), len);
    return rows;
}

void CEdfPro::sthreadProcess(void *self)
{
    static_cast<CEdfPro *>(self)->threadProcess();
}

void CEdfPro::threadProcess()
{
    while (running_) {
        if (failedCopies_ >= kFailedCopiesToEnd) {
            // No frame could be copied for a while: the run would go on empty.
            running_ = false;
            doEventCallBack(EDF_EVENT_NOMEM);
            break;
        }
        if (beforeTake_) {
            beforeTake_();
            if (!running_)
                break;
        }
        cv::Mat frame;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            if (!queue_.empty()) {
                frame = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (frame.empty()) {
            std::this_thread::sleep_for(kIdlePoll);
            continue;
        }
        // Every failure ends the run for good: the composite so far stays readable.
        eImageproEdfEvent failure = eImageproEdfEvent(0);
        try {
            processBuffer(frame);
        } catch (const cv::Exception &e) {
            failure = e.code == cv::Error::StsNoMem ? EDF_EVENT_NOMEM : EDF_EVENT_ERROR;
        } catch (...) {
            // Not only std::exception: anything escaping here would end the program.
            failure = EDF_EVENT_ERROR;
        }
        if (failure) {
            running_ = false;
            doEventCallBack(failure);
            break;
        }
        bool published;
        {
            std::lock_guard<std::mutex> lock(resultMutex_);
            published = result_.data == frame.data;
        }
        // The first frame of a run may be the composite itself; any other one is spare now.
        if (!published)
            giveSpare(frame);
    }
}

void CEdfPro::processBuffer(cv::Mat &frame)
{
    if (beforeProcess_)
        beforeProcess_(frame);
    if (frame.empty())
        return;
    doEdfCallBack(frame);
}

void CEdfPro::doEdfCallBack(cv::Mat &frame)
{
    cv::Mat published;
    if (runSize_.empty()) {
        processor_->init(frame);
        runSize_ = frame.size();
        const cv::Mat out = outfmtmat(format_, frame, true);
        std::lock_guard<std::mutex> lock(resultMutex_);
        result_ = out;
        published = result_;
    } else {
        // The step and its fuser assume the run's frame size throughout.
        if (frame.size() != runSize_)
            CV_Error(cv::Error::StsUnmatchedSizes, "CEdfPro: the frame size changed in a run");
        // The buffer not published last time: readData may be copying the other one.
        cv::Mat &output = outputs_[nextOutput_];
        processor_->process(frame, output);
        if (output.empty())
            return; // no fuser for this method
        nextOutput_ ^= 1;
        const cv::Mat out = outfmtmat(format_, output, true);
        std::lock_guard<std::mutex> lock(resultMutex_);
        result_ = out;
        published = result_;
    }
    if (callback_)
        callback_(user_, 0, published.data, int(published.step[0]), published.cols, published.rows,
                  published.type());
}

void CEdfPro::doEventCallBack(eImageproEdfEvent event)
{
    if (eventCallback_)
        eventCallback_(user_, event);
}

cv::Mat CEdfPro::takeSpare(int rows, int cols, int type)
{
    cv::Mat spare;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        while (!spares_.empty() && spare.empty()) {
            cv::Mat m = std::move(spares_.back());
            spares_.pop_back();
            if (m.rows == rows && m.cols == cols && m.type() == type)
                spare = std::move(m);
        }
    }
    return spare;
}

void CEdfPro::giveSpare(cv::Mat &frame)
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (spares_.size() < kMaxSpares && frame.isContinuous())
        spares_.push_back(std::move(frame));
}
