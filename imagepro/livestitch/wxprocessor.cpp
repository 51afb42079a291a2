/*
 * Runs live stitching: frames pushed by the caller are copied into a bounded queue, and one worker
 * thread takes the sharpest of the oldest few, registers it against a reference frame and reports
 * its place through the stitch callback. Frames graded good and sharp enough go on to the blender,
 * which paints on its own thread and reports back through a static callback. The queue, the
 * callbacks and the canvas flags are shared between threads, the first two under their own
 * mutexes. An engine can be destroyed in place or handed to a background thread that waits for its
 * threads to end.
 */
#include "imagepro/livestitch/wxprocessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imagepro/global/parallel_pool.h"

namespace
{

// Places are rounded after a small bias so that a position of exactly -0.5 goes to 0.
int placeOf(double v) { return int(std::round(v + 0.05)); }

// A one-channel image is cloned, so the result never shares pixels with the input.
cv::Mat grayOf(const cv::Mat &image)
{
    cv::Mat gray;
    if (image.channels() == 1)
        gray = image.clone();
    else
        cv::cvtColor(image, gray, cv::COLOR_RGB2GRAY);
    return gray;
}

// Set once the retirement below is gone (at exit): later engines are destroyed in place.
std::atomic<bool> g_retirementGone{false};

// Destroys retired engines one after another on its own thread; joined at exit.
class Retirement
{
public:
    // stop_ is set under the mutex so that run() cannot test its condition, miss the notification
    // and then sleep for good. The flag goes up first, which sends later retirements to a plain
    // delete instead of to this object.
    ~Retirement()
    {
        g_retirementGone = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    // The thread starts with the first engine. Push and count happen under one lock, so run()
    // cannot lower the count before it was raised.
    void add(CWxProcessor *engine)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        try {
            if (!thread_.joinable())
                thread_ = std::thread(&Retirement::run, this);
            waiting_.push_back(engine);
        } catch (const std::exception &) {
            // No thread to retire it on (or no room in the list): it goes here and now, which
            // holds the caller for the joins of its threads but loses nothing. A later
            // retirement tries the thread again.
            lock.unlock();
            delete engine;
            return;
        }
        ++count_;
        wake_.notify_all();
    }
    // Includes the engine being destroyed at the moment, since the count drops after the delete
    // and not when the engine leaves the list.
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
            // Being awake with an empty list means stop_ is set. The list is tested rather than
            // stop_, so engines still waiting at exit are destroyed before the thread ends.
            if (waiting_.empty())
                return;
            CWxProcessor *engine = waiting_.front();
            waiting_.erase(waiting_.begin());
            // Deleting an engine joins its threads and can take a while; with the lock held, add()
            // and count() would block their callers for as long.
            lock.unlock();
            delete engine;
            lock.lock();
            --count_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<CWxProcessor *> waiting_;
    int count_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

Retirement &retirement()
{
    static Retirement r;
    return r;
}

} // namespace

// Runs while the arguments of the delegated constructor are evaluated, before any member exists,
// so it must not depend on engine state. It lets that constructor use one fitted size for both the
// canvas and its centre point.
cv::Size CWxProcessor::fittedCanvas(eImageproFormat format, int width, int height,
                                    long canvasWidth, long canvasHeight)
{
    CWxBlend::fitInitialCanvas(format, width, height, canvasWidth, canvasHeight);
    return cv::Size(int(canvasWidth), int(canvasHeight));
}

CWxProcessor::CWxProcessor(int width, int height, long canvasWidth, long canvasHeight,
                           int background, StitchCallback callback,
                           StitchEventCallback eventCallback, void *user, eImageproFormat format)
    : CWxProcessor(width, height,
                   fittedCanvas(format, width, height, canvasWidth, canvasHeight), background,
                   callback, eventCallback, user, format)
{
}

CWxProcessor::CWxProcessor(int width, int height, cv::Size canvas, int background,
                           StitchCallback callback, StitchEventCallback eventCallback, void *user,
                           eImageproFormat format)
    : format_(format), width_(width), height_(height),
      blender(format, width, height, canvas.width, canvas.height,
              cv::Point(canvas.width / 2, canvas.height / 2), background,
              &CWxProcessor::blendCallBack, this),
      callback_(callback), eventCallback_(eventCallback), user_(user),
      registration_(width, height, &CWxProcessor::registrationCallBack, this)
{
    // The engine's OpenCV loops must never start a thread where a refusal cannot be caught.
    ParallelPool::install();
    // Squares each gradient and scales it back to 8 bits, which favours strong edges and drops
    // faint ones: 255 stays 255, 128 becomes 64, and 11 or less rounds to 0.
    cv::Mat table(1, 256, CV_64F);
    for (int i = 0; i < 256; ++i)
        table.at<double>(0, i) = double(i) * double(i) / 255.0;
    table.convertTo(sharpnessTable_, CV_8U);
}

CWxProcessor::~CWxProcessor()
{
    // The blend thread calls back into this engine: both threads end before any member goes.
    stopProcess();
    blender.stopBlendThread();
}

// A worker not yet joined counts as a run, even when its loop has ended, so stopProcess() must
// come between two runs.
bool CWxProcessor::startProcess()
{
    if (worker_.joinable())
        return true;
    registration_.setState(1);
    failed_ = false;
    failedCopies_ = 0;
    // Set before the thread exists: the loop tests it first and would otherwise leave at once.
    running_ = true;
    try {
        worker_ = std::thread(&CWxProcessor::threadProcess, this);
    } catch (const std::exception &) {
        // No thread to be had: there is no run, and pushed frames are ignored.
        running_ = false;
        return false;
    }
    return true;
}

// Waits for the frame in work to finish. It must not be called from a callback on the worker
// thread, which would then join itself. Frames still queued stay there.
void CWxProcessor::stopProcess()
{
    running_ = false;
    if (worker_.joinable())
        worker_.join();
}

// Taking callbackMutex_ waits for a callback in progress; both callback paths test silenced_ under
// the same mutex, so none starts after that. The worker is not joined here and may still be
// finishing a frame.
void CWxProcessor::halt()
{
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        silenced_ = true;
    }
    running_ = false;
    blender.close();
}

