// Device services: EEPROM areas, flash, UART, pipes, I/O control, LED, guide port, the
// autofocus adapter, the defect reset, raw vendor requests and the settings export. Each
// operation checks its arguments before the device is touched, opens the device once and
// forwards to the device object, which does the transfer.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/first_open.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/accessory_interfaces.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cio.h"
#include "camlib/usb/cusb.h"
#include "camlib/usb/io_ctrl_type.h"
#include "camlib/usb/mask_field.h"

using calvex::logError;
using calvex::logInfo;

namespace
{

// Device areas of USB cameras: the user area starts at 192, the configuration area (which
// ends where the user area begins) at 72, the lens area at 106.
constexpr uint32_t kUserAreaBase = 192;
// On USB this leaves 192 - 72 = 120 bytes for the configuration area, the limit cfgAreaFits
// enforces.
constexpr uint32_t kCfgAreaBase = 72;
// Lies inside the configuration area: lens offset 0 and configuration offset 34 (72 + 34 = 106)
// are the same device byte.
constexpr uint32_t kLensAreaBase = 106;
// Set in a caller's address, this bit means the rest is a device address already and gets no user
// area base. It has this meaning only in read_EEPROM and write_EEPROM, and only on USB.
constexpr uint32_t kRawAddressBit = 0x80000000u;

constexpr uint32_t kFeatureIoUart = 0x20000000u; // also admits I/O types 41-46
constexpr uint32_t kFeatureExpoIo = 0x40000u;    // admits I/O types 47-54
constexpr uint32_t kFeatureDeviceDefect = 0x10000u;

// A camera counts as USB when none of the transport flags is set in its model; the area bases
// apply to such cameras alone.
bool onUsb(const BaseImpl &c)
{
    return !(c.model->flag & MODEL_FLAGS_TRANSPORT);
}

// Names the readings that IoControl logs. All three types are odd because only odd types read;
// null means the reading is not logged.
const char *readingTypeName(uint32_t type)
{
    switch (type) {
    case 67:
        return "external trigger";
    case 69:
        return "number after debounce";
    case 71:
        return "effective number";
    default:
        return nullptr;
    }
}

// These even, writing types carry a value that IoControl holds to the pipeline's exposure maximum,
// on top of the range in the I/O table.
bool limitedByExposure(uint32_t type)
{
    return type == 16 || type == 36 || type == 38;
}

// Compares what follows the last dot, ignoring case, and needs both strings to end together:
// "a.JSON" matches, "a.js" leaves "on" over and "a.jsonx" leaves "x" over, so neither does.
bool endsWithJson(const char *path)
{
    const char *dot = std::strrchr(path, '.');
    if (!dot)
        return false;
    const char *ext = "json";
    const char *p = dot + 1;
    // The cast keeps a byte above 127 from reaching tolower as a negative number, which is
    // undefined.
    for (; *ext && *p; ++ext, ++p)
        if (std::tolower(static_cast<unsigned char>(*p)) != *ext)
            return false;
    return *ext == '\0' && *p == '\0';
}

} // namespace

// --- EEPROM ---------------------------------------------------------------------------------

HRESULT BaseImpl::read_EEPROM(unsigned addr, unsigned char *buffer, unsigned length)
{
    if (!buffer)
        return E_POINTER;
    if (length == 0)
        return E_INVALIDARG;
    HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    uint32_t device = addr;
    // With the base of 192, address 0x10 becomes 208, while 0x80000010 loses its top bit and
    // reaches device byte 16. Other transports get the address as given.
    if (onUsb(*this))
        device = (addr & kRawAddressBit) ? (addr & ~kRawAddressBit) : addr + kUserAreaBase;
    hr = cam->ReadEEPROM(device, buffer, length);
    // Logs the translated address, which on USB differs from the one the caller passed.
    logInfo("%s: addr = 0x%04x, bufferlen = %u, hr = %d", "read_EEPROM", device, length, hr);
    return hr;
}

