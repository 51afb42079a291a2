// Frame delivery: pulls, waits and frame statistics.
// \todo Not offered yet: every operation answers E_NOTIMPL (or that code as its number).

#include "camlib/core/base_impl.h"

HRESULT BaseImpl::get_FrameRate(unsigned * /*frames*/, unsigned * /*timeMs*/, unsigned * /*total*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_FrameStatistics(unsigned * /*frames*/, unsigned * /*timeMs*/,
                                      unsigned * /*total*/, unsigned * /*processed*/,
                                      unsigned * /*totalProcessed*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::WaitImage(unsigned /*timeoutMs*/, void * /*buffer*/, int /*bits*/,
                            int /*rowPitch*/, WexocamFrameInfoExt * /*info*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::WaitStillImage(unsigned /*timeoutMs*/, void * /*buffer*/, int /*bits*/,
                                 int /*rowPitch*/, WexocamFrameInfoExt * /*info*/)
{
    return E_NOTIMPL;
}
