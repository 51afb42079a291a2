// The capture, exposure and correction actions of the control container: exposure snapping and
// exact entry, the black-balance and black-level ranges that follow the bit depth, the precise
// frame rate and pixel formats, correction progress, triggers, snap, quick save, time-lapse
// results, the recording state, flips and the watermark. GUI thread only.

#include "app/panels/wxctrlpanel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>
#include <QStatusBar>

#include "app/app_globals.h"
#include "app/camera/wxcamera.h"
#include "app/camera/wxdfc.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "app/measure/wxexiv2manager.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/panels/wxbbpanel.h"
#include "app/panels/wxbitdepthpanel.h"
#include "app/panels/wxblacklevelpanel.h"
#include "app/panels/wxcapturepanel.h"
#include "app/panels/wxdfcpanel.h"
#include "app/panels/wxexppanel.h"
#include "app/panels/wxexptimeeditdialog.h"
#include "app/panels/wxffcpanel.h"
#include "app/panels/wxfpncpanel.h"
#include "app/panels/wxframepanel.h"
#include "app/panels/wxhistpanel.h"
#include "app/panels/wxtriggerpanel.h"
#include "app/save_worker.h"
#include "app/shell_helpers.h"
#include "app/staged_file.h"
#include "app/still_writer.h"
#include "app/views/wximageview.h"
#include "app/views/wxvideoview.h"

int WxCtrlPanel::prevPixelMode_ = 0;

namespace
{

// Video4Linux2 kinds keep their own exposure units: no snapping.
bool unsnapped(int kind)
{
    return kind == 6 || kind == 4 || kind == 5 || kind == 3;
}

int shifted(int v, int s)
{
    return s >= 0 ? v << s : v >> -s;
}

QString progressText(int step, int total)
{
    return QString::asprintf("%u / %u", unsigned(step), unsigned(total));
}

// A correction capture's progress: "step / total" while it runs; at its end the line clears
// and the check box comes back.
void showCaptureProgress(WxCorrectionPanel *panel, int step, int total)
{
    if (!panel)
        return;
    if (total <= 0) {
        panel->setCheckBoxEnabled(true);
        panel->setProgressInfo(QString());
    } else {
        panel->setProgressInfo(progressText(step, total));
    }
}

// A time in µs as its non-zero parts with units: 90 s is "1m30s".
QString timeText(quint64 us)
{
    uint h = 0, m = 0, s = 0, ms = 0, rest = 0;
    formatTime(us, h, m, s, ms, rest);
    QString out;
    if (h)
        out += QString::number(h) + "h";
    if (m)
        out += QString::number(m) + "m";
    if (s)
        out += QString::number(s) + "s";
    if (ms)
        out += QString::number(ms) + "ms";
    if (rest)
        out += QString::number(rest) + g_ml->value("ids_us");
    return out;
}

WxVideoView *liveCurrentView()
{
    return g_mw ? qobject_cast<WxVideoView *>(g_mw->curView) : nullptr;
}

} // namespace

long WxCtrlPanel::formatExpTime(const long &t)
{
    if (!camera_ || unsnapped(camera_->camType()))
        return t;
    const CameraParam &p = camera_->currentParams();
    const qint64 s = expStep_ > 0 ? expStep_ : 1;
    qint64 r = qint64(double(s) * 0.5 + double(t));
    r -= r % s;
    if (r < p[5].min)
        r += s;
    const qint64 upper = p[41].supported ? 5000000 : p[5].max;
    if (r > upper)
        r -= s;
    return long(r);
}

void WxCtrlPanel::updateExpTimeStep()
{
    if (!camera_)
        return;
    const long t = formatExpTime(long(camera_->currentParams()[5].value));
    const int position = camera_->real2Slider(t);
    if (curExpPanel_)
        curExpPanel_->setExpTimeValue(position, 0, 0);
    if (curCapturePanel_)
        curCapturePanel_->setExpTimeValue(position, 0, 0);
    camera_->onExpTimeValueChanged(int(t));
}

void WxCtrlPanel::onExpTimeStepChanged(float ms)
{
    if (!camera_)
        return;
    const int kind = camera_->camType();
    if (kind == 4 || kind == 5 || kind == 3)
        return;
    expStep_ = qint64(double(ms) * 1000.0);
    updateExpTimeStep();
}

