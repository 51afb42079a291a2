#pragma once
// The camera object of the network-camera library. Stand-in until the network camera lands:
// it carries its device record and answers as kind 2, and its openDevice is the base's, which
// fails (returns 1), so a listed network camera does not open yet.

#include "app/camera/wxcamera.h"
#include "calvexnam/wexonam.h"

class WxNCamera : public WxCamera
{
    Q_OBJECT
public:
    explicit WxNCamera(const WexonamDevice &device);

    int camType() const override { return 2; }
    QString displayName() const override;
    const WexonamDevice &device() const { return device_; }

private:
    WexonamDevice device_;
};
