// Flat-field, dark-field and fixed-pattern correction data.
// \todo Not offered yet: every operation answers E_NOTIMPL (or that code as its number).

#include "camlib/core/base_impl.h"

HRESULT BaseImpl::FfcOnce()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_FfcStatus(int * /*status*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_FfcStatus(int /*status*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::DfcOnce()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_DfcStatus(int * /*status*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_DfcStatus(int /*status*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::DfcExport(const char * /*path*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::DfcImport(const char * /*path*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::FfcExport(const char * /*path*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::FfcImport(const char * /*path*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::FpncOnce()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_FpncStatus(int * /*status*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_FpncStatus(int /*status*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::FpncExport(const char * /*path*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::FpncImport(const char * /*path*/)
{
    return E_NOTIMPL;
}
