// Opening and closing of the camera object.

#include "camlib/core/base_impl.h"

// \todo Stop streaming and close the device before the object ends.
void BaseImpl::Close()
{
    delete this;
}
