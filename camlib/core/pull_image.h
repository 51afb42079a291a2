#pragma once
// The pull operations of a streaming camera: take the oldest finished frame of the video or
// still queue, copy it into the caller's buffer at the requested depth and pitch, give the
// queue entry back, and report its frame record; and the timed wait around that.

#include <cstdint>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/stream_back_queues.h"

namespace calvex
{

class Clock;

// What a pull needs of the streaming engine.
class PullQueue
{
public:
    virtual ~PullQueue() = default;
    // True from the end of start until the threads stop.
    virtual bool streaming() const = 0;
    // The record of the oldest queued frame, left queued; false when the queue is empty.
    virtual bool peek(bool still, WexocamFrameInfoExt *record) = 0;
    // The oldest queued frame, taken off the queue.
    virtual bool take(bool still, BackBuffer &out) = 0;
    // Gives a taken frame back: its FrontBuffer released, the entry to its pool.
    virtual void giveBack(bool still, const BackBuffer &b) = 0;
    // Pulls in flight, so that a stop waits for them.
    virtual void pullBegins() = 0;
    virtual void pullEnds() = 0;
    // Counts a successful pull and returns the new count.
    virtual uint32_t countOk(bool still) = 0;
    virtual bool rawMode() const = 0;
    // The processing object's output format (0 RGB24 ... 5 RGB64).
    virtual uint32_t outputFormat() const = 0;
};

// One attempt ("pullimage" / "pullstillimage"). A null buffer only reports the next frame's
// record into info. On success the whole record is copied into info when given.
HRESULT pullimage(PullQueue &q, bool still, void *buffer, int bits, int rowPitch,
                  WexocamFrameInfoExt *info);

// Repeats the attempt every millisecond of clock time until a result other than E_PENDING or
// timeoutMs has passed (then E_TIMEOUT, logged with tag); timeoutMs 0 tries once.
HRESULT waitImage(PullQueue &q, Clock &clock, const char *tag, uint32_t timeoutMs, bool still,
                  void *buffer, int bits, int rowPitch, WexocamFrameInfoExt *info);

} // namespace calvex
