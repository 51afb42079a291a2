#pragma once
// The camera object of a GenTL camera: the camera core joined with the GenTL device part.

#include <memory>

#include "camlib/core/base_impl.h"
#include "camlib/gentl/tl_impl.h"

class ImplTL final : public BaseImpl, public TLImpl
{
public:
    // Builds the parts, points the core at them and opens the device (FirstOpen).
    ImplTL(std::shared_ptr<TLCam> camera, CamCfg *cfg);
    ~ImplTL() override;

    HRESULT InitSensor(uint8_t resIndex) override;
    void StopSensor() override;
};

namespace calvex
{
// The open of a "^" id: the camera object of a listed GenTL camera; null without one.
BaseImpl *NewTLCamera(std::shared_ptr<TLCam> camera, CamCfg *cfg);
} // namespace calvex
