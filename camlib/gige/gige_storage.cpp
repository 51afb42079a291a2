// The GigE camera object's memories and named properties: EEPROM blocks, flash zones, the
// defect map, and the text-keyed property read and write.

#include <algorithm>
#include <cstring>
#include <string>

#include "camlib/core/trace_log.h"
#include "camlib/gige/gige_device.h"
#include "camlib/gige/gige_impl.h"
#include "camlib/gige/gige_interface.h"

using calvex::logError;
using calvex::logInfo;
using namespace calvex::gige;

namespace
{

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kMaxDefect = 0x100000;
// HRESULT form of the Win32 code ERROR_MORE_DATA: the caller's buffer is too small.
constexpr int32_t kMoreData = int32_t(0x800700EA);

uint32_t blockCount(uint32_t n)
{
    return (n + kBlock - 1) / kBlock;
}

// A text with its terminating zero into the caller's buffer, only when it fits whole.
int32_t copyText(const std::string &text, char *out, uint32_t length)
{
    if (!out)
        return E_POINTER;
    // The terminating zero counts: a 5-character text needs 6 bytes. With a short buffer nothing
    // is written.
    if (length < text.size() + 1)
        return kMoreData;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return S_OK;
}

// The unsigned decimal text of at most length bytes (up to a zero); false when it holds
// anything else or does not fit 32 bits.
bool decimalValue(const char *text, uint32_t length, uint32_t *out)
{
    // The text need not be terminated within length. Ten digits are the most a 32-bit number has,
    // and they cannot overflow the 64-bit sum; the range test after the loop then refuses, for
    // example, 4294967296.
    const size_t n = strnlen(text, length);
    if (n == 0 || n > 10)
        return false;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + uint64_t(text[i] - '0');
    }
    if (v > 0xFFFFFFFFu)
        return false;
    *out = uint32_t(v);
    return true;
}

} // namespace

bool GImpl::zoneOneFlash() const
{
    // True when the flash table gives zone 1 a size. ReadDefect then reads the map from that zone,
    // while ReadCfgBlock and WriteDefect refuse to use the EEPROM.
    return desc_ && !desc_->flashzones.empty() && desc_->flashzones.size() > 1 &&
           desc_->flashzones[1] != 0;
}

int32_t GImpl::GetEEPROMSize(uint32_t *size)
{
    if (!desc_)
        return E_UNEXPECTED;
    if (size)
        *size = desc_->eepromsize;
    return int32_t(desc_ ? desc_->eepromsize : 0);
}

int32_t GImpl::ReadEEPROM(uint32_t address, uint8_t *buffer, uint32_t length)
{
    if (!desc_)
        return E_UNEXPECTED;
    const uint32_t size = desc_->eepromsize;
    if (size == 0) {
        logError("%s: zero, eeprom = %u", "ReadEEPROM", size);
        return E_NOTIMPL;
    }
    if (address >= size) {
        logError("%s: out of range, addr = %u, eeprom = %u", "ReadEEPROM", address, size);
        return E_INVALIDARG;
    }
    // A read past the end is shortened, not refused: with a 4096-byte EEPROM, address 3000 and
    // length 2000 give n = 1096, read as blocks of 1024 and 72 bytes. A length of 0 sends no
    // request and returns 0.
    const uint32_t n = std::min(length, size - address);
    const uint32_t blocks = blockCount(n);
    for (uint32_t i = 0; i < blocks; ++i) {
        if (!buffer)
            return E_INVALIDARG;
        // The local copy of the shared pointer keeps the camera record alive through the request.
        // A record gone between two blocks ends the read.
        const std::shared_ptr<GCam> cam = gcam_;
        if (!cam)
            return E_UNEXPECTED;
        const uint32_t len = i + 1 < blocks ? kBlock : n - kBlock * (blocks - 1);
        // The 80 of a full block is what the formula gives for 1024 bytes; a 72-byte tail gives
        // 360 / 128 + 40 = 42.
        const uint16_t extra = uint16_t(i + 1 < blocks ? 80 : len * 5 / 128 + 40);
        const uint32_t val[4] = {len, address + kBlock * i, 0, 0};
        std::vector<uint8_t> answer;
        int32_t hr = GetRequest(*cam, kCodeCountedRead, val, answer, 0xFFFF, extra);
        if (hr >= 0) {
            std::memcpy(buffer + kBlock * i, answer.data(), std::min<size_t>(answer.size(), len));
            hr = int32_t(answer.size());
        }
        // An answer of the wrong size ends the read with that block's own size as the result, so a
        // caller has to compare the result with the length it asked for, as ReadDefect does.
        if (hr != int32_t(len)) {
            logError("%s, hr = 0x%08x", "ReadEEPROM", unsigned(hr));
            return hr;
        }
    }
    logInfo("%s: ok, %u", "ReadEEPROM", n);
    return int32_t(n);
}

