// Utility exports: caller images, white-balance conversions, lens names,
// network transports and firmware update.
// \todo Not offered yet: each export answers E_NOTIMPL, null, 0 or -1 by its result type.

#include "camlib/api/calvexcam.h"

void Calvexcam_deBayer(unsigned /*fourcc*/, int /*width*/, int /*height*/, const void * /*input*/,
                       void * /*output*/, unsigned char /*bitDepth*/) noexcept
{
}
void Calvexcam_deBayerV2(unsigned /*fourcc*/, int /*width*/, int /*height*/, const void * /*input*/,
                         void * /*output*/, unsigned char /*bitDepth*/,
                         unsigned char /*bitCount*/) noexcept
{
}
double Calvexcam_calc_ClarityFactor(const void * /*image*/, int /*bits*/, unsigned /*width*/,
                                    unsigned /*height*/) noexcept
{
    return -1.0;
}
double Calvexcam_calc_ClarityFactorV2(const void * /*image*/, int /*bits*/, unsigned /*width*/,
                                      unsigned /*height*/, unsigned /*xOffset*/,
                                      unsigned /*yOffset*/, unsigned /*xWidth*/,
                                      unsigned /*yHeight*/) noexcept
{
    return -1.0;
}
void Calvexcam_TempTint2Gain(int /*temp*/, int /*tint*/, int /*gain*/[3]) noexcept {}
HRESULT Calvexcam_Gain2TempTint(const int /*gain*/[3], int * /*temp*/, int * /*tint*/) noexcept
{
    return E_NOTIMPL;
}
int DllAwbOnce(void * /*image*/, int /*width*/, int /*height*/, int /*left*/, int /*top*/,
               int /*right*/, int /*bottom*/, int /*bits*/) noexcept
{
    return static_cast<int>(E_NOTIMPL);
}
const char *DllLensName(unsigned short /*lensId*/) noexcept
{
    return nullptr;
}
HRESULT DllGigeEnable(CalvexcamNotifyCallback /*fn*/, void * /*ctx*/) noexcept
{
    return E_NOTIMPL;
}
HRESULT Calvexcam_GigeEnable(CalvexcamNotifyCallback /*fn*/, void * /*ctx*/) noexcept
{
    return E_NOTIMPL;
}
int DllInitGenTL(const char *const * /*producers*/, CalvexcamNotifyCallback /*fn*/,
                 void * /*ctx*/) noexcept
{
    return 0;
}
HRESULT DllGigeReadId(const char * /*id*/, const char * /*kind*/, unsigned /*length*/,
                      void * /*out*/) noexcept
{
    return E_NOTIMPL;
}
HRESULT DllGigeWriteId(const char * /*id*/, const char * /*kind*/, unsigned /*length*/,
                       const void * /*data*/) noexcept
{
    return E_NOTIMPL;
}
HRESULT DllWriteFlashBlock(HCalvexcam /*h*/, int /*noVerify*/, unsigned /*addr*/,
                           const void * /*data*/, unsigned /*length*/, unsigned /*flashArg*/,
                           unsigned /*blockLength*/) noexcept
{
    return E_NOTIMPL;
}
HRESULT Calvexcam_Update(const char * /*id*/, const char * /*path*/,
                         CalvexcamProgressCallback /*progress*/, void * /*ctx*/) noexcept
{
    return E_NOTIMPL;
}
