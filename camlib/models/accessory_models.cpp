/*
 * Turns filter wheel and autofocus adapter calls into reads and writes of numbered FPGA registers,
 * and keeps each accessory's configuration in its EEPROM. On open, OpenSteps loads the stored
 * block, takes it over only if its version and size fit, and brings the device in line with it.
 * The wheel then works from its slot count and target slot, and the adapter from one settings
 * record that moves and ZQR actions change in memory. The wheel can store its count at once in
 * SetSlot, while the adapter stores its record in CloseUSB if it changed. The two remaining
 * devices just report an FPGA version.
 */
#include "camlib/models/accessory_models.h"

#include <cstring>

#include "camlib/core/clock.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/impl_usb.h"
#include "camlib/models/model_factories.h"

using calvex::logError;
using calvex::logInfo;

namespace
{

// The wheel's stored block: the slot count as one u32.
constexpr uint8_t kWheelCfgVersion = 1;
constexpr uint32_t kWheelCfgMax = 192;
// The adapter's stored block: the whole settings record.
constexpr uint8_t kAdapterCfgVersion = 2;
constexpr uint32_t kAdapterCfgMax = 128;

constexpr uint32_t kTempCacheMs = 2000;
// Readings above this come from a thermistor that is not there.
constexpr uint16_t kThermistorOpen = 4074;

// Assembled byte by byte, so p needs no alignment.
uint32_t le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A stored value as the device code wrote it: signed, bounded to 0 ... maximum.
uint32_t bounded(uint32_t stored, uint32_t maximum)
{
    // The sign test comes first, so a stored 0xFFFFFFFF reads as -1 and becomes 0, not the
    // maximum.
    const int32_t v = static_cast<int32_t>(stored);
    if (v < 0)
        return 0;
    return static_cast<uint32_t>(v) > maximum ? maximum : static_cast<uint32_t>(v);
}

// The settings field an action pair (set, get) names, as an offset into the record; -1 for
// none. Bytes at 28 and 29 are the two flags.
int fieldOf(uint32_t action)
{
    // The offsets must match the layout of AfAdapterSettings, because fieldValue reads the
    // record's raw bytes; a field moved there has to be moved here too. Actions without a stored
    // field, such as a move or a temperature read, end in -1.
    switch (action) {
    case 5:
    case 6:
        return 28;
    case 7:
    case 8:
        return 0;
    case 9:
    case 10:
        return 12;
    case 11:
    case 12:
        return 8;
    case 13:
    case 14:
        return 29;
    case 15:
    case 16:
        return 16;
    case 27:
    case 28:
        return 4;
    default:
        return -1;
    }
}

uint32_t fieldValue(const calvex::AfAdapterSettings &s, int offset)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(&s);
    // The flags are single bytes; a four-byte read here would mix in their neighbours.
    if (offset >= 28)
        return bytes[offset];
    return le32(bytes + offset);
}

// A read action: 1 and nothing written without a place for the answer.
int32_t answer(int32_t *out, int32_t value)
{
    if (!out)
        return 1;
    *out = value;
    return 0;
}

// A bounded setter of one of the kept parameters.
int32_t setParam(uint32_t &field, uint32_t value, uint32_t maximum)
{
    // Changes memory only: the value reaches the EEPROM when CloseUSB stores the record. 0 means
    // changed, 1 means the value was already held.
    if (value > maximum)
        return E_INVALIDARG;
    if (field == value)
        return 1;
    field = value;
    return 0;
}

} // namespace

// --- Filter wheel ------------------------------------------------------------------------

CFILTERWHEEL::CFILTERWHEEL(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                           calvex::UsbBackend &backend, calvex::Clock &clock)
    : AccessoryModel(id, cfg, model, backend, clock)
{
    legacyClose_ = 0;
}

int32_t CFILTERWHEEL::SetPosition(int32_t position)
{
    // Must precede the split below, where -1 would turn into slot 255 with direction 1. An
    // ordinary position such as 0x102 gives slot 2 and direction 1.
    if (position == -1)
        return ResetFilter();
    const uint8_t slot = static_cast<uint8_t>(position & 0xFF);
    const uint8_t dir = static_cast<uint8_t>((position >> 8) & 1);
    logInfo("%s: slot = %hhu, dir = %hhu", "SetPosition", slot, dir);
    if (slot >= slotCount_)
        return E_INVALIDARG;
    // Slots count from 0. Asking for the current target again writes nothing, even when the
    // direction bit differs.
    if (slot == currentSlot_)
        return 1;
    // The direction goes out before the slot, and if it fails the slot is not sent.
    int32_t hr = WriteFpgaReg(3, dir);
    if (hr < 0)
        return hr;
    hr = WriteFpgaReg(2, slot);
    if (hr < 0)
        return hr;
    // Set only after both writes succeeded, because GetPosition compares the wheel's report with
    // this target.
    currentSlot_ = slot;
    return 0;
}