// Takes over ownership: the caller must not use the engine afterwards. Halting comes before the
// handover, so callbacks have ended when this returns, though the threads may live on for a while.
void CWxProcessor::retire(CWxProcessor *engine)
{
    if (!engine)
        return;
    engine->halt();
    if (g_retirementGone)
        delete engine;
    else
        retirement().add(engine);
}

int CWxProcessor::retiring()
{
    return g_retirementGone ? 0 : retirement().count();
}

// Polled by the worker loop. The sleep while the canvas is pending keeps that loop from spinning.
bool CWxProcessor::canvasBuilt()
{
    if (blender.canvasReady())
        return true;
    if (blender.canvasFailed()) {
        endRun(STITCH_EVENT_NOMEM);
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return false;
}

void CWxProcessor::pushBack(void *buffer, int width, int height, int, int stride)
{
    if (!running_ || !buffer || width <= 0 || height <= 0)
        return;
    try {
        // The clone lets the caller reuse its buffer on return, and is made before the lock so
        // that the worker is not held up by the copy.
        cv::Mat frame = infmtmat(format_, buffer, width, height, stride, true).clone();
        std::lock_guard<std::mutex> lock(queueMutex_);
        // Tested before the push, so the queue holds at most kQueueLength + 1 frames; beyond that
        // the oldest goes.
        if (int(queue_.size()) > kQueueLength)
            queue_.pop_front();
        queue_.push_back(frame);
        ++pushed_;
    } catch (...) {
        // No memory for the copy (cv::Exception or std::bad_alloc): the frame is skipped and
        // counted; the caller is the camera's frame handler, which must not unwind. The
        // worker ends the run once the count says that no frame comes through.
        ++failedCopies_;
        return;
    }
    // A successful copy clears the count, so it takes failures in a row to end the run.
    failedCopies_ = 0;
}

void CWxProcessor::getCropParams(int &x, int &y, int &w, int &h)
{
    blender.getCropParams(x, y, w, h);
}

// Ends the run first, so that pushed frames are ignored and no callback reports while the picture
// is taken. An empty painted rectangle gives None; Failed means that there was a picture but it
// could not be handed out.
CWxProcessor::Result CWxProcessor::takeResult(cv::Mat &image, cv::Mat &painted)
{
    halt();
    int x = 0, y = 0, w = 0, h = 0;
    blender.getPaintedRect(x, y, w, h);
    if (w <= 0 || h <= 0)
        return Result::None;
    return blender.takeCrop(x, y, w, h, image, painted) ? Result::Taken : Result::Failed;
}

int CWxProcessor::pushed() const
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    return pushed_;
}

