// Writing the settings tree to its storage and loading the EEPROM block.
//
// EEPROM block at the configured address:
//   offset 0   "CFBZ" (43 46 42 5A)
//   offset 4   compressed length n, u32 little-endian
//   offset 8   text length, u32 little-endian
//   offset 12  n bytes: bzip2 stream (block size 9, work factor 30) of the tree's INI text

#include <bzlib.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/replacing_file.h"
#include "camlib/core/trace_log.h"

namespace pt = boost::property_tree;

namespace
{

constexpr uint8_t kMagic[4] = {0x43, 0x46, 0x42, 0x5A};
constexpr uint32_t kHeaderBytes = 12;
constexpr uint32_t kMaxLength = 65535;

uint32_t configuredAddress(const CamCfg *cfg)
{
    return static_cast<uint32_t>(std::strtoul(cfg->value.c_str(), nullptr, 10));
}

void putLe32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t getLe32(const uint8_t *p)
{
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

} // namespace

namespace calvex
{

int WriteCfgFile(const pt::ptree &tree, const std::string &path, bool json, const char *tag)
{
    std::string text;
    try {
        std::ostringstream out;
        if (json)
            pt::write_json(out, tree);
        else
            pt::write_ini(out, tree);
        text = out.str();
    } catch (const std::exception &e) {
        logError("%s: ex = %s", tag, e.what());
        return EINVAL;
    }
    // Written beside the file and moved over it when whole: a full disk keeps the settings
    // stored before.
    const int err = replaceFileContents(path, text.data(), text.size());
    if (err)
        logError("%s: ex = %s", tag, std::strerror(err));
    return err;
}

void LoadCfgFromEeprom(CamCfg *cfg, const EepromIo &io)
{
    if (!cfg->tree || !io.read)
        return;
    const uint32_t addr = configuredAddress(cfg);
    logInfo("%s: addr = %u", "init_eeprom", addr);

    uint8_t header[kHeaderBytes] = {};
    const int32_t hr = io.read(addr, header, kHeaderBytes);
    if (hr < static_cast<int32_t>(kHeaderBytes) || std::memcmp(header, kMagic, 4) != 0) {
        logError("%s: bad header, hr = %d", "init_eeprom", hr);
        return;
    }
    const uint32_t inLen = getLe32(header + 4);
    const uint32_t outLen = getLe32(header + 8);
    logInfo("%s: inlen = %u, outlen = %u", "init_eeprom", inLen, outLen);
    if (inLen < 1 || inLen > kMaxLength || outLen < 1 || outLen > kMaxLength)
        return;

    std::vector<uint8_t> packed(inLen);
    if (io.read(addr + kHeaderBytes, packed.data(), inLen) < static_cast<int32_t>(inLen))
        return;

    // A stream that does not decompress to exactly the announced length gives an empty
    // text, which leaves the tree as it is.
    std::vector<char> text(outLen + 1, '\0');
    unsigned int got = outLen;
    const int rc = BZ2_bzBuffToBuffDecompress(text.data(), &got,
                                              reinterpret_cast<char *>(packed.data()), inLen, 0, 0);
    if (rc != BZ_OK || got != outLen)
        text[0] = '\0';
    else
        text[outLen] = '\0';
    CfgStr(text.data(), 'i', *cfg->tree);
}

} // namespace calvex

int32_t DumpCfgToEeprom(CamCfg *cfg, const calvex::EepromIo &io, int32_t address)
{
    std::string text;
    try {
        if (!cfg->tree)
            return E_FAIL;
        std::ostringstream out;
        pt::write_ini(out, *cfg->tree);
        text = out.str();
    } catch (const std::exception &e) {
        calvex::logError("%s: ex = %s", "dump_to_eeprom", e.what());
        return E_FAIL;
    }
    if (text.empty() || !io.write)
        return E_FAIL;
    const uint32_t addr = address == -1 ? configuredAddress(cfg) : static_cast<uint32_t>(address);

    const size_t capacity = text.size() * 11 / 10 + 1024;
    std::vector<uint8_t> block(kHeaderBytes + capacity);
    unsigned int packedLen = static_cast<unsigned int>(capacity);
    const int rc =
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char *>(block.data() + kHeaderBytes), &packedLen,
                                 &text[0], static_cast<unsigned int>(text.size()), 9, 0, 30);
    if (rc != BZ_OK)
        return E_FAIL;
    std::memcpy(block.data(), kMagic, 4);
    putLe32(block.data() + 4, packedLen);
    putLe32(block.data() + 8, static_cast<uint32_t>(text.size()));
    const uint32_t total = kHeaderBytes + packedLen;
    const int32_t hr = io.write(addr, block.data(), total);
    // A block the device took only part of cannot be loaded again: that is no success.
    if (hr >= 0 && static_cast<uint32_t>(hr) < total) {
        calvex::logError("%s: short, %d of %u", "dump_to_eeprom", hr, total);
        return E_FAIL;
    }
    return hr;
}

int32_t DumpCfg(CamCfg *cfg, const calvex::EepromIo &io)
{
    calvex::logInfo("%s: %c, %s", "dump", cfg->kind ? cfg->kind : ' ', cfg->value.c_str());
    if (!cfg->tree)
        return E_INVALIDARG;
    if (cfg->kind == 'e')
        return DumpCfgToEeprom(cfg, io, -1);
    if (cfg->value.empty())
        return E_INVALIDARG;
    if (cfg->kind != 'i' && cfg->kind != 'j')
        return E_INVALIDARG;
    return calvex::WriteCfgFile(*cfg->tree, cfg->value, cfg->kind == 'j', "dump") == 0
               ? S_OK
               : E_INVALIDARG;
}
