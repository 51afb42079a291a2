// The camera-library camera: construction, open and close, the event road and the arming of
// snap and quick save.

#include "app/camera/wxucamera.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <QTimerEvent>

#include "app/app_globals.h"
#include "app/camera/wxdfc.h"
#include "app/camera/wxlibloader.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "app/views/wxvideoview.h"

// Only copies the device record and connects the signal; the camera itself is opened in
// openDevice. The copy shares the record's model pointer, so the model data must outlive this
// object.
WxUCamera::WxUCamera(WexocamDeviceV2 device) : device_(device)
{
    // The one-shot white balance answers on a library thread; its records and events are
    // written on the GUI thread only, where the panels' own writes of them happen.
    connect(this, &WxUCamera::whiteBalanceDone, this, &WxUCamera::onWhiteBalanceDone,
            Qt::QueuedConnection);
}

WxUCamera::~WxUCamera() = default;

QByteArray WxUCamera::group() const
{
    // strnlen bounds the read, so a name that fills all 64 characters without a terminator is
    // still taken correctly.
    return QByteArray(device_.displayname, int(strnlen(device_.displayname, 64)));
}

QString WxUCamera::displayName() const
{
    return g_ml->value("ids_video") + "[" + QString::fromUtf8(group()) + "]";
}

QString WxUCamera::fpsInfo() const
{
    QString text = WxCamera::fpsInfo();
    const bool io = model() && model()->ioctrol != 0;
    // The value that means a software trigger depends on the model: 5 when it has IO lines, 0 when
    // it has none.
    const bool software = cur_[42].value == (io ? 5 : 0);
    if (triggerAction_ == 2 && software) {
        // The progress goes in after the first colon and the character following it: with 3 of 10
        // frames taken, "A: B" becomes "A: 3 / 10, B". Text without a colon is left as it is.
        const int colon = text.indexOf(':');
        if (colon >= 0)
            text.insert(colon + 2, QString("%1 / %2, ").arg(seqCount_).arg(cur_[43].value));
    }
    return text;
}

// The tests run from the largest size down, and the sizes between the limits fall through to 35.
// For example, 4000x3000 is 12000000 pixels and gives 25, 1920x1080 is 2073600 and gives 50, and
// exactly 4920320 gives 35.
int WxUCamera::frameRateLimit(long long pixels)
{
    if (pixels > 15199999)
        return 15;
    if (pixels > 11999999)
        return 25;
    if (pixels < 4920320)
        return 50;
    return 35;
}

int WxUCamera::currentRateLimit() const
{
    // Trigger mode passes 0 instead of a size-based limit. Below, the width is widened before the
    // multiplication so that the product is formed in 64 bits.
    if (triggerMode_)
        return 0;
    return frameRateLimit(static_cast<long long>(header_.biWidth) * header_.biHeight);
}

// Static because the library takes a plain function pointer; context is the this pointer given at
// start. It only emits: the slot lives on another thread, so Qt queues the call and no camera
// state is touched here.
void WxUCamera::wexoCamCallback(unsigned event, void *context)
{
    if (auto *self = static_cast<WxUCamera *>(context))
        emit self->eventOccurred(event, 0);
}