void WxCtrlPanel::onSliderExpTimeChanged(int position)
{
    if (!camera_)
        return;
    camera_->onExpTimeValueChanged(int(formatExpTime(camera_->slider2Real(position))));
}

void WxCtrlPanel::onSliderExpTimeReleased()
{
    updateExpTimeStep();
}

void WxCtrlPanel::onValueExpTimeEdit()
{
    if (!camera_)
        return;
    const CameraParam &p = camera_->currentParams();
    const long upper = p[41].supported ? 5000000 : long(p[5].max);
    const int kind = camera_->camType();
    WxExpTimeEditDialog dlg(long(p[5].value), long(p[5].min), upper,
                            kind == 4 || kind == 5 || kind == 6, this);
    if (dlg.exec() != QDialog::Accepted || !camera_)
        return;
    const long t = formatExpTime(long(dlg.value));
    const int position = camera_->real2Slider(t);
    if (curExpPanel_)
        curExpPanel_->setExpTimeValue(position, 0, 0);
    if (curCapturePanel_)
        curCapturePanel_->setExpTimeValue(position, 0, 0);
    camera_->onExpTimeValueChanged(int(t));
}

void WxCtrlPanel::onExpDftClicked(bool)
{
    if (!camera_ || !curExpPanel_)
        return;
    const CameraParam &d = camera_->defaultParams();
    curExpPanel_->setTargetValue(int(d[3].value), 0, 0);
    if (!curExpPanel_->isAutoExp()) {
        const long t = formatExpTime(long(d[5].value));
        curExpPanel_->setExpTimeValue(camera_->real2Slider(t), 0, 0);
        camera_->onExpTimeValueChanged(int(t));
        curExpPanel_->setGainValue(int(d[7].value), 0, 0);
    }
    curExpPanel_->repaint();
}

void WxCtrlPanel::onExpDftClicked()
{
    onExpDftClicked(false);
}

// Black balance and black level follow the bit depth.

void WxCtrlPanel::UpdateBlackBalanceRange(int bitdepth, int mode, bool ipf)
{
    if (!bbPanel_)
        return;
    const int n = mode > 0 ? bitdepth : 8;
    int v[4] = {bbPanel_->GetBBGraySliderVal(), bbPanel_->GetBBRedSliderVal(),
                bbPanel_->GetBBGreenSliderVal(), bbPanel_->GetBBBlueSliderVal()};
    const int top = n >= 31 ? 0x7FFFFFFF : (1 << std::max(0, n)) - 1;
    bbPanel_->SetBBGraySlideRangde(0, top);
    bbPanel_->SetBBRedSlideRangde(0, top);
    bbPanel_->SetBBBlueSlideRangde(0, top);
    bbPanel_->SetBBGreenSlideRangde(0, top);
    const int s = bitdepth - 8;
    int shift = 0;
    bool zero = false;
    if (ipf) {
        if (mode != 0 && prevPixelMode_ == 0)
            shift = s;
        else if (mode == 0 && prevPixelMode_ != 0)
            shift = -s;
        else
            zero = true;
        prevPixelMode_ = mode;
    } else {
        shift = mode != 0 ? s : -s;
    }
    for (int &x : v)
        x = zero ? 0 : shifted(x, shift);
    bbPanel_->SetBBGraySliderVal(v[0]);
    bbPanel_->SetBBRedSliderVal(v[1]);
    bbPanel_->SetBBGreenSliderVal(v[2]);
    bbPanel_->SetBBBlueSliderVal(v[3]);
}

void WxCtrlPanel::onDefBlackBalance(bool)
{
    if (!bbPanel_)
        return;
    if (bbGray_) {
        bbPanel_->SetBBGraySliderVal(0);
    } else {
        bbPanel_->SetBBRedSliderVal(0);
        bbPanel_->SetBBGreenSliderVal(0);
        bbPanel_->SetBBBlueSliderVal(0);
    }
}

void WxCtrlPanel::onSetBlackBalanceValue(unsigned short *v)
{
    if (!bbPanel_ || !v)
        return;
    const bool was = bbPanel_->blockSignals(true);
    if (bbGray_) {
        bbPanel_->SetBBGraySliderVal(v[0]);
    } else {
        bbPanel_->SetBBRedSliderVal(v[0]);
        bbPanel_->SetBBGreenSliderVal(v[1]);
        bbPanel_->SetBBBlueSliderVal(v[2]);
    }
    bbPanel_->blockSignals(was);
}

