// Still capture, snap and trigger.
// \todo Not offered yet: every operation answers E_NOTIMPL (or that code as its number).

#include "camlib/core/base_impl.h"

HRESULT BaseImpl::Trigger(unsigned short /*count*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::Snap(unsigned /*index*/, unsigned /*count*/, int /*raw*/, void * /*ctx*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::TriggerSync(unsigned /*timeoutMs*/, void * /*buffer*/, int /*bits*/,
                              int /*rowPitch*/, WexocamFrameInfoExt * /*info*/)
{
    return E_NOTIMPL;
}
