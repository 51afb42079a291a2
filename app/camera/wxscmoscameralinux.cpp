/*
 * Lists the usable capture nodes, makes device objects for them and reports when nodes come or go.
 * enumSCMOSDevice() stores a record and a path for each node found and sets up the directory
 * watch; a change there starts a timer, and its timeout scans again and compares paths with
 * known_. That later scan refreshes known_ but not records_, so createSCMOSCamera() finds a newly
 * plugged device only after another enumSCMOSDevice().
 */
#include "app/camera/wxscmoscameralinux.h"

#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QTimer>

#include "app/camera/scam_linux.h"
#include "app/camera/v4l2_sys.h"
#include "app/camera/wxscmoslinux.h"

namespace
{

// Formats a node may list before it is given up on.
constexpr int kMaxFormatsScanned = 64;

// Whether the node captures YUYV frames by streaming; its card name into name.
bool isYuyvCapture(V4l2Sys *sys, int fd, QString *name)
{
    v4l2_capability cap{};
    if (sys->ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0)
        return false;
    // capabilities covers the whole physical device, device_caps just this node; without the
    // choice, a camera's metadata node could pass as a capture node.
    const uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
        return false;
    bool yuyv = false;
    for (int i = 0; i < kMaxFormatsScanned && !yuyv; ++i) {
        v4l2_fmtdesc d{};
        d.index = uint32_t(i);
        d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The driver ends its format list by failing the call; the fixed bound stops a driver that
        // does not.
        if (sys->ioctl(fd, VIDIOC_ENUM_FMT, &d) < 0)
            break;
        yuyv = d.pixelformat == V4L2_PIX_FMT_YUYV;
    }
    if (!yuyv)
        return false;
    // The array bounds the length, so a card name without a closing zero byte is not read past its
    // end.
    const char *card = reinterpret_cast<const char *>(cap.card);
    *name = QString::fromUtf8(card, int(strnlen(card, sizeof(cap.card))));
    return true;
}

} // namespace

WXSCMOSCAMERALINUX::WXSCMOSCAMERALINUX(QObject *parent) : WXSCMOSCAMERA(parent)
{
    reList_ = new QTimer(this);
    reList_->setSingleShot(true);
    reList_->setInterval(kReListDelayMs);
    connect(reList_, &QTimer::timeout, this, &WXSCMOSCAMERALINUX::onReList);
}

WXSCMOSCAMERALINUX::~WXSCMOSCAMERALINUX() = default;

QVector<WXSCMOSDev> WXSCMOSCAMERALINUX::scan()
{
    V4l2Sys *sys = v4l2Sys();
    QVector<WXSCMOSDev> list;
    for (const QString &path : sys->nodes()) {
        const int fd = sys->open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK);
        if (fd < 0)
            continue;
        QString name;
        const bool capture = isYuyvCapture(sys, fd, &name);
        sys->close(fd);
        if (capture)
            list.append({path, name});
    }
    QHash<QString, int> uses;
    for (const WXSCMOSDev &d : list)
        ++uses[d.name];
    // Counting is finished before renaming, so the first of two equal names gets its suffix too:
    // two "Cam" on video0 and video2 become "Cam (video0)" and "Cam (video2)".
    for (WXSCMOSDev &d : list)
        if (uses.value(d.name) > 1)
            d.name += QStringLiteral(" (%1)").arg(QFileInfo(d.id).fileName());
    return list;
}

QVector<WXSCMOSDev> WXSCMOSCAMERALINUX::enumSCMOSDevice()
{
    devices_ = scan();
    records_.clear();
    known_.clear();
    for (const WXSCMOSDev &d : devices_) {
        auto rec = std::make_unique<v4l2_device>();
        initDeviceRecord(rec.get(), d.id.toLatin1().constData());
        records_.push_back(std::move(rec));
        known_.insert(d.id);
    }
    watch();
    return devices_;
}

WxSCMOS *WXSCMOSCAMERALINUX::createSCMOSCamera(const QString &id)
{
    for (const auto &rec : records_) {
        if (QString::fromLatin1(rec->path) != id)
            continue;
        // The device object keeps its own copy: a later listing replaces the list.
        auto *copy = new v4l2_device;
        initDeviceRecord(copy, rec->path);
        auto *dev = new WXSCMOSLINUX(copy);
        // Queued: the receivers close the camera, which deletes the device object, and that
        // must not happen while it is still emitting.
        connect(
            dev, &WXSCMOSLINUX::deviceLost, this,
            [this](const QString &path) { emit scmosHotPlug(path); }, Qt::QueuedConnection);
        return dev;
    }
    return nullptr;
}

void WXSCMOSCAMERALINUX::watch()
{
    const QString dir = v4l2Sys()->watchDir();
    if (dir == watched_)
        return;
    if (!watcher_) {
        watcher_ = new QFileSystemWatcher(this);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this,
                &WXSCMOSCAMERALINUX::onDirChanged);
    }
    if (!watched_.isEmpty())
        watcher_->removePath(watched_);
    watched_ = dir;
    if (!dir.isEmpty())
        watcher_->addPath(dir);
}

void WXSCMOSCAMERALINUX::onDirChanged()
{
    // start() on a running timer begins the delay anew, so changes at 0, 100 and 250 ms give one
    // scan at 550 ms.
    reList_->start();
}

void WXSCMOSCAMERALINUX::onReList()
{
    const QVector<WXSCMOSDev> list = scan();
    QSet<QString> now;
    for (const WXSCMOSDev &d : list)
        now.insert(d.id);
    if (now == known_)
        return;
    const QSet<QString> before = known_;
    // Updated before the signals, so a slot that lists devices again works from the new state; the
    // loops below use local copies and are not disturbed.
    known_ = now;
    emit devicePlug(list);
    // Arrivals and removals share one signal, so a receiver tells them apart by the list just
    // sent: going from {video0, video2} to {video0, video4} reports video4, then video2.
    for (const WXSCMOSDev &d : list)
        if (!before.contains(d.id))
            emit scmosHotPlug(d.id);
    for (const QString &path : before)
        if (!now.contains(path))
            emit scmosHotPlug(path);
}
