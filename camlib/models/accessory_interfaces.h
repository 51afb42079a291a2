#pragma once
// The accessory interfaces a camera object may carry beside its device part. Their operations
// come with the accessories; until then they only mark the objects that have them.

class IFILTERWHEEL
{
protected:
    IFILTERWHEEL() = default;
    ~IFILTERWHEEL() = default;
};

class IZQR
{
protected:
    IZQR() = default;
    ~IZQR() = default;
};
