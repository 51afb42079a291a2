// Exposure and gain control.
// \todo Not offered yet: every operation answers E_NOTIMPL (or that code as its number).

#include "camlib/core/base_impl.h"

HRESULT BaseImpl::get_AutoExpoEnable(int * /*mode*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_AutoExpoEnable(int /*mode*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_AutoExpoTarget(unsigned short * /*target*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_AutoExpoTarget(unsigned short /*target*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_ExpoTime(unsigned * /*timeUs*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_ExpoTime(unsigned /*timeUs*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_ExpoAGain(unsigned short * /*gain*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_ExpoAGain(unsigned short /*gain*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_HZ(int /*hz*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_HZ(int * /*hz*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_ExpTimeRange(unsigned * /*minUs*/, unsigned * /*maxUs*/, unsigned * /*defUs*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_ExpoAGainRange(unsigned short * /*minGain*/, unsigned short * /*maxGain*/,
                                     unsigned short * /*defGain*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_AEAuxRect(const RECT * /*rect*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_AEAuxRect(RECT * /*rect*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_MaxAutoExpoTimeAGain(unsigned /*maxTimeUs*/, unsigned short /*maxGain*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_RealExpoTime(unsigned * /*timeUs*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_MaxAutoExpoTimeAGain(unsigned * /*maxTimeUs*/, unsigned short * /*maxGain*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_MinAutoExpoTimeAGain(unsigned /*minTimeUs*/, unsigned short /*minGain*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_MinAutoExpoTimeAGain(unsigned * /*minTimeUs*/, unsigned short * /*minGain*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_AutoExpoRange(unsigned /*maxTimeUs*/, unsigned /*minTimeUs*/,
                                    unsigned short /*maxGain*/, unsigned short /*minGain*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_AutoExpoRange(unsigned * /*maxTimeUs*/, unsigned * /*minTimeUs*/,
                                    unsigned short * /*maxGain*/, unsigned short * /*minGain*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_ModeExpoTime(int /*mode*/, unsigned /*timeUs*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_ModeExpoTime(int /*mode*/, unsigned * /*timeUs*/)
{
    return E_NOTIMPL;
}