int32_t CFILTERWHEEL::GetPosition()
{
    uint16_t value = 0xFFFF;
    const int32_t hr = bReadFPGA(1, &value);
    if (hr < 0)
        return hr;
    if (value == 0xFFFF)
        return -1;
    // The high byte is the slot the wheel stands at; another one means it is still moving.
    return (value >> 8) == currentSlot_ ? currentSlot_ : -1;
}

int32_t CFILTERWHEEL::SetSlot(int32_t n, bool store)
{
    logInfo("%s: %d", "SetSlot", n);
    slotCount_ = static_cast<uint32_t>(n);
    currentSlot_ = 0;
    if (store) {
        const uint32_t v = static_cast<uint32_t>(n);
        // Low byte first, the order in which OpenSteps reads it back through le32: 7 is stored as
        // 7, 0, 0, 0.
        const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        SaveEEPROMCfg(*this, kWheelCfgVersion, bytes, sizeof(bytes), kWheelCfgMax);
    }
    return WriteFpgaReg(4, static_cast<uint16_t>(n));
}

int32_t CFILTERWHEEL::ResetFilter()
{
    logInfo("%s", "ResetFilter");
    // Homing makes slot 0 the target, so GetPosition answers -1 until the wheel reports 0 in its
    // high byte.
    currentSlot_ = 0;
    WriteFpgaReg(1, 1);
    return WriteFpgaReg(1, 1);
}

int32_t CFILTERWHEEL::OpenSteps()
{
    const calvex::EepromCfg cfg = LoadEEPROMCfg(*this);
    if (cfg.version != 0 && cfg.bytes.size() >= 4) {
        const uint32_t n = le32(cfg.bytes.data());
        // Any other stored count is ignored: the slot count and register 4 stay as they were, and
        // the accessory is not marked configured. The count just came from the EEPROM, so SetSlot
        // is told not to store it again.
        if (n == 5 || n == 7 || n == 8) {
            AccessoryConfigured = 1;
            SetSlot(static_cast<int32_t>(n), false);
        }
    }
    const int32_t hr = WriteFpgaReg(6, 0x105);
    if (hr < 0)
        return hr;
    return ResetFilter();
}

// --- Autofocus adapter -------------------------------------------------------------------

CAfAdapter::CAfAdapter(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                       calvex::UsbBackend &backend, calvex::Clock &clock)
    : AccessoryModel(id, cfg, model, backend, clock)
{
    legacyClose_ = 0;
}

uint16_t CAfAdapter::ReadIndex(uint16_t index)
{
    uint16_t value = 0;
    // A failed read looks like a register holding 0. Temperature therefore takes a failed read of
    // register 0 as no thermistor present.
    if (bReadFPGA(index, &value) < 0)
        return 0;
    return value;
}

int32_t CAfAdapter::OpenSteps()
{
    const calvex::EepromCfg cfg = LoadEEPROMCfg(*this);
    // An older or shorter block leaves the settings at their initial values; of a longer one only
    // the leading bytes are used.
    if (cfg.version >= kAdapterCfgVersion && cfg.bytes.size() >= sizeof(settings_)) {
        std::memcpy(&settings_, cfg.bytes.data(), sizeof(settings_));
        settings_.word0 = 0;
        settings_.rangeMax = bounded(settings_.rangeMax, calvex::kAfAdapterMaximum.rangeMax);
        settings_.param12 = bounded(settings_.param12, calvex::kAfAdapterMaximum.param12);
        settings_.param8 = bounded(settings_.param8, calvex::kAfAdapterMaximum.param8);
        settings_.param16 = bounded(settings_.param16, calvex::kAfAdapterMaximum.param16);
        AccessoryConfigured = 1;
    }
    // Copied after the bounding, so a corrected value alone does not cause an EEPROM write at
    // close. The position read back at the end of this method can still differ from the copy and
    // cause one.
    saved_ = settings_;
    WriteFpgaReg(5, 80);
    WriteFpgaReg(9, 20);
    WriteFpgaReg(0xFF01, 0);
    WriteFpgaReg(16, settings_.inverted);
    WriteFpgaReg(8, static_cast<uint16_t>(settings_.rangeMax));
    // Presets the device's position counter to the stored position, so that later moves are
    // measured from it.
    return calvex::AfAdapterCommand(*this, static_cast<int32_t>(settings_.position));
}

