#pragma once
// The USB camera device: a Cam over vendor control requests on endpoint 0 and frames on a
// bulk IN endpoint. Register access, the session-word mix, ISP and level-range services and
// the one-register defaults of the Cam operations live here; the sensor families and the
// models derive from it and override what their sensor needs.
//
// Control requests take no lock of their own and may come from any thread except from inside
// libusb's event handling (a transfer completion), where they are refused as busy.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "camlib/usb/cam.h"
#include "camlib/usb/usb_backend.h"
#include "camlib/usb/ven_req.h"

namespace calvex
{
class Clock;
struct GrabContext;

// The block record of one frame grab, as the block check sees it.
struct GrabBlock {
    uint8_t *destination = nullptr;
    // C7415 layout: 1 case a, 2 case b, 4 case c, 8 the last data block came split.
    uint32_t layout = 0;
    std::atomic<uint32_t> accepted{0}; // blocks copied so far
    uint32_t blockCount = 0;           // blocks expected for this frame
    uint32_t frameSize = 0;            // bytes
    uint32_t copied = 0;               // bytes copied (C7415 layout)
    uint32_t blockSize = 0;
    uint32_t lastLength = 0;
    const uint32_t *received = nullptr; // received length per transfer slot
};

// Plain block layout: full blocks, then the remainder (a zero-length block when the frame
// is a multiple of the block size).
void CalcPlainLayout(GrabBlock &block);

// Transfer block size of a model record and a block-size percentage.
uint32_t UsbBlockSize(const WexocamModelV2 *model, uint32_t percent);

// The configuration block the accessories keep at EEPROM address 0.
struct EepromCfg {
    uint8_t version = 0; // 0: no valid block
    std::vector<uint8_t> bytes;
};

constexpr uint32_t kMaxTransfers = 26;
constexpr uint32_t kDeviceIdMax = 4096;
} // namespace calvex

class CUsb : public Cam
{
public:
    // Arguments in the order the model factories pass them. backend and clock are the seams
    // of all device traffic and waits.
    CUsb(uint8_t *resIndex, uint8_t endpoint, const WexocamModelV2 *model, CamCfg *cfg,
         const char *deviceId, uint32_t transferCount, uint8_t c7415Mode,
         calvex::UsbBackend &backend, calvex::Clock &clock);
    ~CUsb() override;

    // --- Open, close and the bulk grab ----------------------------------------------------
    // Opens the device handle by the id and records vendor id, product id and firmware level.
    int32_t NewHandle();
    // The device side of an open: handle (when there is none), transfers and their buffers,
    // a fresh session word, the ready wait, the C7415 kernel report, then the new start
    // (firmware level 256 and above) or, with legacyStart, the legacy stages 1, 0, 1.
    int32_t bOpenUSB(uint8_t legacyStart);
    // Reads one frame of frameSize bytes into destination, which holds capacity bytes.
    // 1 complete, 0 stopped, aborted or timed out, -1 frame larger than the buffer (nothing
    // submitted), -2 device gone, -3 nothing within the no-packet time-out. The grab stops
    // once *run becomes 0 (cleared by other threads). Its transfers complete on whichever
    // thread pumps the USB context (the grabbing thread, the event thread, a caller's
    // synchronous transfer); it returns only after the last completion let go of it.
    int32_t UsbGrabFrame(uint8_t *destination, uint32_t capacity, std::atomic<uint8_t> *run,
                         uint32_t frameSize, uint32_t timeoutMs);
    int32_t FeedPipe(uint32_t count) override;
    // Needs the auxiliary transfer of an event-capable model: E_NOTIMPL without one. *running
    // is read with relaxed atomic loads; other threads clear it.
    int32_t ReadPipe(uint8_t endpoint, void *buffer, uint32_t length,
                     const uint8_t *running) override;
    int32_t WritePipe(uint8_t endpoint, const void *buffer, uint32_t length) override;

    // --- EEPROM, defect area and stored records --------------------------------------------
    // The name record: S_OK, S_FALSE (empty name), E_UNEXPECTED (no record), E_NOTIMPL (short
    // read) or the read's failure. The 64 bytes always end with a NUL.
    int32_t ReadNameRecord(char name[64]);
    int32_t WriteNameRecord(const char *name);
    int32_t ReadProp(const char *key, char *out, uint32_t length) override;
    int32_t WriteProp(const char *key, const char *value, uint32_t length) override;
    // The first length bytes of the defect area; length, or 0 on any failure.
    int32_t ReadCfgBlock(uint32_t length, uint8_t *buffer) override;
    // Writes length bytes at defect-area address 0; the bytes the device accepted.
    int32_t WriteDefect(uint32_t length, const uint8_t *data) override;

