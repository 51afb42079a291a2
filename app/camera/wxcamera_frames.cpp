// The frame road shared by the camera kinds: show, record, snap, quick save, time-lapse and the
// hand-off to the live-processing engines. GUI thread, except the engine callbacks.

#include "app/camera/wxcamera.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QTimer>

#include "app/app_globals.h"
#include "app/appclock.h"
#include "app/camera/video_recorder.h"
#include "app/camera/wxdfc.h"
#include "app/camera/wxlibloader.h"
#include "app/format_id_text.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "app/measure/wxexiv2manager.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/save_worker.h"
#include "app/staged_file.h"
#include "app/still_writer.h"
#include "app/views/cfits.h"
#include "app/views/wxedfview.h"
#include "app/views/wxstitchview.h"
#include "app/views/wxstitchwidget.h"
#include "app/views/wxview.h"
#include "app/wxmessagebox.h"
#include "app/wxtabwidget.h"
#include "imagepro/liveedf/edfpro.h"
#include "imagepro/livestitch/wxprocessor.h"

namespace
{
// The status-bar text of a stitching run whose canvas reached its memory budget.
const char kStitchLimitId[] = "ids_stitchmemlimit";
// The status-bar text at the end of a stitching run that skipped previews for lack of memory.
const char kStitchSkippedId[] = "ids_stitchpreviewskipped";

// Closes the tab of a live-processing run that holds no result; null is ignored.
void removeEmptyResultTab(WxView *view)
{
    if (!view)
        return;
    const int tab = g_mw->tabWidget->indexOf(view);
    if (tab < 0)
        return;
    g_mw->tabWidget->removeTab(tab);
    view->deleteLater();
}

// What the user is told when a recording's file could not be written: the file, the OS error
// text of cause (an errno value) and how many frames the file holds (as the writer told it
// after the failure: an MP4 file holds fewer than the writer took). strerror's text is in the
// language of the user's locale; only the GUI thread calls it here.
QString recordFailureText(const QString &file, int cause, uint64_t frames)
{
    const QString why = systemErrorText(cause ? cause : EIO);
    return formatIdText(g_ml->value("ids_recordfail2"),
                        {QDir::toNativeSeparators(file), why, qulonglong(frames)});
}
} // namespace

bool WxCamera::newFrameBuffer()
{
    delete[] frame_;
    frame_ = new (std::nothrow) uchar[header_.biSizeImage]();
    return frame_ != nullptr;
}

bool WxCamera::resizeScratch(std::vector<uchar> &buffer, size_t bytes)
{
    try {
        buffer.resize(bytes);
    } catch (const std::exception &) {
        return false; // std::bad_alloc, or std::length_error past what a vector can hold
    }
    return true;
}

bool WxCamera::removeEmptyRecording(const QString &file)
{
    const QFileInfo info(file);
    return !file.isEmpty() && info.isFile() && !info.isSymLink() && QFile::remove(file);
}

QString WxCamera::removedRecordingText(const QString &file)
{
    return formatIdText(g_ml->value("ids_recordremoved"), {QDir::toNativeSeparators(file)});
}

void WxCamera::doImageShow(void *frame, int w, int h)
{
    lastFrameMs_ = AppClock::monotonicMs();
    stallReported_ = false;
    WxView *view = g_mw->curView;
    if (view && view->type() != eImageView)
        view->present(frame, w, h);
}

