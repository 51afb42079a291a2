#pragma once
// The panorama that live stitching paints: a canvas with a mask of the pixels painted so far, a
// queue of frames waiting to be painted and the blend thread that paints them. Before painting,
// a frame's place is corrected by optical flow against what is already painted, and the frame is
// merged by the multi-band blender so that seams and brightness steps disappear.
//
// Coordinates: an offset is relative to the first frame; start coordinates are offset + start
// point (the canvas centre at construction); canvas coordinates are start coordinates + the
// growth shift (how far growth has moved the content right and down).
//
// Threads: the engine's worker classifies, queues and grows; the blend thread builds the canvas
// (the constructor returns at once: filling a canvas of hundreds of megabytes would hold the
// caller's thread, which takes the camera's frames) and then paints; the GUI thread reads out
// (getData, getCropParams, getPaintedRect), ends the canvas (close, takeCrop) and destroys.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "imagepro/global/imagepro_format.h"

enum eImageproStitchEvent : int;

class CWxBlend
{
public:
    typedef void (*BlendCallback)(void *user, eImageproStitchEvent event);

    struct BlendFrame {
        cv::Mat image; // shares the engine's frame
        int x;
        int y;
    };

    // Throws cv::Exception -4 when canvas and mask would exceed the memory budget. The canvas
    // itself is built on the blend thread: until canvasReady(), the read-outs refuse.
    CWxBlend(eImageproFormat format, const int &width, const int &height, const int &canvasWidth,
             const int &canvasHeight, cv::Point start, int background, BlendCallback callback,
             void *user);
    ~CWxBlend();
    CWxBlend(const CWxBlend &) = delete;
    CWxBlend &operator=(const CWxBlend &) = delete;

    // Offset -> canvas coordinates in place; returns whether the frame is a blend candidate.
    // far: more than one frame size from the last queued frame; outside: not inside the canvas
    // (only ever set here).
    bool offsetToView(int &x, int &y, bool &far, bool &outside);
    void offsetFromView(int &x, int &y);
    bool pushFrameToBlend(const cv::Mat &frame, int &x, int &y);
    // Grows the canvas so that a frame at canvas (x, y) fits and moves (x, y) with the content.
    // All or nothing: on an exception (cv::Exception -4 past the memory budget or when the
    // allocation fails) the canvas is as before and painting goes on. The content moves over
    // in bands, each old band given back to the system once copied, so that canvas and mask
    // never hold much more than the grown pair: the budget bounds the growth too. Nothing
    // grows once closed; waits while the canvas is being built.
    void expandImg(int &x, int &y);
    // Canvas rectangle (x, y, w, h), the whole canvas when w is 0, scaled into dst (dstH rows
    // of dstW pixels in the canvas's read-out layout). False while growing, for a rectangle
    // outside the canvas, a bad destination or when the scaling gets no memory; it throws
    // nothing. noMemory (when given) tells the last of these from the others: true when the
    // scaling got no memory, else false.
    bool getData(void *dst, int dstW, int dstH, int x, int y, int w, int h,
                 bool *noMemory = nullptr);
    // Bounding rectangle of every classified frame, in canvas coordinates, cut to the canvas.
    void getCropParams(int &x, int &y, int &w, int &h);
    // Bounding rectangle of every frame painted into the canvas, in canvas coordinates; w and
    // h are 0 while nothing has been painted.
    void getPaintedRect(int &x, int &y, int &w, int &h);
    // Which pixels of the canvas rectangle (x, y, w, h) hold painted frames: 255 painted, 0
    // empty, h rows of w bytes, dstStep bytes apart, at full resolution. False while growing,
    // for a rectangle outside the canvas or a bad destination.
    bool getMask(void *dst, int dstStep, int x, int y, int w, int h);