void WxCtrlPanel::UpdateBlackLevelRange(int bitdepth, int mode, bool)
{
    if (!blPanel_ || !blPanel_->slider)
        return;
    QSlider *slider = blPanel_->slider;
    const int v = slider->value();
    const int s = bitdepth - 8;
    if (mode <= 0) {
        slider->setRange(0, 31);
        blPanel_->maxLabel->setText("31");
        slider->setValue(shifted(v, mode == 0 ? -s : s));
        return;
    }
    switch (bitdepth) {
    case 8:
    case 10:
    case 11:
    case 12:
    case 14:
    case 16: {
        const int top = 31 << s;
        slider->setRange(0, top);
        blPanel_->maxLabel->setText(QString::number(top));
        break;
    }
    default:
        break;
    }
    slider->setValue(shifted(v, s));
}

void WxCtrlPanel::onBlackBlanceValueChanged(int value)
{
    if (blPanel_ && blPanel_->valueLabel)
        blPanel_->valueLabel->setText(QString::number(value));
}

// Frame rate and pixel formats.

void WxCtrlPanel::UpdateFrameRange(int min, int max, int pre)
{
    if (!framePanel_ || !framePanel_->frameRateSlider)
        return;
    QSlider *slider = framePanel_->frameRateSlider;
    slider->setRange(min, max);
    slider->setTickInterval(1);
    QObject::connect(slider, SIGNAL(valueChanged(int)), this, SLOT(OnPFRValueChange(int)),
                     Qt::UniqueConnection);
    if (camera_)
        QObject::connect(slider, SIGNAL(valueChanged(int)), camera_, SLOT(onPFRValueChange(int)),
                         Qt::UniqueConnection);
    slider->setValue(std::min(pre, max));
    if (framePanel_->frameRateRangeLabel)
        framePanel_->frameRateRangeLabel->setText("[" + QString::number(min / 10.0, 'f', 1) + "," +
                                                  QString::number(max / 10.0, 'f', 1) + "]");
}

void WxCtrlPanel::OnPFRValueChange(int value)
{
    if (framePanel_ && framePanel_->frameRateValueLabel)
        framePanel_->frameRateValueLabel->setText(QString::number(value / 10.0, 'g', 6));
}

void WxCtrlPanel::UpdatePixelFormatList(const char *name)
{
    if (bitdepthPanel_ && bitdepthPanel_->pixelFormatBox)
        bitdepthPanel_->pixelFormatBox->addItem(QString::fromUtf8(name ? name : ""));
}

void WxCtrlPanel::OnsetPrePixelFormat(int index)
{
    if (!bitdepthPanel_ || !bitdepthPanel_->pixelFormatBox)
        return;
    QComboBox *box = bitdepthPanel_->pixelFormatBox;
    box->setCurrentIndex(index);
    // Connected only now, so the camera's own selection is not sent back to it.
    if (camera_)
        QObject::connect(box, SIGNAL(currentIndexChanged(int)), camera_,
                         SLOT(onSetPixelFormat(int)), Qt::UniqueConnection);
}

// Corrections.

void WxCtrlPanel::onDfcCaptureClicked()
{
    if (camera_ && dfcPanel_ && camera_->initDfc(dfcPanel_->getCurrentNums()))
        dfcPanel_->setBtnText(g_ml->value("ids_stop"));
}

void WxCtrlPanel::onDfcCaptureCallback(int step, int total)
{
    if (!camera_ || !dfcPanel_)
        return;
    if (total != 0) {
        dfcPanel_->setProgressInfo(progressText(step, total));
        return;
    }
    dfcPanel_->setProgressInfo(" ");
    dfcPanel_->setBtnText(g_ml->value("ids_capture"));
    WxDfc *dfc = camera_->dfcObject();
    dfcPanel_->setCheckBoxEnabled(dfc && dfc->isDfcReady());
    if (g_mw)
        g_mw->statusBar()->showMessage(g_ml->value("ids_dfcdone"));
}

void WxCtrlPanel::onDfcEnabled(bool on)
{
    if (camera_ && camera_->dfcObject())
        camera_->dfcObject()->enableDfc(on);
}

