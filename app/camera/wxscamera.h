#pragma once
// The camera object of Video4Linux2 devices. Stand-in until Video4Linux2 capture lands: it
// carries its device entry and answers as one of the Video4Linux2 kinds (3 to 6); its
// openDevice is the base's, which fails (returns 1).

#include "app/camera/wxcamera.h"
#include "app/camera/wxscmoscameralinux.h"

class WxSCamera : public WxCamera
{
    Q_OBJECT
public:
    // kind: 3 plain, 4 and 5 with colour controls, 6 with an ROI white balance.
    explicit WxSCamera(const tagWXSCMOSDev &entry, int kind = 3);

    int camType() const override { return kind_; }
    QString displayName() const override { return entry_.name; }
    // Whether the device has the extension controls of the white-balance gains.
    virtual bool xuCtrl() const { return false; }

private:
    tagWXSCMOSDev entry_;
    int kind_;
};

// The process-wide device manager; made by the control container the first time it lists
// devices of this kind, never deleted.
struct WxSCameraF {
    static WXSCMOSCAMERALINUX *m_pSCam;
};
