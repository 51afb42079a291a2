#pragma once
// The node map of a GenTL camera: the features of its GenICam register description that the
// library knows (TLKnownFeatures), each with where its value lives in the device's port space
// and the constants the description gives. Every later access is one direct register read or
// write through a port function bound to the camera's open port.
//
// The map is built once from the description text and never changed afterwards, so readers
// need no lock; holders keep a shared reference while they use it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camlib/api/calvexcam_types.h"
#include "camlib/gentl/gentl_c.h"
#include "camlib/models/model_entry.h"

namespace calvex::gentl
{

// Node kinds; a feature's kind comes from the known-feature table.
enum TLNodeKind : uint8_t {
    kNodeString = 1,
    kNodeInteger = 2,
    kNodeFloat = 3,
    kNodeCommand = 4,
    kNodeEnum = 5,
    kNodeBool = 6,
};

struct TLNode {
    std::string name;
    uint8_t kind = 0;
    uint8_t isUnsigned = 0;
    int32_t endianness = 0; // 1 little-endian, 0 big-endian
    uint32_t address = 0;
    uint32_t length = 0;
    // Integer.
    uint32_t max = 0;
    uint32_t min = 0;
    uint32_t def = 0;
    uint32_t inc = 0;
    uint32_t value = 0;
    // Float.
    float fmax = 0;
    float fmin = 0;
    float fdef = 0;
    float fvalue = 0;
    // Command.
    uint32_t commandValue = 0;
    // Boolean.
    uint8_t onValue = 0;
    uint8_t offValue = 0;
    uint8_t boolDefault = 0;
    // Enumeration: current and default are entry positions.
    uint32_t current = 0;
    std::vector<uint32_t> entryValues;
    std::vector<std::string> entryNames;
};

// Port functions bound by the caller to one open device port: (address, buffer, in/out size)
// -> result code (producer errors already mapped).
using TLReadFn = std::function<HRESULT(uint64_t address, void *buffer, size_t *size)>;
using TLWriteFn = std::function<HRESULT(uint64_t address, const void *buffer, size_t *size)>;

// Outside-input bounds: a String register longer than this is dropped.
constexpr uint32_t kMaxStringLength = 1u << 20;

class TLXml
{
public:
    // Parses the description text; result is 0 on success, E_FAIL when the text cannot be
    // read, has no RegisterDescription or hits a conversion error.
    TLXml(const char *text, size_t length);
    TLXml(const TLXml &) = delete;
    TLXml &operator=(const TLXml &) = delete;

    int32_t result = E_FAIL;
    std::string ClsName, DeviceModelName, FPGAVersion, HardwareVersion, DeviceID, ProductionDate;
    WexocamResEntry resolutions[16] = {};
    std::vector<uint8_t> rawFormats;
    std::map<std::string, TLNode> nodes;
    // The camera's model record in the layout of a model-table slot (factory null).
    ModelEntry model{};
};

// Feature name -> node kind, the 109 features the library uses. Built once, thread-safe.
const std::map<std::string, uint8_t> &TLKnownFeatures();

// GenTL error -> result code; 0 and positive values are not errors and are not passed here.
HRESULT TLErrorToHresult(int32_t code);

bool TLHasNode(const TLXml *xml, const std::string &name);
const TLNode *TLFindNode(const TLXml *xml, const std::string &name);
HRESULT TLReadFloat(const TLXml *xml, const std::string &name, float *out);

// The producer's port calls with the error mapping and its trace line.
HRESULT TLReadPort(PGCReadPort fn, PORT_HANDLE port, uint64_t address, void *buffer, size_t *size);
HRESULT TLWritePort(PGCWritePort fn, PORT_HANDLE port, uint64_t address, const void *buffer,
                    size_t *size);

// Register encoding: value into a register of 1, 2, 4 or 8 bytes in the node's byte order
// (false for any other length), and the low 32 bits of a register back.
bool TLEncodeRegister(uint64_t value, uint32_t length, int32_t endianness, uint8_t *out);
bool TLDecodeRegister(const uint8_t *in, uint32_t length, int32_t endianness, uint32_t *out);

HRESULT TLReadString(const TLReadFn &read, const TLXml *xml, const std::string &name,
                     std::string *out);
HRESULT TLReadIntegral(const TLReadFn &read, const TLXml *xml, const std::string &name,
                       uint32_t *out, uint64_t offset = 0);

// Writes a value already widened to 64 bits (zero- or sign-extended by the caller).
HRESULT WriteIntegral(const TLWriteFn &write, const TLNode &node, uint64_t value,
                      uint64_t offset = 0);
inline HRESULT WriteIntegral8(const TLWriteFn &write, const TLNode &node, uint8_t value)
{
    return WriteIntegral(write, node, value, 0);
}
inline HRESULT WriteIntegral32(const TLWriteFn &write, const TLNode &node, uint32_t value,
                               uint64_t offset = 0)
{
    return WriteIntegral(write, node, value, offset);
}

HRESULT TLWriteIntegral(const TLWriteFn &write, const TLXml *xml, const std::string &name,
                        uint64_t value);
// Signed form: sign-extends into 8-byte registers.
HRESULT TLWriteIntegral(const TLWriteFn &write, const TLXml *xml, const std::string &name,
                        int32_t value, uint64_t offset);
HRESULT TLWriteEnum(const TLWriteFn &write, const TLXml *xml, const std::string &name,
                    const std::string &entry);
HRESULT TLWriteBool(const TLWriteFn &write, const TLXml *xml, const std::string &name, bool on);
HRESULT TLWriteCommand(const TLWriteFn &write, const TLXml *xml, const std::string &name);
HRESULT TLWriteData(const TLWriteFn &write, const TLXml *xml, const std::string &name,
                    const void *data, uint32_t length);

} // namespace calvex::gentl
