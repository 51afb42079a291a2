#pragma once
// The live extended-depth-of-field engine: the camera object pushes every shown frame, a worker
// thread fuses it into the composite with the per-frame step, publishes the composite and
// calls the result callback; the GUI side copies the composite out with readData.
//
// Threads: the GUI thread constructs, starts, pushes, reads, stops and destroys; the worker
// runs threadProcess, every processing step and both callbacks (the pyramid fuser starts and
// joins three channel threads of its own inside each frame).
//
// Locks: the queue mutex guards the frame queue and the pool of spare frame buffers; the
// result mutex guards the published composite. They are never held together, and neither is
// held while a frame is processed or a callback runs.
//
// A run's frame size is that of its first frame: a frame of another size ends the run with
// the error event and no result callback, and the last composite stays readable.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "imagepro/global/imagepro_format.h"

class CWxProcess;
struct CEdfProTestAccess;

enum eImageproEdfMethod : int { EDF_METHOD_0 = 0, EDF_METHOD_1 = 1, EDF_METHOD_2 = 2 };
enum eImageproEdfEvent : int { EDF_EVENT_ERROR = 1, EDF_EVENT_NOMEM = 2 };

// (user, status 0, first pixel, stride in bytes, width, height, OpenCV type). The pixels stay
// valid only until the next composite is published: copy them through readData.
typedef void (*EdfCallback)(void *user, int status, void *data, int stride, int width, int height,
                            int type);
typedef void (*EdfEventCallback)(void *user, eImageproEdfEvent event);

class CEdfPro
{
public:
    // eventCallback may be null (events are then dropped). Methods other than 0-2 have no
    // fuser: the first frame is published, later frames are taken without publishing.
    CEdfPro(eImageproEdfMethod method, EdfCallback callback, EdfEventCallback eventCallback,
            void *user, eImageproFormat format);
    // Stops the worker (after the frame in progress) and drops every queued frame.
    ~CEdfPro();
    CEdfPro(const CEdfPro &) = delete;
    CEdfPro &operator=(const CEdfPro &) = delete;

    // Once per engine. False when the worker thread could not be started: the engine then
    // stays idle (pushes are ignored) and may be destroyed or started again.
    bool startProcess();
    // Blocks until the worker has finished the frame in hand; safe without a worker.
    void stopProcess();
    // Ignored unless running. Copies the buffer (stride 0: the format's own row length);
    // the caller may reuse it on return. At most kQueueLength frames wait: the oldest goes.
    // A frame that cannot be copied (no memory) is skipped; kFailedCopiesToEnd of them in a
    // row end the run with EDF_EVENT_NOMEM from the worker, instead of a run that goes on
    // without a frame.
    void pushBack(void *buffer, int width, int height, int bits, int stride);
    // Copies min(result rows, maxRows) rows of min(rowLength, the result's row bytes) bytes
    // to dst + i * rowLength; returns the rows copied, 0 (nothing written) before the first
    // composite.
    int readData(void *dst, int rowLength, int maxRows);

    static constexpr int kQueueLength = 3;
    static constexpr int kFailedCopiesToEnd = 10;

private:
    friend struct CEdfProTestAccess;

    static void sthreadProcess(void *self);
    void threadProcess();
    void processBuffer(cv::Mat &frame);
    void doEdfCallBack(cv::Mat &frame);
    void doEventCallBack(eImageproEdfEvent event);
    // A spare buffer of that size and type from the pool, or an empty image.
    cv::Mat takeSpare(int rows, int cols, int type);
    void giveSpare(cv::Mat &frame);

    eImageproFormat format_;
    // Guards queue_ and spares_.
    std::mutex queueMutex_;
    // Guards result_ and the pixels it shares.
    std::mutex resultMutex_;
    std::unique_ptr<std::thread> worker_;
    std::deque<cv::Mat> queue_;
    EdfCallback callback_;
    EdfEventCallback eventCallback_;
    void *user_;
    std::atomic<bool> running_{false};
    // Frames in a row whose copy failed; any frame copied starts the count again.
    std::atomic<int> failedCopies_{0};
    cv::Mat result_;
    std::unique_ptr<CWxProcess> processor_;

    // Worker only: the run's frame size, and the two fused images published in turn, so
    // that a fusion never writes into the pixels readData may be copying.
    cv::Size runSize_;
    cv::Mat outputs_[2];
    int nextOutput_ = 0;
    // Frame buffers kept for reuse: a fresh full-HD allocation costs more in page faults
    // than the copy itself.
    std::vector<cv::Mat> spares_;

    // Tests only: run by the worker before it looks at the queue, and at the start of
    // processBuffer.
    std::function<void()> beforeTake_;
    std::function<void(cv::Mat &)> beforeProcess_;
};