// Returns 1 when no handle or frame buffer could be had, otherwise the library's start result,
// which is negative on failure. After a failed start the handle stays open, so closeDevice is
// still needed.
int WxUCamera::openDevice()
{
    closeDevice();
    handle_ = g_lib->Calvexcam_Open(device_.id);
    if (!handle_)
        return 1;
    // The order matters: the size fills the header, and both the frame buffer and the rate limit
    // are derived from the header, all before the first frame can arrive.
    int w = 0, h = 0;
    g_lib->Calvexcam_get_Size(handle_, &w, &h);
    setHeaderSize(w, h);
    if (!newFrameBuffer()) {
        closeDevice();
        return 1;
    }
    g_lib->Calvexcam_put_Option(handle_, OPT_FRAMERATE, currentRateLimit());
    const HRESULT rc = g_lib->Calvexcam_StartPullModeWithCallback(handle_, &wexoCamCallback, this);
    CameraParam *block = loadParamsCfg();
    // Read before the block is handed to setParams, so that nothing afterwards depends on the
    // block still being there.
    const bool pixelFormat = block && (*block)[53].supported;
    setParams(block);
    if (rc >= 0)
        connect(this, &WxCamera::eventOccurred, this, &WxUCamera::onEventCome,
                Qt::UniqueConnection);
    initResList();
    loadAuxRect();
    frameClock_.start();
    int v = -1;
    g_lib->Calvexcam_get_Option(handle_, OPT_BITDEPTH, &v);
    emit getBitdepth(g_lib->Calvexcam_get_MaxBitDepth(handle_), v, pixelFormat);
    return int(rc);
}

void WxUCamera::installHistCb(HistCallback fn, void *ctx)
{
    if (!handle_)
        return;
    g_lib->Calvexcam_put_Option(handle_, OPT_HISTOGRAM, fn != nullptr);
    g_lib->Calvexcam_GetHistogram(handle_, fn, ctx);
}

// Does nothing when already closed. Recording and processing stop first because they use the
// stream's frames, and the settings are saved while the handle is still valid. The frame buffer is
// freed only after the library has closed.
void WxUCamera::closeDevice()
{
    if (!handle_)
        return;
    if (recording_)
        stopRec();
    stopProcess();
    saveParamsCfg();
    g_lib->Calvexcam_Close(handle_);
    delete[] frame_;
    frame_ = nullptr;
    handle_ = nullptr;
    libFrameCount_ = 0;
    framesSinceStart_ = 0;
    // Calls already queued can still be delivered after this, which is why the frame and exposure
    // handlers test handle_ themselves.
    disconnect(this, &WxCamera::eventOccurred, this, &WxUCamera::onEventCome);
}

bool WxUCamera::isWBSupp() const
{
    return handle_ && cur_[28].supported;
}

// Returns b divided by a, so a = 1 and b = 3 give 3.0. A closed camera, a failed call or a zero
// divisor gives the neutral 1.0.
double WxUCamera::getResolutionRatio(uint index)
{
    int a = 0, b = 0;
    if (handle_ && g_lib->Calvexcam_get_ResolutionRatio(handle_, index, &a, &b) == 0 && a != 0)
        return b / double(a);
    return 1.0;
}

void WxUCamera::initResList()
{
    resList_.clear();
    if (!model())
        return;
    // Reads at most 16 entries even if the model reports more; without a model the list stays
    // empty.
    for (uint32_t i = 0; i < model()->preview && i < 16; ++i)
        resList_.append(QSize(int(model()->res[i].width), int(model()->res[i].height)));
}

// The library counts in tenths of a degree, so -125 becomes -12.5. The value -999 means that there
// is no reading.
float WxUCamera::getTemp() const
{
    short t = 0;
    if (handle_ && g_lib->Calvexcam_get_Temperature(handle_, &t) == 0)
        return float(t / 10.0);
    return -999;
}

// Ignored unless snaps have their own resolution; otherwise the snap index follows the preview
// index.
void WxUCamera::onCurSnapResIndexChanged(int index)
{
    if (handle_ && index >= 0 && separateSnap_)
        cur_[1].value = index;
}

void WxUCamera::onRecordVideoClicked(bool)
{
    if (!handle_)
        return;
    int w = 0, h = 0;
    g_lib->Calvexcam_get_Size(handle_, &w, &h);
    doRecVideo(w, h);
    emit sendEvent(eEvent(37), 0);
}