    // Ends painting (closes the canvas) and turns the canvas into its crop: the canvas
    // rectangle (x, y, w, h) and its mask move to the start of their own memory, so the result
    // takes no second canvas, and the memory beyond them goes back to the system (when the
    // canvas is destroyed: on the engine's retirement thread, not the caller's). image: h
    // rows of w pixels in the canvas's read-out layout (three-channel rows padded to 4 bytes);
    // painted: h rows of w bytes, 255 painted, 0 empty. Both share the canvas's memory and
    // keep it alive. The canvas is empty afterwards: the read-outs and painting refuse. GUI
    // thread, at the end of a run; the worker and the blend thread may still finish the frame
    // in hand, their writes refuse. False for a rectangle outside the canvas, a canvas that
    // could not be built or once taken; the canvas is closed then too.
    bool takeCrop(int x, int y, int w, int h, cv::Mat &image, cv::Mat &painted);
    // Ends painting and growth without waiting for the blend thread: from here on the canvas
    // and the content bounds no longer change (frames are neither queued nor painted, the
    // canvas does not grow) and the blend thread ends after the frame in hand. A canvas still
    // being built is given up at the next band of its build: nothing can have been painted
    // into it. Waits for a growth in progress. Safe to call twice.
    void close();

    // The blend thread has built the canvas; false before, and for good when that failed
    // (canvasFailed) or was given up by a close (canvasAbandoned).
    bool canvasReady() const { return canvasState_ == kCanvasReady; }
    bool canvasFailed() const { return canvasState_ == kCanvasFailed; }
    bool canvasAbandoned() const { return canvasState_ == kCanvasAbandoned; }

    // For the engine's stitch callback. The pixels are valid only until the next growth.
    void *canvasData();
    int canvasStep();
    int canvasWidth();
    int canvasHeight();
    // Written by the engine for every eligible frame.
    void setSharpEnough(bool sharp) { sharpEnough_ = sharp; }

    int pyramidLimit() const { return pyramidLimit_; }
    // Ends the blend thread (joins it); the engine calls it before its own members go, since
    // the thread calls back into the engine. Safe to call twice.
    void stopBlendThread();

    // Bytes of canvas plus mask for a canvas of the given size.
    static size_t canvasBytes(eImageproFormat format, long canvasWidth, long canvasHeight);
    // The memory canvas and mask may take on a machine of physicalBytes (0: unknown): a quarter
    // of it, at most 2 GiB.
    static size_t budgetFor(size_t physicalBytes);
    // budgetFor this machine's physical memory, unless overridden (0 restores the default).
    static size_t memoryBudget();
    static void setMemoryBudget(size_t bytes);
    // The initial canvas that fits the budget: the requested one if it fits, else the largest
    // k*w x k*h with 2 <= k <= 8. Throws cv::Exception -4 when not even 2w x 2h fits.
    static void fitInitialCanvas(eImageproFormat format, int width, int height,
                                 long &canvasWidth, long &canvasHeight);
    // Bytes of old canvas rows a growth copies before it gives them back to the system; also
    // the bytes of canvas rows a build fills before it looks whether the canvas was closed.
    static constexpr size_t kGrowthBand = size_t(4) << 20;
    // Called on the blend thread after each band of every canvas build, before the build
    // looks whether its canvas was closed; empty in the product. Process-wide: a canvas starts
    // its build as it is constructed.
    static void setBuildBandHook(std::function<void()> hook);
    // Called by every read-out (getData) just before it scales, on the caller's thread; empty in
    // the product. What it throws is taken as the scaling's own buffers getting no memory.
    static void setReadOutHook(std::function<void()> hook);

private:
    friend struct CWxBlendTestAccess;
    friend struct CWxProcessorTestAccess;

    enum { kCanvasBuilding = 0, kCanvasReady = 1, kCanvasFailed = 2, kCanvasAbandoned = 3 };

