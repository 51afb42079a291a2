// Opening and closing of the camera object.

#include "camlib/core/base_impl.h"
#include "camlib/core/first_open.h"
#include "camlib/core/trace_log.h"

void BaseImpl::Close()
{
    // Refused on the camera's own streaming threads; the camera stays open and usable.
    if (!calvex::CloseCamera(*this))
        return;
    // The derived parts (device, processing object) end first, then the core.
    delete this;
    calvex::logInfo("%s: -->", "close");
}