int32_t GImpl::WriteEEPROM(uint32_t address, const uint8_t *bytes, uint32_t length)
{
    if (!desc_)
        return E_UNEXPECTED;
    const uint32_t size = desc_->eepromsize;
    if (size == 0) {
        logError("%s: zero, eeprom = %u", "WriteEEPROM", size);
        return E_NOTIMPL;
    }
    // Unlike a read, a write that does not fit whole is refused before anything is sent. The
    // 64-bit sum keeps address + length from wrapping.
    if (length > size || address >= size || uint64_t(address) + length > size) {
        logError("%s: out of range, addr = %u, bufferlen = %u, eeprom = %u", "WriteEEPROM",
                 address, length, size);
        return E_INVALIDARG;
    }
    const uint32_t blocks = blockCount(length);
    for (uint32_t i = 0; i < blocks; ++i) {
        if (!bytes)
            return E_INVALIDARG;
        const std::shared_ptr<GCam> cam = gcam_;
        if (!cam)
            return E_UNEXPECTED;
        const uint32_t len = i + 1 < blocks ? kBlock : length - kBlock * (blocks - 1);
        auto cmd = NewCmd(kCodeEepromBlock);
        cmd->val[0] = len;
        cmd->val[1] = address + kBlock * i;
        cmd->data.assign(bytes + kBlock * i, bytes + kBlock * i + len);
        const int32_t hr = PutRequest(*cam, cmd, true, uint16_t(len * 5 / 64 + 40));
        // Blocks sent before the failure are not rolled back.
        if (hr < 0) {
            logError("%s, hr = 0x%08x", "WriteEEPROM", unsigned(hr));
            return hr;
        }
    }
    logInfo("%s: ok, %u", "WriteEEPROM", length);
    return int32_t(length);
}

int32_t GImpl::ReadCfgBlock(uint32_t length, uint8_t *buffer)
{
    if (zoneOneFlash())
        return E_NOTIMPL;
    return ReadEEPROM(0, buffer, length);
}

int32_t GImpl::WriteDefect(uint32_t length, const uint8_t *bytes)
{
    // A map that lives in the defect-pixel flash zone is written through the flash operations.
    if (zoneOneFlash())
        return E_NOTIMPL;
    return WriteEEPROM(0, bytes, length);
}

void GImpl::PutExtraData(const void *bytes, uint32_t length)
{
    if (!gcam_)
        return;
    // The bytes are copied under the record's lock, which ReadDefect takes too. While a block is
    // stored, ReadDefect returns it instead of reading the camera's memory; clearing it sends
    // ReadDefect back to the device.
    std::lock_guard<std::mutex> lock(gcam_->mutex);
    if (!bytes || length == 0)
        gcam_->defectBlock.clear();
    else
        gcam_->defectBlock.assign(static_cast<const uint8_t *>(bytes),
                                  static_cast<const uint8_t *>(bytes) + length);
}

