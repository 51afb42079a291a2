// The network camera: construction, open and close, the library's events, frames, the
// resolution change, camera-side recording and the white-balance ROI.

#include "app/camera/wxncamera.h"

#include <algorithm>
#include <cstddef>

#include <QFile>
#include <QTime>

#include "app/app_globals.h"
#include "app/camera/roi_mirror.h"
#include "app/camera/wxlibloader.h"
#include "app/map_loader.h"
#include "app/pixel_helpers.h"
#include "app/settings_access.h"
#include "app/shell_helpers.h"

unsigned long WxNCamera::reopenPauseMs_ = 5000;

namespace
{

// The largest frame pulled into the scratch buffer; a library that reports more is not believed.
constexpr size_t kMaxScratchBytes = size_t(1) << 30;

// The panel event each parameter report of the camera turns into; other ids are not mirrored.
struct Report {
    unsigned id;
    int event;
};
constexpr Report kReports[] = {{1, 12}, {2, 11},  {3, 6},   {4, 17},  {5, 16},  {6, 24},  {7, 21},
                               {8, 22}, {9, 25},  {10, 23}, {11, 5},  {12, 14}, {13, 30}, {14, 29},
                               {17, 7}, {18, 31}, {19, 18}, {20, 19}, {21, 20}, {22, 32}};

// The bytes of a SER file's header; a file of no more holds no frame.
constexpr qint64 kSerHeaderBytes = 178;

// Top-level MP4 boxes that hold no media; any other kind may (moof, meta items, a vendor's
// own), and so does a box that cannot be read.
bool isMediaFreeBox(const QByteArray &type)
{
    for (const char *known : {"ftyp", "styp", "moov", "free", "skip", "wide", "mfra", "sidx"})
        if (type == known)
            return true;
    return false;
}

quint64 readBigEndian(const QByteArray &bytes, int at, int count)
{
    quint64 v = 0;
    for (int i = at; i < at + count; ++i)
        v = v << 8 | quint8(bytes[i]);
    return v;
}

// Whether the file of a camera-side recording certainly holds no frame: it is empty, a SER file
// of its header alone, or an MP4 file that reads to its end as boxes of which none holds media
// (no fragment, no or an empty mdat box). What a header says of its content is not believed:
// a SER writer may count the frames only at the close, and an MP4 writer may leave the mdat
// box's size a placeholder (8, or 1 with a 64-bit 16) while the media follows it, so the
// file's own size decides. A file of a kind not known here, or one that does not read as
// whole boxes of known kinds, is taken to hold frames, and stays.
bool holdsNoFrame(const QString &file)
{
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    if (size == 0)
        return true;
    const QByteArray head = f.read(14);
    if (head == "LUCAM-RECORDER")
        return size <= kSerHeaderBytes;
    if (head.size() < 8 || head.mid(4, 4) != "ftyp")
        return false;
    for (qint64 at = 0; at < size;) {
        // Bytes after the last box that make no box header are no known box.
        if (size - at < 8 || !f.seek(at))
            return false;
        const QByteArray box = f.read(16);
        if (box.size() < 8)
            return false;
        quint64 length = readBigEndian(box, 0, 4);
        qint64 header = 8;
        if (length == 1) { // a 64-bit size follows the type
            if (box.size() < 16)
                return false;
            length = readBigEndian(box, 8, 8);
            header = 16;
        } else if (length == 0) { // the box runs to the end of the file
            length = quint64(size - at);
        }
        // A box shorter than its header, or longer than what is left of the file, is not
        // read further: what it holds is not known.
        if (length < quint64(header) || length > quint64(size - at))
            return false;
        const QByteArray type = box.mid(4, 4);
        if (type == "mdat" ? length > quint64(header) : !isMediaFreeBox(type))
            return false;
        at += qint64(length);
    }
    return true;
}

int reportEvent(unsigned id)
{
    for (const Report &r : kReports)
        if (r.id == id)
            return r.event;
    return 0;
}

} // namespace

WxNCamera::WxNCamera(const WexonamDevice &device) : device_(device) {}

QByteArray WxNCamera::group() const
{
    const std::string name = wexonamDeviceName(device_);
    size_t cut = std::min<size_t>(name.size(), 255);
    // Never split a character: step back while the first byte left out continues one.
    while (cut > 0 && cut < name.size() && (uchar(name[cut]) & 0xC0) == 0x80)
        --cut;
    return QByteArray(name.data(), int(cut));
}

QString WxNCamera::displayName() const
{
    return g_ml->value("ids_video") + "[" + QString::fromStdString(wexonamDeviceName(device_)) +
           "]";
}

bool WxNCamera::allocFrame()
{
    int w = 0, h = 0;
    g_lib->Nam_get_Size(handle_, &w, &h);
    setHeaderSize(w, h);
    return newFrameBuffer();
}

