// The bulk frame grab over a simulated device whose blocks complete at once and leave the
// transfer buffers as they are: what remains is the grab's own work, the block bookkeeping and
// the copy into the frame. A memcpy of the same bytes runs beside it for the ratio.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/models/model_entry.h"
#include "camlib/usb/c7415.h"
#include "camlib/usb/cusb.h"
#include "tests/support/sim_usb.h"
#include "tests/support/sim_usb_device.h"
#include "tests/support/virtual_clock.h"

namespace
{

using namespace calvex;

struct Workload {
    uint32_t frameBytes;
    uint32_t blockSize;
    uint32_t transfers;
    bool c7415;
};

// One opened camera that answers every block request with the block the frame layout
// expects next.
class GrabRig
{
public:
    explicit GrabRig(const Workload &w) : w_(w)
    {
        std::memset(&entry_, 0, sizeof(entry_));
        entry_.model.name = "bench";
        entry_.blockSize = w.blockSize;
        entry_.fieldCount = 1;
        camera_ = std::make_unique<SimCamera>(usb_, UsbDeviceInfo{1, 5, 0x0547, 0x1234, 0x0100});
        if (w.c7415)
            device_ = std::make_unique<C7415>(&resIndex_, 1, &entry_.model, nullptr,
                                              "wx-1-5-0547-1234", w.transfers, 1, usb_, clock_);
        else
            device_ = std::make_unique<CUsb>(&resIndex_, 1, &entry_.model, nullptr,
                                             "wx-1-5-0547-1234", w.transfers, 0, usb_, clock_);
        device_->bOpenUSB(0);
        // The blocks of one frame: full ones, the remainder, and the closing zero-length
        // block where the layout has one.
        const uint32_t q = w.frameBytes / w.blockSize;
        const uint32_t r = w.frameBytes % w.blockSize;
        blocks_.assign(q, w.blockSize);
        blocks_.push_back(r);
        if (w.c7415 && r != 0 && r % 16384 != 0)
            blocks_.push_back(0);
        usb_.setBulkSource(1, 5, 0x81, [this](uint32_t, SimBulkPacket *packet) {
            packet->fill = blocks_[next_];
            next_ = (next_ + 1) % blocks_.size();
            return true;
        });
        frame_.resize(w.frameBytes);
    }
    ~GrabRig() { device_.reset(); }

    int32_t grab()
    {
        next_ = 0;
        return device_->UsbGrabFrame(frame_.data(), w_.frameBytes, &run_, w_.frameBytes, 3000);
    }
    std::vector<uint8_t> &frame() { return frame_; }

private:
    Workload w_;
    VirtualClock clock_{1000, true};
    SimUsb usb_{clock_};
    ModelEntry entry_;
    uint8_t resIndex_ = 0;
    std::unique_ptr<SimCamera> camera_;
    std::unique_ptr<CUsb> device_;
    std::vector<uint32_t> blocks_;
    size_t next_ = 0;
    std::atomic<uint8_t> run_{1};
    std::vector<uint8_t> frame_;
};

const Workload kWorkloads[] = {
    {4632 * 3488 + 52, 0x40000, 4, false},     // 8-bit + 52-byte trailer: 61 blocks + rest
    {5440 * 3648 * 2 + 68, 0x40000, 4, false}, // 16-bit + 68-byte trailer
    {3664 * 2748, 0x20000, 14, true},          // C7415, case c
    {3664 * 2748, 0x20000, 24, true},
};

void BM_UsbGrabFrame(benchmark::State &state)
{
    const Workload &w = kWorkloads[state.range(0)];
    GrabRig rig(w);
    for (auto _ : state) {
        const int32_t result = rig.grab();
        if (result != 1)
            state.SkipWithError("grab failed");
        benchmark::DoNotOptimize(rig.frame().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w.frameBytes);
    state.counters["blocks"] = static_cast<double>(w.frameBytes / w.blockSize + 1);
}
BENCHMARK(BM_UsbGrabFrame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_MemcpyFrame(benchmark::State &state)
{
    const Workload &w = kWorkloads[state.range(0)];
    std::vector<uint8_t> source(w.blockSize, 0x5A);
    std::vector<uint8_t> frame(w.frameBytes);
    for (auto _ : state) {
        // The same copies the grab makes: one per block from a block-sized buffer.
        for (uint32_t at = 0; at < w.frameBytes; at += w.blockSize)
            std::memcpy(frame.data() + at, source.data(), std::min(w.blockSize, w.frameBytes - at));
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w.frameBytes);
}
BENCHMARK(BM_MemcpyFrame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace
