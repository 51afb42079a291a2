/*
 * Wraps a device's control responder so that requests 0x31, 0x32, 0x34 and 0x35 are answered from
 * the public fields and recorded there, while others go on to the earlier responder. The handler
 * keeps a pointer to this object, which must outlive its use.
 */
#include "tests/support/sim_programmable.h"

#include "camlib/usb/usb_backend.h"

namespace calvex
{

SimProgrammable::SimProgrammable(SimUsb &usb, uint8_t bus, uint8_t address)
    : inner_(usb.responder(bus, address))
{
    usb.setResponder(bus, address, [this](const SimControlRequest &r, uint8_t *data) -> int {
        switch (r.request) {
        case 0x31:
            commands.emplace_back(data, data + r.length);
            return r.length;
        case 0x32: {
            readLengths.push_back(r.length);
            // Low byte first: identity 0xF8101CF gives 01 CF 01 81 0F; longer reads are padded
            // with zeros.
            const uint8_t reply[5] = {0x01, uint8_t(identity), uint8_t(identity >> 8),
                                      uint8_t(identity >> 16), uint8_t(identity >> 24)};
            for (uint16_t i = 0; i < r.length; ++i)
                data[i] = i < 5 ? reply[i] : 0;
            return r.length;
        }
        case 0x34:
            states.push_back(r.index);
            if (stateFails)
                return kUsbErrorIo;
            if (r.length)
                data[0] = status;
            return r.length;
        case 0x35:
            modes.push_back(r.index);
            return 0;
        default:
            return inner_ ? inner_(r, data) : int(r.length);
        }
    });
}

} // namespace calvex
