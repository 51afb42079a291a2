#pragma once
// The live-stitching engine: builds a panorama from the live stream while the specimen moves.
// The camera object pushes every shown frame; the worker thread picks the sharpest of the most
// recent frames, registers it against a reference frame, grades it, reports where it lies and
// hands suitable frames to the canvas, which paints them on its own blend thread.
//
// Threads: pushBack, stopProcess, halt, getCropParams, the canvas read-out and the destructor
// run on the GUI thread (the destructor, through retire, on a thread of its own); both callbacks
// run on the worker thread (the receiver must hand their data to its own thread and must not
// call back into the engine from them). Nothing here holds the GUI thread for long: the canvas
// is built on the blend thread, and the end of a run (takeResult, then retire) joins no thread
// and waits only for a callback or a growth of the canvas in progress, never for the canvas
// to be built (a run stopped before that painted nothing, and the build stops at its next
// band), since the GUI thread takes the camera's frames and a camera library keeps only a few
// of them waiting.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <opencv2/core/mat.hpp>

#include "imagepro/global/imagepro_format.h"
#include "imagepro/livestitch/cwxblend.h"
#include "imagepro/livestitch/cwxregistration.h"

// Grade of a stitched frame.
enum eImageproStitchQuality : int {
    STITCH_QUALITY_GOOD = 1, // registered with confidence; also the first frame
    STITCH_QUALITY_FAIR = 2, // registered, not yet confirmed
    STITCH_QUALITY_LOST = 3, // track lost, or too far from the last frame queued for painting
    STITCH_QUALITY_POOR = 4, // the registration of this frame failed
};

// State changes and failures of the engine. BLENDED only passes from the canvas to the engine.
enum eImageproStitchEvent : int {
    STITCH_EVENT_BLENDED = 0,
    STITCH_EVENT_ERROR = 1,
    // Out of memory: either the worker stopped (running() is false by then), or a canvas
    // growth failed and the canvas keeps its size from then on while the run goes on.
    STITCH_EVENT_NOMEM = 2,
    STITCH_EVENT_EXPAND_BEGIN = 3,
    STITCH_EVENT_EXPAND_FAIL = 4,
    STITCH_EVENT_EXPAND_END = 5,
    STITCH_EVENT_LOST = 7,
    STITCH_EVENT_FOUND = 8,
};

// Per processed frame, on the engine's worker thread. A null outData ends the run.
typedef void (*StitchCallback)(void *user, void *outData, int outStep, int outW, int outH, int curW,
                               int curH, int curType, int posX, int posY,
                               eImageproStitchQuality quality, float sharpness, int bupdate,
                               int bsize);
typedef void (*StitchEventCallback)(void *user, eImageproStitchEvent event);

class CWxProcessor
{
public:
    // width x height: the size of every frame that will be pushed; canvasWidth x canvasHeight
    // the initial canvas, shrunk to the largest k*width x k*height (k >= 2) the memory budget
    // allows. background: 0 checkerboard, 1 white, 2 black. Throws cv::Exception -4 when not
    // even a 2 x 2 frame canvas fits. The event callback may be null.
    CWxProcessor(int width, int height, long canvasWidth, long canvasHeight, int background,
                 StitchCallback callback, StitchEventCallback eventCallback, void *user,
                 eImageproFormat format);
    // Joins the worker, then the blend thread, before any member goes.
    virtual ~CWxProcessor();
    CWxProcessor(const CWxProcessor &) = delete;
    CWxProcessor &operator=(const CWxProcessor &) = delete;

    // False when the worker thread could not be started: there is no run (pushes are
    // ignored); the engine may be retired, destroyed or started again.
    bool startProcess();
    // Safe to call twice; the canvas and its content stay for the crop and the read-out.
    // Joins the worker.
    void stopProcess();
    // Ends the run without waiting for the worker or the blend thread: no callback is made
    // from here on (waits only for one in progress), the worker ends after the frame in hand
    // and the canvas is closed (CWxBlend::close: the crop no longer changes). Safe to call
    // twice; the destructor joins both threads.
    void halt();
    // Halts the engine and destroys it on a thread of its own, so that joining its threads
    // and freeing its memory hold no caller. Null is ignored.
    static void retire(CWxProcessor *engine);
    // Engines handed to retire and not yet destroyed.
    static int retiring();
    // Frames pushed while not running are ignored; after a push at most kQueueLength + 1
    // frames wait (the oldest are dropped). A frame that cannot be copied (no memory) is
    // skipped; kFailedCopiesToEnd of them in a row end the run with STITCH_EVENT_NOMEM from
    // the worker, since a run that gets no frame would otherwise go on empty.
    void pushBack(void *buffer, int width, int height, int bits, int stride);
    // Bounding rectangle of every frame reported so far, in canvas pixels.
    void getCropParams(int &x, int &y, int &w, int &h);

