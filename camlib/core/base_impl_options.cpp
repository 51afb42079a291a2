// Options and the thin operations that are options under another name. The table and its
// dispatch are in options.cpp.

#include "camlib/core/base_impl.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/options.h"

HRESULT BaseImpl::put_BitDepth(int deep)
{
    // The option takes a switch: any non-zero depth request means "the deep format".
    return put_Option(OPT_BITDEPTH, deep ? 1 : 0);
}
HRESULT BaseImpl::put_Option(unsigned option, int value)
{
    // Some options restart the stream, and the others may not meet a restart halfway.
    const auto config = lockConfig();
    return calvex::PutOption(*this, option, value);
}
HRESULT BaseImpl::get_Option(unsigned option, int *value)
{
    return calvex::GetOption(*this, option, value);
}
HRESULT BaseImpl::get_PixelFormat(int *format)
{
    return get_Option(OPT_PIXEL_FORMAT, format);
}
HRESULT BaseImpl::put_PixelFormat(unsigned format)
{
    return put_Option(OPT_PIXEL_FORMAT, static_cast<int>(format));
}