    // --- Cam operations with a USB form -------------------------------------------------
    uint32_t InitFeatureFlags() override;
    bool IsOpen() override;
    int32_t ResetDevice() override;
    int32_t IspEn(uint8_t on) override;
    // The whole defect area (block and serial-number record), at most 0x100000 bytes: the
    // byte count, 0 on any failure. The cap can cut the record off: the 32-byte record at N
    // (the block length of bytes 0-3) exists only when N + 32 <= the returned size.
    uint32_t ReadDefect(std::vector<uint8_t> &out) override;
    calvex::Rect AlignRoi(const calvex::Rect &rect) override;
    int32_t bWriteRoi(const calvex::Rect &rect) override;
    int32_t bWriteRoiN(const calvex::Rect *list, uint32_t count,
                       const calvex::Rect &merged) override;
    int32_t SetLed(uint16_t led, uint16_t state, uint16_t periodMs) override;
    // Chunked EEPROM transfers: the bytes moved, or the first failure. A range that leaves the
    // 16-bit address space, or the size the device reports, is E_INVALIDARG before any chunk.
    int32_t ReadEEPROM(uint32_t address, uint8_t *buffer, uint32_t length) override;
    int32_t WriteEEPROM(uint32_t address, const uint8_t *buffer, uint32_t length) override;
    // The size in bytes (also into *size when given), or a negative result code.
    int32_t GetEEPROMSize(uint32_t *size) override;
    int32_t IspSetWB(const int32_t gains[3]) override;
    int32_t IspSetBB(const uint16_t offsets[3]) override;
    int32_t IspSetMatrix(const double coefficients[9]) override;
    int32_t IspSetAWBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) override;
    int32_t IspSetAERect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) override;
    int32_t IspSetABBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) override;
    int32_t IspSetGamma(const uint16_t *table, uint8_t bitDepth) override;
    int32_t Pause(int32_t pause) override;
    int32_t DdrFlush() override;
    int32_t SetRealTime(int32_t value) override;
    int32_t Reload() override;
    int32_t GetSequencerMode(uint8_t *mode) override;
    int32_t bSetSequencerNumber(uint32_t count) override;
    int32_t GetHeartbeat(uint32_t *periodMs) override;
    int32_t SetHeartbeat(uint32_t periodMs) override;
    int32_t GetHwEvent(uint16_t event) override;
    int32_t SetHwEvent(uint16_t event, uint8_t state) override;
    int32_t SetTestPattern(int32_t pattern) override;
    int32_t bEnableLevelRange(int32_t on) override;
    int32_t bWriteLevelRange(uint16_t mode, const calvex::Rect *rect, const uint16_t *low,
                             const uint16_t *high) override;
    int32_t SetHdrKb(uint16_t k, uint16_t b) override;
    int32_t SetHdrThreshold(uint16_t threshold) override;
    int32_t WriteRegister(uint16_t address, uint16_t value) override;
    int32_t ReadRegister(uint16_t address, uint16_t *value) override;
    int32_t SetReadoutMode(uint32_t mode) override;
    // Command word: zone in bits 24-31, operation in bits 0-23 (0 zone size, 1 erase unit,
    // 2 read/write unit, 3 busy, 4 read, 5 write, 6 erase, 0x54 busy allowance in ms).
    int32_t RwcFlash(uint32_t command, uint32_t address, uint32_t length,
                     uint8_t *buffer) override;
    int32_t UARTWrite(const uint8_t *data, uint16_t length) override;
    int32_t UARTRead(uint8_t *data, uint16_t length) override;
    int32_t ST4PlusGuide(uint8_t direction, uint32_t durationMs) override;
    int32_t ST4PlusGuideState() override;

    // --- Operations CUsb adds, in order -------------------------------------------------
    virtual void CloseUSB();
    virtual int32_t bLegacyInit(uint8_t stage);
    virtual void ReservedD();
    virtual uint8_t GetBoardVariant();
    virtual int32_t GetFpgaVersion(uint16_t *version);
    virtual int32_t GetTecTarget(int32_t *target);
    // Block check of the frame grab: copies the slot's block and returns true when it fits.
    virtual bool OnGrabPacket(calvex::GrabBlock &block, uint32_t slot);
    virtual uint8_t EepromWriteRequest();
    virtual uint8_t EepromReadRequest();
    virtual void bLegacyFini();
    virtual int32_t bCheckSelf();
    // Model hooks that program the sensor window; the defaults do nothing.
    virtual int32_t WriteRoiRegs(const calvex::Rect &rect);
    virtual int32_t WriteRoiNRegs(const calvex::Rect *list, uint32_t count,
                                  const calvex::Rect &merged);
    virtual void GetLevelRangeRegs(uint16_t regs[17]);
    // Register flash. A class declares its zones through FlashZoneSize (0: no such zone)
    // and FlashZoneBase (kNoFlashBase: none); CUsb declares none, so RwcFlash refuses every
    // data operation. FlashBusy answers 1 while busy, 0 when idle, or the read's failure.
    virtual int32_t FlashBusy();
    virtual uint32_t FlashZoneSize(uint8_t zone);
    virtual uint32_t FlashZoneBase(uint8_t zone);
    virtual int32_t FlashWrite(uint32_t address, const uint8_t *data, uint32_t length);
    // CUsb reads nothing and answers 0; a class that can read its flash overrides it.
    virtual int32_t FlashRead(uint32_t address, uint8_t *buffer, uint32_t length);
    // Starts the erase of the range and returns; callers poll FlashBusy.
    virtual int32_t FlashErase(uint32_t address, uint32_t length);
    static constexpr uint32_t kNoFlashBase = 0xFFFFFFFFu;

    // --- Vendor requests and register access --------------------------------------------
    // One control transfer, 2000 ms timeout. S_OK whatever the number of bytes moved (stored
    // in *count when given); E_UNEXPECTED without a handle; E_BUSY inside event handling.
    int32_t VenReq(const calvex::VenReqSetup &setup, void *data, uint16_t length,
                   uint32_t *count = nullptr);
    // OUT without data from firmware level 256, else IN with a discarded 1-byte reply.
    int32_t SendRegRequest(uint8_t request, uint16_t index, uint16_t value);
    int32_t WriteReg(uint16_t address, uint16_t value);
    int32_t WriteReg26(uint16_t address, uint16_t value);
    // Reads twice, 1 ms apart, and keeps the second (big-endian) reply.
    int32_t ReadReg(uint16_t address, uint16_t *value);
    int32_t WriteFpgaReg(uint16_t address, uint16_t value);
    int32_t WriteFpgaReg32(uint16_t address, uint32_t value);
    int32_t ReadFpgaReg32(uint16_t address, uint32_t *value);
    int32_t bReadFPGA(uint16_t address, uint16_t *value);
    int32_t WriteReg8x2(uint16_t addressPair, uint16_t value);
    int32_t WriteSensorReg8(uint16_t address, uint8_t value);
    // 0 when the transfer fails.
    uint8_t ReadLinkStatus();
    int32_t Set7415Format(uint16_t a, uint16_t b);
    int32_t SendFlushRequest();
    // The open device's release number (bcdDevice), the firmware level; 0 without a device
    // at the id's bus and address. Needs an open handle.
    uint16_t GetRevision();
    bool IsUsb2Only() const;

    // Register tables: (register, value) pairs, length in 16-bit words; register 0xFFFF is a
    // pause of value ms (0 yields once), a row marked absent (absent_rows.h) is skipped. The first
    // failure ends the walk.
    int32_t WriteRegTable(const uint16_t *table, uint32_t length);
    int32_t WriteReg26Table(const uint16_t *table, uint32_t length);
    int32_t WriteReg8x2Table(const uint16_t *table, uint32_t length);

    // Bulk register blocks, length in bytes, sent unmixed but for the entries marked absent
    // (absent_rows.h), which are left out.
    int32_t bWriteRegBulk(uint32_t length, const void *block);
    int32_t bWriteSonyI2CBulk(uint32_t length, const void *block);
    int32_t bWriteHwBulk(uint32_t length, const void *block);

    // --- ISP and register-level services -------------------------------------------------
    int32_t IspSetBayer(int32_t mode);
    int32_t IspSetDebayer(int32_t mode);
    int32_t IspEnGamma();
    int32_t IspSetup(uint8_t bayer, uint8_t debayer);
    // Re-applies the video ROI after a still capture.
    int32_t IsRoiSize(int32_t width, int32_t height);
    static float TenthsToFloat(uint16_t raw);

    // --- Members, in order after the Cam part -------------------------------------------
    uint32_t transferCount_;
    uint32_t blockSize_ = 0;
    uint8_t endpoint_;
    uint8_t c7415Mode_;
    uint8_t coolerState_ = 0; // last TEC/cooler value written
    char deviceId_[calvex::kDeviceIdMax + 1] = {};
    uint16_t session_ = 0;
    uint16_t vendorId_ = 0;
    uint16_t productId_ = 0;
    uint16_t firmwareLevel_ = 0; // bcdDevice; 256 and above: new open/close and OUT writes
    uint16_t fpgaVersion_ = 0;
    std::atomic<uint32_t> retryCount_{0};
    std::atomic<uint32_t> packetCount_{0};
    std::atomic<uint32_t> badPacketCount_{0};
    uint8_t boardVariant_ = 0;
    uint8_t deviceVersion_ = 0; // from ReadLinkStatus at open; 51+: bulk ISP rectangles
    // Below firmware level 256 the close sends the legacy stop; accessories clear it.
    uint8_t legacyClose_ = 1;

    // The seam for waits: models and helpers sleep on it.
    calvex::Clock &clock() const { return clock_; }
    // Releases interface 0, the device handle and the context; the close order calls it after
    // CloseUSB, the destructor again (a second call does nothing).
    void DelHandle();