void WxCtrlPanel::onFfcCapture(int step, int total)
{
    showCaptureProgress(ffcPanel_, step, total);
    if (total > 0) {
        ffcCapturing_ = true;
        return;
    }
    if (ffcCapturing_ && g_mw)
        g_mw->statusBar()->showMessage(g_ml->value("ids_ffcdone"));
    ffcCapturing_ = false;
}

void WxCtrlPanel::onFpncCapture(int step, int total)
{
    showCaptureProgress(fpncPanel_, step, total);
}

// Triggers.

void WxCtrlPanel::onTrigger(eTriggerType type)
{
    if (!camera_)
        return;
    const CameraParam block = camera_->currentParams();
    const stParam &t = block[41];
    if (!t.supported || t.value == 0)
        return;
    if ((t.value < t.min || t.value > t.max) && type != eTriggerStop) {
        emit warnOccured(eWarnExpRange);
        // With record 41 offered the trigger capture panel is the one in use.
        if (curCapturePanel_)
            curCapturePanel_->triggerDone();
        return;
    }
    if (curCapturePanel_) {
        if (type == eTriggerStop) {
            curCapturePanel_->enableUI(1, true);
            curCapturePanel_->enableUI(3, true);
            curCapturePanel_->enableUI(8, block[7].supported);
            curCapturePanel_->enableTriggerPanel(true, block);
        } else if (type >= eTriggerOne && type <= eTriggerCont) {
            curCapturePanel_->enableUI(1, false);
            curCapturePanel_->enableUI(3, false);
            curCapturePanel_->enableUI(8, false);
            curCapturePanel_->enableTriggerPanel(false, block);
            curCapturePanel_->enableUI(type == eTriggerOne   ? 11
                                       : type == eTriggerSeq ? 13
                                                             : 12,
                                       true);
        }
    }
    emit eventTrigger(type);
}

void WxCtrlPanel::getTriggerTimeString(QString &minText, QString &maxText)
{
    if (!camera_)
        return;
    const stParam &t = camera_->currentParams()[41];
    minText += timeText(quint64(std::max<qint64>(0, t.min)));
    maxText += timeText(quint64(std::max<qint64>(0, t.max)));
}

void WxCtrlPanel::setIOControlParams(const IOParam &io)
{
    if (camera_)
        camera_->setIOControl(io);
}

void WxCtrlPanel::resetTriggerCounter()
{
    if (camera_)
        camera_->resetCounter();
}

// Captures and recording.

void WxCtrlPanel::onQuickSaveImage()
{
    if (!camera_)
        return;
    if (!camera_->isProcessing()) {
        camera_->enableQuickSave(true);
        return;
    }
    if (WxVideoView *view = liveCurrentView())
        g_mw->confirmQuickSave(view->saveImage(true, g_mw->withLayer));
}

void WxCtrlPanel::onImageCaptured(QImage img)
{
    if (!camera_ || !g_mw)
        return;
    WxImageView *view = g_mw->createImageView(true);
    if (!view)
        return;
    double resolution = g_mw->getCurCalibration().resolution;
    if (auto *live = qobject_cast<WxVideoView *>(g_mw->videoView())) {
        const CameraParam &p = camera_->currentParams();
        if (p[0].value == p[1].value) {
            QList<WxShape *> shapes;
            if (WxMeasureManager *from = live->getMManager())
                from->getShapeList(shapes);
            if (WxMeasureManager *to = view->getMManager())
                to->addExifShapes(shapes);
        } else {
            const double snap = camera_->getResolutionRatio(uint(p[1].value));
            const double preview = camera_->getResolutionRatio(uint(p[0].value));
            if (preview != 0)
                resolution = resolution * snap / preview;
        }
        view->setWatermark(live->getWatermark());
    }
    g_mw->addViewTab(view, QString(), img.width(), img.height(), resolution, false);
    view->present(img);
}

void WxCtrlPanel::finishAutoCapture()
{
    if (camera_ && camera_->isAutoCapturing()) {
        if (curCapturePanel_)
            curCapturePanel_->setAutoCapStatus(false);
        emit autoCaptureFinished();
    }
}

