#pragma once
// The Video4Linux2 device manager of the process: it lists the capture nodes that stream YUYV,
// names them by their card, creates device objects, and follows nodes coming and going.

#include <memory>
#include <vector>

#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

class QFileSystemWatcher;
class QTimer;
class WxSCMOS;
struct v4l2_device;

// One device entry: the device id (path) and the camera name.
struct tagWXSCMOSDev {
    QString id;
    QString name;
};
typedef tagWXSCMOSDev WXSCMOSDev;
Q_DECLARE_METATYPE(WXSCMOSDev)

class WXSCMOSCAMERA : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QVector<WXSCMOSDev> enumSCMOSDevice() = 0;
    // A new device object for the entry id (owned by the caller), null when none matches.
    virtual WxSCMOS *createSCMOSCamera(const QString &id) = 0;

public slots:
    virtual void onUVCCamHotplug(const QVector<QString> &, const QVector<QString> &) {}

signals:
    void scmosHotPlug(QString str);
};

class WXSCMOSCAMERALINUX : public WXSCMOSCAMERA
{
    Q_OBJECT
public:
    explicit WXSCMOSCAMERALINUX(QObject *parent = nullptr);
    ~WXSCMOSCAMERALINUX() override;

    QVector<WXSCMOSDev> enumSCMOSDevice() override;
    WxSCMOS *createSCMOSCamera(const QString &id) override;

    // Milliseconds between a change of the watched directory and the new listing.
    static constexpr int kReListDelayMs = 300;

signals:
    void devicePlug(QVector<WXSCMOSDev> list);

private slots:
    void onDirChanged();
    void onReList();

private:
    // The capture nodes now present, with their names.
    static QVector<WXSCMOSDev> scan();
    void watch();

    std::vector<std::unique_ptr<v4l2_device>> records_;
    QVector<WXSCMOSDev> devices_;
    // The paths of the last listing, to tell what came and went.
    QSet<QString> known_;
    QFileSystemWatcher *watcher_ = nullptr;
    QString watched_;
    QTimer *reList_ = nullptr;
};
