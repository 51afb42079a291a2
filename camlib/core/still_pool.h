#pragma once
// The free still-image buffers of a camera object: the still capture takes a buffer from the
// front of the pool (allocating one when it is empty) and hands it back here, so the buffer
// returned last is used first and stays warm in the cache.

#include <cstdint>

class BaseImpl;

// Puts buffer at the front of camera's still pool under its back-buffer lock (streamLock).
// A null buffer does nothing.
void PushStillFrame(BaseImpl *camera, uint8_t *buffer);
