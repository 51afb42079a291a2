// Options and the thin operations that are options under another name.
// \todo Not offered yet: every operation answers E_NOTIMPL (or that code as its number).

#include "camlib/core/base_impl.h"

HRESULT BaseImpl::put_BitDepth(int /*deep*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_Option(unsigned /*option*/, int /*value*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_Option(unsigned /*option*/, int * /*value*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_PixelFormat(int * /*format*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_PixelFormat(unsigned /*format*/)
{
    return E_NOTIMPL;
}