void WxUCamera::onCaptureImageClicked(bool)
{
    if (!handle_)
        return;
    if (triggerMode_) {
        // The frame in hand is the still, taken as a snap of the stream would be.
        if (frame_) {
            ++snapsAsked_;
            doImageSnap(frame_, header_.biWidth, header_.biHeight);
        }
        return;
    }
    // The request is counted before it is made. With equal snap and preview indexes no library
    // call is needed, since onEventImage serves the snap from a preview frame; otherwise the
    // picture comes through onEventStill. A refused snap takes its count back.
    ++snapsAsked_;
    if (cur_[1].value != cur_[0].value &&
        g_lib->Calvexcam_Snap(handle_, unsigned(cur_[1].value)) != 0) {
        emit sendEvent(eEvent(0), 4);
        --snapsAsked_;
    }
}

void WxUCamera::enableQuickSave(bool)
{
    if (!handle_)
        return;
    if (triggerMode_) {
        if (frame_)
            quickSaveFrame(
                createImage(frame_, header_.biWidth, header_.biHeight, QImage::Format_RGB888));
        return;
    }
    // Works like the snap request, with its own counter, so a quick save and a snap can be pending
    // together.
    ++quickSavesAsked_;
    if (cur_[1].value != cur_[0].value &&
        g_lib->Calvexcam_Snap(handle_, unsigned(cur_[1].value)) != 0) {
        emit sendEvent(eEvent(0), 4);
        --quickSavesAsked_;
    }
}

void WxUCamera::onEventCome(uint event, uint)
{
    switch (event) {
    case EVT_EXPOSURE:
        onEventExpo();
        break;
    case EVT_TEMPTINT:
        onEventTemptint();
        break;
    case EVT_IMAGE:
        onEventImage();
        break;
    case EVT_STILLIMAGE:
        onEventStill();
        break;
    case EVT_BLACK:
        // The signal carries a pointer to the member array, not a copy, so a later event
        // overwrites the values a receiver sees through it.
        if (handle_ && g_lib->Calvexcam_get_BlackBalance(handle_, bbOffsets_) >= 0)
            emit setBbVal(bbOffsets_);
        break;
    case EVT_FFC:
    case EVT_FPNC: {
        int v = -1;
        if (handle_ &&
            g_lib->Calvexcam_get_Option(handle_, event == EVT_FFC ? OPT_FFC : OPT_FPNC, &v) >= 0) {
            // One option value packs both numbers: bits 8 to 15 hold the step and bits 16 to 23
            // the total. 0x0A0300 therefore reads as step 3 of 10.
            if (event == EVT_FFC)
                emit ffcCapture((v >> 8) & 255, (v >> 16) & 255);
            else
                emit fpncCapture((v >> 8) & 255, (v >> 16) & 255);
        }
        break;
    }
    case EVT_ERROR:
        onEventUsbError();
        break;
    case EVT_DISCONNECTED:
        // The device is gone: closed and reported as a removal, whether or not the hot-plug
        // notification comes too (whichever is first closes the camera).
        emit sendEvent(eEvent(0), eErrRemoved);
        break;
    case EVT_NOFRAMETIMEOUT:
        stallReported_ = true;
        emit framesStopped();
        break;
    default:
        break;
    }
}

void WxUCamera::onEventExpo()
{
    if (!handle_ || triggerMode_ || !cur_[2].value)
        return;
    unsigned short g = 0;
    g_lib->Calvexcam_get_ExpoAGain(handle_, &g);
    emit sendEvent(eEvent(11), g);
    unsigned t = 0;
    g_lib->Calvexcam_get_ExpoTime(handle_, &t);
    // Stored as well as sent, so that cur_ follows the exposure time the camera has chosen.
    cur_[5].value = t;
    emit sendEvent(eEvent(12), int(t));
}

void WxUCamera::onEventTemptint()
{
    // These values are what the panels receive when the camera is closed.
    int temperature = 6503, tint = 1000;
    if (handle_)
        g_lib->Calvexcam_get_TempTint(handle_, &temperature, &tint);
    emit sendEvent(eEvent(16), tint);
    emit sendEvent(eEvent(17), temperature);
}