// Takes the map from the block stored by PutExtraData, else from flash zone 1 when that zone
// exists, else from the EEPROM. Returns the map's length, or 0 when no valid map could be read;
// out may then hold part of a map and must be ignored.
uint32_t GImpl::ReadDefect(std::vector<uint8_t> &out)
{
    if (!gcam_ || !desc_)
        return 0;
    {
        std::lock_guard<std::mutex> lock(gcam_->mutex);
        if (!gcam_->defectBlock.empty()) {
            out = gcam_->defectBlock;
            return uint32_t(out.size());
        }
    }
    uint8_t first[kBlock];
    if (!zoneOneFlash()) {
        const uint32_t size = desc_->eepromsize;
        if (size == 0) {
            logError("%s: zero, eeprom = %u", "ReadDefect", size);
            return 0;
        }
        if (ReadEEPROM(0, first, kBlock) != int32_t(kBlock))
            return 0;
        // The first word is the length of the whole map, itself included, so the first block tells
        // how much is left to read.
        const uint32_t total = rd32(first);
        if (total < 1 || total > kMaxDefect || total > size) {
            logError("%s: bad, want = %u, eeprom = %u", "ReadDefect", total, size);
            return 0;
        }
        out.assign(first, first + std::min(total, kBlock));
        // For a map of 2500 bytes, 1024 are in first already and the other 1476 are read in
        // directly behind them.
        if (total > kBlock) {
            out.resize(total);
            if (ReadEEPROM(kBlock, out.data() + kBlock, total - kBlock) !=
                int32_t(total - kBlock))
                return 0;
        }
        return total;
    }
    if (RwcFlash(1u << 24 | 4, 0, kBlock, first) != int32_t(kBlock))
        return 0;
    const uint32_t total = rd32(first);
    if (total < 1 || total > kMaxDefect) {
        logError("%s: bad, want = %u", "ReadDefect", total);
        return 0;
    }
    if (total <= kBlock) {
        out.assign(first, first + total);
        return total;
    }
    // RwcFlash reads at multiples of 1024 only, so the buffer is rounded up to whole blocks and
    // trimmed at the end: a map of 2500 bytes is read as 3072 and cut.
    out.assign(blockCount(total) * kBlock, 0);
    std::memcpy(out.data(), first, kBlock);
    for (uint32_t a = kBlock; a < out.size(); a += kBlock) {
        if (RwcFlash(1u << 24 | 4, a, kBlock, out.data() + a) != int32_t(kBlock))
            return 0;
    }
    out.resize(total);
    return total;
}

// Single entry for the flash operations. The top 8 bits of command are the zone and the low 24 the
// operation, so 0x01000004 is operation 4 on zone 1. Operations 0, 1, 2 and 0x54 are answered
// without asking the camera; 3 to 6 send a request once their arguments pass. Depending on the
// operation, a result that is not negative is a size, another number or a status.
int32_t GImpl::RwcFlash(uint32_t command, uint32_t address, uint32_t length, uint8_t *buffer)
{
    if (!desc_)
        return E_UNEXPECTED;
    const uint32_t z = command >> 24;
    const uint32_t op = command & 0xFFFFFF;
    // Zones 3 and 255 bypass the table: operations 3 to 6 use plain codes without a zone number
    // for them and skip the range test.
    const bool raw = z == 3 || z == 255;
    const bool inTable = z < desc_->flashzones.size();
    const uint32_t zoneSize = inTable ? desc_->flashzones[z] : 0;
    auto badZone = [&] {
        logError("%s: bad, zone = %u", "RwcFlash", z);
        return E_INVALIDARG;
    };
    auto range = [&]() -> bool {
        if (zoneSize < length || address >= zoneSize || uint64_t(address) + length > zoneSize) {
            logError("%s: out of range, addr = %u, len = %u, size = %u", "RwcFlash", address,
                     length, zoneSize);
            return false;
        }
        return true;
    };
    switch (op) {
    case 0:
        return inTable && !raw ? int32_t(zoneSize) : badZone();
    case 1:
        return int32_t(desc_->flashblock);
    case 2:
        return int32_t(kBlock);
    case 0x54:
        return 3000;
    case 3: {
        if (!raw && !inTable)
            return badZone();
        int32_t v = 0;
        const int32_t hr = GigeGet(*this, raw ? 7 : 0x4007, &v);
        if (hr < 0)
            return hr;
        return v != 0 ? int32_t(0x8000000A) : S_OK;
    }
    case 4: {
        if (!raw && !inTable)
            return badZone();
        if (!buffer || address % kBlock || length > kBlock) {
            logError("%s: bad, addr = %u, len = %u, p = %p", "RwcFlash", address, length,
                     static_cast<void *>(buffer));
            return E_INVALIDARG;
        }
        if (!raw && !range())
            return E_INVALIDARG;
        // The zone goes into the upper half of the code: zone 1 reads with 0x14004.
        const uint32_t code = raw ? 4 : (z << 16) + 0x4004;
        return GigeGetBlock(*this, code, address, buffer, length, uint16_t(length * 5 / 1024));
    }
    case 5: {
        if (!raw && !inTable)
            return badZone();
        // The tests on length leave 0 and 1024 as the lengths a write may have, whereas a read may
        // be shorter than a block.
        if (!buffer || address % kBlock || length > kBlock || length % kBlock) {
            logError("%s: bad, addr = %u, len = %u", "RwcFlash", address, length);
            return E_INVALIDARG;
        }
        if (!raw && !range())
            return E_INVALIDARG;
        const uint32_t code = raw ? 5 : (z << 16) + 0x4005;
        return GigePutData(*this, code, address, buffer, int(length));
    }
    case 6: {
        if (raw)
            return GigePut4(*this, 6, 0, 0, z == 3 ? 1 : 0);
        if (!inTable)
            return badZone();
        const uint32_t block = desc_->flashblock;
        // The unit here is the camera's own flashblock, not kBlock. The test for zero comes first
        // because block is used as a divisor.
        if (block == 0 || address % block || length % block) {
            logError("%s: bad, addr = %u, len = %u", "RwcFlash", address, length);
            return E_INVALIDARG;
        }
        if (!range())
            return E_INVALIDARG;
        return GigePut4(*this, (z << 16) + 0x4006, address, length);
    }
    default:
        return E_INVALIDARG;
    }
}

