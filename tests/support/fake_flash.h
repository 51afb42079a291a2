#pragma once
// An in-memory flash behind the update interface's block operations, with scriptable faults,
// and an IUpdate that serves nothing but that flash.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "camlib/core/cam_interfaces.h"

namespace calvex::test
{

struct FlashModel {
    // Bytes by (zone, address); unwritten bytes read as 0xFF.
    std::map<std::pair<uint32_t, uint32_t>, uint8_t> cells;
    // Writes, reads and erases as (zone, address or block, length).
    struct Op {
        char kind; // 'W', 'R', 'E'
        uint32_t zone, address, length;
    };
    std::vector<Op> ops;
    int busyAnswers = 0;        // FlashBusy answers E_PENDING this many times after a write
    bool busyForever = false;   // FlashBusy never reports idle
    bool corruptReads = false;  // every read-back differs from what was written
    bool shortReads = false;    // reads answer E_FAIL after filling half the buffer with stale data
    HRESULT writeResult = S_OK; // returned by every write (a failure stores nothing)
    int failWritesLeft = 0;     // the next this many writes fail with E_FAIL
    uint32_t addressUnit = 1;   // bytes per address unit (USB: 256-byte pages)

    HRESULT write(uint32_t zone, const void *data, uint32_t length, uint32_t addr);
    HRESULT busy();
    HRESULT read(uint32_t zone, void *data, uint32_t length, uint32_t addr);
    HRESULT erase(uint32_t zone, uint32_t block);
    int count(char kind) const;
    std::vector<uint8_t> bytes(uint32_t zone, uint32_t addr, uint32_t length) const;

private:
    int busyLeft_ = 0;
};

class FakeUpdate final : public IUpdate
{
public:
    explicit FakeUpdate(FlashModel &flash) : flash_(flash) {}
    HRESULT QueryInterface(const Iid &, void **) override { return E_NOTIMPL; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT FlashWrite(unsigned zone, const void *data, unsigned length, unsigned addr) override
    {
        return flash_.write(zone, data, length, addr);
    }
    HRESULT FlashBusy(unsigned) override { return flash_.busy(); }
    HRESULT put_UpdateMode(int) override { return S_OK; }
    HRESULT ResetDevice() override { return S_OK; }
    HRESULT Reboot() override { return S_OK; }
    HRESULT FlashRead(unsigned zone, void *data, unsigned length, unsigned addr) override
    {
        return flash_.read(zone, data, length, addr);
    }
    HRESULT FlashErase(unsigned zone, unsigned block) override
    {
        return flash_.erase(zone, block);
    }
    HRESULT bFWWrite(unsigned, const void *) override { return E_NOTIMPL; }
    HRESULT bFWRead(unsigned, void *) override { return E_NOTIMPL; }
    HRESULT ProgramMcu(int, const void *, CalvexcamMcuProgressCallback, void *) override
    {
        return E_NOTIMPL;
    }

private:
    FlashModel &flash_;
};

} // namespace calvex::test