HRESULT BaseImpl::write_EEPROM(unsigned addr, const unsigned char *buffer, unsigned length)
{
    if (!buffer)
        return E_POINTER;
    if (length == 0)
        return E_INVALIDARG;
    HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    uint32_t device = addr;
    // Must stay the same translation as in read_EEPROM, or data written at an address would not be
    // read back from it.
    if (onUsb(*this))
        device = (addr & kRawAddressBit) ? (addr & ~kRawAddressBit) : addr + kUserAreaBase;
    hr = cam->WriteEEPROM(device, buffer, length);
    logInfo("%s: addr = 0x%04x, bufferlen = %u, hr = %d", "write_EEPROM", device, length, hr);
    return hr;
}

// Both functions hold this camera's pointer, so the result must not be used after the camera is
// gone. They go through read_EEPROM and write_EEPROM, so settings addresses get the same user area
// translation and open step as a caller's.
calvex::EepromIo BaseImpl::SettingsEeprom()
{
    calvex::EepromIo io;
    io.read = [this](uint32_t addr, uint8_t *buf, uint32_t len) {
        return read_EEPROM(addr, buf, len);
    };
    io.write = [this](uint32_t addr, const uint8_t *buf, uint32_t len) {
        return write_EEPROM(addr, buf, len);
    };
    return io;
}

namespace
{

// The configuration area must hold the whole range; the sum is taken in 64 bits so that a
// huge address or length cannot wrap past the check.
bool cfgAreaFits(const BaseImpl &c, unsigned addr, unsigned length)
{
    if (!onUsb(c))
        return true;
    // Offset 100 with length 20 gives 100 + 20 + 72 = 192 and just fits; length 21 gives 193 and
    // is refused.
    return uint64_t{addr} + length + kCfgAreaBase <= kUserAreaBase;
}

// Adds the area's base on USB only. The raw address bit has no special meaning here, unlike in
// read_EEPROM.
uint32_t deviceAddress(const BaseImpl &c, unsigned addr, uint32_t base)
{
    return onUsb(c) ? addr + base : addr;
}

} // namespace

HRESULT BaseImpl::RdEEPROM(unsigned addr, unsigned char *buffer, unsigned length)
{
    if (!buffer)
        return E_POINTER;
    // The range is checked before the device is opened, so a bad request fails without any device
    // traffic.
    if (length == 0 || !cfgAreaFits(*this, addr, length))
        return E_INVALIDARG;
    const HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    return cam->ReadEEPROM(deviceAddress(*this, addr, kCfgAreaBase), buffer, length);
}

HRESULT BaseImpl::WrEEPROM(unsigned addr, const unsigned char *buffer, unsigned length)
{
    if (!buffer)
        return E_POINTER;
    if (length == 0 || !cfgAreaFits(*this, addr, length))
        return E_INVALIDARG;
    const HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    return cam->WriteEEPROM(deviceAddress(*this, addr, kCfgAreaBase), buffer, length);
}

HRESULT BaseImpl::AfReadEeprom(unsigned offset, unsigned char *buffer, unsigned length)
{
    if (!buffer)
        return E_POINTER;
    if (length == 0)
        return E_INVALIDARG;
    const HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    // The lens area has its own base and does not pass through cfgAreaFits; on USB, offset 4 is
    // device byte 110.
    return cam->ReadEEPROM(deviceAddress(*this, offset, kLensAreaBase), buffer, length);
}

HRESULT BaseImpl::AfWriteEeprom(unsigned offset, const unsigned char *buffer, unsigned length)
{
    if (!buffer)
        return E_POINTER;
    if (length == 0)
        return E_INVALIDARG;
    const HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    return cam->WriteEEPROM(deviceAddress(*this, offset, kLensAreaBase), buffer, length);
}

HRESULT BaseImpl::AfWriteReg(unsigned short reg, unsigned short value)
{
    // Forwards at once, without the OpenDevice step of the EEPROM calls; opening is left to the
    // caller.
    return cam->WriteRegister(reg, value);
}