// Compares the key with one name after another; some values are copied from the descriptor, others
// are requested from the camera. What success returns depends on the key: S_OK for copied texts,
// the byte count for mac (6) and eepromsize (4), and the value itself for revision, which leaves
// out untouched. An unknown key gives E_NOTIMPL.
int32_t GImpl::ReadProp(const char *key, char *out, uint32_t length)
{
    if (!key)
        return E_INVALIDARG;
    if (!gcam_ || !desc_)
        return E_UNEXPECTED;
    const std::string k(key);
    const GDesc &d = *desc_;
    int32_t *asInt = reinterpret_cast<int32_t *>(out);
    auto intOut = [&](uint32_t code) -> int32_t {
        if (!out)
            return E_POINTER;
        if (length < 4)
            return kMoreData;
        int32_t v = 0;
        const int32_t hr = GigeGet(*this, code, &v);
        // Copied bytewise because a char buffer has no promised alignment, and only on success, so
        // a failure leaves out unchanged.
        if (hr >= 0)
            std::memcpy(asInt, &v, 4);
        return hr;
    };
    if (k == "gvcptimeout")
        return intOut(kCodeSetTimeout);
    if (k == "gvcpretry")
        return intOut(kCodeSetRetry);
    if (k == "gvcplost")
        return intOut(kCodeSetLoss);
    if (k == "gvspwaitpercent") {
        if (!out)
            return E_POINTER;
        if (length < 4)
            return kMoreData;
        const uint32_t v = WaitPercent();
        std::memcpy(out, &v, 4);
        return S_OK;
    }
    if (k == "gvsplost" || k == "stat")
        return ReadNamedValue(*gcam_, key, k == "stat" ? 40 : length, out);
    if (k == "oemid") {
        if (!out)
            return E_POINTER;
        if (length < 4)
            return kMoreData;
        int32_t v = 0;
        const int32_t hr = GigeGetValue(*this, 73, 0, &v, 0);
        if (hr < 0)
            return hr;
        std::memcpy(out, &v, 4);
        return S_OK;
    }
    if (k == "productiondate") {
        // An 8-character text is returned as it is, and a 6-character one gets 20 put in front to
        // reach the same length. Another length gives E_UNEXPECTED.
        if (d.pdate.size() == 8)
            return copyText(d.pdate, out, length);
        if (d.pdate.size() == 6)
            return copyText("20" + d.pdate, out, length);
        return E_UNEXPECTED;
    }
    if (k == "revision")
        return d.version;
    if (k == "hwversion")
        return copyText(d.hwver, out, length);
    if (k == "fwversion")
        return copyText(d.fwver, out, length);
    if (k == "fpgaversion")
        return copyText(d.fpgaver, out, length);
    if (k == "mcuversion")
        return d.mcuver.empty() ? E_NOTIMPL : copyText(d.mcuver, out, length);
    if (k == "name")
        return copyText(d.name, out, length);
    if (k == "~oem" || k == "~productdate" || k == "~name") {
        // The ~ keys go through GigeQueryInfo, with the same codes WriteProp uses to store these
        // texts, whereas name above returns the descriptor's copy.
        const uint32_t code = k == "~oem" ? 58 : k == "~productdate" ? 59 : 2;
        return GigeQueryInfo(gcam_, code, out, length, 40);
    }
    if (k == "enum")
        return GigeQueryInfo(gcam_, 0x4009, out, length,
                             uint16_t((uint64_t(length) * 40 / 1024 + 40) % 65536));
    if (k == "ip") {
        if (!out)
            return E_POINTER;
        if (length <= d.ip.size())
            return kMoreData;
        std::memcpy(out, d.ip.c_str(), d.ip.size() + 1);
        return S_OK;
    }
    if (k == "mac") {
        if (!out)
            return E_POINTER;
        if (length < 6)
            return kMoreData;
        // Six raw bytes, not text, and no terminating zero.
        std::memcpy(out, d.mac, 6);
        return 6;
    }
    if (k == "hostip" || k == "packetsize" || k == "gigepapi" || k == "gigepdrv" || k == "nic" ||
        k == "mbps") {
        if (!out)
            return E_POINTER;
        return ReadNamedValue(*gcam_, key, length, out);
    }
    if (k == "eepromsize") {
        if (!out)
            return E_POINTER;
        if (length < 4)
            return kMoreData;
        std::memcpy(out, &d.eepromsize, 4);
        return 4;
    }
    return E_NOTIMPL;
}

