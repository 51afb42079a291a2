#pragma once
// The GigE camera record: the checked descriptor, the enumeration record, the model-table
// entry built from the descriptor, the control sockets and the command-channel state of one
// camera. fix_camera checks and repairs a descriptor before a record is made.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <netinet/in.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/gige/gige_device.h"
#include "camlib/gige/gige_packet.h"

struct ModelEntry;
struct GAdapter;

// Stream statistics (the named value "stat"), 40 bytes.
#pragma pack(push, 1)
struct GStat {
    uint64_t recv = 0;
    uint64_t lost = 0;
    uint32_t totalframe = 0;
    uint32_t discard = 0;
    uint32_t ack = 0;
    uint32_t drop = 0;
    uint64_t duplicated = 0;
};
#pragma pack(pop)
static_assert(sizeof(GStat) == 40, "GStat size");

// The stream engine of a camera (camlib/gige/gige_stream.h) and one received stream packet.
class GEng;
struct GPkt;

// Where a new record attaches: its adapter and the manager's shared context.
struct GCamLink {
    GAdapter *adapter = nullptr;
    sockaddr_in local{};        // the adapter's address, port 0
    std::string broadcastHost;  // target host of socket B
    std::shared_ptr<GCtx> ctx;
    std::weak_ptr<GMngr> owner;
};

class GCam : public GQueue
{
public:
    // Builds the record over the model record of its model-table entry; opens sockets A and
    // B only when desc.ip:ctrlport is a valid address.
    GCam(const GCamLink &link, int hsize, int payload, const calvex::gige::GDesc &desc,
         const WexocamModelV2 *model);
    ~GCam() override;

    // Keeps the values of the cached codes (34, 0x1023, 0x1024, 0x1025, 0x1034, 0x101F).
    void StoreReportedValue(uint32_t code, int32_t value) override;
    // The cached value of code; false when none was reported.
    bool CachedValue(uint32_t code, int32_t *value) const;

    // Sends on socket A (useA) or B; through the captured send when one is set.
    int Send(bool useA, const uint8_t *data, size_t len);
    uint8_t Sid() const;
    // A session opened with byte sid: the heartbeat carries it and its clock starts now.
    void BeginSession(uint8_t sid);
    // BeginSession unless a session exists: 0 when begun, else the existing session byte.
    uint8_t TryBeginSession(uint8_t sid);
    void EndSession();

    GAdapter *adapter = nullptr;
    std::shared_ptr<GCtx> ctx;
    std::weak_ptr<GMngr> owner;
    int hsize = 16;
    int maxpacket = 16 + 1408;
    int payload = 1408;
    const WexocamModelV2 *model = nullptr;
    WexocamDeviceV2 device{};
    calvex::gige::GDesc desc;
    int sockA = -1;
    int sockB = -1;

    mutable std::mutex mutex; // protects cache, sid, heartbeat, hbTick, engine and lastStat
    std::map<uint32_t, int32_t> cache;

    uint32_t lastRecv = 0;
    uint32_t hbTick = 0;
    // The stream stall check's values: the manager thread reads and moves them, a stream
    // start resets them.
    std::atomic<uint32_t> lastAck{0};
    std::atomic<uint32_t> ackTick{0};
    uint32_t lastEvtSeq = 0;
    bool disconnected = false;
    std::atomic<bool> cmdSeq{false};
    bool cmdSeqProbe = true;
    uint16_t loss = 0;
    uint32_t lossThreshold = 0;
    std::vector<uint8_t> heartbeat;
    std::atomic<int> hookCalls{0};
    std::shared_ptr<GEng> engine; // guarded by mutex
    std::function<void(uint32_t, uint32_t, const uint8_t *)> eventHook;
    // The packets of one complete frame in packet-number order (receive thread).
    std::function<void(GPkt *const *, uint32_t)> packetHook; // guarded by mutex
    // The defect block the processing layer handed over at open (guarded by mutex).
    std::vector<uint8_t> defectBlock;
    sockaddr_in local{};       // the adapter's address, port 0
    std::string broadcastHost; // where the stream's request socket sends
    std::function<uint16_t()> random16;
    GStat lastStat; // guarded by mutex

private:
    friend struct GCamTestAccess;
    uint8_t sid_ = 0;
    std::mt19937 rng_;
    // Replaces both sockets in socket-less records made by tests.
    std::function<int(bool, const uint8_t *, size_t)> capturedSend_;
};

namespace calvex::gige
{

// Completes ip, sn and id of a descriptor (sender address, adapter interface index).
void MakeCameraId(GDesc &desc, const std::string &senderIp, int ifindex);
// name, else oem, else model, cut to 63 characters.
void CopyDisplayName(char (&dest)[64], const GDesc &desc);
// Index of the first parameter entry with code, -1 when none.
int FindPara(const GDesc &desc, uint32_t code);
// Checks and repairs a descriptor; true when the camera may be made.
bool fix_camera(GDesc &desc, const std::string &senderIp, int ifindex);
// The model-table entry a descriptor describes (not yet in the table; modelCode and name
// point at process-lifetime copies).
ModelEntry BuildModelEntry(const GDesc &desc);
// The model-table entry of a checked descriptor: an earlier GigE camera's entry of the same
// model, else a new one. Null when GigE may take no further slot.
const WexocamModelV2 *AddGigeModel(const GDesc &desc);
// Most model-table slots GigE cameras may fill, and most camera records a manager keeps.
constexpr size_t kMaxGigeModels = 256;
constexpr size_t kMaxGigeCameras = 128;

} // namespace calvex::gige