int CWxProcessor::queued() const
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    return int(queue_.size());
}

bool CWxProcessor::running() const { return running_; }

bool CWxProcessor::failed() const { return failed_; }

// Root mean square of the table-weighted gradients, as a value from 0 to 1. A gradient of 128
// everywhere maps to 64 and gives 64 / 255, about 0.25. An empty image gives 0.
double CWxProcessor::calFV(const cv::Mat &image) const
{
    if (image.empty())
        return 0;
    const cv::Mat gray = grayOf(image);
    cv::Mat gx, gy;
    // Signed 16-bit output keeps falling edges, which 8 bits would clip to 0; the absolute values
    // below saturate at 255.
    cv::Sobel(gray, gx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REFLECT_101);
    cv::Sobel(gray, gy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REFLECT_101);
    cv::Mat ax, ay, g;
    cv::convertScaleAbs(gx, ax);
    cv::convertScaleAbs(gy, ay);
    cv::max(ax, ay, g);
    cv::LUT(g, sharpnessTable_, g);
    cv::Mat g64;
    g.convertTo(g64, CV_64F);
    return std::sqrt(cv::mean(g64.mul(g64))[0]) / 255.0;
}

// Takes the sharpest of the six oldest frames and drops those older than it, so places advance in
// time. With sharpness 0.2, 0.5, 0.3 the second is taken, the first is dropped and the third
// stays. The lock is held while scoring, so pushBack() waits meanwhile.
bool CWxProcessor::chooseFrame(cv::Mat &frame)
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (queue_.empty())
        return false;
    const int n = std::min(int(queue_.size()), 6);
    int winner = 0;
    double best = 0;
    for (int i = 0; i < n; ++i) {
        const cv::Mat &f = queue_[size_t(i)];
        cv::Mat small;
        cv::resize(f, small, cv::Size(f.cols / scale_, f.rows / scale_), 0, 0, cv::INTER_LINEAR);
        const double s = calFV(small);
        // A later frame must be strictly sharper: among equals the oldest wins.
        if (i == 0 || s > best) {
            best = s;
            winner = i;
        }
    }
    registration_.setCurrentSharpness(best);
    // Copies the header and shares the pixels; the reference count keeps them alive past the
    // erase.
    frame = queue_[size_t(winner)];
    queue_.erase(queue_.begin(), queue_.begin() + winner + 1);
    return true;
}

