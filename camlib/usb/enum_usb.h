#pragma once
// Enumeration of the cameras the library can reach. The top half (EnumUsb) lists the USB
// devices that match the model table; the bottom half appends the GigE and GenTL cameras,
// drops accessories when asked, keeps at most kMaxEnumRecords records, puts user names in
// place, gives equal display names distinct suffixes and copies the records to the caller.
//
// Nothing is cached between calls: each builds its list afresh in its own USB context.

#include <cstdint>
#include <vector>

#include "camlib/api/calvexcam_types.h"

namespace calvex
{

class UsbBackend;
struct UsbEnv;

using DeviceList = std::vector<WexocamDeviceV2>;

// Every caller's record array holds this many records; enumeration keeps the first this many
// in list order and never reports more.
constexpr uint32_t kMaxEnumRecords = 128;

} // namespace calvex

// Appends one record per (USB device, matching model slot), devices in the USB stack's
// order, slots in table order. Failures give fewer records.
void EnumUsb(calvex::UsbBackend &usb, calvex::DeviceList &list);
// Appends the GenTL cameras of the latest discovery pass.
void EnumGenTLCameras(calvex::DeviceList &list);
// Completes list and copies it to out (null: count only). Accessories are dropped; with
// withNames the user names replace the display names before equal names are suffixed.
// Returns the number of records kept.
uint32_t EnumBottomHalf(WexocamDeviceV2 *out, bool withNames, calvex::DeviceList &list,
                        const calvex::UsbEnv &env);
// The same, keeping accessories.
uint32_t EnumBottomHalfV2(WexocamDeviceV2 *out, bool withNames, calvex::DeviceList &list,
                          const calvex::UsbEnv &env);
// EnumUsb into a fresh list, then EnumBottomHalfV2 without names.
uint32_t EnumUsbDevices(WexocamDeviceV2 *out, const calvex::UsbEnv &env);
// The older records: as EnumUsbDevices, each model pointer replaced by the older public
// record of its model-table slot (null for a model outside the table).
uint32_t EnumCameras(WexocamDevice *out, const calvex::UsbEnv &env);
