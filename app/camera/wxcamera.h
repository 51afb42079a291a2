#pragma once
// Base of the application's camera objects. For now only the status-bar text of the frame
// rate; the rest comes with the camera objects.

#include <QObject>
#include <QString>

class WxCamera : public QObject
{
    Q_OBJECT
public:
    explicit WxCamera(QObject *parent = nullptr) : QObject(parent) {}

    // "<ids_framerate>: <rate with one decimal>, <ids_frame>: <count>".
    virtual QString fpsInfo() const;
};