void CWxProcessor::threadProcess()
{
    while (running_) {
        if (failedCopies_ >= kFailedCopiesToEnd) {
            endRun(STITCH_EVENT_NOMEM);
            break;
        }
        // Frames wait in the queue (the newest kept) while the blend thread builds the canvas.
        if (!canvasBuilt())
            continue;
        try {
            cv::Mat frame;
            if (!chooseFrame(frame)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (frameHook_)
                frameHook_(frame);
            processBuffer(frame);
        } catch (const cv::Exception &e) {
            endRun(e.code == cv::Error::StsNoMem ? STITCH_EVENT_NOMEM : STITCH_EVENT_ERROR);
        } catch (const std::bad_alloc &) {
            endRun(STITCH_EVENT_NOMEM);
        } catch (...) {
            // Not only std::exception: anything escaping here would end the program.
            endRun(STITCH_EVENT_ERROR);
        }
    }
}

void CWxProcessor::processBuffer(const cv::Mat &frame)
{
    if (frame.empty())
        return;
    cv::Mat G;
    grayOf(frame).convertTo(G, CV_32F);
    const int T = registration_.templateSize();

    if (reference_.empty()) {
        // Frames smaller than the template end the run here (the window does not fit).
        const cv::Rect centre((frame.cols - T) / 2, (frame.rows - T) / 2, T, T);
        // Measured before reference_ is set, so a throw here leaves no half-made reference.
        const double sharpness = calFV(frame(centre));
        reference_ = frame;
        referenceGray_ = G;
        referenceSharpness_ = sharpness;
        const cv::Point2d ref = registration_.referencePosition();
        doStitchCallBack(frame, placeOf(ref.x), placeOf(ref.y), STITCH_QUALITY_GOOD, sharpness);
        return;
    }

    // Read before doRegister(), which may change the state.
    const int stateBefore = registration_.state();
    double dx = 0, dy = 0;
    const auto grade =
        eImageproStitchQuality(registration_.doRegister(G, referenceGray_, dx, dy));
    const cv::Point2d current = registration_.currentPosition();
    const double sharpness = registration_.currentSharpness();
    // far_ still holds the verdict on the previous frame. After a far one, this frame is reported
    // as lost whatever its grade, but the call judges its place anew, so the next frame can be
    // treated normally again.
    if (far_) {
        doStitchCallBack(frame, placeOf(current.x), placeOf(current.y), STITCH_QUALITY_LOST,
                         sharpness);
        return;
    }
    // Must come before the reference is replaced below: sharpEnough() compares the frame with
    // reference_, and would otherwise compare it with itself.
    doStitchCallBack(frame, placeOf(current.x), placeOf(current.y), grade, sharpness);

    if (grade == STITCH_QUALITY_GOOD &&
        (std::abs(std::trunc(dx)) > 0.3 * width_ || std::abs(std::trunc(dy)) > 0.3 * height_)) {
        const int tx = int(std::trunc(dx)), ty = int(std::trunc(dy));
        const int w = width_ - std::abs(tx), h = height_ - std::abs(ty);
        // Both windows show the same content. For a 1000 x 800 frame with dx = 350 and dy = 0, the
        // reference window starts at x = 350 and the new one at 0, both 650 wide; with dx = -350
        // the starts swap.
        const cv::Rect refWindow(std::max(tx, 0), std::max(ty, 0), w, h);
        const cv::Rect newWindow(dx > 0 ? 0 : std::abs(tx), dy > 0 ? 0 : std::abs(ty), w, h);
        const cv::Rect inside(0, 0, width_, height_);
        if (w > 0 && h > 0 && (refWindow & inside) == refWindow &&
            (newWindow & inside) == newWindow) {
            cv::Mat refSmall, newSmall;
            cv::resize(reference_(refWindow), refSmall, cv::Size(w / 4, h / 4), 0, 0,
                       cv::INTER_LINEAR);
            cv::resize(frame(newWindow), newSmall, cv::Size(w / 4, h / 4), 0, 0,
                       cv::INTER_LINEAR);
            // The overlap must keep more than three quarters of the reference's sharpness, so that
            // a blurred frame does not become the one later frames are matched to.
            if (sharpness > 0.1 && calFV(newSmall) > 0.75 * calFV(refSmall)) {
                reference_ = frame;
                referenceGray_ = G.clone();
                referenceSharpness_ = sharpness;
                // Image and position must change together, because registration adds its offset to
                // the reference position.
                registration_.setReferencePosition(current);
            }
        }
    }

    // Lost both before and after this registration, yet graded good: tracking is declared resumed.
    // A frame on which the track was lost just now does not qualify.
    if (stateBefore == 2 && registration_.state() == 2 && grade == STITCH_QUALITY_GOOD) {
        registration_.setState(1);
        doEventCallBack(STITCH_EVENT_FOUND);
    }
}

// Compares the frame with the reference where they overlap. x and y arrive in view coordinates and
// are first turned back into those of the reference position.
bool CWxProcessor::sharpEnough(const cv::Mat &frame, int x, int y)
{
    blender.offsetFromView(x, y);
    const cv::Point2d ref = registration_.referencePosition();
    const int dx = int(std::trunc(x - ref.x)), dy = int(std::trunc(y - ref.y));
    const int T = registration_.templateSize();
    // The compared area is capped at the template side. With width 1000 and T = 400, dx = 350
    // gives 400 and dx = 900 gives 100.
    const int w = std::min(width_ - std::abs(dx), T), h = std::min(height_ - std::abs(dy), T);
    const cv::Rect refWindow(std::max(dx, 0), std::max(dy, 0), w, h);
    const cv::Rect newWindow(dx > 0 ? 0 : -dx, dy > 0 ? 0 : -dy, w, h);
    const cv::Rect inside(0, 0, width_, height_);
    // No overlap with the reference: nothing to compare, so not sharp enough.
    if (w <= 0 || h <= 0 || (refWindow & inside) != refWindow ||
        (newWindow & inside) != newWindow)
        return false;
    const double mine = calFV(frame(newWindow)), theirs = calFV(reference_(refWindow));
    if (mine > 0.95 * theirs)
        return true;
    // With little overlap left the bar is lowered, so that the stitch can still advance: at width
    // 1000 and dx = 850, 0.46 against 0.5 passes here but fails the 0.95 test.
    if (std::abs(dx) > 0.8 * width_ || std::abs(dy) > 0.8 * height_)
        return mine > 0.9 * theirs;
    return false;
}

// Places the frame in the view, grows the canvas if needed, queues the frame for painting and then
// reports, in that order, so the callback sees the canvas after any growth. A far frame after the
// first is reported but neither painted nor allowed to grow the canvas.
void CWxProcessor::doStitchCallBack(const cv::Mat &frame, int x, int y,
                                    eImageproStitchQuality quality, double sharpness)
{
    bool far = false, outside = false;
    const bool candidate = blender.offsetToView(x, y, far, outside);
    far_ = far;
    const bool eligible = quality == STITCH_QUALITY_GOOD && candidate;
    bool sharp = false;
    if (eligible) {
        sharp = sharpEnough(frame, x, y);
        blender.setSharpEnough(sharp);
    }

    // The first frame is painted without a sharpness test, as there is nothing to compare it with,
    // and it fixes the reference position.
    if (!firstBlended_) {
        firstBlended_ = true;
        blender.pushFrameToBlend(frame, x, y);
        registration_.resetGoodCount();
        reference_ = frame.clone();
        referenceSharpness_ = registration_.currentSharpness();
        registration_.setReferencePosition(registration_.currentPosition());
    } else if (!far) {
        if (outside && !growthClosed_) {
            doEventCallBack(STITCH_EVENT_EXPAND_BEGIN);
            sizeChanged_ = 1;
            try {
                blender.expandImg(x, y);
                doEventCallBack(STITCH_EVENT_EXPAND_END);
            } catch (const cv::Exception &e) {
                // Running out of memory closes growth for good; after another failure the next
                // frame outside the canvas tries again.
                growthClosed_ = e.code == cv::Error::StsNoMem;
                doEventCallBack(growthClosed_ ? STITCH_EVENT_NOMEM : STITCH_EVENT_EXPAND_FAIL);
            } catch (const std::bad_alloc &) {
                growthClosed_ = true;
                doEventCallBack(STITCH_EVENT_NOMEM);
            } catch (const std::exception &) {
                doEventCallBack(STITCH_EVENT_EXPAND_FAIL);
            }
        }
        // Once the canvas no longer grows, a frame it cannot hold is shown but not painted.
        if (eligible && sharp && !(outside && growthClosed_))
            blender.pushFrameToBlend(frame, x, y);
    }

    // Reads and clears in one step, so an update from the blend thread arriving in between is kept
    // for the next callback.
    const int updated = canvasUpdated_.exchange(0);
    const int resized = sizeChanged_.exchange(0);
    void *const data = blender.canvasData();
    const int step = blender.canvasStep(), cw = blender.canvasWidth(), ch = blender.canvasHeight();
    // Held during the callback, which is what makes halt() wait for it. callback_ must not be
    // null; unlike the event callback it is not tested.
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (!silenced_)
        callback_(user_, data, step, cw, ch, frame.cols, frame.rows, frame.type(), x, y, quality,
                  float(sharpness), updated, resized);
}

// Reached from the worker and the blend thread; the mutex lets one callback run at a time. Callers
// must not already hold it.
void CWxProcessor::doEventCallBack(eImageproStitchEvent event)
{
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (eventCallback_ && !silenced_)
        eventCallback_(user_, event);
}

void CWxProcessor::endRun(eImageproStitchEvent event)
{
    // The event goes out first: whoever sees the engine stopped has its reason already.
    failed_ = true;
    doEventCallBack(event);
    running_ = false;
}

void CWxProcessor::blendCallBack(void *user, eImageproStitchEvent event)
{
    auto *self = static_cast<CWxProcessor *>(user);
    // Every blend event marks the canvas as updated, including those outside the range below,
    // which are not passed on. That range relies on the numeric order of the event values.
    self->canvasUpdated_ = 1;
    if (event == STITCH_EVENT_EXPAND_BEGIN)
        self->sizeChanged_ = 1;
    if (event >= STITCH_EVENT_ERROR && event <= STITCH_EVENT_EXPAND_END)
        self->doEventCallBack(event);
}

void CWxProcessor::registrationCallBack(void *user, eImageproStitchEvent event)
{
    static_cast<CWxProcessor *>(user)->doEventCallBack(event);
}
