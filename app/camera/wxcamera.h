#pragma once
// Base of the application's camera objects. It holds what every kind shares: the frame buffer
// and its header, the default and current parameter blocks, the exposure-slider mapping, the
// frame-rate counters, the state of snap, quick save, time-lapse, recording and live
// processing, the per-camera settings, and the frame road on the GUI thread. The control
// panels drive its virtual slots; it answers only through its signals, chiefly sendEvent.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTime>

#include "app/wxtypes.h"
#include "camlib/api/calvexcam.h"

class CEdfPro;
class CWxProcessor;
class QTimer;
class VideoRecorder;
class WxDfc;
enum eImageproStitchQuality : int;
enum eImageproStitchEvent : int;
enum eImageproEdfEvent : int;

// Settings keys of the parameter block records (null where a record is never stored).
extern const char *const kCameraParamKeys[CameraParam::kCount];

class WxCamera : public QObject
{
    Q_OBJECT
    friend struct WxCameraTestAccess;

public:
    typedef void (*HistCallback)(const float *, const float *, const float *, const float *,
                                 void *);

    explicit WxCamera(QObject *parent = nullptr);
    ~WxCamera() override;

    virtual int camType() const { return 0; }
    virtual QString displayName() const { return QString(); }
    virtual QString fpsInfo() const;
    virtual int openDevice() { return 1; }
    virtual bool isWBSupp() const { return false; }
    virtual bool isWBROISupp() const { return false; }
    virtual bool isEXPROISupp() const { return false; }
    virtual void enableQuickSave(bool) {}
    virtual void closeDevice() {}
    // Applies the block to the device; takes and deletes it.
    virtual void setParams(CameraParam *block) { delete block; }
    virtual void installHistCb(HistCallback, void *) {}
    // In the order black balance, exposure, white balance.
    virtual void getRects(QRect &, QRect &, QRect &) {}
    virtual double getResolutionRatio(uint) { return 1.0; }
    virtual void setIOControl(const IOParam &) {}
    virtual void resetCounter() {}
    virtual void setLightStatus(const bool &) {}

    int getExpSliderRange(long min, long max, int *first, int *last)
    {
        _expSliderRange(min, max, first, last);
        return *last;
    }
    int real2Slider(long us) { return _real2ExpSlider(us); }
    long slider2Real(int position) { return _expSlider2Real(position); }
    virtual int _real2ExpSlider(long us);
    virtual long _expSlider2Real(int position);
    virtual void _expSliderRange(long min, long max, int *first, int *last);
    virtual void initResList() {}
    virtual float getTemp() const { return -999; }

    // The entry of largest width (the first on ties), (0, 0) for an empty list.
    QSize getMaxRes() const;
    bool initDfc(int frames);
    void saveParams(const char *group);
    void loadParams(const char *group, CameraParam *block);
    QString recordInfo() const;
    // Frames the running recording could not take (its writer fell behind, or the camera's
    // frame was gone before this program took it), or those of the last one once it has
    // ended; 0 before the first.
    uint64_t droppedFrames() const;
    // text, followed by the "ids_recorddropped" text when frames were dropped.
    static QString withDroppedFrames(const QString &text, uint64_t dropped);
    QString autoCapInfo() const;
    // Called about once a second while the camera is open (GUI thread): once no frame has been
    // shown for noFrameTimeoutMs(), framesStopped() is emitted, once until frames come again.
    // The count starts at the first call.
    void checkFrameFlow();
    // How long frames may stay away: twice the exposure time plus two seconds; 0 when the kind
    // does not watch here (the camera library reports it with its own event).
    virtual qint64 noFrameTimeoutMs() const;
    QString tempInfo(bool withLabel) const;

    // Frame road (GUI thread).
    void enableAutoCapture(bool on);
    void doProcess(eAdvMode mode);
    bool isProcessing() const { return stitcher_ || edf_; }
    // Whether a time-lapse runs.
    bool isAutoCapturing() const { return autoCapOn_; }
    // The cause (an errno value) of a time-lapse shot that could not be taken, told with the
    // end of the run (a null imageAutoCaptured) it made; 0 when the end had no such cause.
    // Reading it clears it.
    int takeAutoCapFailure();
    void stopProcess();
    QString videoName();
    static QImage createImage(const void *data, int w, int h, QImage::Format format);
    void quickSaveFrame(QImage image);
    void doImageShow(void *frame, int w, int h);
    void doImageRecord(void *frame, int w, int h);
    // Counts a frame of the camera's stream that never reached the frame road as dropped by
    // the running recording (nothing while none runs).
    void countLostFrame();
    void doImageProcess(void *frame, int w, int h, int bits);
    void doQuickSave(void *frame, int w, int h);
    void doImageSnap(void *frame, int w, int h);
    void onEventUsbError();
    virtual void doRecVideo(int width, int height);
    virtual void stopRec();
    void doProcessError();