void WxCamera::doRecVideo(int width, int height)
{
    if (recording_) {
        stopRec();
        return;
    }
    const QString name = videoName();
    if (name.isEmpty())
        return;
    const qint64 frameBytes = imageSize(width, height);
    void *handle = frameBytes > 0
                       ? g_lib->Nam_OpenVideo(width, height, int(measuredFrameRate_), 10000000, 100,
                                              name.toUtf8().constData(), 0)
                       : nullptr;
    if (!handle) {
        emit startedRecVideo(1);
        return;
    }
    // Called on the writer thread: the signal reaches endFailedRecording queued.
    auto onFailure = [this] { emit recordingWriteFailed(); };
    std::unique_ptr<VideoRecorder> recorder;
    try {
        recorder = std::make_unique<VideoRecorder>(
            handle, g_lib->Nam_WriteVideo, g_lib->Nam_CloseVideo, size_t(frameBytes),
            VideoRecorder::slotsFor(size_t(frameBytes)), onFailure, g_lib->Nam_VideoFrames);
    } catch (const std::exception &) {
        // No writer thread to be had (or no memory for the recorder): there is no recording.
        // The file the writer opened is closed and, holding no frame, goes.
        g_lib->Nam_CloseVideo(handle);
        removeEmptyRecording(name);
        emit startedRecVideo(1);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(recMutex_);
        recorder_ = std::move(recorder);
        recordWidth_ = width;
        recordHeight_ = height;
        lastDropped_ = 0;
        recordStart_ = QTime::currentTime();
        recording_ = true;
    }
    emit startedRecVideo(0);
    videoFile_ = name;
}

QString WxCamera::videoName()
{
    return g_mw->getSaveFileName(true);
}

void WxCamera::doImageRecord(void *frame, int w, int h)
{
    // Only a copy is made here; the writer thread encodes, so a slow encoder drops frames
    // (counted) instead of holding up the live view.
    std::lock_guard<std::mutex> lock(recMutex_);
    if (!recording_ || !recorder_)
        return;
    // The writer was opened for one size; a frame of another cannot go into the file.
    if (w != recordWidth_ || h != recordHeight_)
        recorder_->countDropped();
    else
        recorder_->push(frame, frameClock_.elapsed());
}

void WxCamera::countLostFrame()
{
    std::lock_guard<std::mutex> lock(recMutex_);
    if (recording_ && recorder_)
        recorder_->countDropped();
}

void WxCamera::stopRec()
{
    int flag = 0;
    QString info;
    {
        std::lock_guard<std::mutex> lock(recMutex_);
        recording_ = false;
        if (!recorder_)
            return;
        // Every frame already accepted is written before the file is closed; a failed write
        // or close is reported as a failed stop, not as a saved recording.
        const bool saved = recorder_->stop();
        lastDropped_ = recorder_->dropped();
        const uint64_t frames = saved ? recorder_->written() : recorder_->framesInFile();
        flag = saved ? 0 : 1;
        info = saved ? videoFile_ : recordFailureText(videoFile_, recorder_->error(), frames);
        recorder_.reset();
        // A file without a frame is no recording (a stop before the first frame, or a disk
        // that took none): it goes, and the user is told so.
        if (frames == 0 && removeEmptyRecording(videoFile_)) {
            const QString removed = removedRecordingText(videoFile_);
            info = saved ? removed : info + "\n" + removed;
        }
    }
    // Emitted unlocked: the failure's message box runs an event loop, in which frames come.
    emit stopedRecVideo(flag, info);
}

void WxCamera::endFailedRecording()
{
    if (recording_ && recorder_ && recorder_->writeFailed())
        stopRec();
}

uint64_t WxCamera::droppedFrames() const
{
    return recorder_ ? recorder_->dropped() : lastDropped_;
}

QImage WxCamera::createImage(const void *data, int w, int h, QImage::Format format)
{
    return QImage(static_cast<const uchar *>(data), w, h, ((24 * w + 31) / 32) * 4, format).copy();
}

void WxCamera::doImageSnap(void *frame, int w, int h)
{
    if (snapsAsked_ == 0)
        return;
    QImage image = createImage(frame, w, h, QImage::Format_RGB888);
    --snapsAsked_;
    if (image.isNull()) {
        tellStillNotTaken();
        return;
    }
    emit imageCaptured(image);
}

void WxCamera::tellStillNotTaken()
{
    // Not the camera's error event: that closes the camera, which works on. Told once while
    // the box is up, however many stills follow it the same way.
    WxMessageBox::notify(g_mw, g_ml->value("ids_captureerror") + "\n" + systemErrorText(ENOMEM),
                         "still not taken");
}

