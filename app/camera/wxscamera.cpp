#include "app/camera/wxscamera.h"

WXSCMOSCAMERALINUX *WxSCameraF::m_pSCam = nullptr;

WxSCamera::WxSCamera(const tagWXSCMOSDev &entry, int kind) : entry_(entry), kind_(kind) {}