HRESULT BaseImpl::AfReadReg(unsigned short reg, unsigned short *value)
{
    return cam->ReadRegister(reg, value);
}

// --- Flash, UART, pipes, LED ------------------------------------------------------------------

HRESULT BaseImpl::rwc_Flash(unsigned action, unsigned addr, unsigned length, void *buffer)
{
    // The high byte carries the flash zone and goes to the device unchanged.
    const unsigned op = action & 0xFFFFFFu;
    // Only the low 24 bits select the operation: action 0x01000004 is operation 4 with zone byte
    // 1, and the device still receives the whole value.
    if (op > 6)
        return E_INVALIDARG;
    // Operations 4 and 5 need both a buffer and a length, operation 6 only a length; 0 to 3 go on
    // with whatever was passed.
    if ((op == 4 || op == 5) && (!buffer || length == 0))
        return E_INVALIDARG;
    if (op == 6 && length == 0)
        return E_INVALIDARG;
    const HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    return cam->RwcFlash(action, addr, length, static_cast<uint8_t *>(buffer));
}

HRESULT BaseImpl::read_UART(unsigned char *buffer, unsigned length)
{
    if (!buffer)
        return E_POINTER;
    const HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    // A model without I/O lines uses the device's own UART. One with lines goes through the I/O
    // object, and only if the feature bit is present. write_UART chooses by the same rule, so both
    // directions share one port.
    if (model->ioctrol == 0)
        return cam->UARTRead(buffer, static_cast<uint16_t>(length));
    if (!(cam->InitFeatureFlags() & kFeatureIoUart) || !io)
        return E_NOTIMPL;
    return io->UARTRead(buffer, static_cast<uint16_t>(length));
}

HRESULT BaseImpl::write_UART(const unsigned char *buffer, unsigned length)
{
    if (!buffer)
        return E_POINTER;
    const HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    if (model->ioctrol == 0)
        return cam->UARTWrite(buffer, static_cast<uint16_t>(length));
    if (!(cam->InitFeatureFlags() & kFeatureIoUart) || !io)
        return E_NOTIMPL;
    return io->UARTWrite(buffer, static_cast<uint16_t>(length));
}

HRESULT BaseImpl::feed_Pipe(unsigned pipe)
{
    if (!onUsb(*this))
        return E_NOTIMPL;
    const HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    return cam->FeedPipe(pipe);
}

HRESULT BaseImpl::write_Pipe(unsigned pipe, const void *buffer, unsigned length)
{
    if (!buffer)
        return E_POINTER;
    if (length == 0)
        return E_INVALIDARG;
    const HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    return cam->WritePipe(static_cast<uint8_t>(pipe), buffer, length);
}

HRESULT BaseImpl::read_Pipe(unsigned pipe, void *buffer, unsigned length)
{
    if (!buffer)
        return E_POINTER;
    if (length == 0)
        return E_INVALIDARG;
    const HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    // The device polls the run byte (relaxed atomic loads), so a blocking read ends when
    // streaming stops.
    static_assert(sizeof(std::atomic<uint8_t>) == 1, "the run byte is one byte");
    // The device gets a pointer to the run byte, not its value, so it can see a change made while
    // the read is still waiting.
    return cam->ReadPipe(static_cast<uint8_t>(pipe), buffer, length,
                         reinterpret_cast<const uint8_t *>(runFlag));
}

HRESULT BaseImpl::put_LEDState(unsigned short led, unsigned short state, unsigned short periodMs)
{
    const HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    return cam->SetLed(led, state, periodMs);
}

// --- I/O control ------------------------------------------------------------------------------