void WxCamera::doQuickSave(void *frame, int w, int h)
{
    if (quickSavesAsked_ == 0)
        return;
    // One request, one still: settled before the save, whatever the save tells the user.
    --quickSavesAsked_;
    // Saved once the frame road has returned: the save waits for its worker while the next
    // frames come, and a frame handler is never entered again from inside itself.
    const QImage image = createImage(frame, w, h, QImage::Format_RGB888);
    QMetaObject::invokeMethod(
        this, [this, image] { quickSaveFrame(image); }, Qt::QueuedConnection);
}

void WxCamera::quickSaveFrame(QImage image)
{
    WxView *view = g_mw->curView;
    if (!view || view->type() != eVideoView)
        return;
    const QString path = g_mw->getSaveFileName(false);
    if (path.isEmpty())
        return;
    // Every type is written beside its name and moved there when whole: a full disk leaves
    // no part of a still, and the user is told which file failed and why.
    QString why;
    // A null image here is a copy that got no memory (of the frame, or of the image when a
    // watermark or a shape is drawn into it): the save fails for that cause, which the
    // writer would not know.
    const auto noImage = [&] {
        if (!image.isNull())
            return false;
        why = systemErrorText(ENOMEM);
        return true;
    };
    // The encoding and the writes run on the save worker: the frames keep coming meanwhile.
    // The drawing stays here, where the shapes are painted on screen too. A job that throws
    // (no memory for the packed rows) or a wait that cannot be set up fails with its cause.
    const auto write = [&](const StillNote *note) {
        return !noImage() &&
               SaveWorker::tryRun([&] { return writeStill(image, path, note, &why); }, why);
    };
    const bool written = [&] {
        if (noImage())
            return false;
        const int dot = path.lastIndexOf('.');
        const QString ext = dot >= 0 ? path.mid(dot + 1) : QString();
        if (ext == "fits") {
            return SaveWorker::tryRun([&] {
                // The writer expects unpadded rows; the image's own rows are padded to 4 bytes.
                QByteArray packed = packRgb888(image);
                return CFits::io().write(path.toUtf8().constData(), image.width(), image.height(),
                                         packed.data(), 3, 8, false, &why);
            }, why);
        }
        WxExiv2Manager *exiv = WxExiv2Manager::sharedInstance();
        exiv->burnWatermark(view->getWatermark(), image);
        StillNote note;
        if (cur_[0].value == cur_[1].value) {
            QList<WxShape *> shapes;
            if (WxMeasureManager *manager = view->getMManager())
                shapes = manager->getShapeListRef();
            if (g_mw->withLayer) {
                note.resolution = g_mw->getResolution();
                note.shapes = shapes;
                return write(&note);
            }
            exiv->burn(shapes, image);
            return write(nullptr);
        }
        // A still at another resolution: its own resolution, no shapes (they belong to the
        // live geometry).
        const double r1 = getResolutionRatio(uint(cur_[0].value));
        const double r2 = getResolutionRatio(uint(cur_[1].value));
        note.resolution = r2 / r1 * g_mw->getResolution();
        return write(&note);
    }();
    if (written) {
        g_mw->confirmQuickSave(path);
        return;
    }
    // The number was not used: the next quick save takes it.
    g_mw->releaseSaveFileName(path);
    g_mw->confirmQuickSave(QString());
    g_mw->showSaveFailure(path, why);
}

void WxCamera::onEventUsbError()
{
    emit sendEvent(eEvent(0), 3);
}

qint64 WxCamera::noFrameTimeoutMs() const
{
    const qint64 exposureUs = cur_[5].supported ? std::max<qint64>(cur_[5].value, 0) : 0;
    return 2 * exposureUs / 1000 + 2000;
}

void WxCamera::checkFrameFlow()
{
    const qint64 now = AppClock::monotonicMs();
    if (lastFrameMs_ < 0) {
        lastFrameMs_ = now;
        return;
    }
    const qint64 timeout = noFrameTimeoutMs();
    if (timeout <= 0 || stallReported_ || now - lastFrameMs_ <= timeout)
        return;
    stallReported_ = true;
    emit framesStopped();
}

// Time-lapse.

