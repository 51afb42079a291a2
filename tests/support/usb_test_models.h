#pragma once
// A USB test model in the library's model table whose factory builds a real USB camera object
// (ImplUsb over a test model class): fan left on at close, flag bit 44 with a filter-wheel
// interface, two fields and hardware events. Compiled into tests only.

#include <cstdint>

#include "camlib/models/accessory_interfaces.h"
#include "camlib/models/model_entry.h"
#include "camlib/models/usb_model.h"

class CUsbTestModel : public calvex::UsbModel<CUsbTestModel, CSonyCmos>, public IFILTERWHEEL
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel14;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CUsbTestModel(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                  calvex::UsbBackend &backend, calvex::Clock &clock);

    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t initCalls = 0;
    uint32_t stopCalls = 0;
};

namespace calvex::test
{

// The published slot (product id 0xFF51), registered on first use.
const ModelEntry &RegisterUsbTestModel();

} // namespace calvex::test