// For the numeric keys n has two meanings: with a null value it is the number itself, with a value
// it is the length of the decimal text. The text 1500 with n = 4 and a null value with n = 1500
// set the same number.
int32_t GImpl::WriteProp(const char *key, const char *value, uint32_t n)
{
    if (!key)
        return E_INVALIDARG;
    if (!gcam_ || !desc_)
        return E_UNEXPECTED;
    const std::string k(key);
    const bool number = k == "heartbeattimeout" || k == "gvcptimeout" || k == "gvcpretry" ||
                        k == "gvspwaitpercent" || k == "gvcplost" || k == "gvsplost";
    if (number && value) {
        // The option layer and the heartbeat setter hand the number over as its decimal text
        // and the text's length; taking the length for the value would set a wrong number.
        if (!decimalValue(value, n, &n))
            return E_INVALIDARG;
    }
    if (k == "heartbeattimeout")
        return GigePut(*this, 60, n);
    if (k == "gvcptimeout")
        return GigePut(*this, kCodeSetTimeout, n);
    if (k == "gvcpretry")
        return GigePut(*this, kCodeSetRetry, n);
    if (k == "gvspwaitpercent") {
        // Stored before the request, so the new setting is kept even if GigePut fails.
        waitPercentSetting = n;
        return GigePut(*this, 0x40000001, n);
    }
    if (k == "gvcplost")
        return GigePut(*this, kCodeSetLoss, n);
    if (k == "gvsplost")
        return GigePut(*this, 0x40000004, n);
    if (k == "oem" || k == "productdate") {
        if (!value)
            return E_POINTER;
        return GigePutString(gcam_, k == "oem" ? 58 : 59, value, int(n), 40);
    }
    if (k == "name") {
        // A null value sends an empty name. With a value, n = 0 means that the text is
        // zero-terminated and its length is counted here.
        const char *text = value ? value : "";
        const uint32_t len = value ? (n ? n : uint32_t(std::strlen(value))) : 0;
        return GigePutString(gcam_, 2, text, int(len), 40);
    }
    if (k == "enum") {
        if (!value)
            return E_POINTER;
        return GigePutString(gcam_, 0x4008, value, int(n), uint16_t(n * 80 / 1024 + 40));
    }
    if (k == "mac" || k == "ip") {
        // Both values have a fixed size, so another length is refused, neither padded nor cut.
        const uint32_t want = k == "mac" ? 6 : kNetCfgSize;
        if (n != want)
            return E_INVALIDARG;
        if (!value)
            return E_POINTER;
        return GigePutString(gcam_, k == "mac" ? 0 : 1, value, int(want), 40);
    }
    if (k == "vendor") {
        // Takes up to four 32-bit words and sends the missing ones as 0: with n = 8 the last two
        // arguments are 0.
        if (n > 16 || n % 4)
            return E_INVALIDARG;
        uint8_t words[16] = {};
        if (n && !value)
            return E_POINTER;
        if (n)
            std::memcpy(words, value, n);
        return GigePut4(*this, 70, rd32(words), rd32(words + 4), rd32(words + 8),
                        rd32(words + 12));
    }
    if (k == "reloadflash")
        return GigePut(*this, 80, 0);
    return E_NOTIMPL;
}