void WxCamera::enableAutoCapture(bool on)
{
    if (on == autoCapOn_)
        return;
    autoCapOn_ = on;
    if (on) {
        autoCapFailure_ = 0;
        autoCapCount_ = 0;
        autoCapSeconds_ = 0;
        const double interval = g_mw->getCaptureTime();
        if (interval == 0 || autoCapTimer_)
            return;
        autoCapTimer_ = new QTimer;
        autoCapTimer_->setInterval(int(interval * 1000));
        connect(autoCapTimer_, &QTimer::timeout, this, &WxCamera::doImageAutoCap);
        const int c = g_mw->getCaptureCompTime();
        if (c > 0) {
            const int ms = int(1000 * (interval - c));
            QTimer::singleShot(ms, ms >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer, this,
                               &WxCamera::setupLightTimer);
        }
        autoCapTimer_->start();
    } else {
        if (lightTimer_) {
            lightTimer_->stop();
            delete lightTimer_;
            lightTimer_ = nullptr;
        }
        if (autoCapTimer_) {
            autoCapTimer_->stop();
            delete autoCapTimer_;
            autoCapTimer_ = nullptr;
        }
    }
}

void WxCamera::doImageAutoCap()
{
    if (!autoCapOn_)
        return;
    const int n = g_mw->getCaptureNum();
    const int total = g_mw->getCaptureTotalTime();
    const int i = autoCapTimer_ ? autoCapTimer_->interval() / 1000 : 0;
    const bool take = total > 0 ? autoCapSeconds_ < total - i : (n > 0 ? autoCapCount_ < n : true);
    if (!take) {
        emit imageAutoCaptured(QImage());
        return;
    }
    const QImage shot = createImage(frame_, header_.biWidth, header_.biHeight,
                                    QImage::Format_RGB888);
    if (shot.isNull()) {
        // No memory for the shot: the run ends here, as at a shot that cannot be written (the
        // next ones would fail the same way), and the end says why.
        autoCapFailure_ = frame_ && header_.biWidth > 0 && header_.biHeight > 0 ? ENOMEM : 0;
        emit imageAutoCaptured(QImage());
        return;
    }
    ++autoCapCount_;
    autoCapSeconds_ += i;
    emit imageAutoCaptured(shot);
    if ((n > 0 && autoCapCount_ >= n) || (total > 0 && autoCapSeconds_ >= total - i))
        emit imageAutoCaptured(QImage());
}

int WxCamera::takeAutoCapFailure()
{
    const int cause = autoCapFailure_;
    autoCapFailure_ = 0;
    return cause;
}

void WxCamera::setupLightTimer()
{
    if (!autoCapOn_)
        return;
    startLight();
    const double interval = g_mw->getCaptureTime();
    if (interval != 0 && !lightTimer_) {
        lightTimer_ = new QTimer(this);
        lightTimer_->setInterval(int(interval * 1000));
        connect(lightTimer_, &QTimer::timeout, this, &WxCamera::startLight);
        lightTimer_->start();
    }
}

void WxCamera::startLight()
{
    if (!autoCapOn_)
        return;
    setLightStatus(true);
    const int ms = 2000 * g_mw->getCaptureCompTime();
    QTimer::singleShot(ms, ms >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer, this, [this] {
        if (autoCapOn_)
            setLightStatus(false);
    });
}

// Live processing.

