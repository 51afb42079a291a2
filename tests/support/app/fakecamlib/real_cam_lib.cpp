/*
 * Expands the CALVEX_CAM_OPS list into one assignment per library function.
 */
#include "tests/support/app/fakecamlib/real_cam_lib.h"

#include "app/camera/wxlibloader.h"

namespace calvex::test
{

void installRealCamLib(WXLibLoader &lib)
{
#define REAL_OP(op) lib.Calvexcam_##op = &::Calvexcam_##op;
// The list also passes a stub, which this binding ignores.
#define REAL_EXACT(name, stub) lib.name = &::name;
    CALVEX_CAM_OPS(REAL_OP, REAL_EXACT)
#undef REAL_OP
#undef REAL_EXACT
}

} // namespace calvex::test
