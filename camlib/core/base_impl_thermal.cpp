// Temperature, cooling, fan, real-time mode and lens focus.
// \todo Not offered yet: every operation answers E_NOTIMPL (or that code as its number).

#include "camlib/core/base_impl.h"

HRESULT BaseImpl::get_Temperature(short * /*temperature*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_Temperature(short /*temperature*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_Fan(unsigned short * /*speed*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_Fan(int /*speed*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_TEC(int * /*on*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_TEC(int /*on*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_TECTarget(int * /*target*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_TECTarget(int /*target*/)
{
    return E_NOTIMPL;
}
int BaseImpl::get_FanMaxSpeed()
{
    return static_cast<int>(E_NOTIMPL);
}
HRESULT BaseImpl::put_RealTime(int /*value*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_RealTime(int * /*value*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_LensInfo(LensInfo * /*info*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_AFState(AFState * /*state*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_AFMode(unsigned /*mode*/, int /*fixedWd*/, unsigned /*nearPos*/,
                             unsigned /*farPos*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_AFRoi(unsigned /*x*/, unsigned /*y*/, unsigned /*width*/, unsigned /*height*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_AFAperture(int /*aperture*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_AFFMPos(int /*position*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_AFRoi(unsigned * /*x*/, unsigned * /*y*/, unsigned * /*width*/,
                            unsigned * /*height*/)
{
    return E_NOTIMPL;
}