HRESULT BaseImpl::IoControl(unsigned ioLine, unsigned type, int outValue, int *inValue)
{
    const char *const tag = "IoControl";
    const uint32_t lines = model->ioctrol;
    // Past this check io is not null, which both IoCtrl calls below rely on.
    if (lines == 0 || !io)
        return E_NOTIMPL;
    if (type >= 41 && type <= 46 && !(cam->InitFeatureFlags() & kFeatureIoUart))
        return E_NOTIMPL;
    if (type >= 47 && type <= 54 && !(cam->InitFeatureFlags() & kFeatureExpoIo))
        return E_NOTIMPL;
    // The trigger delay also has a slot for the software source, addressed as line 4.
    if (ioLine >= lines && !((type == 15 || type == 16) && ioLine == 4)) {
        logError("%s: bad, ioLine = %u", tag, ioLine);
        return E_INVALIDARG;
    }
    const uint32_t line = IsLineFreeIoCtrlType(type) ? 0 : ioLine;

    // The lowest bit of the type gives the direction: odd types read into inValue and return here,
    // even types write outValue and go through the range checks below.
    if (type & 1) {
        if (!inValue)
            return E_POINTER;
        const HRESULT hr = io->IoCtrl(line, type, outValue, inValue);
        if (const char *name = readingTypeName(type)) {
            if (hr < 0)
                logError("%s: %s, ioLine = %u, hr = 0x%08x", tag, name, line,
                         static_cast<unsigned>(hr));
            else
                logInfo("%s: %s, ioLine = %u, val = %d", tag, name, line, *inValue);
        }
        return hr;
    }

    // A type without a table entry has no range here and is not saved afterwards; the two checks
    // that follow still apply to it.
    const IoEntry *entry = FindIoEntry(type);
    if (entry && (outValue < entry->minimum || outValue > entry->maximum)) {
        logError("%s: out of range, ioLine = %u, nType = %u, outVal = %d, range = [%d, %d]", tag,
                 line, type, outValue, entry->minimum, entry->maximum);
        return E_INVALIDARG;
    }
    if (type == 14 && (outValue < 0 || outValue > 5)) {
        logError("%s: bad trigger source, ioLine = %u, nType = %u, outVal = %d", tag, line, type,
                 outValue);
        return E_INVALIDARG;
    }
    // As an unsigned number a negative value becomes huge (-1 is 4294967295), so it fails against
    // the maximum as well. Without a pipeline object there is no maximum to compare with.
    if (limitedByExposure(type) && pl && static_cast<uint32_t>(outValue) > pl->ExpoRange[1]) {
        logError("%s: max exposure time, ioLine = %u, nType = %u, outVal = %d > %d", tag, line,
                 type, outValue, static_cast<int>(pl->ExpoRange[1]));
        return E_INVALIDARG;
    }
    logInfo("%s: ioLine = %u, nType = %u, outVal = %d", tag, line, type, outValue);
    const HRESULT hr = io->IoCtrl(line, type, outValue, inValue);
    // Only a value the device accepted is saved, and only for types the table marks as restored,
    // so a refused setting never enters the configuration.
    if (hr >= 0 && entry && entry->restored && cfg && cfg->tree) {
        char key[32];
        std::snprintf(key, sizeof(key), "Io%ux%u", line, type);
        CfgPutInt(cfg, key, outValue);
    }
    return hr;
}

// --- Guide port, adapter, defects, vendor requests --------------------------------------------

HRESULT BaseImpl::ST4PlusGuide(unsigned direction, unsigned durationMs)
{
    if (direction > 4)
        return E_INVALIDARG;
    // Directions 0 to 3 need a duration; direction 4 is accepted with 0.
    if (direction < 4 && durationMs == 0)
        return E_INVALIDARG;
    const HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    return cam->ST4PlusGuide(static_cast<uint8_t>(direction), durationMs);
}

HRESULT BaseImpl::ZQR(unsigned action, unsigned value, int *out)
{
    // Both are needed: the model must declare the autofocuser, and the adapter object must exist.
    if (!(model->flag & MODEL_FLAG_AUTOFOCUSER) || !zqr)
        return E_NOTIMPL;
    return zqr->ZQR(action, value, out);
}

