#pragma once
// The live-stitching engine as the camera objects drive it. Stand-in: the interface is final,
// the body only counts and queues the frames it is given (the stitching itself is pending).

#include <cstddef>
#include <memory>
#include <mutex>

#include "imagepro/global/imagepro_format.h"

// Grade of a stitched frame.
enum eImageproStitchQuality : int {
    STITCH_QUALITY_GOOD = 1,
    STITCH_QUALITY_FAIR = 2,
    STITCH_QUALITY_LOST = 3,
    STITCH_QUALITY_POOR = 4,
};

// State changes and failures of the engine.
enum eImageproStitchEvent : int {
    STITCH_EVENT_ERROR = 1,
    STITCH_EVENT_NOMEM = 2,
    STITCH_EVENT_EXPAND_BEGIN = 3,
    STITCH_EVENT_EXPAND_FAIL = 4,
    STITCH_EVENT_EXPAND_END = 5,
    STITCH_EVENT_TRACKING = 7,
    STITCH_EVENT_IDLE = 8,
};

// Per processed frame, on the engine's worker thread.
typedef void (*StitchCallback)(void *user, void *outData, int outStep, int outW, int outH, int curW,
                               int curH, int curType, int posX, int posY,
                               eImageproStitchQuality quality, float sharpness, int bupdate,
                               int bsize);
typedef void (*StitchEventCallback)(void *user, eImageproStitchEvent event);

class CWxProcessor
{
public:
    CWxProcessor(int width, int height, long canvasWidth, long canvasHeight, int background,
                 StitchCallback callback, StitchEventCallback eventCallback, void *user,
                 eImageproFormat format);
    // Stops (joining the engine's threads) before the members go.
    virtual ~CWxProcessor();

    void startProcess();
    void stopProcess();
    // Frames pushed while not running are ignored; the queue keeps at most kQueueLength.
    void pushBack(void *buffer, int width, int height, int bits, int stride);

    static constexpr int kQueueLength = 20;
    // Frames accepted since construction, and those currently queued.
    int pushed() const;
    int queued() const;
    bool running() const;

private:
    // The canvas is allocated up front, as the engine does: a size the memory cannot hold
    // makes the constructor throw.
    std::unique_ptr<unsigned char[]> canvas_;
    int width_;
    int height_;
    StitchCallback callback_;
    StitchEventCallback eventCallback_;
    void *user_;
    eImageproFormat format_;
    mutable std::mutex mutex_;
    bool running_ = false;
    int pushed_ = 0;
    int queued_ = 0;
};
