/*
 * Turns a log of simulated USB register requests into a list of typed entries and prints such
 * entries as short text. SensorWrites walks the log once and sorts requests by number, direction
 * and data, with file-local helpers that recognise and unpack them. A bulk block can yield several
 * entries, while the two halves of a 32-bit FPGA write yield one. WritesOnly is the same walk with
 * pauses and reads switched off.
 */
#include "tests/support/sensor_writes.h"

#include <cstdio>

namespace calvex
{

std::ostream &operator<<(std::ostream &out, const SensorWrite &w)
{
    char text[64];
    switch (w.kind) {
    case WriteKind::Reg: {
        const char *name = "Reg";
        switch (w.request) {
        case 0x26: name = "Reg26"; break;
        case 0x13: name = "Reg13"; break;
        case 0xDA: name = "RegBulk"; break;
        case 0xDB: name = "I2cBulk"; break;
        case 0x22: name = "HwBulk"; break;
        default: break;
        }
        // Registers 0x1000 to 0x10FF print as page and address: reg 0x1003 with value 0x1234 gives
        // "Reg 03:12 = 0x34".
        if ((w.request == 0x0B || w.request == 0xDA) && (w.reg & 0xFF00) == 0x1000)
            std::snprintf(text, sizeof text, "%s %02X:%02X = 0x%02X", name, w.reg & 0xFF,
                          (w.value >> 8) & 0xFF, w.value & 0xFF);
        else
            std::snprintf(text, sizeof text, "%s(0x%04X, 0x%X)", name, w.reg, w.value);
        break;
    }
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
        if (w.request == 0x51)
            std::snprintf(text, sizeof text, "Bridge(0x%04X, 0x%X)", w.reg, w.value);
        else if (w.request == 0x11)
            std::snprintf(text, sizeof text, "Format(%u, %u)", w.value, w.reg);
        else if (w.request == 0x01 && w.reg == 0x000F)
            std::snprintf(text, sizeof text, "Stage(%u)", w.value);
        else
            std::snprintf(text, sizeof text, "Request(0x%02X, 0x%04X, 0x%X)", w.request, w.reg,
                          w.value);
        break;
    case WriteKind::Pause:
        std::snprintf(text, sizeof text, "Pause(%u)", w.value);
        break;
    }
    out << text;
    // operator== leaves failed out, so two entries that compare equal can still print differently
    // here.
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

// Little-endian: the bytes 34 12 give 0x1234. The caller must keep i + 1 inside d.
uint16_t wordAt(const std::vector<uint8_t> &d, size_t i)
{
    return static_cast<uint16_t>(d[i] | (d[i + 1] << 8));
}

// The pairs (0xDA, 0xDB) or triples (0x22) of a bulk register block, little-endian words.
void appendBulk(std::vector<SensorWrite> &out, const SimRegRequest &r)
{
    // Register and value are the last two words of a step, so the same offsets serve both layouts:
    // a triple is read at bytes 2 and 4, a pair at bytes 0 and 2. An incomplete tail yields no
    // entry.
    const size_t step = r.request == 0x22 ? 6 : 4;
    for (size_t i = 0; i + step <= r.data.size(); i += step) {
        SensorWrite w{WriteKind::Reg, r.request, wordAt(r.data, i + step - 4),
                      wordAt(r.data, i + step - 2)};
        w.failed = r.result < 0;
        out.push_back(w);
    }
}

// A request with one of these numbers that misses another condition, such as a nonzero raw value,
// becomes a plain Request entry instead.
bool isBulk(const SimRegRequest &r)
{
    return !r.in && !r.data.empty() && r.value == 0 &&
           (r.request == 0xDA || r.request == 0xDB || r.request == 0x22);
}

} // namespace

std::vector<SensorWrite> SensorWrites(const std::vector<SimRegRequest> &log,
                                      SensorWriteOptions options)
{
    std::vector<SensorWrite> out;
    // Starting at the first entry's time keeps a Pause from leading the list.
    uint64_t lastMs = log.empty() ? 0 : log.front().atMs;
    for (size_t i = 0; i < log.size(); ++i) {
        const SimRegRequest &r = log[i];
        // The comparison also keeps the unsigned difference from wrapping. A read that is left out
        // further down still gets its pause here.
        if (options.pauses && r.atMs > lastMs)
            out.push_back(Pause(static_cast<uint32_t>(r.atMs - lastMs)));
        lastMs = r.atMs;
        SensorWrite w{};
        // The halves join only when adjacent, on one register and with the high half accepted:
        // 0x0001 and 0x86A0 give 0x000186A0. Otherwise the 0x0D becomes an Fpga16 entry and a
        // following 0x0E a Reg entry.
        if (r.request == 0x0D && i + 1 < log.size() && log[i + 1].request == 0x0E &&
            log[i + 1].plainIndex == r.plainIndex && r.result >= 0) {
            const SimRegRequest &low = log[++i];
            // The joined entry is pushed last, so halves at 10 and 15 ms give Pause(5), then
            // Fpga32.
            if (options.pauses && low.atMs > lastMs)
                out.push_back(Pause(static_cast<uint32_t>(low.atMs - lastMs)));
            lastMs = low.atMs;
            w = Fpga32(r.plainIndex, (static_cast<uint32_t>(r.plainValue) << 16) | low.plainValue);
            w.failed = low.result < 0;
        } else if (r.request == 0x0D) {
            w = Fpga16(r.plainIndex, r.plainValue);
            w.failed = r.result < 0;
        } else if (isBulk(r)) {
            appendBulk(out, r);
            continue;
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
