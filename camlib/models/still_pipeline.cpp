#include "camlib/models/still_pipeline.h"

#include "camlib/api/calvexcam_types.h"

StillResult StillPipeline(BaseImpl &, PlBase *, uint8_t *, uint8_t *, uint8_t,
                          const std::atomic<uint8_t> *, int32_t)
{
    StillResult result{};
    result.status = -1;
    result.pixelFormat = PIXELFORMAT_NONE;
    return result;
}