int WxNCamera::openDevice()
{
    closeDevice();
    handle_ = g_lib->Nam_Open(&device_);
    if (!handle_)
        return 1;
    // The block is kept as the current and default blocks; the copy handed back is not needed.
    delete loadParamsCfg();
    if (!allocFrame()) {
        closeDevice();
        return 1;
    }
    const int rc = g_lib->Nam_StartPullModeWithCallback(handle_, g_mw);
    if (rc != 0) {
        emit sendEvent(eEvent(0), 0);
        return rc;
    }
    // Unique: a camera opened again must not handle each event twice.
    connect(this, &WxCamera::eventOccurred, this, &WxNCamera::onEventCome, Qt::UniqueConnection);
    initResList();
    loadAuxRect();
    frameClock_.start();
    return 0;
}

void WxNCamera::closeDevice()
{
    if (!handle_)
        return;
    if (recording_)
        stopRec();
    // A live-processing engine calls back into this object from its threads; it must not
    // outlive the stream that feeds it.
    if (isProcessing())
        stopProcess();
    g_lib->Nam_Close(handle_);
    delete[] frame_;
    frame_ = nullptr;
    handle_ = nullptr;
    libFrameCount_ = 0;
}

bool WxNCamera::isWBSupp() const
{
    return handle_ && cur_[28].supported;
}

void WxNCamera::enableQuickSave(bool on)
{
    quickSavesAsked_ = on ? quickSavesAsked_ + 1 : 0;
}

void WxNCamera::getRects(QRect &, QRect &, QRect &whiteBalance)
{
    whiteBalance = wbRect_;
}

void WxNCamera::initResList()
{
    resList_.clear();
    WexonamResolution res{};
    const int n = std::min(g_lib->Nam_get_Resolution(&device_, &res), 64);
    for (int i = 0; i < n; ++i)
        resList_.append(QSize(res.width[i], res.height[i]));
}

// ---- Events and frames ----

void WxNCamera::onEventCome(uint event, uint value)
{
    if (!handle_)
        return;
    switch (event) {
    case 4:
        onFrameEvent();
        break;
    case 3:
        onParamEvent(value);
        break;
    case 128:
        onEventUsbError();
        break;
    default:
        break;
    }
}

void WxNCamera::onParamEvent(unsigned id)
{
    // While a slider is dragged the panel leads; an echo would move it back under the mouse.
    if (sliderPressed_)
        return;
    const int event = reportEvent(id);
    if (!event)
        return;
    int v = 0;
    if (g_lib->Nam_get_Para(handle_, id, &v) != 0)
        return;
    if (id == 1)
        cur_[5].value = v;
    emit sendEvent(eEvent(event), v);
}

void WxNCamera::onFrameEvent()
{
    if (!frame_)
        return;
    // The pull has no capacity argument: ask for the size first, since the camera may change
    // it on its own, and the frame buffer holds only the header's size.
    int w = 0, h = 0;
    if (g_lib->Nam_get_Size(handle_, &w, &h) != 0 || w <= 0 || h <= 0)
        return;
    int pw = 0, ph = 0;
    if (w != header_.biWidth || h != header_.biHeight) {
        const size_t row = (size_t(w) * 24 + 31) / 32 * 4;
        const bool fits = row * size_t(h) <= kMaxScratchBytes;
        if (fits && resizeScratch(scratch_, row * size_t(h)))
            g_lib->Nam_PullImage(handle_, scratch_.data(), 24, &pw, &ph);
        const auto size = std::make_pair(w, h);
        if (std::find(droppedSizes_.begin(), droppedSizes_.end(), size) == droppedSizes_.end()) {
            droppedSizes_.push_back(size);
            qWarning("[WxNCamera::onFrameEvent] dropped frames of %dx%d: the stream is %dx%d", w, h,
                     header_.biWidth, header_.biHeight);
        }
        return;
    }
    if (g_lib->Nam_PullImage(handle_, frame_, 24, &pw, &ph) != 0)
        return;
    if (pw != w || ph != h)
        return;
    ++libFrameCount_;
    const qint64 ms = frameClock_.isValid() ? frameClock_.elapsed() : 0;
    const float rate = ms > 0 ? float(libFrameCount_) * 1000.0f / float(ms) : 0.0f;
    libFrameRate_ = rate;
    measuredFrameRate_ = rate;
    // Row by row: a padded row's length is not a multiple of 3 for widths of 1 or 2 (mod 4).
    bgr2rgbRows(frame_, w, h);
    doImageShow(frame_, w, h);
    if (autoCapOn_ && !autoCapTimer_)
        doImageAutoCap();
    if (isProcessing()) {
        doImageProcess(frame_, w, h, 8);
    } else {
        doImageSnap(frame_, w, h);
        doQuickSave(frame_, w, h);
    }
}