void WxCtrlPanel::onImageAutoCaptured(QImage img)
{
    // A shot that comes once its run has ended (a failed shot ends it) belongs to no run: the
    // end already counted the files the run left.
    const bool running = g_mw && camera_ && camera_->isAutoCapturing();
    const int notTaken = img.isNull() && camera_ ? camera_->takeAutoCapFailure() : 0;
    if (img.isNull() && (!notTaken || !running)) {
        finishAutoCapture();
        return;
    }
    if (!running)
        return;
    if (!autoCapRun_)
        autoCapRun_ = std::make_shared<AutoCapRun>();
    const std::shared_ptr<AutoCapRun> run = autoCapRun_;
    // The shot is written on the save worker while the frames go on. Every-frame shots come
    // faster than PNG encodes: one that finds the queue full is skipped and counted, never
    // waited for (the frames, and a recording beside them, would wait too).
    const int64_t bytes = img.sizeInBytes();
    if (!notTaken && !SaveWorker::hasRoom(bytes)) {
        ++run->skipped;
        return;
    }
    const QString name = g_mw->getCaptureName();
    if (name.isEmpty()) {
        // No name can be made (the folder cannot be made; the user has been told, in these
        // words): the shots after this one would be lost the same way, so the run ends here,
        // and the end counts this one.
        failAutoCapShot(run, QString(), kMakePathFailure);
        return;
    }
    if (notTaken) {
        // The camera could not take the shot (no memory for its copy): it is the file this
        // name was for that is missing, and the end says so as for a shot not written.
        failAutoCapShot(run, name, systemErrorText(notTaken));
        return;
    }
    if (QFileInfo(name).suffix().compare("fits", Qt::CaseInsensitive) != 0) {
        if (WxVideoView *view = liveCurrentView())
            WxExiv2Manager::sharedInstance()->burnWatermark(view->getWatermark(), img);
        // Drawing the watermark copies a shared image: without memory for it there is none.
        if (img.isNull()) {
            failAutoCapShot(run, name, systemErrorText(ENOMEM));
            return;
        }
    }
    ++run->queued;
    const bool queued = SaveWorker::queue(
        this, name, bytes, [img, name](QString &why) { return writeShot(img, name, why); },
        [this, run, name](bool written, const QString &why) {
            onAutoCapWritten(run, name, written, why);
        });
    if (!queued) {
        --run->queued;
        ++run->skipped;
        g_mw->releaseCaptureName(name);
    }
}

void WxCtrlPanel::onAutoCapWritten(const std::shared_ptr<AutoCapRun> &run, const QString &name,
                                   bool written, const QString &why)
{
    --run->queued;
    if (written)
        ++run->written;
    else
        failAutoCapShot(run, name, why);
    tellAutoCapEnd(run);
}

void WxCtrlPanel::failAutoCapShot(const std::shared_ptr<AutoCapRun> &run, const QString &name,
                                  const QString &why)
{
    if (g_mw && !name.isEmpty())
        g_mw->releaseCaptureName(name);
    // The first failure is told, but one that names its file before one that had no name.
    if (++run->failed == 1 || (run->failedPath.isEmpty() && !name.isEmpty())) {
        run->failedPath = name;
        run->failure = why;
    }
    if (run != autoCapRun_)
        return; // that run has ended already; its end comes with its last write
    // A shot that could not be written ends the time-lapse there (the next ones would fail
    // the same way on a full disk): the end says how many files were written and why. The
    // shots queued before the end are still written, and counted.
    finishAutoCapture();
    // Without a receiver of the end (no main window wiring) the run is stopped here.
    stopAutoCapture();
    endAutoCapRun(); // ended with its camera meanwhile
}

void WxCtrlPanel::tellAutoCapEnd(const std::shared_ptr<AutoCapRun> &run)
{
    // When the program ends every run still untold is told at once, together: no completion
    // comes after it, and what ends the program counts the writes still queued and names those
    // that fail.
    if (programEnds_) {
        tellAutoCapEndsAtProgramEnd();
        return;
    }
    if (!run->ended || run->told || !g_mw || run->queued > 0)
        return;
    run->told = true;
    endedRuns_.erase(std::remove(endedRuns_.begin(), endedRuns_.end(), run), endedRuns_.end());
    g_mw->confirmAutoCapEnd(run->written, run->skipped, run->failed, run->failedPath, run->failure);
}