void CAfAdapter::CloseUSB()
{
    // Storing needs the open device, so it comes before the base class closes it. A changed
    // position counts as a change like any other field.
    if (IsOpen() && std::memcmp(&settings_, &saved_, sizeof(settings_)) != 0) {
        // A failing write is not reported: the close goes on either way.
        SaveEEPROMCfg(*this, kAdapterCfgVersion, reinterpret_cast<const uint8_t *>(&settings_),
                      sizeof(settings_), kAdapterCfgMax);
        saved_ = settings_;
    }
    CUsb::CloseUSB();
}

int32_t CAfAdapter::Move(int32_t target)
{
    if (target < 0 || static_cast<uint32_t>(target) > settings_.rangeMax) {
        logError("%s: target position out of range", "SetNewPosition");
        return E_INVALIDARG;
    }
    // The distance is taken from the device's own counter, not from the remembered position. The
    // record then holds the start of the move; action 2 refreshes it.
    settings_.position = ReadIndex(1);
    const int32_t d = target - static_cast<int32_t>(settings_.position);
    if (d == 0)
        return WriteFpgaReg(2, 0);
    // Direction 1 means towards smaller positions, and the inverted flag swaps it. Going from 1000
    // to 400 gives d = -600, so direction 1 and distance 600, or direction 0 when inverted.
    WriteFpgaReg(4, static_cast<uint16_t>((d < 0 ? 1 : 0) ^ (settings_.inverted ? 1 : 0)));
    WriteFpgaReg(3, static_cast<uint16_t>((d < 0 ? -d : d) & 0xFFFF));
    WriteFpgaReg(7, 100);
    WriteFpgaReg(6, settings_.hold);
    // Written last, once direction, distance and hold are in place; action 23 writes 0 to the same
    // register.
    return WriteFpgaReg(2, 1);
}

int32_t CAfAdapter::Temperature()
{
    const uint32_t now = static_cast<uint32_t>(clock().monotonicMs());
    // The unsigned difference stays right when the 32-bit millisecond count wraps: from 0xFFFFFF00
    // to 0x100 is 512 ms.
    if (tempValid_ && now - tempTimeMs_ <= kTempCacheMs)
        return tempValue_;
    int32_t value = 0;
    const uint16_t present = ReadIndex(0);
    const uint16_t b = present ? ReadIndex(16) : 0;
    // The limit also keeps the divisor below at 21 or more.
    if (!present || b > kThermistorOpen) {
        value = static_cast<int32_t>(calvex::ReadAfAdapterTemperature(*this) * 10.0f);
    } else {
        const float *t = calvex::kThermistorKOhm;
        const float r = 10.0f * static_cast<float>(b) / static_cast<float>(4095 - b);
        if (r > t[0]) {
            value = -300;
        } else if (r < t[calvex::kThermistorPoints - 1]) {
            value = 800;
        } else {
            int i = 0;
            // The table falls with rising temperature, so this finds the pair of entries around r;
            // the bound keeps i + 1 inside the table.
            while (i < calvex::kThermistorPoints - 2 && !(t[i] >= r && r >= t[i + 1]))
                ++i;
            // Interpolates between whole degrees. For b = 2000, r is about 9.547, which lies
            // between entries 56 and 57, giving about 26.06 degrees and a result of 260 tenths.
            const float degrees = static_cast<float>(i - 30) + (t[i] - r) / (t[i] - t[i + 1]);
            value = static_cast<int32_t>(degrees * 10.0f);
        }
    }
    // Colder than absolute zero is a bad reading: the last good one stands.
    if (value <= -2730)
        return tempValue_;
    // Only an accepted reading renews the cache time; after a refused one the next call measures
    // again.
    tempValid_ = 1;
    tempTimeMs_ = now;
    tempValue_ = value;
    return value;
}

