// Camera information, presets, self-trigger and device pass-throughs.
// \todo Not offered yet: every operation answers E_NOTIMPL (or that code as its number).

#include "camlib/core/base_impl.h"

int BaseImpl::get_MonoMode()
{
    return static_cast<int>(E_NOTIMPL);
}
int BaseImpl::get_MaxBitDepth()
{
    return static_cast<int>(E_NOTIMPL);
}
HRESULT BaseImpl::get_BitDepth(int * /*deep*/)
{
    return E_NOTIMPL;
}
int BaseImpl::get_Field()
{
    return static_cast<int>(E_NOTIMPL);
}
HRESULT BaseImpl::get_PixelSize(unsigned /*index*/, float * /*x*/, float * /*y*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_ModelFlags(unsigned long long * /*flags*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_HwValue(unsigned * /*size*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_SelfTrigger(const SelfTriggerParams * /*params*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_SelfTrigger(SelfTriggerParams * /*params*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_PixelFormatSupport(char /*index*/, int * /*format*/)
{
    return E_NOTIMPL;
}
const WexocamModelV2 *BaseImpl::query_Model()
{
    return nullptr;
}
HRESULT BaseImpl::get_ByteList(unsigned char /*index*/, int * /*value*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::SetHwEvent(unsigned short /*index*/, int /*enable*/, unsigned /*data*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_SerialNumber(char /*sn*/[32])
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_ModelName(char * /*name*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_PresetNumber()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_PresetModel(char /*model*/[64])
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_Preset(unsigned /*n*/, PresetRecord * /*preset*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::SavePreset(const char * /*name*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::LoadPreset(unsigned /*n*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::UpdatePreset(unsigned /*n*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::ImportPresets(const PresetRecord * /*presets*/, unsigned /*count*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_FwVersion(char * /*version*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_HwVersion(char * /*version*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_ProductionDate(char * /*date*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_FpgaVersion(char * /*version*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_Revision(unsigned short * /*revision*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::ST4PlusGuideState()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::ResetDevice()
{
    return E_NOTIMPL;
}