protected:
    calvex::UsbContext *context_ = nullptr;
    calvex::UsbDeviceHandle *handle_ = nullptr;
    calvex::UsbTransfer *auxTransfer_ = nullptr;
    calvex::UsbTransfer *transfers_[calvex::kMaxTransfers] = {};
    uint8_t *buffers_[calvex::kMaxTransfers] = {};
    bool deviceMemory_[calvex::kMaxTransfers] = {};
    std::mutex transferMutex_; // serialises bulk submission and the grab's restart bookkeeping
    calvex::UsbBackend &backend_;
    calvex::Clock &clock_;

    uint16_t mask(uint16_t field) const;
    // Frees the auxiliary transfer, the bulk transfers and their buffers, each by its kind.
    void FreeTransfers();

private:
    static void GrabCallback(calvex::UsbTransfer *transfer);
    // One completion of the grab, with its context's lock held (on any pumping thread).
    void OnGrabCompletion(calvex::UsbTransfer *transfer);
    void SubmitTransfer(calvex::GrabContext &grab);
    void CancelInFlight(calvex::GrabContext &grab);
    using PairWriter = int32_t (CUsb::*)(uint16_t, uint16_t);
    int32_t walkTable(const uint16_t *table, uint32_t length, PairWriter writer);
    int32_t sendBulk(uint8_t request, uint32_t chunk, uint32_t length, const void *block);
    int32_t writeIspRect(uint16_t base, uint16_t x, uint16_t width, uint16_t y, uint16_t height);

    friend struct CUsbTestAccess;
    friend struct CUsbOpenTestAccess;
};