void WxCtrlPanel::tellAutoCapEndsAtProgramEnd()
{
    if (!g_mw)
        return;
    std::vector<MainWindow::AutoCapAccount> ends;
    for (const std::shared_ptr<AutoCapRun> &run : endedRuns_) {
        run->told = true;
        ends.push_back(
            {run->written, run->skipped, run->failed, run->failedPath, run->failure, run->queued});
    }
    endedRuns_.clear();
    if (!ends.empty())
        g_mw->confirmAutoCapEnds(ends, true);
}

void WxCtrlPanel::endAutoCapRun()
{
    const std::shared_ptr<AutoCapRun> run = std::move(autoCapRun_);
    autoCapRun_.reset();
    if (!run)
        return;
    run->ended = true;
    // The run waits here, with those that ended before it, until its end is told.
    endedRuns_.push_back(run);
    tellAutoCapEnd(run);
}

void WxCtrlPanel::endAutoCapAtProgramEnd()
{
    programEnds_ = true;
    stopAutoCapture();
    endAutoCapRun(); // a record whose run the camera ended without its end reaching us
    tellAutoCapEndsAtProgramEnd();
}

void WxCtrlPanel::stopAutoCapture()
{
    if (!camera_ || !camera_->isAutoCapturing())
        return;
    camera_->enableAutoCapture(false);
    if (!autoCapRun_)
        autoCapRun_ = std::make_shared<AutoCapRun>(); // a run without a shot still ends
    endAutoCapRun();
}

void WxCtrlPanel::onStartCapture(bool start)
{
    if (!camera_ || !g_mw)
        return;
    if (start && curExpPanel_)
        curExpPanel_->setAutoExp(false);
    g_mw->setCapOem(start);
    const bool light = !start || !curCapturePanel_ || curCapturePanel_->getLightCompTime() <= 0;
    camera_->setLightStatus(light);
    if (start) {
        g_mw->statusBar()->clearMessage(); // an earlier action's message is done with
        camera_->enableAutoCapture(true);
    } else {
        stopAutoCapture();
    }
    // setCapOem refuses while the time-lapse runs: once it has stopped, clear it for good.
    if (!start)
        g_mw->setCapOem(false);
}

void WxCtrlPanel::onStartedRecVideo(int flag)
{
    if (flag) {
        emit errorOccured(eErrors(5));
        return;
    }
    if (curCapturePanel_) {
        curCapturePanel_->setRecordState(true);
        if (curCapturePanel_->previewBox())
            curCapturePanel_->previewBox()->setEnabled(false);
    }
    if (framePanel_)
        framePanel_->setEnable(false);
    // The last recording's path is done with: the running one shows in its own field.
    if (g_mw)
        g_mw->statusBar()->clearMessage();
}

void WxCtrlPanel::onStopedRecVideo(int flag, QString info)
{
    if (curCapturePanel_) {
        curCapturePanel_->setRecordState(false);
        if (curCapturePanel_->previewBox())
            curCapturePanel_->previewBox()->setEnabled(true);
    }
    if (framePanel_)
        framePanel_->setEnable(true);
    if (flag) {
        recordFailure_ = info;
        emit errorOccured(eErrRecordStop);
    } else if (g_mw)
        g_mw->statusBar()->showMessage(
            WxCamera::withDroppedFrames(info, camera_ ? camera_->droppedFrames() : 0));
}

// View actions.

void WxCtrlPanel::onHFlipClicked(bool)
{
    if (g_mw && g_mw->curView && g_mw->curView->type() == 0)
        if (WxMeasureManager *m = g_mw->curView->getMManager())
            m->hFlip();
}

void WxCtrlPanel::onVFlipClicked(bool)
{
    if (g_mw && g_mw->curView && g_mw->curView->type() == 0)
        if (WxMeasureManager *m = g_mw->curView->getMManager())
            m->vFlip();
}

void WxCtrlPanel::onShowWatermark(const QString &text)
{
    if (WxVideoView *view = liveCurrentView())
        view->setWatermark(text);
}

void WxCtrlPanel::onLevelChanged(ushort *low, ushort *high)
{
    if (histPanel_)
        histPanel_->setLevel(low, high);
}

// The processing tool bar's start and stop requests go to the open camera, which toggles its
// stitching or depth-of-field engine; with no camera open there is nothing to run.
void WxCtrlPanel::onProcess(eAdvMode mode)
{
    if (camera_)
        camera_->doProcess(mode);
}
