/*
 * Keeps the frame header and parameter block of a camera, maps exposure times to slider positions
 * and builds the status texts. The header is changed through setHeaderSize(), which accepts only
 * sizes that imageSize() can count, and initDfc() hands the resulting size to the correction
 * engine, so the size has to be set first. Likewise _expSliderRange() has to run before either
 * slider conversion, since both work from the limits it stores. Saving and loading walk their own
 * key lists and find each record through the shared key table.
 */
#include "app/camera/wxcamera.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include <QTimer>

#include "app/app_globals.h"
#include "app/camera/video_recorder.h"
#include "app/camera/wxdfc.h"
#include "app/format_id_text.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "app/settings_access.h"
#include "app/shell_helpers.h"
#include "imagepro/liveedf/edfpro.h"
#include "imagepro/livestitch/wxprocessor.h"

// The position of a key is the index of its record in CameraParam, so an entry may not be moved:
// "ExposureTime" is at 5 and therefore names record 5. The same strings are the keys in the
// settings, so a respelled key would no longer find the value stored under the old one.
const char *const kCameraParamKeys[CameraParam::kCount] = {
    "PreviewResolution",
    "SnapResolution",
    "AutoExposureEnable",
    "AutoExposureTarget",
    "ExposureComp",
    "ExposureTime",
    nullptr,
    "ExposureAGain",
    "WhiteBalanceTemp",
    "WhiteBalanceTint",
    nullptr,
    nullptr,
    "AutoWhiteBalance",
    "WhiteBalanceR",
    "WhiteBalanceG",
    "WhiteBalanceB",
    "Sharpnesss",
    "Denoise",
    "Saturation",
    "Gamma",
    "Contrast",
    "Hue",
    "Brightness",
    "PowerFrequency",
    "BitDepth",
    "FrameSpeed",
    "HFlip",
    "VFlip",
    "MonochromeEnable",
    "BinSkip",
    "TecSwitch",
    "TargetTempture",
    "FanSpeedValue",
    "HeatValue",
    nullptr,
    "Antishutter",
    "Debayer",
    "ToneMapping",
    nullptr,
    nullptr,
    nullptr,
    "TriggerSwitch",
    "TriggerSource",
    "TriggerNumber",
    nullptr,
    "ConversionGain",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

namespace
{

// Finds the record index of a settings key by a linear search. Null entries are skipped first,
// because strcmp must not be given a null pointer.
int paramIndex(const char *key)
{
    for (int i = 0; i < CameraParam::kCount; ++i)
        if (kCameraParamKeys[i] && std::strcmp(kCameraParamKeys[i], key) == 0)
            return i;
    // saveParams() and loadParams() use the result as an index without checking it, so every key
    // in their lists must also be in kCameraParamKeys, spelled the same.
    return -1;
}

const char *const kSaveOrder[] = {
    "AutoExposureEnable",
    "AutoExposureTarget",
    "ExposureTime",
    "ExposureAGain",
    "Hue",
    "Saturation",
    "Brightness",
    "Contrast",
    "Gamma",
    "MonochromeEnable",
    "FrameSpeed",
    "PowerFrequency",
    "VFlip",
    "HFlip",
    "BinSkip",
    "WhiteBalanceTemp",
    "WhiteBalanceTint",
    "WhiteBalanceR",
    "WhiteBalanceG",
    "WhiteBalanceB",
    "BitDepth",
    "PreviewResolution",
    "SnapResolution",
    "ExposureComp",
    "AutoWhiteBalance",
    "Denoise",
    "Sharpnesss",
    "TecSwitch",
    "TargetTempture",
    "FanSpeedValue",
    "HeatValue",
    "Antishutter",
    "Debayer",
    "ToneMapping",
    "TriggerSwitch",
    "TriggerSource",
    "TriggerNumber",
    "ConversionGain",
};
// Stops the build when a key is added or removed without changing the count; it does not notice a
// misspelled or repeated key.
static_assert(sizeof(kSaveOrder) / sizeof(kSaveOrder[0]) == 38, "38 stored keys");

// The tone-mapping curve always comes from the camera: it is stored but never read back.
const char *const kLoadOrder[] = {
    "AutoExposureEnable",
    "AutoExposureTarget",
    "ExposureTime",
    "ExposureAGain",
    "ExposureComp",
    "AutoWhiteBalance",
    "WhiteBalanceTemp",
    "WhiteBalanceTint",
    "WhiteBalanceR",
    "WhiteBalanceG",
    "WhiteBalanceB",
    "Hue",
    "Saturation",
    "Brightness",
    "Contrast",
    "Gamma",
    "MonochromeEnable",
    "HFlip",
    "VFlip",
    "PowerFrequency",
    "BinSkip",
    "FrameSpeed",
    "BitDepth",
    "PreviewResolution",
    "SnapResolution",
    "Denoise",
    "Sharpnesss",
    "TecSwitch",
    "TargetTempture",
    "FanSpeedValue",
    "HeatValue",
    "Antishutter",
    "Debayer",
    "TriggerSwitch",
    "TriggerSource",
    "TriggerNumber",
    "ConversionGain",
};
// One fewer than the saved keys, the difference being "ToneMapping".
static_assert(sizeof(kLoadOrder) / sizeof(kLoadOrder[0]) == 37, "37 loaded keys");

} // namespace

WxCamera::WxCamera(QObject *parent) : QObject(parent)
{
    std::memset(&header_, 0, sizeof(header_));
    // Width, height and image size stay 0 until setHeaderSize() succeeds. The 24 bits per pixel
    // set below match the fixed 24 in imageSize(), so the two have to change together.
    header_.biSize = sizeof(BITMAPINFOHEADER);
    header_.biPlanes = 1;
    header_.biBitCount = 24;
    std::memset(&dft_, 0, sizeof(dft_));
    std::memset(&cur_, 0, sizeof(cur_));
    // Registered before the connections, since a queued signal can only carry argument types that
    // Qt's meta-type system knows.
    registerWxTypes();
    // These four use the default connection type: a signal emitted on another thread is queued to
    // the thread this object lives in, and one emitted on that thread runs its slot at once.
    connect(this, &WxCamera::showStitchImage, this, &WxCamera::onShowStitchImage);
    connect(this, &WxCamera::doStitchEvent, this, &WxCamera::onDoStitchEvent);
    connect(this, &WxCamera::showEdfImage, this, &WxCamera::onShowEdfImage);
    connect(this, &WxCamera::doEdfEvent, this, &WxCamera::onDoEdfEvent);
    // The writer thread only says so; the stop runs on the GUI thread, so it never waits for
    // the writer while holding anything the stop needs.
    connect(this, &WxCamera::recordingWriteFailed, this, &WxCamera::endFailedRecording,
            Qt::QueuedConnection);
}

// Defined here because the header only forward-declares VideoRecorder, and deleting recorder_
// needs the complete type. A recorder that still exists is stopped by its own destructor, which
// waits for its writer thread.
WxCamera::~WxCamera() = default;

qint64 WxCamera::imageSize(int width, int height)
{
    if (width < 0 || height < 0)
        return -1;
    // Rounds each row up to whole 32-bit words: a width of 5 needs 120 bits, and (120 + 31) / 32 *
    // 4 gives 16 bytes for 15 bytes of pixels. Widening to 64 bits before multiplying keeps a
    // large size from overflowing before the limit below is checked.
    const qint64 bytes = (24 * qint64(width) + 31) / 32 * 4 * qint64(height);
    return bytes <= std::numeric_limits<int>::max() ? bytes : -1;
}

bool WxCamera::setHeaderSize(int width, int height)
{
    const qint64 bytes = imageSize(width, height);
    if (bytes < 0) {
        qWarning("[WxCamera::setHeaderSize] refused a frame of %dx%d: no buffer holds it", width,
                 height);
        return false;
    }
    // Written only after the check, so that the three fields always describe the same frame.
    header_.biWidth = width;
    header_.biHeight = height;
    header_.biSizeImage = uint32_t(bytes);
    return true;
}

QString WxCamera::fpsInfo() const
{
    // While the view says that no frames arrive, the last measured rate would contradict it.
    char text[256];
    std::snprintf(text, sizeof(text), "%s: %.1f, %s: %u",
                  g_ml->value("ids_framerate").toUtf8().constData(),
                  libFrameCount_ && !stallReported_ ? double(libFrameRate_) : 0.0,
                  g_ml->value("ids_frame").toUtf8().constData(), unsigned(libFrameCount_));
    return QString::fromUtf8(text);
}

void WxCamera::_expSliderRange(long min, long max, int *first, int *last)
{
    expMin_ = min;
    expMax_ = max;
    // The slider follows a cube curve, and this is the position where the curve reaches min,
    // rounded up. With min 100 and max 1000000 microseconds the root is about 46416, which gives
    // position 47; the last position is 1000, one step per millisecond of the maximum.
    sliderFirst_ = int(std::pow(double(min) * double(max) * double(max), 1 / 3.0) / 1000 + 1);
    sliderLast_ = int(double(max) / 1000.0);
    if (first)
        *first = sliderFirst_;
    if (last)
        *last = sliderLast_;
}

int WxCamera::_real2ExpSlider(long us)
{
    // Inverse of the cube in _expSlider2Real(): with a last position of 1000, 125000 microseconds
    // is an eighth of the range, its root is one half, and the slider goes to about 500. The
    // result is truncated and then held within the slider's range.
    int p = int(std::pow(double(us) / (sliderLast_ * 1000.0), 1 / 3.0) * sliderLast_);
    if (p < sliderFirst_)
        p = sliderFirst_;
    if (p > sliderLast_)
        p = sliderLast_;
    return p;
}

long WxCamera::_expSlider2Real(int position)
{
    // The two end positions return the exact limits, which the curve can miss: a maximum of
    // 1000500 gives a last position of 1000, where the formula would yield only 1000000.
    if (position == sliderFirst_)
        return long(expMin_);
    if (position == sliderLast_)
        return long(expMax_);
    const double x = position / double(sliderLast_);
    // Position 500 of 1000 gives 0.5 cubed, an eighth of 1000000, so 125000 microseconds. Short
    // exposures thus get finer steps than long ones.
    long t = long(sliderLast_ * 1000.0 * x * x * x);
    if (t < expMin_)
        t = long(expMin_);
    if (t > expMax_)
        t = long(expMax_);
    return t;
}

QSize WxCamera::getMaxRes() const
{
    QSize best(0, 0);
    // Only widths are compared, so 3000x1000 wins over 2000x2000.
    for (const QSize &s : resList_)
        if (s.width() > best.width())
            best = s;
    return best;
}

void WxCamera::saveParams(const char *group)
{
    // Told once for the whole set, or with the rest of a close that writes more.
    CfgWriteRun run;
    // Takes the values from cur_, whereas loadParams() fills the block it is given and leaves cur_
    // alone.
    for (const char *key : kSaveOrder)
        cfgWrite(group, key, cur_[paramIndex(key)].value);
}

void WxCamera::loadParams(const char *group, CameraParam *block)
{
    for (const char *key : kLoadOrder) {
        // The existing record is passed to the read along with the key. Records outside kLoadOrder
        // keep what the caller put in the block.
        stParam &p = (*block)[paramIndex(key)];
        p.value = cfgRead(group, key, &p);
    }
}

QString WxCamera::recordInfo() const
{
    if (!recording_)
        return QString();
    uint h = 0, m = 0, s = 0, ms = 0, us = 0;
    // A recording that runs past midnight would otherwise show a negative time.
    qint64 elapsed = recordStart_.msecsTo(QTime::currentTime());
    // QTime carries no date: from 23:59:50 to 00:00:10 the difference is -86380 seconds, and
    // adding a day makes it 20.
    if (elapsed < 0)
        elapsed += 24LL * 3600 * 1000;
    formatTime(quint64(elapsed) * 1000, h, m, s, ms, us);
    char text[256];
    std::snprintf(text, sizeof(text), "%s: %.2d:%.2d:%.2d",
                  g_ml->value("ids_record").toUtf8().constData(), int(h), int(m), int(s));
    return withDroppedFrames(QString::fromUtf8(text), droppedFrames());
}

QString WxCamera::withDroppedFrames(const QString &text, uint64_t dropped)
{
    if (dropped == 0)
        return text;
    return text + ", " + formatIdText(g_ml->value("ids_recorddropped"), {qulonglong(dropped)});
}

QString WxCamera::autoCapInfo() const
{
    if (!autoCapOn_)
        return QString();
    const int n = g_mw->getCaptureNum();
    const int total = g_mw->getCaptureTotalTime();
    const int k = autoCapCount_;
    const int h = autoCapSeconds_ / 3600, m = (autoCapSeconds_ % 3600) / 60,
              s = autoCapSeconds_ % 60;
    char text[256];
    // A total time takes precedence over a capture count. With 12 shots after 3725 seconds, a
    // total of 5400 gives "12; 01:02:05/01:30", the limit in hours and minutes only; without a
    // total, a count of 20 gives "12/20; 01:02:05", and no count leaves the limit out.
    if (total > 0)
        std::snprintf(text, sizeof(text), "%d; %02d:%02d:%02d/%02d:%02d", k, h, m, s, total / 3600,
                      (total % 3600) / 60);
    else if (n <= 0)
        std::snprintf(text, sizeof(text), "%d; %02d:%02d:%02d", k, h, m, s);
    else
        std::snprintf(text, sizeof(text), "%d/%d; %02d:%02d:%02d", k, n, h, m, s);
    return g_ml->value("ids_dspz") + ": " + QString::fromUtf8(text);
}

QString WxCamera::tempInfo(bool withLabel) const
{
    const float t = getTemp();
    // -999 is what the base getTemp() returns for no reading; a float holds it exactly, so the
    // comparison is reliable.
    if (t == -999)
        return QString();
    return QString("%1%2%3")
        .arg(withLabel ? g_ml->value("ids_stemp") + ": " : QString())
        .arg(double(t), 0, 'f', 1)
        .arg(g_ml->value("ids_ucelsius"));
}

bool WxCamera::initDfc(int frames)
{
    // The engine object is made on first use and kept for later captures. It is given this object
    // as the user pointer, which the static callback casts back.
    if (!dfc_)
        dfc_ = new WxDfc;
    return dfc_->initDfc(header_.biWidth, header_.biHeight, frames, &WxCamera::dfcCaptureCallback,
                         this) == 0;
}

void WxCamera::dfcCaptureCallback(void *user, int a, int b, void *dark)
{
    auto *self = static_cast<WxCamera *>(user);
    if (!self)
        return;
    // Without a frame, a and b are the progress, step and total. With one they are its width and
    // height, and the signal's 0, 0 then stands for a finished capture. The static function and
    // the signal share a name and are told apart by their arguments.
    if (!dark) {
        emit self->dfcCaptureCallback(a, b);
        return;
    }
    // The engine keeps the frame it summed; a copy that gets no memory (this runs on the frame
    // road) leaves it in place, and the capture is done all the same.
    const size_t n = size_t(a) * size_t(b) * 3;
    // Three bytes per pixel without row padding, so 1920 x 1080 takes 6220800 bytes.
    if (auto *copy = new (std::nothrow) uchar[n]) {
        std::memcpy(copy, dark, n);
        // The copy is handed over when there is an engine object and is not touched here again;
        // otherwise it is freed at once.
        if (self->dfc_)
            self->dfc_->setDfcData(copy);
        else
            delete[] copy;
    }
    emit self->dfcCaptureCallback(0, 0);
}
