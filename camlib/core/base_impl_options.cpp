// Options and the thin operations that are options under another name.
// \todo Options themselves are not offered yet: put_Option, get_Option and get_PixelFormat
// answer E_NOTIMPL.

#include "camlib/core/base_impl.h"

#include "camlib/api/calvexcam_types.h"

HRESULT BaseImpl::put_BitDepth(int deep)
{
    // The option takes a switch: any non-zero depth request means "the deep format".
    return put_Option(OPT_BITDEPTH, deep ? 1 : 0);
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
HRESULT BaseImpl::put_PixelFormat(unsigned format)
{
    return put_Option(OPT_PIXEL_FORMAT, static_cast<int>(format));
}