// ---- Resolution ----

void WxNCamera::onCurPreviewResIndexChanged(int index)
{
    if (!handle_ || index < 0 || index == cur_[0].value)
        return;
    cur_[0].value = index;
    cur_[1].value = index;
    put(39, index);
    closeDevice();
    // The camera restarts with the new size; the GUI thread waits for it.
    delay(reopenPauseMs_);
    handle_ = g_lib->Nam_Open(&device_);
    if (!handle_)
        return;
    if (!allocFrame())
        emit sendEvent(eEventError, eErrPreview);
    g_lib->Nam_StartPullModeWithCallback(handle_, g_mw);
    libFrameCount_ = 0;
    reCalAuxRect();
    put(128, int(cur_[28].value));
    emit sendEvent(eEvent(28), 0);
    frameClock_.start();
}

// ---- Recording (inside the library) ----

void WxNCamera::onRecordVideoClicked(bool)
{
    if (!handle_)
        return;
    int w = 0, h = 0;
    g_lib->Nam_get_Size(handle_, &w, &h);
    doRecVideo(w, h);
    emit sendEvent(eEvent(37), 0);
}

void WxNCamera::doRecVideo(int, int)
{
    if (recording_) {
        stopRec();
        return;
    }
    const QString name = videoName();
    if (name.isEmpty() || !handle_)
        return;
    if (g_lib->Nam_Record(handle_, name.toUtf8().constData()) != 0) {
        // The library did not start: no recording is told as running, and a file it may have
        // left without a frame goes.
        if (holdsNoFrame(name))
            removeEmptyRecording(name);
        emit startedRecVideo(1);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(recMutex_);
        recordStart_ = QTime::currentTime();
        recording_ = true;
    }
    emit startedRecVideo(0);
    videoFile_ = name;
}

void WxNCamera::stopRec()
{
    if (!recording_)
        return;
    {
        std::lock_guard<std::mutex> lock(recMutex_);
        recording_ = false;
    }
    if (handle_)
        g_lib->Nam_Record(handle_, nullptr);
    // A file without a frame is no recording (a stop before the first frame): it goes, and the
    // user is told so.
    QString info = videoFile_;
    if (holdsNoFrame(videoFile_) && removeEmptyRecording(videoFile_))
        info = removedRecordingText(videoFile_);
    emit stopedRecVideo(0, info);
}

// ---- White-balance ROI ----

void WxNCamera::loadAuxRect()
{
    const QByteArray grp = group();
    if (!handle_ || grp.isEmpty())
        return;
    int w = 0, h = 0;
    g_lib->Nam_get_Size(handle_, &w, &h);
    const char *g = grp.constData();
    const qint64 left = cfgRead(g, "WBRectLeftP", (w - 320) / 2, 0, w);
    const qint64 top = cfgRead(g, "WBRectTopP", (h - 240) / 2, 0, h);
    const qint64 right = cfgRead(g, "WBRectRightP", (w - 320) / 2 + 320, 0, w);
    const qint64 bottom = cfgRead(g, "WBRectBottomP", (h - 240) / 2 + 240, 0, h);
    wbRect_ = QRect(QPoint(int(left), int(top)), QPoint(int(right - 1), int(bottom - 1)));
}

void WxNCamera::onAuxRectChanged(const QRect &rect, eAuxRectType kind)
{
    if (!handle_ || kind != eAuxWB)
        return;
    int w = 0, h = 0;
    g_lib->Nam_get_Size(handle_, &w, &h);
    wbRect_ = rect;
    const QRect s = mirrorRoi(rect, w, h, cur_[26].value != 0, cur_[27].value != 0);
    put(32, s.left());
    put(33, s.top());
    put(34, s.width());
    put(35, s.height());
}

void WxNCamera::getAuxRect(QRect *rect, uint kind)
{
    if (!handle_ || !rect || kind != eAuxWB)
        return;
    int w = 0, h = 0;
    g_lib->Nam_get_Size(handle_, &w, &h);
    int x = 0, y = 0, cw = 0, ch = 0;
    g_lib->Nam_get_Para(handle_, 32, &x);
    g_lib->Nam_get_Para(handle_, 33, &y);
    g_lib->Nam_get_Para(handle_, 34, &cw);
    g_lib->Nam_get_Para(handle_, 35, &ch);
    *rect = mirrorRoi(QRect(x, y, cw, ch), w, h, cur_[26].value != 0, cur_[27].value != 0);
}

void WxNCamera::reCalAuxRect()
{
    if (!handle_)
        return;
    getAuxRect(&wbRect_, eAuxWB);
    emit auxRectChanged();
}
