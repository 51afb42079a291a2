// Image adjustment controls.
// \todo Not offered yet: every operation answers E_NOTIMPL (or that code as its number).

#include "camlib/core/base_impl.h"

HRESULT BaseImpl::LevelRangeAuto()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_VignetEnable(int /*enable*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_VignetEnable(int * /*enable*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_VignetAmount(double /*amount*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_VignetAmount(double * /*amount*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_VignetMidPoint(double /*midPoint*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_VignetMidPoint(double * /*midPoint*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_Hue(int /*hue*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_Hue(int * /*hue*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_Saturation(int /*saturation*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_Saturation(int * /*saturation*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_Brightness(int /*brightness*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_Brightness(int * /*brightness*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_LevelRange(const unsigned short /*low*/[4], const unsigned short /*high*/[4])
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_LevelRange(unsigned short /*low*/[4], unsigned short /*high*/[4])
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_Contrast(int * /*contrast*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_Contrast(int /*contrast*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_Gamma(int * /*gamma*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_Gamma(int /*gamma*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_Chrome(int * /*chrome*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_Chrome(int /*chrome*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_VFlip(int * /*flip*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_VFlip(int /*flip*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_HFlip(int * /*flip*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_HFlip(int /*flip*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_VignetAmountInt(int /*amount*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_VignetAmountInt(int * /*amount*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_VignetMidPointInt(int /*midPoint*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_VignetMidPointInt(int * /*midPoint*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_Linear(const unsigned char * /*table8*/, const unsigned short * /*table16*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_Curve(const unsigned char * /*table8*/, const unsigned short * /*table16*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_ColorMatrix(const double /*matrix*/[9])
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_Negative(int /*negative*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_Negative(int * /*negative*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_LevelRangeV2(unsigned short /*mode*/, const RECT * /*rect*/,
                                   const unsigned short /*low*/[4],
                                   const unsigned short /*high*/[4])
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_LevelRangeV2(unsigned short * /*mode*/, RECT * /*rect*/,
                                   unsigned short /*low*/[4], unsigned short /*high*/[4])
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_LinearEnable(int /*value*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_LinearEnable(int * /*value*/)
{
    return E_NOTIMPL;
}