HRESULT BaseImpl::ResetDefect()
{
    logInfo("%s", "ResetDefect");
    // A device that handles defects itself does the reset alone; streaming is not stopped and the
    // pipeline object is left untouched.
    if (cam->InitFeatureFlags() & kFeatureDeviceDefect)
        return cam->ResetDefect();
    if (!pl)
        return E_NOTIMPL;
    // Held to the end of the method, so it spans the stop, the clearing and the restart.
    const auto config = lockConfig();
    // Noted before the stop, so that a camera that was idle is not started by the reset.
    const bool wasStarted = started != 0;
    if (wasStarted)
        stopStep();
    pl->DefectClear();
    pl->PutExtraData(nullptr, 0);
    // Kept rather than returned at once: a failed rebuild must still reach the restart below, or a
    // running camera would stay stopped.
    const HRESULT hr = pl->PlbInitDefect();
    // A refused restart has stopped the camera: its answer comes first.
    if (wasStarted) {
        if (const HRESULT restart = startStep(true); restart < 0)
            return restart;
    }
    return hr;
}

HRESULT BaseImpl::VenReq(unsigned flag, unsigned char request, unsigned char requestType,
                         unsigned short index, unsigned short value, unsigned char *data,
                         unsigned length, unsigned *transferred)
{
    if (!onUsb(*this) || !usb)
        return E_NOTIMPL;
    // One control transfer carries at most 65535 bytes; a longer count would be cut silently.
    if (length > 0xFFFF || (length && !data))
        return E_INVALIDARG;
    // Bit 7 of a USB request type is the direction, set for device to host: 0xC0 gives 1, 0x40
    // gives 0. The other bits of requestType are not used. The setup takes value before index, the
    // reverse of the parameter order.
    calvex::VenReqSetup setup{static_cast<uint8_t>((requestType & 0x80) ? 1 : 0), request, value,
                              index};
    // With the flag set, value and index are masked with the session's number before they are
    // sent; the request code and the data stay as given.
    if (flag) {
        setup.value = calvex::MaskField(value, usb->session_);
        setup.index = calvex::MaskField(index, usb->session_);
    }
    uint32_t count = 0;
    const HRESULT hr = usb->VenReq(setup, data, static_cast<uint16_t>(length), &count);
    // Reported for a failed transfer too; the count starts at 0, so the caller never reads an
    // unset number.
    if (transferred)
        *transferred = count;
    return hr;
}

// --- Settings export ---------------------------------------------------------------------------

HRESULT BaseImpl::export_Cfg(const char *target)
{
    if (!cfg || !cfg->tree)
        return E_NOTIMPL;
    if (!target)
        return E_POINTER;
    if (!*target)
        return E_INVALIDARG;
    // Runs before the target is examined, so it precedes all three kinds of export, and also a
    // malformed address that is then refused.
    FlushCfg();

    const calvex::EepromIo eeprom = SettingsEeprom();
    // "*" passes -1 in place of an address. Real addresses are never negative because of the limit
    // below.
    if (std::strcmp(target, "*") == 0)
        return DumpCfgToEeprom(cfg, eeprom, -1);
    // A target that begins with 0x is always taken as an address and never as a file name:
    // "0xdata.json" stops at the "t" and is refused.
    if (target[0] == '0' && (target[1] == 'x' || target[1] == 'X')) {
        char *end = nullptr;
        const unsigned long address = std::strtoul(target + 2, &end, 16);
        // Refuses "0x" with no digits, trailing characters and anything above 0x7FFFFFFF, which
        // would turn negative in the int32_t and could be mistaken for the -1 of "*".
        if (end == target + 2 || *end != '\0' || address > 0x7FFFFFFFul)
            return E_INVALIDARG;
        return DumpCfgToEeprom(cfg, eeprom, static_cast<int32_t>(address));
    }

    logInfo("%s: %s", "dump_to_file", target);
    // The extension alone chooses the format flag, and a result of 0 from the writer means
    // success.
    return calvex::WriteCfgFile(*cfg->tree, target, endsWithJson(target), "dump_to_file") == 0
               ? S_OK
               : E_FAIL;
}
