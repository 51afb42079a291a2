// Hot plug.
// \todo Not offered yet: each export answers E_NOTIMPL, null, 0 or -1 by its result type.

#include "camlib/api/calvexcam.h"

void Calvexcam_HotPlug(CalvexcamNotifyCallback /*fn*/, void * /*ctx*/) noexcept {}
