#pragma once
// The per-camera configuration: the parsed configuration string of a camera id, a few
// per-camera switches and the per-camera settings tree (flat Boost property tree of text
// keys and text values) with its typed readers and writers.
//
// The tree is kept in one of three storages: an EEPROM block ("CFBZ" header + bzip2 INI
// text), an INI file or a JSON file. File paths come from the camera id the calling
// program passes and are read and written exactly as named: the id is trusted input of the
// caller, so paths are neither checked nor confined. The settings text is traced only while
// tracing is on, cut to one trace line.
//
// The tree has no lock of its own: callers must not write it from two threads at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

struct CamCfg {
    // Defaults; temptint, ispEnable, cpulatency and zerocopy come from the load-time
    // configuration.
    CamCfg();
    ~CamCfg();
    CamCfg(const CamCfg &) = delete;
    CamCfg &operator=(const CamCfg &) = delete;

    // Not owned: the model's display name (preset model tag).
    const char *modelName = nullptr;
    // Storage argument: file path for 'i'/'j', decimal EEPROM address for 'e'.
    std::string value;
    // Storage kind: 0 none, 'e' EEPROM, 'i' INI file, 'j' JSON file.
    char kind = 0;
    // White-balance mode: 1 temperature/tint, 0 RGB gains.
    uint8_t temptint;
    // Automatic exposure wanted at open.
    uint8_t ae = 1;
    // Raw output mode (set only by the raw option).
    uint8_t raw = 0;
    // Relaxed mode.
    uint8_t god = 0;
    // No lens autofocus controller.
    uint8_t disableaf = 0;
    // Camera-side ISP switch: 1 forces on, -1 forces off, other values leave it on unless raw.
    int32_t ispEnable;
    // CPU-latency request while streaming (microseconds, negative = none).
    int32_t cpulatency;
    // USB transfer block size in percent of the model's block size (10..1000).
    uint32_t usbblocksize = 100;
    // The settings tree; present only when a storage is chosen. Owned.
    std::unique_ptr<boost::property_tree::ptree> tree;
    // Let the USB transport map device memory for transfers.
    bool zerocopy;

    // Readers: the default when there is no tree, the key is missing or its whole text
    // (trailing white space allowed) is not a number of the type. Present values are clamped
    // to [minimum, maximum]; defaults are returned unclamped.
    int32_t GetInt(const char *key, int32_t def) const;
    uint8_t GetByte(const char *key, uint8_t def, uint8_t minimum, uint8_t maximum) const;
    uint32_t GetUint(const char *key, uint32_t def, uint32_t minimum, uint32_t maximum) const;

    // Writers: nothing without a tree; the key is created when missing, stored as decimal text.
    void PutInt(const char *key, int32_t v);
    void PutByte(const char *key, uint8_t v);
    // For keys stored as unsigned 16-bit values.
    void PutU16(const char *key, uint16_t v);
    // "x" followed by two lowercase hexadecimal digits per byte.
    void PutHex(const char *key, const void *bytes, uint32_t length);
    // Stores v under "Precise<pixel format><resolution index>".
    void PutPrecise(uint32_t v, uint32_t resolutionIndex, uint8_t pixelFormat);
};

// Clamped readers of the other widths (same rules as the members).
uint16_t CfgGetInt(const CamCfg *cfg, const char *key, uint16_t def, uint16_t minimum,
                   uint16_t maximum);
int32_t CfgGetIntB(const CamCfg *cfg, const char *key, int32_t def, int32_t minimum,
                   int32_t maximum);
// Writers of signed and unsigned 32-bit values (nothing for a null cfg or without a tree).
void CfgPutInt(CamCfg *cfg, const char *key, int32_t v);
void CfgPutUint(CamCfg *cfg, const char *key, uint32_t v);

// Optional reads: the value, or nothing when absent or unreadable (no clamping).
// T is one of uint8_t, uint16_t, int32_t, uint32_t. A u32 read of a negative text gives
// its two's-complement bit pattern.
template <typename T> std::optional<T> CfgRead(const CamCfg *cfg, const char *key);

// Fills cfg from the configuration string (null or empty: defaults only, no storage) and,
// for file storages, loads the file. Items are separated by ';', key and value by '='; keys
// are case-sensitive and a later item wins. With PRIVFLAG_BYPASS set no tree is created.
void Implcfg(CamCfg *cfg, const char *modelName, const char *text);
// Parses text into tree: kind 'j' as JSON, any other as INI. On a parse error the tree keeps
// its old content. An empty text does nothing.
void CfgStr(const char *text, char kind, boost::property_tree::ptree &tree);
// Reads the whole file and parses it with CfgStr; a missing file does nothing.
void CfgFileRead(const char *path, char kind, boost::property_tree::ptree &tree);

namespace calvex
{

// EEPROM access of a camera: (address, buffer, length) -> bytes transferred or a negative
// result code. Bound to the camera object's read_EEPROM/write_EEPROM
// (BaseImpl::SettingsEeprom), so addresses are the caller's: the user area on USB cameras.
struct EepromIo {
    std::function<int32_t(uint32_t addr, uint8_t *buf, uint32_t len)> read;
    std::function<int32_t(uint32_t addr, const uint8_t *buf, uint32_t len)> write;
};

// Loads the "CFBZ" block at the configured EEPROM address into cfg's tree.
void LoadCfgFromEeprom(CamCfg *cfg, const EepromIo &io);

// Writes tree as the whole content of the file path, JSON or INI, beside the file first and
// moved over it only when whole; 0 or the errno (EINVAL when the tree has no text form).
// Failures are logged as "<tag>: ex = <cause>".
int WriteCfgFile(const boost::property_tree::ptree &tree, const std::string &path, bool json,
                 const char *tag);

} // namespace calvex

// Writes the tree to its storage. S_OK, E_INVALIDARG or the EEPROM writer's result.
int32_t DumpCfg(CamCfg *cfg, const calvex::EepromIo &io);
// Writes the tree as a "CFBZ" block; address -1 means the configured one. The bytes written,
// E_FAIL when the device took fewer than the block holds, or the writer's failure.
int32_t DumpCfgToEeprom(CamCfg *cfg, const calvex::EepromIo &io, int32_t address);
