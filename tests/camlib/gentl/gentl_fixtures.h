/*
 * Builds register descriptions as XML strings and serves the registers behind them from memory.
 * The fragment builders return elements that a test concatenates and wraps with description(),
 * while FakePort hands out read and write callbacks that work on its mem array. Both callbacks
 * capture the port by pointer, so they share its fault settings and the port must outlive them.
 * Changing a field between calls changes what the next call answers.
 */
#pragma once
// Small fixtures of the GenTL tests: a register description built from fragments, and a
// device port over a byte array that logs writes and injects faults.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "camlib/gentl/tl_xml.h"

namespace calvex::gentl::test
{

// "<RegisterDescription>" around the fragments.
inline std::string description(const std::string &body)
{
    return "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"t\">" + body +
           "</RegisterDescription>";
}

inline std::string intReg(const std::string &name, uint32_t address, uint32_t length,
                          const std::string &extra = "")
{
    return "<IntReg Name=\"" + name + "\"><Address>0x" +
           [address] {
               // Eight hex digits and the terminator take 9 bytes, so every uint32_t fits; address
               // 16 becomes 0x10.
               char b[16];
               std::snprintf(b, sizeof b, "%x", address);
               return std::string(b);
           }() +
           "</Address><Length>" + std::to_string(length) + "</Length>" + extra + "</IntReg>";
}

// The address is written in decimal here and in hex by intReg(), so a description that mixes them
// uses both number forms: 0x30 comes out as 48 here.
inline std::string stringReg(const std::string &name, uint32_t address, uint32_t length)
{
    return "<StringReg Name=\"" + name + "\"><Address>" + std::to_string(address) +
           "</Address><Length>" + std::to_string(length) + "</Length></StringReg>";
}

inline std::string enumeration(const std::string &name, uint32_t address,
                               const std::vector<std::pair<std::string, uint32_t>> &entries,
                               const std::string &extra = "")
{
    std::string s = "<Enumeration Name=\"" + name + "\"><Address>" + std::to_string(address) +
                    "</Address><Length>4</Length>" + extra;
    for (const auto &e : entries)
        s += "<EnumEntry Name=\"" + e.first + "\"><Value>" + std::to_string(e.second) +
             "</Value></EnumEntry>";
    return s + "</Enumeration>";
}

struct Write {
    uint64_t address;
    std::vector<uint8_t> bytes;
};

// 64 KiB of registers.
struct FakePort {
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000);
    std::vector<Write> writes;
    int reads = 0;
    HRESULT failWith = 0;   // answered by every call when not 0
    long shortBy = 0;       // bytes fewer than asked
    long extraReported = 0; // reported size larger than asked

    void put(uint64_t address, const void *data, size_t n)
    {
        std::memcpy(mem.data() + address, data, n);
    }
    void putString(uint64_t address, const std::string &s) { put(address, s.data(), s.size()); }

    TLReadFn reader()
    {
        return [this](uint64_t address, void *buffer, size_t *size) -> HRESULT {
            // Counted ahead of the fault check, so failed reads count too.
            ++reads;
            if (failWith)
                return failWith;
            // A range ending past the array answers E_INVALIDARG and copies nothing: 4 bytes at
            // 0xfffc succeed, at 0xfffd they fail.
            if (address + *size > mem.size())
                return static_cast<HRESULT>(0x80070057u);
            // With 8 bytes asked, shortBy 2 copies 6, and extraReported 1 then reports 7.
            const size_t n = *size - static_cast<size_t>(shortBy);
            std::memcpy(buffer, mem.data() + address, n);
            *size = n + static_cast<size_t>(extraReported);
            return 0;
        };
    }
    TLWriteFn writer()
    {
        return [this](uint64_t address, const void *buffer, size_t *size) -> HRESULT {
            if (failWith)
                return failWith;
            const auto *p = static_cast<const uint8_t *>(buffer);
            // Logged before the range check, so a write past the array is still recorded and
            // answers 0 but leaves mem alone; one refused by failWith is not logged.
            writes.push_back({address, std::vector<uint8_t>(p, p + *size)});
            if (address + *size <= mem.size())
                std::memcpy(mem.data() + address, p, *size);
            *size -= static_cast<size_t>(shortBy);
            return 0;
        };
    }
};

} // namespace calvex::gentl::test
