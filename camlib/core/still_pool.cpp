/*
 * Hands a still buffer back to its camera's free list, ignoring null arguments.
 */
#include "camlib/core/still_pool.h"

#include <mutex>

#include "camlib/core/base_impl.h"

void PushStillFrame(BaseImpl *camera, uint8_t *buffer)
{
    if (!camera || !buffer)
        return;
    std::lock_guard<std::mutex> lock(camera->streamLock);
    camera->stillPool.push_front(buffer);
}
