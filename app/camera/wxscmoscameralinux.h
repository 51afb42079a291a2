#pragma once
// The Video4Linux2 device manager of the process. Stand-in until Video4Linux2 discovery lands:
// it lists no device, so no camera of this kind is offered, and never reports a hot plug.

#include <QObject>
#include <QString>
#include <QVector>

// One device entry: the device id (path) and the camera name.
struct tagWXSCMOSDev {
    QString id;
    QString name;
};
typedef tagWXSCMOSDev WXSCMOSDev;

class WXSCMOSCAMERALINUX : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QVector<WXSCMOSDev> enumSCMOSDevice() { return {}; }

signals:
    void scmosHotPlug(QString str);
};