    static void stitchCallback(void *user, void *outData, int outStep, int outW, int outH, int curW,
                               int curH, int curType, int posX, int posY,
                               eImageproStitchQuality quality, float sharpness, int bupdate,
                               int bsize);
    static void stitchEventCallback(void *user, eImageproStitchEvent event);
    static void edfCallback(void *user, int status, void *data, int stride, int width, int height,
                            int type);
    static void edfEventCallback(void *user, eImageproEdfEvent event);
    static void dfcCaptureCallback(void *user, int a, int b, void *dark);

    const CameraParam &currentParams() const { return cur_; }
    const CameraParam &defaultParams() const { return dft_; }
    const BITMAPINFOHEADER &header() const { return header_; }
    // Whether snap may use its own resolution index (still sizes match the preview sizes).
    bool separateSnap() const { return separateSnap_; }
    const QList<QSize> &resList() const { return resList_; }
    WxDfc *dfcObject() const { return dfc_; }

signals:
    void sendEvent(eEvent event, int value);
    void startedRecVideo(int flag);
    void stopedRecVideo(int flag, QString info);
    void histLevelChanged(ushort *low, ushort *high);
    void imageCaptured(QImage img);
    void imageAutoCaptured(QImage img);
    void multiTriggerd(QImage img);
    void dfcCaptureCallback(int step, int total);
    void auxRectChanged();
    void eventOccurred(uint event, uint value);
    void showStitchImage(void *outData, int outW, int outH, int curW, int curH, int posX, int posY,
                         int quality, float sharpness, int bupdate, int bsize);
    void doStitchEvent(int evt);
    void showEdfImage(int result, void *outData, int stride, int outW, int outH, int outType);
    void doEdfEvent(int evt);
    // No frame came for longer than the no-frame timeout, without a report of loss.
    void framesStopped();
    // A frame of the running recording could not be written; emitted on the recording's
    // writer thread, handled queued on the GUI thread.
    void recordingWriteFailed();

public slots:
    virtual void onAuxRectChanged(const QRect &, eAuxRectType) {}
    virtual void onAuxRectChangedFini(const QRect &, eAuxRectType) {}
    virtual void onLevelChanged(ushort *, ushort *) {}
    virtual void onCurHistChanneltIndexChanged(int) {}
    virtual void onHistDftClicked(bool) {}
    virtual void onHistAutoClicked(bool) {}
    virtual void onExpTimeValueChanged(int) {}
    virtual void onFocusValueChanged(int) {}
    virtual void onLightValueChanged(int) {}

protected slots:
    virtual CameraParam *loadParamsCfg() { return nullptr; }
    virtual void saveParamsCfg() {}
    virtual void onSliderPressed() {}
    virtual void onSliderReleased() {}
    virtual void onCurPreviewResIndexChanged(int) {}
    virtual void onCurSnapResIndexChanged(int) {}
    virtual void onRecordVideoClicked(bool) {}
    virtual void onCaptureImageClicked(bool) {}
    virtual void onAutoExpStateChanged(int) {}
    virtual void onLowLightCompStateChanged(int) {}
    virtual void onExpDftClicked(bool) {}
    virtual void onExpTgtValueChanged(int) {}
    virtual void onExpGainValueChanged(int) {}
    virtual void onPanelHideStatusChanged(int) {}
    virtual void onAWBStateChanged(int) {}
    virtual void onWBClicked(bool) {}
    virtual void onWBDftClicked(bool) {}
    virtual void onWBTempValueChanged(int) {}
    virtual void onWBTintValueChanged(int) {}
    virtual void onWBRValueChanged(int) {}
    virtual void onWBGValueChanged(int) {}
    virtual void onWBBValueChanged(int) {}
    virtual void onBBClicked(bool) {}
    virtual void onBBRedValueChanged(int) {}
    virtual void onBBGreenValueChanged(int) {}
    virtual void onBBBlueValueChanged(int) {}
    virtual void onBBGrayValueChanged(int) {}
    virtual void onBlackBlanceValueChanged(int) {}
    virtual void onWBMode(int) {}
    virtual void onColorDftClicked(bool) {}
    virtual void onHueValueChanged(int) {}
    virtual void onSatValueChanged(int) {}
    virtual void onBriValueChanged(int) {}
    virtual void onContrastValueChanged(int) {}
    virtual void onGammaValueChanged(int) {}
    virtual void onLightFrequencyClicked(int, bool) {}
    virtual void onFrameSpeedLevelChanged(int) {}
    virtual void onBandWidthValueChanged(int) {}
    virtual void onPFRValueChange(int) {}
    virtual void onColorModeClicked(int, bool) {}
    virtual void onSubsampleClicked(int, bool) {}
    virtual void onBitdepthClicked(int, bool) {}
    virtual void onShowPixelFormatName() {}
    virtual void onSetPixelFormat(int) {}
    virtual void onGainClicked(int, bool) {}
    virtual void onVFlipClicked(bool) {}
    virtual void onHFlipClicked(bool) {}
    virtual void onSharpnessValueChanged(int) {}
    virtual void onDenoiseValueChanged(int) {}
    virtual void onMiscDftClicked() {}
    virtual void onEnableLowNoise(int) {}
    virtual void onSetAntiShutter(int) {}
    virtual void onDebayerCbbIndexChanged(int) {}
    virtual void onToneMappingCbbIndexChanged(int) {}
    virtual void onShutterCbbIndexChanged(int) {}
    virtual void onCurTabWidgetIndexChanged(int) {}
    virtual void onImageCaptured(QImage) {}
    virtual void onReceiveFrame(uchar *) {}
    virtual void onCaptureModeChanged(bool) {}
    virtual void onTecStatusChanged(bool, int) {}
    virtual void onTecTempChanged(int) {}
    virtual void onFanSpeedLevelChanged(int) {}
    virtual void onHeatLevelChanged(int) {}
    virtual void onEventTrigger(eTriggerType) {}
    virtual void onTriggerTimeChanged(qulonglong) {}
    virtual void onTriggerSourceChanged(int) {}
    virtual void onTriggerNumberChanged(int) {}
    virtual void onEventCome(uint, uint) {}
    virtual void onCaptureFfc(int) {}
    virtual void onFfcEnabled(bool) {}
    virtual void onCaptureFpnc(int) {}
    virtual void onFpncEnabled(bool) {}

public slots:
    void doImageAutoCap();
    void setupLightTimer();
    void startLight();
    void onShowStitchImage(void *outData, int outW, int outH, int curW, int curH, int posX,
                           int posY, int quality, float sharpness, int bupdate, int bsize);
    void onDoStitchEvent(int evt);
    void onShowEdfImage(int result, void *outData, int stride, int outW, int outH, int outType);
    void onDoEdfEvent(int evt);

protected:
    // Bytes of a 24-bit frame with rows padded to 4 bytes, counted in 64 bits; -1 for a size no
    // frame buffer can hold: a negative side, or more bytes than a QImage (whose byte counts are
    // int) can describe.
    static qint64 imageSize(int width, int height);
    // Sets the header to width x height; a size imageSize refuses leaves the header (and so the
    // frame buffer made from it) as it was, and answers false.
    bool setHeaderSize(int width, int height);
    // Replaces the frame buffer by a cleared one of the header's size; false, with no buffer
    // (so that no frame is taken), when there is no memory for it.
    bool newFrameBuffer();
    // Tells the user that a snap or a triggered image could not be copied out of the frame
    // (no memory for it): the still is lost, the stream goes on.
    static void tellStillNotTaken();
    // Resizes the buffer a frame of an unexpected size is pulled into (and dropped from);
    // false, with the buffer as it was, when there is no memory for it.
    static bool resizeScratch(std::vector<uchar> &buffer, size_t bytes);
    // Removes the file a recording left without a frame: only a plain file (the writer's own;
    // never what a link points to). False when there was none to remove or it stays.
    static bool removeEmptyRecording(const QString &file);
    // The status text of a recording file removed for holding no frame.
    static QString removedRecordingText(const QString &file);

