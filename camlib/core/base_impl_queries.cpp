// Capability queries and named values.
// \todo Not offered yet: every operation answers E_NOTIMPL (or that code as its number).

#include "camlib/core/base_impl.h"

HRESULT BaseImpl::get_FocusMotor(FocusMotor * /*motor*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_RawFormat(unsigned * /*fourcc*/, unsigned * /*bits*/)
{
    return E_NOTIMPL;
}
int BaseImpl::query_Value(const char * /*key*/)
{
    return static_cast<int>(E_NOTIMPL);
}
HRESULT BaseImpl::query_Name(const char * /*name*/, void * /*out*/, unsigned /*length*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::set_Name(const char * /*name*/, const void * /*value*/, unsigned /*length*/)
{
    return E_NOTIMPL;
}