void WxCamera::doProcess(eAdvMode mode)
{
    // The tool bar's reset, run by stopProcess below, sends its stop request back here.
    if (resettingBar_)
        return;
    if (stitcher_ || edf_) {
        stopProcess();
        return;
    }
    if (mode != eAdvStitch && mode != eAdvEdf)
        return;
    const int w = header_.biWidth, h = header_.biHeight;
    // The run's view is ours until its tab holds it: one that never reached a tab (its setup
    // failed first) goes with this call.
    std::unique_ptr<WxView> made;
    const auto inTab = [&] { return g_mw->tabWidget->indexOf(made.get()) >= 0; };
    bool started = false;
    try {
        if (mode == eAdvStitch) {
            WxStitchView *view = g_mw->createStitchView();
            made.reset(view);
            if (!view)
                return;
            view->setProcessing(true);
            const Calibration cal = g_mw->getCurCalibration();
            g_mw->addViewTab(view, g_ml->value("ids_stitch"), 8 * w, 8 * h, cal.resolution, true);
            if (inTab()) {
                stitcher_ =
                    new CWxProcessor(w, h, 8L * w, 8L * h, 0, &WxCamera::stitchCallback,
                                     &WxCamera::stitchEventCallback, this, eImageproFormat(0));
                view->installProcessor(stitcher_);
                started = stitcher_->startProcess();
            }
        } else {
            WxEdfView *view = g_mw->createEdfView(ePOS(6));
            made.reset(view);
            if (!view)
                return;
            view->setProcessing(true);
            const Calibration cal = g_mw->getCurCalibration();
            g_mw->addViewTab(view, g_ml->value("ids_edf"), w, h, cal.resolution, true);
            if (inTab()) {
                edf_ = new CEdfPro(eImageproEdfMethod(0), &WxCamera::edfCallback,
                                   &WxCamera::edfEventCallback, this, eImageproFormat(0));
                started = edf_->startProcess();
            }
        }
    } catch (const std::exception &) {
        // The view could not be set up, or the engine could not be built: its canvas alone is
        // 64 frames, and its threads may be refused by the system.
    }
    // A tab that took the view owns it from here; the run's tab until its engine runs.
    WxView *tab = inTab() ? made.release() : nullptr;
    made.reset();
    if (started) {
        emit sendEvent(eEvent(5), 0);
        return;
    }
    // Report it, close the run and its empty tab and put the tool bar back to idle.
    stopProcess();
    removeEmptyResultTab(tab);
    resettingBar_ = true;
    g_mw->resetAdvStatus(true);
    resettingBar_ = false;
    WxMessageBox::notify(g_mw, g_ml->value(mode == eAdvEdf ? "ids_errgeneric" : "ids_stitchfail"),
                         kLiveProcessingNotice);
}

void WxCamera::doImageProcess(void *frame, int w, int h, int bits)
{
    if (stitcher_)
        stitcher_->pushBack(frame, w, h, bits, 0);
    else if (edf_)
        edf_->pushBack(frame, w, h, bits, 0);
}

void WxCamera::stitchCallback(void *user, void *outData, int, int outW, int outH, int curW,
                              int curH, int, int posX, int posY, eImageproStitchQuality quality,
                              float sharpness, int bupdate, int bsize)
{
    if (auto *self = static_cast<WxCamera *>(user))
        emit self->showStitchImage(outData, outW, outH, curW, curH, posX, posY, int(quality),
                                   sharpness, bupdate, bsize);
}

void WxCamera::stitchEventCallback(void *user, eImageproStitchEvent event)
{
    if (auto *self = static_cast<WxCamera *>(user))
        emit self->doStitchEvent(int(event));
}

void WxCamera::edfCallback(void *user, int status, void *data, int stride, int width, int height,
                           int type)
{
    if (auto *self = static_cast<WxCamera *>(user))
        emit self->showEdfImage(status, data, stride, width, height, type);
}

void WxCamera::edfEventCallback(void *user, eImageproEdfEvent event)
{
    if (auto *self = static_cast<WxCamera *>(user))
        emit self->doEdfEvent(int(event));
}

void WxCamera::onShowStitchImage(void *outData, int outW, int outH, int curW, int curH, int posX,
                                 int posY, int quality, float sharpness, int bupdate, int bsize)
{
    // No canvas to show: the run cannot go on, and the user is told so.
    if (!outData) {
        doProcessError();
        return;
    }
    auto *view = qobject_cast<WxStitchView *>(g_mw->curView);
    if (view && view->m_bProcessing && stitcher_)
        view->present(outData, outW, outH, curW, curH, posX, posY, quality, sharpness, bupdate,
                      bsize);
}

