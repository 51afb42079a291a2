#include "camlib/core/load_tables.h"

namespace calvex {
namespace {

// Truncation toward zero is the static_cast itself.
YuvTables buildYuv()
{
    YuvTables t{};
    for (int v = 0; v < 256; ++v) {
        const float c = static_cast<float>(v - 128);
        t.y[v] = static_cast<int32_t>(static_cast<float>(v - 16) * 1.164f);
        t.cb391[v] = static_cast<int32_t>(c * 0.391f);
        t.cr813[v] = static_cast<int32_t>(c * 0.813f);
        t.cr1596[v] = static_cast<int32_t>(c * 1.596f);
        t.cb2018[v] = static_cast<int32_t>(c * 2.018f);
    }
    return t;
}

LumaTables buildLuma()
{
    LumaTables t{};
    for (int i = 0; i < 256; ++i) {
        t.r[i] = static_cast<uint8_t>(i * 0.299);
        t.g[i] = static_cast<uint8_t>(i * 0.587);
        t.b[i] = static_cast<uint8_t>(i * 0.114);
    }
    return t;
}

} // namespace

// Built on first use (load asks for both), then read-only. Plain arrays in the library's
// own static storage: no destructor to run, nothing on the heap to give back at unload.
const YuvTables& yuvTables()
{
    static const YuvTables tables = buildYuv();
    return tables;
}

const LumaTables& lumaTables()
{
    static const LumaTables tables = buildLuma();
    return tables;
}

} // namespace calvex