    WxDfc *dfc_ = nullptr;
    uchar *frame_ = nullptr;
    BITMAPINFOHEADER header_;
    CameraParam dft_;
    CameraParam cur_;
    QElapsedTimer frameClock_;
    int libFrameCount_ = 0;
    float libFrameRate_ = 25.0f;
    float measuredFrameRate_ = 0.0f;
    bool separateSnap_ = false;
    // Snaps and quick saves asked for and not yet taken: each takes the next frame (or still)
    // of its own. Counted, not flagged: clicks that waited while a save ran come one right after
    // the other, before any frame, and each is a still of its own.
    int snapsAsked_ = 0;
    bool autoCapOn_ = false;
    bool recording_ = false;
    int quickSavesAsked_ = 0;
    bool sliderPressed_ = false;
    qint64 expMin_ = 0;
    qint64 expMax_ = 0;
    int sliderFirst_ = 0;
    int sliderLast_ = 0;
    int autoCapCount_ = 0;
    int autoCapSeconds_ = 0;
    int autoCapFailure_ = 0;
    QList<QSize> resList_;
    // The writer thread of the running recording (null when none runs), and what the last one
    // dropped. GUI thread.
    std::unique_ptr<VideoRecorder> recorder_;
    int recordWidth_ = 0;
    int recordHeight_ = 0;
    uint64_t lastDropped_ = 0;
    QTime recordStart_;
    QString videoFile_;
    std::mutex recMutex_;
    CEdfPro *edf_ = nullptr;
    CWxProcessor *stitcher_ = nullptr;
    QTimer *autoCapTimer_ = nullptr;
    QTimer *lightTimer_ = nullptr;
    uchar *edfBuffer_ = nullptr;
    // Bytes the result buffer holds: a later, larger result gets a new buffer.
    size_t edfBufferSize_ = 0;
    // Set while stopProcess resets the tool bar, whose stop request then comes back here.
    bool resettingBar_ = false;
    // AppClock::monotonicMs() of the last frame shown (-1: none since the watch began), and
    // whether framesStopped() has been emitted since.
    qint64 lastFrameMs_ = -1;
    bool stallReported_ = false;

private:
    // The running recording's writer failed (GUI thread, after recordingWriteFailed): the
    // recording ends as a stop would, and the stop reports the failure. A notice that comes
    // after that recording has ended, or for a recording that has not failed, changes nothing.
    void endFailedRecording();
};
