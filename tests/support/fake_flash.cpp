/*
 * Keeps flash contents in a sparse map and answers each operation according to the fault switches
 * a test has set. Writes, reads and erases enter the op log before any fault applies, so failed
 * attempts are counted too. A stored write arms the countdown that busy() then uses up, one poll
 * at a time.
 */
#include "tests/support/fake_flash.h"

#include <algorithm>

namespace calvex::test
{

HRESULT FlashModel::write(uint32_t zone, const void *data, uint32_t length, uint32_t addr)
{
    ops.push_back({'W', zone, addr, length});
    // Comes before writeResult: with 2 left, two writes fail and store nothing, and the third goes
    // on to the check below.
    if (failWritesLeft > 0) {
        --failWritesLeft;
        return E_FAIL;
    }
    if (writeResult < 0)
        return writeResult;
    const auto *b = static_cast<const uint8_t *>(data);
    // Only the address is scaled, not the byte offset: with addressUnit 256, address 2 starts at
    // cell 512.
    for (uint32_t i = 0; i < length; ++i)
        cells[{zone, addr * addressUnit + i}] = b[i];
    busyLeft_ = busyAnswers;
    return writeResult;
}

HRESULT FlashModel::busy()
{
    if (busyForever)
        return E_PENDING;
    if (busyLeft_ > 0) {
        --busyLeft_;
        return E_PENDING;
    }
    return S_OK;
}

HRESULT FlashModel::read(uint32_t zone, void *data, uint32_t length, uint32_t addr)
{
    ops.push_back({'R', zone, addr, length});
    const std::vector<uint8_t> stored = bytes(zone, addr, length);
    auto *out = static_cast<uint8_t *>(data);
    if (shortReads) {
        std::copy(stored.begin(), stored.begin() + length / 2, out);
        return E_FAIL;
    }
    for (uint32_t i = 0; i < length; ++i)
        out[i] = corruptReads ? uint8_t(stored[i] ^ 0x5A) : stored[i];
    return S_OK;
}

HRESULT FlashModel::erase(uint32_t zone, uint32_t block)
{
    ops.push_back({'E', zone, block, 0});
    return S_OK;
}

int FlashModel::count(char kind) const
{
    return int(std::count_if(ops.begin(), ops.end(), [kind](const Op &o) { return o.kind == kind; }));
}

std::vector<uint8_t> FlashModel::bytes(uint32_t zone, uint32_t addr, uint32_t length) const
{
    std::vector<uint8_t> out(length, 0xFF);
    for (uint32_t i = 0; i < length; ++i) {
        const auto it = cells.find({zone, addr * addressUnit + i});
        if (it != cells.end())
            out[i] = it->second;
    }
    return out;
}

} // namespace calvex::test
