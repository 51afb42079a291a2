#pragma once
// The camera handle's interfaces: IUnknown, the 16-byte interface ids and ICam, the primary
// interface whose address is the public handle.
//
// The interfaces keep a component-object form: QueryInterface
// reaches every interface of a camera object from every other, AddRef/Release exist but do
// not count (a camera object ends only in Close).

#include <cstdint>
#include <cstring>

#include "camlib/api/calvexcam.h"
#include "camlib/core/icam_ops.h"

namespace calvex
{

// 16 bytes compared byte for byte. The textual form's first three groups are stored
// little-endian.
struct Iid {
    uint8_t bytes[16];
};

constexpr Iid makeIid(uint32_t d1, uint16_t d2, uint16_t d3, uint16_t d4, uint64_t d5)
{
    return Iid{
        {static_cast<uint8_t>(d1), static_cast<uint8_t>(d1 >> 8), static_cast<uint8_t>(d1 >> 16),
         static_cast<uint8_t>(d1 >> 24), static_cast<uint8_t>(d2), static_cast<uint8_t>(d2 >> 8),
         static_cast<uint8_t>(d3), static_cast<uint8_t>(d3 >> 8), static_cast<uint8_t>(d4 >> 8),
         static_cast<uint8_t>(d4), static_cast<uint8_t>(d5 >> 40), static_cast<uint8_t>(d5 >> 32),
         static_cast<uint8_t>(d5 >> 24), static_cast<uint8_t>(d5 >> 16),
         static_cast<uint8_t>(d5 >> 8), static_cast<uint8_t>(d5)}};
}

inline bool operator==(const Iid &a, const Iid &b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

constexpr Iid kIidIUnknown = makeIid(0x00000000, 0x0000, 0x0000, 0xc000, 0x000000000046);
constexpr Iid kIidICam = makeIid(0x66b8eab5, 0xb594, 0x4141, 0x95fc, 0x691a81b445f6);
constexpr Iid kIidIStillImage = makeIid(0xe978eea0, 0xa0ff, 0x465f, 0xab35, 0x65907b8c62ac);
constexpr Iid kIidISerialNumber = makeIid(0xe12d4b13, 0x333f, 0x4eae, 0xbc89, 0x0446d1fc634d);
constexpr Iid kIidIInternal = makeIid(0xf58a8e13, 0x175a, 0x40db, 0xa2b2, 0x41ca3407cb96);
constexpr Iid kIidIPreset = makeIid(0x6462e923, 0x5fb3, 0x449b, 0xba1b, 0x48a79fb80a8a);
constexpr Iid kIidIVersion = makeIid(0xfc69b0c7, 0x6140, 0x4fe7, 0xb385, 0x473e5ea87887);
constexpr Iid kIidIST4 = makeIid(0x29867037, 0x78a9, 0x432f, 0xbf33, 0xa3cfe0d6c9b3);
constexpr Iid kIidIUpdate = makeIid(0x5c87a638, 0x4574, 0x40d4, 0x9e1d, 0x69d70fcdb232);

} // namespace calvex

#define CALVEX_DECLARE_PURE(R, name, params, args) virtual R name params = 0;
#define CALVEX_DECLARE_OVERRIDE(R, name, params, args) R name params override;

struct IUnknown {
    virtual HRESULT QueryInterface(const calvex::Iid &iid, void **out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    // Objects end through their own operations (Close), never through an interface pointer.
    ~IUnknown() = default;
};

struct ICam : IUnknown {
    CALVEX_ICAM_OPS(CALVEX_DECLARE_PURE)

protected:
    ~ICam() = default;
};

namespace calvex
{

// The 192 operation names of ICam in declaration order.
constexpr unsigned kICamOperationCount = 192;
extern const char *const kICamOperationNames[kICamOperationCount];

inline ICam *camOf(HCalvexcam h)
{
    return reinterpret_cast<ICam *>(h);
}
inline HCalvexcam handleOf(ICam *cam)
{
    return reinterpret_cast<HCalvexcam>(cam);
}

} // namespace calvex
