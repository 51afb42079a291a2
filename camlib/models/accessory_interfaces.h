#pragma once
// The accessory interfaces a camera object may carry beside its device part.

#include <cstdint>

class IFILTERWHEEL
{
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
