// Event relays and user callbacks.
// \todo Not offered yet: every operation answers E_NOTIMPL (or that code as its number).

#include "camlib/core/base_impl.h"

HRESULT BaseImpl::GetHistogram(CalvexcamHistogramCallback /*fn*/, void * /*ctx*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_ExpoCallback(CalvexcamExposureCallback /*fn*/, void * /*ctx*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_ChromeCallback(CalvexcamChromeCallback /*fn*/, void * /*ctx*/)
{
    return E_NOTIMPL;
}
void BaseImpl::put_RawCallback(CalvexcamRawCallback /*fn*/, void * /*ctx*/) {}
HRESULT BaseImpl::GetHistogramV2(CalvexcamHistogramCallbackV2 /*fn*/, void * /*ctx*/)
{
    return E_NOTIMPL;
}
void BaseImpl::put_Demosaic(CalvexcamDemosaicCallback /*fn*/, void * /*ctx*/) {}
void BaseImpl::put_Process(CalvexcamProcessCallback /*fn*/, void * /*ctx*/) {}
HRESULT BaseImpl::put_ProcessCallback(CalvexcamHistogramCallback /*fn*/, void * /*ctx*/,
                                      unsigned /*request*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::OnExpoEvent()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::OnTempTint(int /*temp*/, int /*tint*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::OnWbGainEvent(const int /*gain*/[3])
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::OnChromeEvent()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::OnBlackEvent(const unsigned short /*offset*/[3])
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::OnFfcEvent()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::OnDfcEvent()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::OnFpncEvent()
{
    return E_NOTIMPL;
}
