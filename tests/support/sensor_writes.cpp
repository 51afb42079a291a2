#include "tests/support/sensor_writes.h"

#include <cstdio>

namespace calvex
{

std::ostream &operator<<(std::ostream &out, const SensorWrite &w)
{
    char text[64];
    switch (w.kind) {
    case WriteKind::Reg:
        std::snprintf(text, sizeof text, "%s(0x%04X, 0x%X)",
                      w.request == 0x26 ? "Reg26" : (w.request == 0x13 ? "Reg13" : "Reg"), w.reg,
                      w.value);
        break;
    case WriteKind::Fpga16:
        std::snprintf(text, sizeof text, "Fpga16(0x%04X, 0x%X)", w.reg, w.value);
        break;
    case WriteKind::Fpga32:
        std::snprintf(text, sizeof text, "Fpga32(0x%04X, 0x%X)", w.reg, w.value);
        break;
    case WriteKind::Read:
        std::snprintf(text, sizeof text, "Read(0x%02X, 0x%04X)", w.request, w.reg);
        break;
    case WriteKind::Request:
        std::snprintf(text, sizeof text, "Request(0x%02X, 0x%04X, 0x%X)", w.request, w.reg,
                      w.value);
        break;
    case WriteKind::Pause:
        std::snprintf(text, sizeof text, "Pause(%u)", w.value);
        break;
    }
    out << text;
    if (w.failed)
        out << " failed";
    return out;
}

namespace
{

bool isWrite(uint8_t request)
{
    // 0x13: the sensor writes of the model whose sensor has its own request numbers.
    return request == 0x0B || request == 0x26 || request == 0x0D || request == 0x0E ||
           request == 0x13;
}

SensorWrite readOf(const SimRegRequest &r)
{
    // Sensor and FPGA reads travel unmixed; camera register reads carry the mixed index.
    const bool plain = r.request == 0x0C || (r.request == 0x0A && r.value == 0);
    return Read(r.request, plain ? r.index : r.plainIndex);
}

} // namespace

std::vector<SensorWrite> SensorWrites(const std::vector<SimRegRequest> &log,
                                      SensorWriteOptions options)
{
    std::vector<SensorWrite> out;
    uint64_t lastMs = log.empty() ? 0 : log.front().atMs;
    for (size_t i = 0; i < log.size(); ++i) {
        const SimRegRequest &r = log[i];
        if (options.pauses && r.atMs > lastMs)
            out.push_back(Pause(static_cast<uint32_t>(r.atMs - lastMs)));
        lastMs = r.atMs;
        SensorWrite w{};
        if (r.request == 0x0D && i + 1 < log.size() && log[i + 1].request == 0x0E &&
            log[i + 1].plainIndex == r.plainIndex && r.result >= 0) {
            const SimRegRequest &low = log[++i];
            if (options.pauses && low.atMs > lastMs)
                out.push_back(Pause(static_cast<uint32_t>(low.atMs - lastMs)));
            lastMs = low.atMs;
            w = Fpga32(r.plainIndex, (static_cast<uint32_t>(r.plainValue) << 16) | low.plainValue);
            w.failed = low.result < 0;
        } else if (r.request == 0x0D) {
            w = Fpga16(r.plainIndex, r.plainValue);
            w.failed = r.result < 0;
        } else if (isWrite(r.request)) {
            w = SensorWrite{WriteKind::Reg, r.request, r.plainIndex, r.plainValue};
            w.failed = r.result < 0;
        } else if (r.in && (r.request == 0x0A || r.request == 0x0C)) {
            if (!options.reads)
                continue;
            w = readOf(r);
            w.failed = r.result < 0;
        } else {
            w = Request(r.request, r.index, r.value);
            w.failed = r.result < 0;
        }
        out.push_back(w);
    }
    return out;
}

std::vector<SensorWrite> WritesOnly(const std::vector<SimRegRequest> &log)
{
    return SensorWrites(log, {false, false});
}

} // namespace calvex
