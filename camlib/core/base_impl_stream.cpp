// The streaming engine: start, stop, pause and flush.
// \todo Not offered yet: every operation answers E_NOTIMPL (or that code as its number).

#include "camlib/core/base_impl.h"

HRESULT BaseImpl::Flush()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::start(CalvexcamDataCallback /*dataCallback*/,
                        CalvexcamDataCallbackV2 /*dataCallbackV2*/,
                        CalvexcamDataCallbackV3 /*dataCallbackV3*/,
                        CalvexcamDataCallbackExt /*dataCallbackExt*/,
                        CalvexcamBufferCallback /*bufferCallback*/, void * /*ctx*/,
                        CalvexcamEventCallback /*eventCallback*/,
                        CalvexcamEventCallbackV2 /*eventCallbackV2*/, void * /*eventCtx*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::Stop()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::Pause(int /*pause*/)
{
    return E_NOTIMPL;
}
