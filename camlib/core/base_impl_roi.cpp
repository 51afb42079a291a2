// ROI, binning, speed and frame rates.
// \todo Not offered yet: every operation answers E_NOTIMPL (or that code as its number).

#include "camlib/core/base_impl.h"

HRESULT BaseImpl::put_Speed(unsigned short /*speed*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_Speed(unsigned short * /*speed*/)
{
    return E_NOTIMPL;
}
int BaseImpl::get_MaxSpeed()
{
    return static_cast<int>(E_NOTIMPL);
}
HRESULT BaseImpl::put_Mode(int /*skip*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_Mode(int * /*skip*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_Roi(unsigned /*x*/, unsigned /*y*/, unsigned /*width*/, unsigned /*height*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_Roi(unsigned * /*x*/, unsigned * /*y*/, unsigned * /*width*/,
                          unsigned * /*height*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_FinalSize(int * /*width*/, int * /*height*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_RoiN(const unsigned * /*x*/, const unsigned * /*y*/,
                           const unsigned * /*width*/, const unsigned * /*height*/,
                           unsigned /*count*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_XY(int /*x*/, int /*y*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_BinningNumber()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_BinningValue(unsigned /*index*/, const char ** /*name*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_Binning(const char ** /*name*/, const char ** /*mode*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_Binning(const char * /*name*/, const char * /*mode*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_RoiMode(int /*mode*/, unsigned /*xOffset*/, unsigned /*yOffset*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_RoiMode(int * /*mode*/, unsigned * /*xOffset*/, unsigned * /*yOffset*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_CurMaxFrameRate()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_MaxFrameRate(unsigned /*index*/)
{
    return E_NOTIMPL;
}
