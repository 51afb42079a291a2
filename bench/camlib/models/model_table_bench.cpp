// Model lookups scan the table linearly; these measure the scan that open, enumeration and
// hot plug pay per device, from the first slot to a full miss over all 2048 slots.

#include <memory>

#include <benchmark/benchmark.h>

#include "camlib/models/model_catalogue.h"
#include "camlib/models/model_table.h"

namespace
{

struct RegisteredTable {
    std::unique_ptr<ModelEntry[]> slots{new ModelEntry[calvex::kModelSlots]()};
    std::unique_ptr<const WexocamModelV2 *[]> list {
        new const WexocamModelV2 *[calvex::kModelSlots]()
    };
    calvex::ModelTable table{slots.get(), list.get()};
    RegisteredTable() { calvex::RegisterModelsInto(table); }
};

void BM_FindByIds(benchmark::State &state)
{
    static RegisteredTable t;
    const uint16_t pid = static_cast<uint16_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(t.table.FindByIds(0x0547, pid));
}
// First slot, the last registered slot, and a product id no slot has.
BENCHMARK(BM_FindByIds)->Arg(0xbf10)->Arg(0x1210)->Arg(0xfffe);

void BM_RegisterAll(benchmark::State &state)
{
    for (auto _ : state) {
        RegisteredTable t;
        benchmark::DoNotOptimize(t.table.slot(128).blockSize);
    }
}
BENCHMARK(BM_RegisterAll);

} // namespace