void WxUCamera::onEventImage()
{
    if (!handle_ || !frame_)
        return;
    // Ask for the next frame's size first: the library may change it on its own (a new ROI),
    // and the frame buffer holds only the size of the header.
    unsigned w = 0, h = 0;
    const HRESULT next = g_lib->Calvexcam_PullImage(handle_, nullptr, 24, &w, &h);
    if (next != 0) {
        // The library announced a frame that is no longer there: it let the frame go to make
        // room for newer ones while this thread was held. The recording says so at its end.
        if (next == E_PENDING)
            countLostFrame();
        return;
    }
    if (int(w) != header_.biWidth || int(h) != header_.biHeight) {
        const qint64 bytes = imageSize(int(w), int(h));
        // Pulled only to be dropped; without memory to pull it into, the library drops it.
        if (bytes >= 0 && resizeScratch(scratch_, size_t(bytes)))
            g_lib->Calvexcam_PullImage(handle_, scratch_.data(), 24, &w, &h);
        const auto size = std::make_pair(w, h);
        if (std::find(droppedSizes_.begin(), droppedSizes_.end(), size) == droppedSizes_.end()) {
            droppedSizes_.push_back(size);
            qWarning("[WxUCamera::onEventImage] dropped frames of %ux%u: the stream is %dx%d", w, h,
                     header_.biWidth, header_.biHeight);
        }
        return;
    }
    if (g_lib->Calvexcam_PullImage(handle_, frame_, 24, &w, &h) != 0)
        return;
    // The size is checked again because it may have changed between the query and the pull.
    if (int(w) != header_.biWidth || int(h) != header_.biHeight)
        return;
    unsigned frames = 0, ms = 0, total = 0;
    g_lib->Calvexcam_get_FrameRate(handle_, &frames, &ms, &total);
    libFrameCount_ = int(total);
    // Rate over the library's own time window: 150 frames in 3000 ms give 50. A zero window gives
    // 0 instead of a division by zero.
    libFrameRate_ = ms ? float(frames) * 1000.0f / float(ms) : 0.0f;
    ++framesSinceStart_;
    const qint64 elapsed = frameClock_.isValid() ? frameClock_.elapsed() : 0;
    // The average since frameClock_ was started, so the clock and framesSinceStart_ must be reset
    // together.
    measuredFrameRate_ = elapsed > 0 ? float(framesSinceStart_) * 1000.0f / float(elapsed) : 0.0f;
    // Works on the buffer in place and comes first, so the recording, the view and the snaps below
    // all get the corrected frame.
    if (dfc_ && dfc_->dfcRender(frame_))
        dfc_->dfc(frame_);
    // The recording takes every frame, also while stitching or depth of field runs on the
    // same stream.
    if (recording_)
        doImageRecord(frame_, int(w), int(h));
    doImageShow(frame_, int(w), int(h));
    if (autoCapOn_ && !autoCapTimer_)
        doImageAutoCap();
    // While processing runs, the frame goes no further: quick saves, snaps and the trigger count
    // below are skipped.
    if (isProcessing()) {
        doImageProcess(frame_, int(w), int(h), 8);
        return;
    }
    if (cur_[1].value == cur_[0].value) {
        doQuickSave(frame_, int(w), int(h));
        doImageSnap(frame_, int(w), int(h));
    }
    if (triggerMode_) {
        if (triggerAction_ == 2) {
            // Counted even when no image could be made from the frame, so a sequence still reaches
            // its end.
            ++seqCount_;
            const QImage image = createImage(frame_, int(w), int(h), QImage::Format_RGB888);
            if (image.isNull())
                tellStillNotTaken();
            else
                emit multiTriggerd(image);
            const bool io = model() && model()->ioctrol != 0;
            const bool software = cur_[42].value == (io ? 5 : 0);
            // Only a software-triggered sequence ends here: with cur_[43] at 5, the fifth frame
            // stops the timer and sends event 36.
            if (seqCount_ == cur_[43].value && software) {
                if (triggerTimer_) {
                    killTimer(triggerTimer_);
                    triggerTimer_ = 0;
                }
                emit sendEvent(eEvent(36), 0);
            }
        } else if (triggerAction_ != 3) {
            emit sendEvent(eEvent(36), 0);
        }
    }
}

