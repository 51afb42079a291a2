#pragma once
// The model table: 2048 ModelEntry slots in static storage and beside them the model list,
// 2048 pointers to the public records of the slots that registration filled.
//
// Threads: the load-time registrations fill slots 0..128 on the loading thread before any
// export can run. Afterwards network discovery may fill further slots from its own threads
// while other threads scan; such a slot is filled under the table's mutex and published by a
// release store of its modelCode, and every scan loads modelCode with acquire and skips the
// slots where it is still null, so a half-written slot is never seen.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "camlib/models/model_entry.h"

namespace calvex
{

constexpr size_t kModelSlots = 2048;
constexpr uint16_t kUsbVendorId = 0x0547;

// modelCode of a slot, loaded with acquire: non-null means every other field of the slot is
// complete and will not change (apart from the one-time block-size rescale at load).
inline const char *publishedModelCode(const ModelEntry &entry)
{
    return __atomic_load_n(&entry.modelCode, __ATOMIC_ACQUIRE);
}
// Stores modelCode with release, after every other field of the slot has been written.
inline void publishModelCode(ModelEntry &entry, const char *code)
{
    __atomic_store_n(&entry.modelCode, code, __ATOMIC_RELEASE);
}

// The table operations over caller-provided storage of kModelSlots slots and kModelSlots
// list pointers (both zeroed). The library's own instance is modelTable(); tests build their
// own instances.
class ModelTable
{
public:
    ModelTable(ModelEntry *slots, const WexocamModelV2 **list);
    ModelTable(const ModelTable &) = delete;
    ModelTable &operator=(const ModelTable &) = delete;

    // Takes the lowest slot whose public name is null, stores name (kept, not copied) and
    // the flag word (a USB 3 model's USB 2.0 variant gets USB30 cleared and
    // USB30_OVER_USB20 set), the resolution counts and the default raw format, and sets the
    // model-list element. Returns null, changing nothing, when every slot is taken. The
    // caller fills the other fields, calls CompleteModel and publishes modelCode.
    ModelEntry *AddModel(const char *name, bool usb2Variant, bool preferDeepRaw, uint64_t flags,
                         uint32_t resolutionCount, bool stillSameAsVideo);

    // First published slot that MatchModel accepts (vendor 0 or 0x0547), or null.
    const ModelEntry *FindByIds(uint16_t vendorId, uint16_t productId) const;
    // The public-record lookup: null unless the vendor is exactly 0x0547.
    const WexocamModelV2 *GetModel(uint16_t vendorId, uint16_t productId) const;
    // First published slot whose modelCode equals code, or null.
    const ModelEntry *FindByModelCode(const char *code) const;

    // Run-time addition for network discovery: returns the published slot whose modelCode
    // equals prepared.modelCode, or else fills the first free slot (name and modelCode null)
    // from prepared with a null factory, completes it and publishes it. The model list is
    // not touched. Null when prepared has no modelCode or no slot is free.
    // With a kind mask, only a slot without factory whose flags share a bit with the mask is
    // reused (a USB or other transport's slot of the same code never is), and no new slot is
    // taken once maxOfKind published slots carry such bits: the codes come from the network.
    const ModelEntry *AddRuntimeModel(const ModelEntry &prepared, bool deep16,
                                      uint64_t kindMask = 0, size_t maxOfKind = kModelSlots);

    // Rescales the USB block size of every published slot without transport bits by
    // percent (below 10 acts as 10, above 1000 as 1000): the scaled size rounded up to a
    // multiple of 1024 (USB 3 models) or 512; a scaled size below that unit keeps the old
    // size. 100 changes nothing. It writes no trace line: the configuration reader logs
    // the percentage.
    void ScaleBlockSize(uint32_t percent);

    ModelEntry &slot(size_t index) { return slots_[index]; }
    const ModelEntry &slot(size_t index) const { return slots_[index]; }
    // The model list: kModelSlots pointers, null where no AddModel filled the slot.
    const WexocamModelV2 *const *list() const { return list_; }

private:
    ModelEntry *slots_;
    const WexocamModelV2 **list_;
    // Guards the choice of a free slot (AddModel, AddRuntimeModel) and the filling of a
    // run-time slot until it is published.
    std::mutex addMutex_;
};

// The library's table over the static storage.
ModelTable &modelTable();

// The lookup behind Calvexcam_get_Model: the public record of the first slot for vendor
// 0x0547 and a non-zero product id, else null.
const WexocamModelV2 *GetModelByPid(uint16_t vendorId, uint16_t productId);
// The lookup behind Calvexcam_all_Model: the 2048-pointer model list.
const WexocamModelV2 *const *AllModels();
// The slot that enumeration, open and hot plug use for a USB device (vendor 0 accepted).
const ModelEntry *FindModelEntry(uint16_t vendorId, uint16_t productId);

// Clamps a configured block-size percentage to 10..1000.
uint32_t ClampBlockSizePercent(uint32_t percent);

} // namespace calvex

// AddModel on the library's table.
ModelEntry *AddModel(const char *name, bool usb2Variant, bool preferDeepRaw, uint64_t flags,
                     uint32_t resolutionCount, bool stillSameAsVideo);

// Finishes a public record inside a ModelEntry: resolution copy, largest width and height,
// frame-buffer and block-size estimates (when still 0), deepest raw depth, implied flags,
// defect-table count and the older public record. Never fails.
void CompleteModel(WexocamModelV2 *record, bool deep16);

// True when productId is not 0, vendorId is 0 or 0x0547 and productId is one of the
// entry's three product ids.
bool MatchModel(uint16_t vendorId, uint16_t productId, const ModelEntry &entry);

// Fills slots 0..128 of the library's table with the built-in USB models, in slot order.
// Runs once per process: a second load-state initialisation registers nothing again.
void RegisterModels();

// Rescales the USB bulk block size of every filled slot by `percent` (10..1000; smaller
// values act as 10) and logs the percentage. 100 changes nothing and logs nothing.
void ApplyUsbBlockSizeScale(uint32_t percent);