void WxCamera::onShowEdfImage(int, void *, int stride, int outW, int outH, int)
{
    if (!edf_ || stride <= 0 || outW <= 0 || outH <= 0)
        return;
    // The view takes 24-bit rows padded to 4 bytes; the engine's rows are packed, so a width
    // whose rows need padding is read into rows of the view's length.
    const int row = std::max(stride, ((24 * outW + 31) / 32) * 4);
    const size_t need = size_t(row) * size_t(outH);
    if (!edfBuffer_ || need > edfBufferSize_) {
        delete[] edfBuffer_;
        edfBufferSize_ = 0;
        edfBuffer_ = new (std::nothrow) uchar[need];
        if (!edfBuffer_) {
            // No memory to read the composite out: the run ends, and says so.
            doProcessError();
            return;
        }
        edfBufferSize_ = need;
    }
    edf_->readData(edfBuffer_, row, int(edfBufferSize_ / size_t(row)));
    auto *view = qobject_cast<WxEdfView *>(g_mw->curView);
    if (view && view->m_bProcessing)
        view->presentResult(edfBuffer_, outW, outH);
}

void WxCamera::onDoStitchEvent(int evt)
{
    auto *view = qobject_cast<WxStitchView *>(g_mw->processingView());
    if (!view || !stitcher_)
        return;
    if (evt == 2 && stitcher_->running() && !stitcher_->failed()) {
        // A growth past the memory budget: the run goes on within the canvas it has, which no
        // longer grows. Only a stopped worker ends the run (one that failed may report before
        // it counts as stopped).
        view->setExpanding(false);
        g_mw->statusBar()->showMessage(g_ml->value(kStitchLimitId));
    } else if (evt == 1 || evt == 2) {
        doProcessError();
    } else if (evt == 3)
        view->setExpanding(true);
    else if (evt == 4 || evt == 5)
        view->setExpanding(false);
}

void WxCamera::onDoEdfEvent(int evt)
{
    if (!edf_ || !qobject_cast<WxEdfView *>(g_mw->processingView()))
        return;
    if (evt == 1 || evt == 2)
        doProcessError();
}

void WxCamera::doProcessError()
{
    const char *id = edf_ ? "ids_errgeneric" : (stitcher_ ? "ids_stitchfail" : nullptr);
    // The run ends before the user is told: the engine's later reports and the frames that
    // come while the box is up find no run to fail again.
    // The engine still exists while the bar resets, so its stop request ends this run.
    g_mw->resetAdvStatus(true);
    stopProcess();
    if (id)
        WxMessageBox::notify(g_mw, g_ml->value(id), kLiveProcessingNotice);
}

void WxCamera::stopProcess()
{
    // The control container closes its camera when the main window goes; the window is no
    // longer reachable then and has no processing tab left to end.
    if (g_mw) {
        auto *view =
            (stitcher_ || edf_) ? qobject_cast<WxProView *>(g_mw->processingView()) : nullptr;
        g_mw->endProcessing();
        // Previews the run could not show for lack of memory: the panorama has every frame,
        // but what the user watched had gaps, and the end says how many.
        const auto *stitchView = qobject_cast<WxStitchView *>(view);
        const int skipped = stitchView ? stitchView->canvas()->skippedPreviews() : 0;
        // Nothing was painted or composed (stopped right after the start, or failed before a
        // result) or nothing could be kept: an empty tab would only be one more unsaved
        // result to be asked about.
        if (view && !view->hasResult())
            removeEmptyResultTab(view);
        // The canvas limit was this run's; the next one starts with the full budget.
        if (stitcher_ && g_mw->statusBar()->currentMessage() == g_ml->value(kStitchLimitId))
            g_mw->statusBar()->clearMessage();
        if (skipped > 0)
            g_mw->statusBar()->showMessage(formatIdText(g_ml->value(kStitchSkippedId), {skipped}));
    }
    if (stitcher_) {
        // Its threads are joined and its memory freed elsewhere: the frames keep coming here.
        CWxProcessor::retire(stitcher_);
        stitcher_ = nullptr;
    } else if (edf_) {
        delete edf_;
        edf_ = nullptr;
    }
    delete[] edfBuffer_;
    edfBuffer_ = nullptr;
    edfBufferSize_ = 0;
    if (dfc_) {
        emit sendEvent(eEvent(2), 0);
        delete dfc_;
        dfc_ = nullptr;
    }
    emit sendEvent(eEvent(3), 0);
    emit sendEvent(eEvent(4), 0);
}
