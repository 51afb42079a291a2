#pragma once
// The accessory interfaces a camera object may carry beside its device part.

#include <cstdint>

class IFILTERWHEEL
{
public:
    // Results of the device; the getters answer -1 while the wheel moves, below -1 a failure.
    virtual int32_t SetSlotNumber(int32_t slots) = 0;
    virtual int32_t SetPosition(int32_t position) = 0;
    virtual int32_t GetSlotNumber() = 0;
    virtual int32_t GetPosition() = 0;

protected:
    IFILTERWHEEL() = default;
    ~IFILTERWHEEL() = default;
};

// The autofocus adapter: one command channel of (action, value) with an optional answer.
class IZQR
{
public:
    virtual int32_t ZQR(uint32_t action, uint32_t value, int32_t *out) = 0;

protected:
    IZQR() = default;
    virtual ~IZQR() = default;
};
