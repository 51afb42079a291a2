/*
 * Keeps the camera models in a fixed array of slots and finds them by USB ids or by model code.
 * AddModel claims a slot and hands it back half filled; its caller completes it with CompleteModel
 * and then publishes it. AddRuntimeModel does all of that itself under the mutex. Lookups take no
 * lock: they load the model code first and read the rest of a slot only when the code is non-null,
 * so the code has to be stored last. The free functions at the end forward to the one library-wide
 * table or work on a single record.
 */
#include "camlib/models/model_table.h"

#include <algorithm>
#include <iterator>
#include <cstring>

#include "camlib/core/trace_log.h"

namespace calvex
{

namespace
{

// Zero at load: static storage, no constructor runs for either array.
ModelEntry g_modelSlots[kModelSlots];
// Element i points into slot i of g_modelSlots. It stays null for free slots and for slots that
// AddRuntimeModel filled.
const WexocamModelV2 *g_modelList[kModelSlots];

// CompleteModel reserves two bytes per pixel when a model has one of these bits and neither a
// YUV444 nor an RGB888 bit.
constexpr uint64_t kDeepRawMask = MODEL_FLAG_RAW10 | MODEL_FLAG_RAW12 | MODEL_FLAG_RAW14 |
                                  MODEL_FLAG_RAW16 | MODEL_FLAG_YUV411 | MODEL_FLAG_VUYY |
                                  MODEL_FLAG_GMCY12 | MODEL_FLAG_UYVY | MODEL_FLAG_RAW12PACK;
// Pins the combined value, so a change to one of the flag constants stops the build instead of
// silently changing frame-buffer sizes.
static_assert(kDeepRawMask == 0x2000061800f000ull, "two-byte output formats");

bool isAccessory(uint64_t flags)
{
    return (flags & MODEL_FLAGS_ACCESSORY) != 0;
}

// The first matching rule wins, so the order of the tables is the preference: with RAW12 and RAW10
// both set the deep table gives RAW12. The returned 0 means nothing unless *found is true.
uint8_t defaultPixelFormat(uint64_t flags, bool preferDeepRaw, bool *found)
{
    struct Rule {
        uint64_t flag;
        ePixelFormat format;
    };
    static const Rule kDeep[] = {{MODEL_FLAG_RAW16, RAW16},  {MODEL_FLAG_RAW14, RAW14},
                                 {MODEL_FLAG_RAW12, RAW12},  {MODEL_FLAG_RAW12PACK, RAW12PACK},
                                 {MODEL_FLAG_RAW11, RAW11},  {MODEL_FLAG_RAW10, RAW10},
                                 {MODEL_FLAG_GMCY12, GMCY12}};
    static const Rule kShallow[] = {{MODEL_FLAG_RAW8, RAW8}, {MODEL_FLAG_GMCY8, GMCY8}};
    const Rule *begin = preferDeepRaw ? kDeep : kShallow;
    const Rule *end = preferDeepRaw ? std::end(kDeep) : std::end(kShallow);
    for (const Rule *r = begin; r != end; ++r) {
        if (flags & r->flag) {
            *found = true;
            return static_cast<uint8_t>(r->format);
        }
    }
    *found = false;
    return 0;
}

// Tests run from deep to shallow and the first hit decides. deep16 overrides the flags, so even a
// model with only RAW8 then reports 16.
uint8_t deepestBitDepth(uint64_t flags, bool deep16)
{
    if (deep16 || (flags & MODEL_FLAG_RAW16))
        return 16;
    if (flags & MODEL_FLAG_RAW14)
        return 14;
    if (flags & (MODEL_FLAG_RAW12 | MODEL_FLAG_GMCY12 | MODEL_FLAG_RAW12PACK))
        return 12;
    if (flags & MODEL_FLAG_RAW11)
        return 11;
    if (flags & MODEL_FLAG_RAW10)
        return 10;
    return 8;
}

} // namespace

// Keeps both pointers without taking ownership, so the storage must outlive the table.
ModelTable::ModelTable(ModelEntry *slots, const WexocamModelV2 **list) : slots_(slots), list_(list)
{
}

ModelEntry *ModelTable::AddModel(const char *name, bool usb2Variant, bool preferDeepRaw,
                                 uint64_t flags, uint32_t resolutionCount, bool stillSameAsVideo)
{
    // Covers the search and the store of the name, so two callers cannot take the same slot. The
    // caller fills the remaining fields after the lock is released, which scans tolerate because
    // modelCode is still null.
    std::lock_guard<std::mutex> lock(addMutex_);
    size_t index = 0;
    while (index < kModelSlots && slots_[index].model.name != nullptr)
        ++index;
    if (index == kModelSlots)
        return nullptr;

    // The name is what marks a slot as taken here; a null name would leave the slot free for the
    // next call.
    ModelEntry &entry = slots_[index];
    entry.model.name = name;
    list_[index] = &entry.model;

    // Done before the flags are stored, because CompleteModel later picks the block size from the
    // USB30 bit and has to see the variant as a USB 2 device.
    if (usb2Variant && (flags & MODEL_FLAG_USB30))
        flags = (flags & ~MODEL_FLAG_USB30) | MODEL_FLAG_USB30_OVER_USB20;
    entry.model.flag = flags;

    // Accessories keep preview and still at 0. A camera with three resolutions gets still = 3 when
    // stills match video; with one resolution still stays 0.
    if (!isAccessory(flags)) {
        entry.model.preview = resolutionCount;
        if (resolutionCount > 1 && stillSameAsVideo)
            entry.model.still = resolutionCount;
    }

    // Without a matching rule defPixelFormat keeps the value it already had.
    bool found = false;
    uint8_t format = defaultPixelFormat(flags, preferDeepRaw, &found);
    if (found)
        entry.defPixelFormat = format;
    return &entry;
}

const ModelEntry *ModelTable::FindByIds(uint16_t vendorId, uint16_t productId) const
{
    // Id fields a model does not use may hold 0, so 0 must not be searched for.
    if (productId == 0)
        return nullptr;
    for (size_t i = 0; i < kModelSlots; ++i) {
        const ModelEntry &entry = slots_[i];
        // The acquire load has to come before MatchModel reads the ids; the other way round, ids
        // of a slot still being written could be seen.
        if (publishedModelCode(entry) != nullptr && MatchModel(vendorId, productId, entry))
            return &entry;
    }
    return nullptr;
}

const WexocamModelV2 *ModelTable::GetModel(uint16_t vendorId, uint16_t productId) const
{
    // FindByIds also accepts vendor 0, so this stricter test must come first.
    if (vendorId != kUsbVendorId)
        return nullptr;
    const ModelEntry *entry = FindByIds(vendorId, productId);
    return entry ? &entry->model : nullptr;
}

// Takes no lock of its own, which lets AddRuntimeModel call it while holding the non-recursive
// mutex.
const ModelEntry *ModelTable::FindByModelCode(const char *code) const
{
    if (code == nullptr)
        return nullptr;
    for (size_t i = 0; i < kModelSlots; ++i) {
        const char *published = publishedModelCode(slots_[i]);
        if (published != nullptr && std::strcmp(published, code) == 0)
            return &slots_[i];
    }
    return nullptr;
}

const ModelEntry *ModelTable::AddRuntimeModel(const ModelEntry &prepared, bool deep16,
                                              uint64_t kindMask, size_t maxOfKind)
{
    if (prepared.modelCode == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(addMutex_);
    // Under the mutex no other slot can be published meanwhile, so the lookup and the
    // choice of the free slot are one step.
    if (kindMask == 0) {
        if (const ModelEntry *existing = FindByModelCode(prepared.modelCode))
            return existing;
    } else {
        // Counts the published slots of this kind that carry a different code.
        size_t ofKind = 0;
        for (size_t i = 0; i < kModelSlots; ++i) {
            const ModelEntry &entry = slots_[i];
            const char *code = publishedModelCode(entry);
            if (code == nullptr || entry.factory != nullptr || !(entry.model.flag & kindMask))
                continue;
            // Returns before the limit is looked at, so a known device is still found when its
            // kind is full.
            if (std::strcmp(code, prepared.modelCode) == 0)
                return &entry;
            ++ofKind;
        }
        // With maxOfKind = 2 and two other codes of this kind present, a third code is refused.
        if (ofKind >= maxOfKind)
            return nullptr;
    }
    for (size_t i = 0; i < kModelSlots; ++i) {
        ModelEntry &entry = slots_[i];
        // Both tests are needed: a slot claimed by AddModel has a name but perhaps no code yet,
        // and a published run-time slot could have a code without a name.
        if (entry.model.name != nullptr || publishedModelCode(entry) != nullptr)
            continue;
        // Every field but modelCode: scans read modelCode concurrently, so it is written
        // only once, by the publishing store.
        constexpr size_t kCodeAt = offsetof(ModelEntry, modelCode);
        constexpr size_t kAfterCode = kCodeAt + sizeof(entry.modelCode);
        auto* dst = reinterpret_cast<unsigned char*>(&entry);
        const auto* src = reinterpret_cast<const unsigned char*>(&prepared);
        // The copy goes around modelCode in two parts, up to the field and from just behind it, so
        // the pointer is not touched by a plain write.
        std::memcpy(dst, src, kCodeAt);
        std::memcpy(dst + kAfterCode, src + kAfterCode, sizeof(ModelEntry) - kAfterCode);
        // Cleared after the copy, which may have brought a factory along. The kind scan above
        // recognises run-time slots by this null.
        entry.factory = nullptr;
        CompleteModel(&entry.model, deep16);
        // Only the pointer is stored, so the string must live as long as the table.
        publishModelCode(entry, prepared.modelCode);
        return &entry;
    }
    return nullptr;
}

void ModelTable::ScaleBlockSize(uint32_t percent)
{
    // No trace line here: the configuration reader has logged the percentage at load.
    percent = ClampBlockSizePercent(percent);
    // Without this exit a size that is not a multiple of the unit would be rounded up even at 100
    // %.
    if (percent == 100)
        return;
    // Works on the current sizes, so calls add up: 200 % applied twice gives four times the size.
    for (size_t i = 0; i < kModelSlots; ++i) {
        ModelEntry &entry = slots_[i];
        if (publishedModelCode(entry) == nullptr || (entry.model.flag & MODEL_FLAGS_TRANSPORT))
            continue;
        const uint64_t unit = (entry.model.flag & MODEL_FLAG_USB30) ? 1024 : 512;
        // 64-bit so that no block size of any width wraps at 1000 %.
        const uint64_t scaled = uint64_t(entry.blockSize) * percent / 100;
        if (scaled < unit)
            continue;
        // For example 131072 at 10 % is 13107, which rounds up to 13312 with either unit.
        const uint64_t rounded = (scaled + unit - 1) / unit * unit;
        // A result that does not fit 32 bits leaves the old size in place.
        if (rounded <= UINT32_MAX)
            entry.blockSize = static_cast<uint32_t>(rounded);
    }
}

ModelTable &modelTable()
{
    // Built on first use, so registrations that run during static initialisation find it ready
    // whatever the order of the source files.
    static ModelTable table(g_modelSlots, g_modelList);
    return table;
}

const WexocamModelV2 *GetModelByPid(uint16_t vendorId, uint16_t productId)
{
    return modelTable().GetModel(vendorId, productId);
}

const WexocamModelV2 *const *AllModels()
{
    return modelTable().list();
}

const ModelEntry *FindModelEntry(uint16_t vendorId, uint16_t productId)
{
    return modelTable().FindByIds(vendorId, productId);
}

uint32_t ClampBlockSizePercent(uint32_t percent)
{
    // For example 0 becomes 10 and 5000 becomes 1000.
    return std::min<uint32_t>(std::max<uint32_t>(percent, 10), 1000);
}

} // namespace calvex

ModelEntry *AddModel(const char *name, bool usb2Variant, bool preferDeepRaw, uint64_t flags,
                     uint32_t resolutionCount, bool stillSameAsVideo)
{
    return calvex::modelTable().AddModel(name, usb2Variant, preferDeepRaw, flags, resolutionCount,
                                         stillSameAsVideo);
}

// The record must be the one embedded in a ModelEntry, because EntryOf steps from it to the
// surrounding slot. Call it before the slot is published, since it writes many plain fields.
void CompleteModel(WexocamModelV2 *record, bool deep16)
{
    ModelEntry &entry = *EntryOf(record);
    uint64_t flags = record->flag;

    if (!(flags & MODEL_FLAGS_ACCESSORY)) {
        // The public record has room for 16 resolutions; a longer list is cut there.
        const uint32_t count = std::min<uint32_t>(record->preview, 16);
        // Without a list the resolutions already in the record are used as they are.
        if (entry.resList != nullptr) {
            for (uint32_t k = 0; k < count; ++k) {
                record->res[k].width = entry.resList[k].width;
                record->res[k].height = entry.resList[k].height;
            }
        }
        // Width and height are maximised separately, so the two may come from different
        // resolutions.
        uint32_t maxWidth = 0;
        uint32_t maxHeight = 0;
        for (uint32_t k = 0; k < count; ++k) {
            maxWidth = std::max(maxWidth, record->res[k].width);
            maxHeight = std::max(maxHeight, record->res[k].height);
        }
        entry.maxWidth = maxWidth;
        entry.maxHeight = maxHeight;

        if (entry.frameBufSize == 0) {
            const uint32_t pixels = entry.maxWidth * entry.maxHeight;
            // The three-byte formats are tested first, so a model that also has deep raw gets the
            // larger buffer. For 1920 x 1080 the results are 6245376, 4163584 and 2081792 bytes.
            if (flags & (MODEL_FLAG_YUV444 | MODEL_FLAG_RGB888))
                entry.frameBufSize = pixels * 3 + 0x6000;
            else if (flags & calvex::kDeepRawMask)
                entry.frameBufSize = pixels * 2 + 0x4000;
            else
                entry.frameBufSize = pixels + 8192;
        }

        // A model on another transport keeps 0 here, and a size the registration has set is left
        // alone.
        if (entry.blockSize == 0 && !(flags & MODEL_FLAGS_TRANSPORT))
            entry.blockSize =
                ((flags & MODEL_FLAG_USB30) && entry.maxWidth > 1023) ? 0x40000 : 0x20000;

        entry.maxBitDepth = calvex::deepestBitDepth(flags, deep16);
    }

    if (flags & MODEL_FLAG_DDR)
        flags |= MODEL_FLAG_BIT24;
    if ((flags & MODEL_FLAG_CGHDR) && !deep16)
        flags |= MODEL_FLAG_CG;
    if (flags & (MODEL_FLAG_CCD_PROGRESSIVE | MODEL_FLAG_CCD_INTERLACED))
        flags |= MODEL_FLAG_GLOBALSHUTTER;
    // Written back once, after the sizes above were worked out from the flags as registered.
    record->flag = flags;

    // Full resolution once, every reduced one binned and skipped. A record without
    // resolutions has no defect table at all, so the count must not wrap below zero.
    entry.defectNum = ((flags & MODEL_FLAG_BINSKIP) && record->preview > 0)
                          ? 2 * record->preview - 1
                          : record->preview;

    WexocamModel &v1 = entry.modelV1;
    v1.name = record->name;
    // The older record has 32 flag bits, so bits from 32 up are dropped.
    v1.flag = static_cast<uint32_t>(flags);
    v1.maxspeed = record->maxspeed;
    v1.preview = record->preview;
    v1.still = record->still;
    std::memcpy(v1.res, record->res, sizeof(v1.res));
}

bool MatchModel(uint16_t vendorId, uint16_t productId, const ModelEntry &entry)
{
    // Zero is refused because an unused pid2 or pid3 holding 0 would otherwise match it.
    if (productId == 0 || (vendorId != 0 && vendorId != calvex::kUsbVendorId))
        return false;
    return productId == entry.pid || productId == entry.pid2 || productId == entry.pid3;
}

void ApplyUsbBlockSizeScale(uint32_t percent)
{
    calvex::modelTable().ScaleBlockSize(percent);
}