// C7415 block layout: case a (a multiple of the block size), b (the remainder a multiple of
// 16384 bytes) or c (any other remainder, followed by a zero-length block).
void Calc7415(calvex::GrabBlock &block);

// The open device of a camera id "wx-bus-address-vid-pid": context, handle with interface 0
// claimed, and the descriptor's vendor and product id. E_INVALIDARG for an id that does not
// parse (nothing touched), E_FAIL when no device sits at that bus and address, else the
// mapped libusb failure. On failure *context and *handle may hold what was made so far.
int32_t UsbOpen(calvex::UsbBackend &backend, const char *id, calvex::UsbContext **context,
                calvex::UsbDeviceHandle **handle, uint16_t *vendorId, uint16_t *productId);

// Reads size bytes of the defect area at address (request 0x20); the count, 0 on any failure.
uint32_t bDPRead(CUsb &device, uint8_t *buffer, uint32_t size, uint32_t address);
// The user name of the camera with this id through a temporary handle released within the
// call; the open failure when the device cannot be opened (for example, held elsewhere).
int32_t UsbGetNameByDevice(calvex::UsbBackend &backend, const char *id, char name[64]);
int32_t UsbPutNameByDevice(calvex::UsbBackend &backend, const char *id, const char *name);
// The AD-offset record ("$1A", data, "#2D", zeros; 20 bytes at EEPROM address 72). At most
// 14 data bytes. The write's result (20) or E_INVALIDARG.
int32_t GWrAdOffset(Cam &camera, const uint8_t *data, uint8_t length);
class PlBase;
// The accessories' configuration block, read through the camera of the processing part.
calvex::EepromCfg LoadEEPROMCfg(PlBase &pl);
// Writes the configuration block ('X','W', version, u16 length, the bytes compressed with
// bzip2) at EEPROM address 0 of the camera; nothing when it would exceed maxLength bytes.
void SaveEEPROMCfg(PlBase &pl, uint8_t version, const uint8_t *bytes, uint32_t count,
                   uint32_t maxLength);