    // What the end of a run leaves.
    enum class Result {
        None,  // no frame was painted: there is no result
        Taken, // the result is the painted part of the canvas
        Failed // a painted canvas whose result could not be cut out
    };
    // Ends the run (halt) and cuts its result out of the canvas: the bounding rectangle of
    // the painted frames, as CWxBlend::takeCrop leaves it (image and painted share the
    // canvas's memory). Waits for no thread and not for a canvas still being built (nothing
    // can have been painted into it). Once only: the canvas is empty afterwards.
    Result takeResult(cv::Mat &image, cv::Mat &painted);

    static constexpr int kQueueLength = 20;
    static constexpr int kFailedCopiesToEnd = 10;
    // Frames accepted since construction, and those currently waiting.
    int pushed() const;
    int queued() const;
    bool running() const;
    // True once the run has ended on a failure of its own; set before its event goes out, so
    // that the receiver of a STITCH_EVENT_NOMEM can tell the end of the run from a canvas
    // that stopped growing.
    bool failed() const;

private:
    friend struct CWxProcessorTestAccess;

    CWxProcessor(int width, int height, cv::Size canvas, int background, StitchCallback callback,
                 StitchEventCallback eventCallback, void *user, eImageproFormat format);
    static cv::Size fittedCanvas(eImageproFormat format, int width, int height, long canvasWidth,
                                 long canvasHeight);
    void threadProcess();
    bool chooseFrame(cv::Mat &frame);
    double calFV(const cv::Mat &image) const;
    void processBuffer(const cv::Mat &frame);
    void doStitchCallBack(const cv::Mat &frame, int x, int y, eImageproStitchQuality quality,
                          double sharpness);
    bool sharpEnough(const cv::Mat &frame, int x, int y);
    void doEventCallBack(eImageproStitchEvent event);
    // True once the canvas is built; while it is being built, sleeps 20 ms (the worker's poll,
    // as for an empty queue) and gives false; ends the run when building it failed.
    bool canvasBuilt();
    // A failure ends the run on the worker: raises event, then reports the engine stopped.
    void endRun(eImageproStitchEvent event);
    static void blendCallBack(void *user, eImageproStitchEvent event);
    static void registrationCallBack(void *user, eImageproStitchEvent event);

    const int scale_ = 10;
    eImageproFormat format_;
    int width_, height_;

public:
    // The panorama; the stitching view reads it through getData.
    CWxBlend blender;

private:
    mutable std::mutex queueMutex_;
    std::thread worker_;
    StitchCallback callback_;
    StitchEventCallback eventCallback_;
    void *user_;
    // Held around every callback; silenced_ (set by halt) ends them.
    std::mutex callbackMutex_;
    bool silenced_ = false;
    std::deque<cv::Mat> queue_;
    // Registration state: sharpness, positions, grades, lost/found, template sizes.
    CWxRegistration registration_;
    cv::Mat reference_;
    cv::Mat sharpnessTable_;
    cv::Mat referenceGray_;
    std::atomic<bool> running_{false};
    std::atomic<bool> failed_{false};
    // Frames in a row whose copy failed; any frame copied starts the count again.
    std::atomic<int> failedCopies_{0};
    std::atomic<int> sizeChanged_{1};
    std::atomic<int> canvasUpdated_{0};
    bool firstBlended_ = false;
    bool far_ = false;
    // Set once a growth failed for lack of memory (past the budget or refused by the system):
    // the canvas keeps its size and content from then on and the failure is reported once,
    // instead of a retry and an event for every frame that leaves the canvas. Worker only.
    bool growthClosed_ = false;
    double referenceSharpness_ = 0;
    int pushed_ = 0;
    // Receives each frame the worker starts on; empty in the product.
    std::function<void(const cv::Mat &)> frameHook_;
};
