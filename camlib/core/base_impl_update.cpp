// Firmware update and device programming.
// \todo Not offered yet: every operation answers E_NOTIMPL (or that code as its number).

#include "camlib/core/base_impl.h"

HRESULT BaseImpl::FlashWrite(unsigned /*zone*/, const void * /*data*/, unsigned /*length*/,
                             unsigned /*addr*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::FlashBusy(unsigned /*zone*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_UpdateMode(int /*mode*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::Reboot()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::FlashRead(unsigned /*zone*/, void * /*data*/, unsigned /*length*/,
                            unsigned /*addr*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::FlashErase(unsigned /*zone*/, unsigned /*block*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::bFWWrite(unsigned /*length*/, const void * /*data*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::bFWRead(unsigned /*length*/, void * /*data*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::ProgramMcu(int /*action*/, const void * /*image*/,
                             CalvexcamMcuProgressCallback /*progress*/, void * /*ctx*/)
{
    return E_NOTIMPL;
}