    void buildCanvas();
    // Fill the allocated new storage and mask with the old content moved by (shiftX, shiftY)
    // and background around it, giving the old memory back band by band; the old ones are
    // released at the end. They cannot fail.
    void growStorage(cv::Mat &oldStorage, int oldW, cv::Mat &newStorage, int newW, int newH,
                     int shiftX, int shiftY, cv::Mat &newCanvas);
    void growMask(cv::Mat &oldMask, cv::Mat &newMask, int shiftX, int shiftY);
    // Pixels [from, to) of row y of a canvas of the given height, in its background.
    void backgroundRow(uchar *row, int height, int y, int from, int to) const;
    bool isValidFrame(int x, int y);
    void calTexSize(int x, int y);
    static int calExtraOffset(int pos, int size, int &canvasSize, int grow);
    // The canvas's storage (rows padded to 4 bytes) and the canvas over it, not filled yet.
    void allocateBackground(cv::Mat &storage, cv::Mat &canvas, int width, int height) const;
    // Rows [from, to) of a canvas of width x height in its background, padding zeroed.
    void fillBackground(cv::Mat &storage, int width, int height, int from, int to) const;
    void threadProcess();
    bool blend(const cv::Mat &image, int x, int y, int shiftX, int shiftY);
    bool isOffsetInValid(int x, int y);
    bool readAndWrite(cv::Mat &image, cv::Mat &mask, int &x, int &y, int &shiftX, int &shiftY,
                      bool read);
    bool reCheck(const cv::Mat &region, const cv::Mat &image, const cv::Mat &mask, int &x,
                 int &y, bool &moved);
    // The S x S window of greatest detail among those painted throughout; x = -1 when none is.
    cv::Rect findSearchErea(const cv::Mat &gray, const cv::Mat &mask) const;
    void fillOverlapArea(cv::Mat &region, cv::Mat &mask, const cv::Mat &frame, cv::Mat &out);
    int diffBrightness(const cv::Mat &region, const cv::Mat &frame, const cv::Mat &mask) const;
    bool calMinWidth(const cv::Mat &mask, int &minW, int &levels, int diff) const;
    eImageproFormat canvasLayout() const;

    eImageproFormat format_;
    int w_, h_;
    int startX_, startY_;
    int background_;
    int travelledX_ = 0, travelledY_ = 0;
    int halfW_, halfH_;
    int prevX_, prevY_;
    int lastStepX_ = -1, lastStepY_ = -1;
    // Written by the worker under mutex_ (growth), read by every thread.
    int shiftX_ = 0, shiftY_ = 0;
    // Start coordinates; guarded by mutex_ (the GUI thread reads them for the crop).
    int contentRight_, contentLeft_, contentBottom_, contentTop_;
    // What has been painted, in start coordinates (empty before the first frame); guarded by
    // mutex_.
    cv::Rect painted_;
    int canvasW_, canvasH_;
    // The canvas is a view into storage_, whose rows are padded to 4 bytes.
    cv::Mat storage_;
    cv::Mat canvas_;
    cv::Mat mask_;
    // Guards canvas, mask, sizes, growth shift, content bounds, blend queue, last pushed and
    // growing's transitions.
    std::mutex mutex_;
    std::atomic<bool> running_{true};
    std::thread thread_;
    int lastPushedX_ = -1, lastPushedY_ = -1;
    BlendCallback callback_;
    void *user_;
    int pyramidLimit_;
    std::deque<BlendFrame> queue_;
    std::atomic<bool> forceNext_{false};
    std::atomic<bool> sharpEnough_{true};
    std::atomic<bool> growing_{false};
    // Under mutex_: set by close(); nothing paints, queues, grows or widens the content then.
    bool closed_ = false;
    // Set by close() and the destructor: a build in progress stops at its next band.
    std::atomic<bool> abandon_{false};
    // Signalled when a growth ends (close waits for it).
    std::condition_variable grown_;
    std::atomic<int> canvasState_{kCanvasBuilding};
    // Memory beyond a crop, kept alive by keep, that the destructor gives back.
    struct GiveBack {
        cv::Mat keep;
        uchar *from;
        uchar *to;
    };
    std::vector<GiveBack> giveBack_;
    // Called when a band of a growth has moved, before its old memory goes back (the most the
    // growth holds); empty in the product.
    std::function<void()> growthHook_;
};
