#pragma once
// Wire formats of the GigE control protocol: the camera descriptor of a discovery answer,
// the request, answer, acknowledgement, heartbeat and discovery packets, the get-answer size
// rules and the routing-message walk of the adapter watcher.
//
// Every parser is a plain function over a pointer and a length: the bytes come from the
// network, so each length, count and offset is checked before use and nothing is read
// outside [p, p + len).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace calvex::gige
{

constexpr uint16_t kDiscoveryPort = 59018;
constexpr size_t kMinWire = 30;        // shorter datagrams go out zero-padded to this
constexpr size_t kMaxDatagram = 1500;  // receive buffer of one control datagram
constexpr size_t kMaxPlainPayload = 1488;
constexpr size_t kNetCfgSize = 49;

// Parameter codes the channel treats specially.
constexpr uint32_t kCodeWriteMac = 0;
constexpr uint32_t kCodeWriteIp = 1;
constexpr uint32_t kCodeText = 2;
constexpr uint32_t kCodeEepromRead = 4;
constexpr uint32_t kCodeEepromWrite = 5;
constexpr uint32_t kCodeExpoTime = 11;
constexpr uint32_t kCodeBlock1300 = 0x4008;
constexpr uint32_t kCodeBlockRead = 0x4009;
constexpr uint32_t kCodeCountedRead = 0x4010;
constexpr uint32_t kCodeEepromBlock = 0x4011;
constexpr uint32_t kCodeText58 = 58;
constexpr uint32_t kCodeText59 = 59;
constexpr uint32_t kCodeHeartbeat = 62;
constexpr uint32_t kCodeSoftTrigger = 8233;
constexpr uint32_t kCodeOpen = 0x10000000;
constexpr uint32_t kCodeClose = 0x10000001;
constexpr uint32_t kCodeFlush = 0x20000001;
constexpr uint32_t kCodeSetTimeout = 0x20000002;
constexpr uint32_t kCodeSetRetry = 0x20000003;
constexpr uint32_t kCodeSetLoss = 0x20000004;

inline bool isTextCode(uint32_t code) { return code == 2 || code == 58 || code == 59; }
// Flash zone forms: 0x4004 (read) and 0x4005 (write) with the zone in bits 16..23.
inline bool isZoneRead(uint32_t code) { return (code & 0xFF00FFFFu) == 0x4004u; }
inline bool isZoneWrite(uint32_t code) { return (code & 0xFF00FFFFu) == 0x4005u; }
bool isCoalescable(uint32_t code);
bool isCachedCode(uint32_t code);

// Little-endian access.
inline uint16_t rd16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t rd32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t rd64(const uint8_t *p) { return rd32(p) | uint64_t(rd32(p + 4)) << 32; }
inline void wr16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void wr32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

struct GResEntry {
    uint32_t width = 0, height = 0, fps = 0, binNum = 0, binDen = 0;
    uint32_t linetime[2] = {0, 0};
    uint32_t framelines = 0, framepixels = 0;
    std::vector<uint32_t> timingfactor;
    std::vector<uint8_t> formats;
};

struct GParaEntry {
    uint32_t code = 0;
    int32_t min = 0, max = 0, def = 0;
};

struct GFrameInfo {
    uint16_t id = 0;
    int16_t offset = 0;
};

// The parsed camera descriptor, in wire order.
struct GDesc {
    uint8_t version = 0;
    std::string id, sn, name, pdate;
    uint8_t mac[6] = {};
    uint8_t ipmode = 0;
    std::string addr2, addr3;
    std::string ip; // the sender of the answer, dotted
    uint64_t flags = 0;
    uint32_t featureflags = 0;
    std::vector<uint8_t> pixelformats;
    float xpixsz = 0, ypixsz = 0;
    uint8_t ioctrol = 0, bayer = 0, hdroffset = 0, defres = 0, deffmt = 0;
    // Initial white-balance gains (red, green, blue) of the model record.
    uint16_t wbgain[3] = {};
    double matrix[9] = {};
    uint16_t ctrlport = 0, streamport = 0;
    std::vector<uint32_t> flashzones;
    uint32_t flashblock = 0, eepromsize = 0;
    std::string model, oem, fwver, hwver, fpgaver, mcuver;
    uint16_t roifactor[4] = {};
    uint16_t roimin[2] = {};
    std::vector<uint16_t> ispoffset;
    uint32_t vminmargin = 0, sensorclock = 0, vminmax = 0;
    // The model's three trigger-timing values as 32-bit words: the percentage of the exposure
    // in the low word of trigtimeout, the fixed addend (ms) in its high word, the third value
    // in trigtimeout3.
    uint64_t trigtimeout = 0;
    uint32_t trigtimeout3 = 0;
    int32_t extrabytes = 0;
    int32_t aeinterval = 0; // frames between auto-exposure steps
    double tsclock = 0;
    std::vector<GFrameInfo> frameinfo;
    std::vector<uint16_t> roin;
    std::vector<GResEntry> res;
    std::vector<GParaEntry> para;
    uint8_t magic[2] = {};
};

// Parses a descriptor blob (the discovery answer from byte 4). Returns the bytes used
// (through the trailing magic, which is stored but not judged), or -1.
int ParseDescriptor(const uint8_t *blob, size_t len, GDesc &desc);

// The identity part of a descriptor blob: version, id, sn, name, pdate and MAC. False when a
// text field is invalid or fewer than 6 bytes follow the texts.
bool ParseIdentity(const uint8_t *blob, size_t len, GDesc &desc);

// Request packets. The returned vector is the datagram as built; senders pad to kMinWire.
std::vector<uint8_t> BuildRequest(uint8_t type, uint8_t session, uint32_t seq, uint32_t code,
                                  const uint32_t val[4], const std::vector<uint8_t> &payload);
std::vector<uint8_t> BuildOpenClose(uint8_t session, bool open);
std::vector<uint8_t> BuildHeartbeat(uint8_t session);
std::vector<uint8_t> BuildDiscovery();
// 12 bytes: bytes 0..7 of the packet with byte 3 = 'A', then bytes 8..11. Needs len >= 12.
std::vector<uint8_t> BuildAck(const uint8_t *packet, size_t len);
// Manager broadcast: 'X','W',0,'P', seq, code, payload (at most 1488 bytes).
std::vector<uint8_t> BuildNetCfgRequest(uint32_t seq, uint32_t code,
                                        const std::vector<uint8_t> &payload);
// Payloads of the two network-configuration codes.
std::vector<uint8_t> NetCfgMacPayload(const uint8_t newMac[6], const uint8_t curMac[6]);
std::vector<uint8_t> NetCfgIpPayload(const uint8_t cfg[kNetCfgSize], const uint8_t curMac[6]);

// One datagram from a camera, checked against its type's minimum length.
struct GPacket {
    char type = 0;
    uint8_t session = 0;
    uint32_t seq = 0;
    uint32_t code = 0;
    int32_t result = 0;      // 'r' only
    uint8_t openStatus = 0;  // 'O' byte 4, 0 when absent
    int32_t value = 0;       // 'N' bytes 12..15
    const uint8_t *data = nullptr; // answer or event data
    size_t dataLen = 0;
};
enum class PacketCheck { Ok, NotOurs, Malformed };
// NotOurs: shorter than 4 bytes or no 'X','W'. Malformed: a known type below its minimum
// length. Unknown types parse as Ok with only type and session set.
PacketCheck ParsePacket(const uint8_t *p, size_t len, GPacket &out);

// The get-answer hand-over rules: the bytes the caller receives from an answer of a get of
// code with first value val0. False (no bytes) when a size rule is not met.
bool ExtractGetAnswer(uint32_t code, uint32_t val0, const std::vector<uint8_t> &answer,
                      std::vector<uint8_t> &out);

// Routing-message walk: counts Ethernet link messages (types 16/17) and IPv4 address
// messages (20/21); stops at done/error (2/3), at a length below 16 or past the end.
struct NetlinkCount {
    uint32_t links = 0;
    uint32_t addrs = 0;
};
NetlinkCount WalkNetlink(const uint8_t *buf, size_t len);

// Stream payload size for an adapter MTU, header size and model flags.
int ChoosePayload(int mtu, int hsize, uint64_t flags);

// Dotted text of 4 address bytes in network order.
std::string DottedIp(const uint8_t *b);

} // namespace calvex::gige
