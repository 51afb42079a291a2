#pragma once
// The accessory interfaces a camera object may carry beside its device part, and the data the
// autofocus adapter's thermistor reading needs.

#include <cstdint>

// The filter wheel: position moves and reads, the slot count.
class IFILTERWHEEL
{
public:
    // -1 resets (homes) the wheel; otherwise bits 0-7 are the slot and bit 8 the direction.
    virtual int32_t SetPosition(int32_t position) = 0;
    // The slot, -1 while the wheel moves or when its position is unknown, below -1 a failure.
    virtual int32_t GetPosition() = 0;
    // Stores the count in the device's EEPROM configuration block as well.
    virtual int32_t SetSlotNumber(int32_t slots) = 0;
    virtual int32_t GetSlotNumber() = 0;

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

namespace calvex
{

// The adapter's 10 kOhm NTC thermistor: resistance in kOhm at whole degrees, entry i at
// i - 30 degrees Celsius (-30 ... 80).
constexpr int kThermistorPoints = 111;
inline constexpr float kThermistorKOhm[kThermistorPoints] = {
    175.2876f, 165.0387f, 155.433f,  146.4552f, 138.0481f, 130.2341f, 122.8624f, 115.9736f,
    109.5123f, 103.3623f, 97.6037f,  92.0947f,  86.9305f,  82.0877f,  77.5442f,  73.2798f,
    69.2759f,  65.5149f,  61.9809f,  58.6587f,  55.5345f,  52.5954f,  49.8294f,  47.2253f,
    44.7727f,  42.462f,   40.2841f,  38.2307f,  36.294f,   34.4668f,  32.7421f,  31.1138f,
    29.5759f,  28.1229f,  26.7496f,  25.4513f,  24.2234f,  23.0618f,  21.9625f,  20.9218f,
    19.9364f,  19.0029f,  18.1184f,  17.28f,    16.4852f,  15.7313f,  15.0161f,  14.3375f,
    13.6932f,  13.0815f,  12.5005f,  11.9485f,  11.4239f,  10.9252f,  10.451f,   10.0f,
    9.5709f,   9.1626f,   8.7738f,   8.4037f,   8.0512f,   7.7154f,   7.3954f,   7.0904f,
    6.7996f,   6.5223f,   6.2577f,   6.0053f,   5.7645f,   5.5345f,   5.315f,    5.1053f,
    4.905f,    4.7136f,   4.5307f,   4.3558f,   4.1887f,   4.0287f,   3.8758f,   3.7294f,
    3.5893f,   3.4553f,   3.3269f,   3.2039f,   3.0862f,   2.9733f,   2.8652f,   2.7616f,
    2.6622f,   2.5669f,   2.4755f,   2.3879f,   2.3038f,   2.2231f,   2.1456f,   2.0712f,
    1.9998f,   1.9312f,   1.8653f,   1.8019f,   1.7411f,   1.6826f,   1.6264f,   1.5723f,
    1.5203f,   1.4703f,   1.4222f,   1.3759f,   1.3313f,   1.2884f,   1.2471f};

} // namespace calvex
