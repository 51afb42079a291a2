// White and black balance control.
// \todo Not offered yet: every operation answers E_NOTIMPL (or that code as its number).

#include "camlib/core/base_impl.h"

HRESULT BaseImpl::AwbInit(CalvexcamWhiteBalanceCallback /*fn*/, void * /*ctx*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_AwbRect(const RECT * /*rect*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_AwbRect(RECT * /*rect*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_AwbRectShow(int /*show*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_AwbRectShow(int * /*show*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_WhiteBalanceGain(const int /*gain*/[3])
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_WhiteBalanceGain(int /*gain*/[3])
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_TempTint(int /*temp*/, int /*tint*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_TempTint(int * /*temp*/, int * /*tint*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::AwbOnce(CalvexcamTempTintCallback /*fn*/, void * /*ctx*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_AWBAuxRect(const RECT * /*rect*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_AWBAuxRect(RECT * /*rect*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_InitWBGain(const unsigned short /*gain*/[3])
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_BlackBalance(const unsigned short /*offset*/[3])
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_BlackBalance(unsigned short /*offset*/[3])
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::AbbOnce(CalvexcamBlackBalanceCallback /*fn*/, void * /*ctx*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_ABBAuxRect(const RECT * /*rect*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_ABBAuxRect(RECT * /*rect*/)
{
    return E_NOTIMPL;
}