int32_t CAfAdapter::ZQR(uint32_t action, uint32_t value, int32_t *out)
{
    calvex::AfAdapterSettings &s = settings_;
    switch (action) {
    case 1:
        return Move(static_cast<int32_t>(value));
    case 2:
        if (!out)
            return 0;
        s.position = ReadIndex(1);
        *out = static_cast<int32_t>(s.position);
        return 0;
    case 3:
        // A negative preset would wrap the 16-bit counter and later moves would run into an
        // end stop.
        if (static_cast<int32_t>(value) < 0 || value > s.rangeMax)
            return E_INVALIDARG;
        return calvex::AfAdapterCommand(*this, static_cast<int32_t>(value));
    case 5:
        s.inverted = value != 0 ? 1 : 0;
        return WriteFpgaReg(16, s.inverted);
    case 6:
        return answer(out, s.inverted);
    case 7:
        if (value != 0)
            return E_INVALIDARG;
        if (s.word0 == 0)
            return 1;
        s.word0 = 0;
        return 0;
    case 8:
        return answer(out, static_cast<int32_t>(s.word0));
    case 9:
        return setParam(s.param12, value, calvex::kAfAdapterMaximum.param12);
    case 10:
        return answer(out, static_cast<int32_t>(s.param12));
    case 11:
        return setParam(s.param8, value, calvex::kAfAdapterMaximum.param8);
    case 12:
        return answer(out, static_cast<int32_t>(s.param8));
    case 13: {
        const uint8_t hold = value != 0 ? 1 : 0;
        if (s.hold == hold)
            return 1;
        // Kept in the record only; the device gets it with the next Move that covers a distance.
        s.hold = hold;
        return 0;
    }
    case 14:
        return answer(out, s.hold);
    case 15:
        return setParam(s.param16, value, calvex::kAfAdapterMaximum.param16);
    case 16:
        return answer(out, static_cast<int32_t>(s.param16));
    case 20:
        // Checked here as well as in answer, because the argument would otherwise be measured
        // before answer sees the null pointer.
        if (!out)
            return 1;
        return answer(out, Temperature());
    case 22:
        if (!out)
            return 1;
        return answer(out, ReadIndex(2) != 0 ? 1 : 0);
    case 23:
        WriteFpgaReg(3, 0);
        return WriteFpgaReg(2, 0);
    case 27:
        if (value > calvex::kAfAdapterMaximum.rangeMax)
            return E_INVALIDARG;
        if (value == s.rangeMax)
            return 1;
        // The new limit applies at once to moves and to the preset of action 3.
        s.rangeMax = value;
        return WriteFpgaReg(8, static_cast<uint16_t>(value));
    case 28:
        return answer(out, static_cast<int32_t>(s.rangeMax));
    case 253:
    case 254:
    case 255: {
        // Here value is itself an action number, and either one of a pair will do: action 254 with
        // value 27 or 28 returns the largest allowed rangeMax.
        const int offset = fieldOf(value);
        if (offset < 0)
            return E_INVALIDARG;
        const calvex::AfAdapterSettings &record = action == 253   ? calvex::kAfAdapterMinimum
                                                  : action == 254 ? calvex::kAfAdapterMaximum
                                                                  : calvex::kAfAdapterDefaults;
        return answer(out, static_cast<int32_t>(fieldValue(record, offset)));
    }
    default:
        return E_INVALIDARG;
    }
}

// --- LED light source and update device --------------------------------------------------

int32_t CLEDLIGHTSOURCE::GetFpgaVersion(uint16_t *version)
{
    // Answers from the kept value without asking the device; a null pointer is accepted.
    if (version)
        *version = fpgaVersion_;
    return 0;
}

int32_t CFwUpdator::GetFpgaVersion(uint16_t *version)
{
    if (version)
        *version = fpgaVersion_;
    return 0;
}

namespace calvex
{

int32_t AfAdapterCommand(CAfAdapter &adapter, int32_t position)
{
    const int32_t hr = adapter.WriteFpgaReg(0xFF00, static_cast<uint16_t>(position));
    if (hr < 0)
        return hr;
    uint16_t value = 0;
    if (adapter.bReadFPGA(1, &value) < 0)
        value = 0;
    // The record takes the position the device reports, not the one requested.
    adapter.settings_.position = value;
    return 0;
}

float ReadAfAdapterTemperature(CAfAdapter &adapter)
{
    uint16_t raw = 0;
    if (adapter.bReadFPGA(9, &raw) < 0)
        raw = 0;
    const int32_t v = raw >> 5; // 11 bits, two's complement in bit 10
    // For example, raw 0x1900 gives 200 and 25.0 degrees, while raw 0xE700 gives 1848, which
    // stands for -200 and -25.0 degrees.
    if (v & 0x400)
        return static_cast<float>(-(2048 - v)) * 0.125f;
    return static_cast<float>(v) * 0.125f;
}

} // namespace calvex

// --- Factories -----------------------------------------------------------------------------

CALVEX_USB_FACTORY(FILTERWHEEL)
CALVEX_USB_FACTORY(AfAdapter)
CALVEX_USB_FACTORY(LEDLIGHTSOURCE)
CALVEX_USB_FACTORY(FwUpdator)
