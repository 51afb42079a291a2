#pragma once
// The shape every USB model class shares: its sensor family over CUsb, an optional I/O mixin,
// and its processing part PlUsb, wired to one another. Self supplies kTransport (bulk
// endpoint number, transfers in flight, C7415 mode), kPlUsb and, with CIoUsb, kClockFactor.
// Self supplies StopSensorSteps, InitSensorSequence (the sensor sequence of a stream start,
// after the pipeline step) and, where its sensor code has one, StillCaptureSteps (the switch to a
// still resolution and back; without it the switch does nothing) and StartTables (the register
// tables its start writes, for the report of those that lack register data).

#include <cstdint>

#include "camlib/models/register_data.h"
#include "camlib/models/sensor_helpers.h"
#include "camlib/models/usb_model_traits.h"
#include "camlib/pipeline/pl_usb.h"
#include "camlib/usb/c7415.h"
#include "camlib/usb/ccmos.h"
#include "camlib/usb/cio.h"
#include "camlib/usb/csony_ccd.h"
#include "camlib/usb/csony_cmos.h"

namespace calvex
{

class Clock;
class UsbBackend;

struct UsbTransport {
    uint8_t endpoint; // bulk IN endpoint number; transfers read from 0x80 + number
    uint32_t transfers;
    uint8_t c7415Mode;
};

// The device part is built before the processing part exists, so it learns the address of
// the resolution index only once both are built.
template <class Family, class Processing> void wireParts(Family &device, Processing &processing)
{
    device.resIndex_ = &processing.ResolutionIndex;
    processing.Device = &device;
}

// The I/O mixin of a model, built once the device part exists: CIo needs nothing more, CIoUsb
// the device and the model's clock factor.
template <class Self, class Io> struct IoMixin : public Io {
    explicit IoMixin(CUsb &) {}
};

template <class Self> struct IoMixin<Self, CIoUsb> : public CIoUsb {
    explicit IoMixin(CUsb &device) : CIoUsb(device, Self::kClockFactor) {}
};

// The parts in their order: the sensor family, the I/O mixin if any, the processing part.
template <class Self, class Family, class... Io>
class UsbModelParts : public Family, public IoMixin<Self, Io>..., public PlUsb<Self, uint8_t>
{
public:
    int32_t StillCaptureSteps(uint8_t, bool, bool) { return 0; }
    DataTables StartTables() const { return {}; }

protected:
    UsbModelParts(const char *id, CamCfg *cfg, const WexocamModelV2 *model, UsbBackend &backend,
                  Clock &clock)
        : Family(nullptr, Self::kTransport.endpoint, model, cfg, id, Self::kTransport.transfers,
                 Self::kTransport.c7415Mode, backend, clock),
          IoMixin<Self, Io>(static_cast<CUsb &>(*this))..., PlUsb<Self, uint8_t>(model, cfg)
    {
        wireParts<Family, PlBase>(*this, *this);
    }
};

template <class Self, class Family> class UsbModel : public UsbModelParts<Self, Family>
{
protected:
    using UsbModelParts<Self, Family>::UsbModelParts;
};

template <class Self, class Family> class UsbModelIo : public UsbModelParts<Self, Family, CIo>
{
protected:
    using UsbModelParts<Self, Family, CIo>::UsbModelParts;
};

template <class Self, class Family> class UsbModelIoUsb : public UsbModelParts<Self, Family, CIoUsb>
{
protected:
    using UsbModelParts<Self, Family, CIoUsb>::UsbModelParts;
};

} // namespace calvex
