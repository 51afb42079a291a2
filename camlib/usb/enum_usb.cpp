#include "camlib/usb/enum_usb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "camlib/core/trace_log.h"
#include "camlib/gentl/tl_registry.h"
#include "camlib/gige/gige_interface.h"
#include "camlib/models/model_table.h"
#include "camlib/usb/usb_backend.h"
#include "camlib/usb/usb_env.h"

namespace calvex
{

namespace
{

constexpr const char kEnumUsbTag[] = "EnumUsb";
constexpr const char kBottomTag[] = "EnumBottomHalf";
constexpr size_t kTextSize = 64; // display name and id fields, with their NUL

// Copies at most 63 characters of src and terminates.
void copyText(char (&dst)[kTextSize], const char *src)
{
    const size_t n = src ? strnlen(src, kTextSize - 1) : 0;
    std::memcpy(dst, src ? src : "", n);
    dst[n] = '\0';
}

// Appends suffix, cutting the whole text at 63 characters.
void appendText(char (&dst)[kTextSize], const std::string &suffix)
{
    const size_t used = strnlen(dst, kTextSize - 1);
    const size_t n = std::min(suffix.size(), kTextSize - 1 - used);
    std::memcpy(dst + used, suffix.data(), n);
    dst[used + n] = '\0';
}

// Ends the enumeration's own USB context on every path.
class ContextGuard
{
public:
    explicit ContextGuard(UsbBackend &usb) : usb_(usb) {}
    ~ContextGuard()
    {
        if (context_)
            usb_.destroyContext(context_);
    }
    ContextGuard(const ContextGuard &) = delete;
    ContextGuard &operator=(const ContextGuard &) = delete;
    UsbContext **out() { return &context_; }
    UsbContext *get() const { return context_; }

private:
    UsbBackend &usb_;
    UsbContext *context_ = nullptr;
};

// The user name of each record replaces its display name where one is stored.
void applyUserNames(DeviceList &list, const UsbEnv &env)
{
    if (!env.getName)
        return;
    UsbBackend &usb = usbOf(env);
    for (WexocamDeviceV2 &record : list) {
        // One byte more than the record: a stored name may fill all 64 bytes without NUL.
        char name[kTextSize + 1] = {};
        if (env.getName(usb, record.id, name) >= 0 && name[0] != '\0')
            copyText(record.displayname, name);
    }
}

// Gives every display name that occurs more than once a suffix: the camera's address for a
// network model when the GigE layer knows one, else " #<position among equal names>".
void nameDuplicates(DeviceList &list)
{
    struct Counter {
        uint32_t total = 1;
        uint32_t ordinal = 0;
    };
    std::vector<Counter> counters(list.size());
    for (size_t j = 1; j < list.size(); ++j) {
        for (size_t k = 0; k < j; ++k) {
            if (std::strcmp(list[j].displayname, list[k].displayname) == 0) {
                ++counters[k].total;
                ++counters[j].total;
                ++counters[j].ordinal;
            }
        }
    }
    for (size_t i = 0; i < list.size(); ++i) {
        if (counters[i].total <= 1)
            continue;
        WexocamDeviceV2 &record = list[i];
        std::string address;
        if (record.model && (record.model->flag & MODEL_FLAGS_GIGE) &&
            GigeGetCamIp(record.id, &address) == S_OK && !address.empty()) {
            appendText(record.displayname, "(" + address + ")");
        } else {
            appendText(record.displayname, " #" + std::to_string(counters[i].ordinal + 1));
        }
    }
}

uint32_t bottomHalf(WexocamDeviceV2 *out, bool withNames, bool dropAccessories, DeviceList &list,
                    const UsbEnv &env)
{
    GigeEnumCams(list);
    EnumGenTLCameras(list);
    logFrame("%s: %u", kBottomTag, static_cast<unsigned>(list.size()));
    if (dropAccessories) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const WexocamDeviceV2 &record) {
                                      return record.model &&
                                             (record.model->flag & MODEL_FLAGS_ACCESSORY);
                                  }),
                   list.end());
    }
    // The caller's array holds kMaxEnumRecords records: keep the first ones in list order,
    // and report only those, so that no caller indexes past its array.
    if (list.size() > kMaxEnumRecords)
        list.resize(kMaxEnumRecords);
    if (list.empty()) {
        logFrame("%s: empty", kBottomTag);
        return 0;
    }
    // User names go in before the duplicate check, so equal user names get suffixes too.
    if (withNames && out)
        applyUserNames(list, env);
    if (list.size() >= 2)
        nameDuplicates(list);
    if (out)
        std::memcpy(out, list.data(), list.size() * sizeof(WexocamDeviceV2));
    logFrame("%s: %u", kBottomTag, static_cast<unsigned>(list.size()));
    return static_cast<uint32_t>(list.size());
}

} // namespace

} // namespace calvex

void EnumUsb(calvex::UsbBackend &usb, calvex::DeviceList &list)
{
    using namespace calvex;
    ContextGuard context(usb);
    if (usb.createContext(context.out()) < 0 || !context.get()) {
        logError("%s: libusb_init failed", kEnumUsbTag);
        return;
    }
    std::vector<UsbDeviceInfo> devices;
    const int count = usb.listDevices(context.get(), &devices);
    logInfo("%s: libusb_get_device_list = %d", kEnumUsbTag, count);
    if (count <= 0)
        return;
    const ModelTable &table = modelTable();
    for (const UsbDeviceInfo &device : devices) {
        for (size_t i = 0; i < kModelSlots; ++i) {
            const ModelEntry &entry = table.slot(i);
            if (!publishedModelCode(entry) || !MatchModel(device.vendorId, device.productId, entry))
                continue;
            WexocamDeviceV2 record{};
            copyText(record.displayname, entry.model.name);
            std::snprintf(record.id, sizeof record.id, "wx-%hhu-%hhu-%04hx-%04hx", device.bus,
                          device.address, device.vendorId, device.productId);
            record.model = &entry.model;
            list.push_back(record);
        }
    }
}

void EnumGenTLCameras(calvex::DeviceList &list)
{
    TLEnumCams(list);
}

uint32_t EnumBottomHalf(WexocamDeviceV2 *out, bool withNames, calvex::DeviceList &list,
                        const calvex::UsbEnv &env)
{
    return calvex::bottomHalf(out, withNames, true, list, env);
}

uint32_t EnumBottomHalfV2(WexocamDeviceV2 *out, bool withNames, calvex::DeviceList &list,
                          const calvex::UsbEnv &env)
{
    return calvex::bottomHalf(out, withNames, false, list, env);
}

uint32_t EnumUsbDevices(WexocamDeviceV2 *out, const calvex::UsbEnv &env)
{
    calvex::DeviceList list;
    EnumUsb(calvex::usbOf(env), list);
    return EnumBottomHalfV2(out, false, list, env);
}

uint32_t EnumCameras(WexocamDevice *out, const calvex::UsbEnv &env)
{
    using namespace calvex;
    WexocamDeviceV2 records[kMaxEnumRecords];
    const uint32_t count = EnumUsbDevices(records, env);
    if (!out)
        return count;
    const ModelTable &table = modelTable();
    for (uint32_t i = 0; i < count; ++i) {
        WexocamDevice &device = out[i];
        copyText(device.displayname, records[i].displayname);
        copyText(device.id, records[i].id);
        device.model = nullptr;
        for (size_t s = 0; s < kModelSlots; ++s) {
            if (&table.slot(s).model == records[i].model) {
                device.model = &table.slot(s).modelV1;
                break;
            }
        }
    }
    return count;
}