void WxUCamera::onEventStill()
{
    if (!handle_)
        return;
    unsigned w = 0, h = 0;
    // A null buffer asks only for the size; the second pull below fetches the pixels.
    if (g_lib->Calvexcam_PullStillImage(handle_, nullptr, 24, &w, &h) != 0)
        return;
    const qint64 bytes = imageSize(int(w), int(h));
    if (bytes < 0)
        return;
    std::vector<uchar> buffer;
    // A still too large for memory is given up here, because an exception must not leave a slot
    // and pass through Qt's event loop.
    try {
        buffer.resize(size_t(bytes));
    } catch (const std::bad_alloc &) {
        return;
    }
    // The pull comes first in the condition, so the still is taken from the library even when the
    // indexes have become equal. It is then discarded, since the preview frames serve the requests
    // in that case.
    if (g_lib->Calvexcam_PullStillImage(handle_, buffer.data(), 24, nullptr, nullptr) == 0 &&
        cur_[1].value != cur_[0].value) {
        doQuickSave(buffer.data(), int(w), int(h));
        doImageSnap(buffer.data(), int(w), int(h));
    }
}

void WxUCamera::onCurPreviewResIndexChanged(int index)
{
    if (index < 0 || !handle_ || index == cur_[0].value)
        return;
    // Frames of the new size must not reach an engine built for the old one.
    if (isProcessing())
        stopProcess();
    cur_[0].value = index;
    if (!separateSnap_)
        cur_[1].value = index;
    // The stream must stand still while the size, header and frame buffer change; otherwise a
    // frame could be pulled into a buffer of the wrong size.
    if (g_lib->Calvexcam_Stop(handle_) != 0) {
        emit sendEvent(eEvent(0), 1);
        return;
    }
    libFrameCount_ = 0;
    framesSinceStart_ = 0;
    int w = 0, h = 0;
    if (g_lib->Calvexcam_put_eSize(handle_, unsigned(index)) != 0 ||
        g_lib->Calvexcam_get_Size(handle_, &w, &h) != 0) {
        emit sendEvent(eEvent(0), 1);
        return;
    }
    setHeaderSize(w, h);
    g_lib->Calvexcam_put_Option(handle_, OPT_FRAMERATE, currentRateLimit());
    // The correction is not carried over to the new frame size. Event 2 goes out while dfc_ still
    // exists.
    if (dfc_) {
        emit sendEvent(eEvent(2), 0);
        delete dfc_;
        dfc_ = nullptr;
    }
    if (!newFrameBuffer()) {
        emit sendEvent(eEventError, eErrPreview);
        return;
    }
    if (g_lib->Calvexcam_StartPullModeWithCallback(handle_, &wexoCamCallback, this) != 0) {
        emit sendEvent(eEvent(0), 1);
        return;
    }
    reCalAuxRect();
    emit sendEvent(eEvent(28), 0);
    // In trigger mode no frame follows by itself, so the view is given an image of the new size
    // straight away and fitted to it.
    if (triggerMode_) {
        if (auto *live = qobject_cast<WxVideoView *>(g_mw ? g_mw->videoView() : nullptr)) {
            live->present(createImage(frame_, w, h, QImage::Format_RGB888));
            live->fitWindow();
        }
        if (model() && model()->ioctrol && (modelFlag() & 0x100000)) {
            triggerAction_ = 2;
            g_lib->Calvexcam_IoControl(handle_, 0, 14, int(cur_[42].value), nullptr);
            g_lib->Calvexcam_IoControl(handle_, 0, 18, int(cur_[43].value), nullptr);
            g_lib->Calvexcam_put_ExpoTime(handle_, unsigned(cur_[41].value));
        }
    }
    // Started last, so the time spent switching does not lower the measured frame rate.
    frameClock_.start();
}
