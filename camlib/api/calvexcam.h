#pragma once
/*
 * libcalvexcam: the public C interface of the camera library.
 *
 * Every camera operation takes the handle returned by Calvexcam_Open and answers a result
 * code (HRESULT, calvexcam_types.h): negative is a failure, S_OK success, S_FALSE "accepted,
 * nothing changed", E_NOTIMPL "the camera does not offer this", E_POINTER "a required output
 * pointer is null", E_INVALIDARG "null handle or bad argument", E_UNEXPECTED "wrong state".
 * A null handle is the only invalid handle the library detects: a closed handle must never be
 * used again.
 *
 * Units: exposure times in microseconds, temperatures in tenths of a degree Celsius, gains on
 * the model's scale (100 = 1x), white-balance gains with 256 as unity.
 *
 * The camera id may carry a configuration string after its first ';' ("json=<file>",
 * "ini=<file>", "eeprom[=<address>]", "wb=temptint|rgb", "ae=<bool>", ...). Settings files named
 * there are read and written exactly as the calling program names them: the id is trusted
 * input of the caller.
 *
 * Callbacks run on library threads (data callbacks on the pipeline thread); they must not call
 * Calvexcam_Stop or Calvexcam_Close.
 */

#include "camlib/api/calvex_export.h"
#include "camlib/api/calvexcam_types.h"

#ifdef __cplusplus
#define CALVEXCAM_NOEXCEPT noexcept
extern "C" {
#else
#define CALVEXCAM_NOEXCEPT
#endif

/* Opaque camera handle. */
typedef struct CalvexcamHandle *HCalvexcam;

/* ------------------------------------------------------------------------------------------
 * Records.
 * ---------------------------------------------------------------------------------------- */

/* A rectangle in pixels of the delivered frame; right and bottom are exclusive. */
typedef struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} RECT;

/* Image description handed to dataCallback and dataCallbackExt (40 bytes). */
typedef struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression; /* 0 processed, else the FourCC of raw data */
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} BITMAPINFOHEADER;

/* Lens information of a camera with a lens autofocus controller (48 bytes). The controller
 * fills the values; the library copies them. */
typedef struct LensInfo {
    uint16_t lensId;
    uint8_t lensType;
    uint8_t statusAfmf;
    int16_t maxFocalLength;
    int16_t curFocalLength;
    int16_t minFocalLength;
    uint16_t focusMotorMin; /* relative to the motor's base position */
    uint16_t focusMotorMax;
    uint16_t reserved14;
    int16_t posFocus;
    int16_t maxFocus;
    uint8_t apertureBytes[4]; /* the last one is the aperture set by put_AFAperture */
    int32_t focusMotorPos;
    int32_t apertureValue;
    const char *description[2];
} LensInfo;

/* State of the lens autofocus controller. */
typedef struct AFState {
    int32_t state;
    int32_t position;
    uint8_t status;
} AFState;

/* Focus-motor record: three 64-bit words and one 32-bit word. */
#pragma pack(push, 4)
typedef struct FocusMotor {
    int64_t word[3];
    int32_t last;
} FocusMotor;
#pragma pack(pop)

/* Self-trigger parameters (36 bytes). */
typedef struct SelfTriggerParams {
    uint32_t sensing[4];   /* x, y, width, height of the sensing window */
    uint32_t threshold[2]; /* brightness thresholds */
    uint32_t expoTime;     /* microseconds while waiting for the trigger */
    uint16_t expoGain;     /* gain while waiting */
    uint16_t count[2];     /* frame counts, each 1..1000 */
} SelfTriggerParams;

/* One stored preset (384 bytes): a NUL-terminated name and the settings it restores. */
typedef struct PresetRecord {
    char name[128];
    uint8_t settings[256];
} PresetRecord;

CALVEX_STATIC_ASSERT(sizeof(RECT) == 16, "RECT size");
CALVEX_STATIC_ASSERT(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER size");
CALVEX_STATIC_ASSERT(offsetof(BITMAPINFOHEADER, biCompression) == 16, "biCompression");
CALVEX_STATIC_ASSERT(offsetof(BITMAPINFOHEADER, biSizeImage) == 20, "biSizeImage");
CALVEX_STATIC_ASSERT(sizeof(LensInfo) == 48, "LensInfo size");
CALVEX_STATIC_ASSERT(offsetof(LensInfo, focusMotorMin) == 10, "LensInfo.focusMotorMin");
CALVEX_STATIC_ASSERT(offsetof(LensInfo, apertureBytes) == 20, "LensInfo.apertureBytes");
CALVEX_STATIC_ASSERT(offsetof(LensInfo, focusMotorPos) == 24, "LensInfo.focusMotorPos");
CALVEX_STATIC_ASSERT(offsetof(LensInfo, description) == 32, "LensInfo.description");
CALVEX_STATIC_ASSERT(sizeof(AFState) == 12, "AFState size");
CALVEX_STATIC_ASSERT(sizeof(FocusMotor) == 28, "FocusMotor size");
CALVEX_STATIC_ASSERT(offsetof(FocusMotor, last) == 24, "FocusMotor.last");
CALVEX_STATIC_ASSERT(sizeof(SelfTriggerParams) == 36, "SelfTriggerParams size");
CALVEX_STATIC_ASSERT(offsetof(SelfTriggerParams, expoGain) == 28, "SelfTriggerParams.expoGain");
CALVEX_STATIC_ASSERT(offsetof(SelfTriggerParams, count) == 30, "SelfTriggerParams.count");
CALVEX_STATIC_ASSERT(sizeof(PresetRecord) == 384, "PresetRecord size");

/* ------------------------------------------------------------------------------------------
 * Callbacks. ctx is the caller's context pointer given together with the callback.
 * ---------------------------------------------------------------------------------------- */

/* dataCallback: a finished frame (still = 1 for a still image). */
typedef void (*CalvexcamDataCallback)(const void *data, const BITMAPINFOHEADER *header, int still,
                                      void *ctx);
/* dataCallbackV2 / dataCallbackV3: the same with the leading part of the frame record. */
typedef void (*CalvexcamDataCallbackV2)(const void *data, const WexocamFrameInfoV2 *info, int still,
                                        void *ctx);
typedef void (*CalvexcamDataCallbackV3)(const void *data, const WexocamFrameInfoV3 *info, int still,
                                        void *ctx);
/* dataCallbackExt: frame, raw copy, second (16-bit) output, the whole frame record, pixel
 * format, FourCC of the raw data, an unused null pointer. */
typedef void (*CalvexcamDataCallbackExt)(const void *data, const BITMAPINFOHEADER *header,
                                         int still, const void *raw, const void *second,
                                         const WexocamFrameInfoExt *info, unsigned pixelFormat,
                                         unsigned fourcc, const void *reserved, void *ctx);
/* bufferCallback: asks the caller for output buffers (output, raw, second); the callee fills
 * the three pointers or leaves them null. */
typedef void (*CalvexcamBufferCallback)(int still, unsigned char **buffer, unsigned char **raw,
                                        unsigned char **second, unsigned pixelFormat, void *ctx);
/* eventCallback: one EVT_* code. */
typedef void (*CalvexcamEventCallback)(unsigned event, void *ctx);
/* eventCallbackV2: one EVT_* code with its data (length bytes, may be null). */
typedef void (*CalvexcamEventCallbackV2)(unsigned event, const void *data, unsigned length,
                                         void *ctx);
/* Result of Calvexcam_AwbOnce in temperature/tint form. */
typedef void (*CalvexcamTempTintCallback)(int temp, int tint, void *ctx);
/* Result of AwbInit: three gains R, G, B on the -127..127 scale. */
typedef void (*CalvexcamWhiteBalanceCallback)(const int gain[3], void *ctx);
/* Result of Calvexcam_AbbOnce: three black offsets R, G, B. */
typedef void (*CalvexcamBlackBalanceCallback)(const unsigned short offset[3], void *ctx);
/* Exposure time or gain changed by auto exposure. */
typedef void (*CalvexcamExposureCallback)(void *ctx);
/* Colour/monochrome output changed. */
typedef void (*CalvexcamChromeCallback)(void *ctx);
/* Four 256-bin histograms: luma, red, green, blue. */
typedef void (*CalvexcamHistogramCallback)(const float *luma, const float *red, const float *green,
                                           const float *blue, void *ctx);
/* Per-level histogram: counts of one channel (bits | 0x8000) or of R, G and B one after the
 * other (bits). */
typedef void (*CalvexcamHistogramCallbackV2)(const int *counts, unsigned bits, void *ctx);
/* Observes a raw frame: code 'F' before the raw corrections, 'B' after them, 'D' right before
 * demosaicing. */
typedef void (*CalvexcamProcessCallback)(unsigned code, int still, unsigned fourcc, int width,
                                         int height, const void *data, unsigned pixelFormat,
                                         void *ctx);
/* Replaces the built-in demosaic: fills output from the raw input. */
typedef void (*CalvexcamDemosaicCallback)(unsigned fourcc, int width, int height, const void *input,
                                          void *output, unsigned bits, void *ctx);
/* Sees each raw frame of a processed stream (not in raw mode) after its raw preparation (ROI
 * crop, zero offset, binning, zero padding) and before its processing, and alone each frame the
 * frame-rate limit skips. info: for a ROI frame the frame record with the size of data, else
 * null. Runs on the pipeline thread. */
typedef void (*CalvexcamRawCallback)(const void *data, const WexocamFrameInfoExt *info,
                                     unsigned pixelFormat, void *ctx);
/* Hot-plug and network-manager notifications. */
typedef void (*CalvexcamNotifyCallback)(void *ctx);
/* Firmware update progress in percent. */
typedef void (*CalvexcamProgressCallback)(int percent, void *ctx);
/* Microcontroller programming progress. */
typedef void (*CalvexcamMcuProgressCallback)(int percent, void *ctx, unsigned remainder,
                                             unsigned total);

/* ------------------------------------------------------------------------------------------
 * Trace log and private flag word.
 * DllgetPrivateFlag returns the word; DllputPrivateFlag(set, mask) makes it
 * set | (word & ~mask) and returns 0. Calvexcam_log_Level (0..4) and Calvexcam_log_File (path)
 * return S_OK, S_FALSE (level unchanged), E_INVALIDARG, E_UNEXPECTED (a log is already open),
 * E_ACCESSDENIED or E_FAIL.
 * ---------------------------------------------------------------------------------------- */

CALVEX_EXPORT unsigned DllgetPrivateFlag(void) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT int DllputPrivateFlag(unsigned set, unsigned mask) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_log_Level(unsigned level) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_log_File(const char *path) CALVEXCAM_NOEXCEPT;

/* ------------------------------------------------------------------------------------------
 * Handle-less exports, secondary-interface exports, streaming, pull and trigger exports.
 *
 * DllPrefix returns "Calvexcam": every camera operation is resolved as prefix + "_" + name.
 * Text results are constant and owned by the library.
 * DllReadPtr without a handle answers "maxdefectsize" and "maxdefectpixel".
 * Calvexcam_put_Option/get_Option with a null handle serve OPT_GVSPLOST and OPT_GVCPLOST
 * (0..10000); any other code gives E_INVALIDARG.
 * Pull exports: buffer (out; null only reports the next frame size), bits (output bits per
 * pixel), rowPitch (bytes per row, 0 = the default pitch), info (out, the leading part of the
 * frame record). They return S_OK, E_PENDING (no frame yet), E_INVALIDARG (null handle; null
 * buffer without an info pointer) or the camera failure; info is written only on success.
 * Start exports: E_INVALIDARG for a null handle or a missing data callback.
 * TriggerSync waits for one triggered frame (timeoutMs, 0xFFFFFFFF = no limit).
 * ---------------------------------------------------------------------------------------- */

CALVEX_EXPORT HRESULT Calvexcam_query_Name(HCalvexcam h, char *name) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_set_Name(HCalvexcam h, const char *name) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllWritePtr(HCalvexcam h, const char *name, unsigned size,
                                  const void *data) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllReadPtr(HCalvexcam h, const char *name, unsigned size,
                                 void *out) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllSetHwEvent(HCalvexcam h, unsigned short index, int enable,
                                    unsigned data) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllWrEEPROM(HCalvexcam h, unsigned addr, const unsigned char *buffer,
                                  unsigned length) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllRdEEPROM(HCalvexcam h, unsigned addr, unsigned char *buffer,
                                  unsigned length) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllIspEnable(HCalvexcam h, int value) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllResetDefect(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllVenReq(HCalvexcam h, unsigned flag, unsigned char request,
                                unsigned char requestType, unsigned short index,
                                unsigned short value, unsigned char *data, unsigned length,
                                unsigned *transferred) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllRwcFlash(HCalvexcam h, unsigned action, unsigned addr, unsigned length,
                                  void *buffer) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_SerialNumber(HCalvexcam h, char sn[32]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_FwVersion(HCalvexcam h, char *version) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_HwVersion(HCalvexcam h, char *version) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_ProductionDate(HCalvexcam h, char *date) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_FpgaVersion(HCalvexcam h, char *version) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Revision(HCalvexcam h,
                                             unsigned short *revision) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_StillResolutionNumber(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_StillResolution(HCalvexcam h, unsigned index, int *width,
                                                    int *height) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_ST4PlusGuide(HCalvexcam h, unsigned direction,
                                             unsigned durationMs) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_ST4PlusGuideState(HCalvexcam h) CALVEXCAM_NOEXCEPT;

/*
 * Start streaming in push mode: each finished frame is handed to fn(data, header, still, ctx)
 * on the pipeline thread. h: in, camera handle. fn: in, data callback, required. ctx: in,
 * passed back unchanged. V2 hands the 24-byte frame record instead of the header; V3 also
 * takes an event callback (eventFn(EVT_* code, eventCtx)).
 * Returns S_OK; S_FALSE (accessory device: nothing started); E_INVALIDARG (null handle or
 * null fn); E_UNEXPECTED (already streaming); E_NOTIMPL (pixel format not available at the
 * current resolution); E_OUTOFMEMORY (the frame buffers could not be allocated, the memory ran
 * out, or the system gave no thread for a worker); E_FAIL (the start failed in another way); or
 * the device failure. After any failure nothing is left running and the camera is not
 * streaming: a later start may succeed.
 */
CALVEX_EXPORT HRESULT Calvexcam_StartPushMode(HCalvexcam h, CalvexcamDataCallback fn,
                                              void *ctx) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_StartPushModeV2(HCalvexcam h, CalvexcamDataCallbackV2 fn,
                                                void *ctx) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_StartPushModeV3(HCalvexcam h, CalvexcamDataCallbackV2 fn, void *ctx,
                                                CalvexcamEventCallback eventFn,
                                                void *eventCtx) CALVEXCAM_NOEXCEPT;

/*
 * Start streaming in pull mode: eventFn(EVT_* code, eventCtx) announces each frame
 * (EVT_IMAGE, EVT_STILLIMAGE) and errors (EVT_ERROR, EVT_DISCONNECTED); fetch frames with the
 * Pull exports. h: in. eventFn: in, may be null (events are then dropped). eventCtx: in.
 * Results as Calvexcam_StartPushMode. DllStartPullModeWithCallbackExt takes an event callback
 * with event data (required: E_INVALIDARG when null).
 */
CALVEX_EXPORT HRESULT Calvexcam_StartPullModeWithCallback(HCalvexcam h,
                                                          CalvexcamEventCallback eventFn,
                                                          void *eventCtx) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllStartPullModeWithCallback(HCalvexcam h, CalvexcamEventCallback eventFn,
                                                   void *eventCtx) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllStartPullModeWithCallbackExt(HCalvexcam h,
                                                      CalvexcamEventCallbackV2 eventFn,
                                                      void *eventCtx) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_SnapN(HCalvexcam h, unsigned index,
                                      unsigned count) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_SnapR(HCalvexcam h, unsigned index,
                                      unsigned count) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_TriggerSync(HCalvexcam h, unsigned timeoutMs, void *buffer,
                                            int bits, int rowPitch,
                                            WexocamFrameInfoV3 *info) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_TriggerSyncV4(HCalvexcam h, unsigned timeoutMs, void *buffer,
                                              int bits, int rowPitch,
                                              WexocamFrameInfoV4 *info) CALVEXCAM_NOEXCEPT;

/*
 * Pull one finished frame (video, or still for the Still forms and for still = 1).
 * h: in. buffer: out, the caller's image buffer of pitch x height bytes (null: only report
 * the next frame's size, leaving it queued). bits: in, output bits per pixel (8, 16, 24, 32,
 * 48 or 64; 0 = the natural depth). rowPitch: in, bytes from row to row: 0 = rows padded
 * to a multiple of 4 bytes, -1 = packed rows (raw data is packed for both).
 * width, height (plain forms) / info: out, the frame's size in pixels or the leading 24, 40,
 * 104 or 112 bytes of its frame record; may be null when buffer is not. timeoutMs (Wait forms): in,
 * milliseconds to wait, 0 = try once; the Pull forms try once.
 * Returns S_OK; E_PENDING (no frame queued yet; not an error); E_INVALIDARG (null handle,
 * null buffer without the outputs, bits not accepted); E_UNEXPECTED (not streaming, also once
 * a failed frame read has ended the stream, frames still queued or not, until Stop);
 * E_OUTOFMEMORY (rowPitch smaller than a row); E_TIMEOUT (Wait forms). The outputs are
 * written only on success.
 */
CALVEX_EXPORT HRESULT Calvexcam_PullImage(HCalvexcam h, void *buffer, int bits, unsigned *width,
                                          unsigned *height) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_PullStillImage(HCalvexcam h, void *buffer, int bits,
                                               unsigned *width,
                                               unsigned *height) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_PullImageWithRowPitch(HCalvexcam h, void *buffer, int bits,
                                                      int rowPitch, unsigned *width,
                                                      unsigned *height) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_PullStillImageWithRowPitch(HCalvexcam h, void *buffer, int bits,
                                                           int rowPitch, unsigned *width,
                                                           unsigned *height) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_PullImageV2(HCalvexcam h, void *buffer, int bits,
                                            WexocamFrameInfoV2 *info) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_PullStillImageV2(HCalvexcam h, void *buffer, int bits,
                                                 WexocamFrameInfoV2 *info) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_PullImageWithRowPitchV2(HCalvexcam h, void *buffer, int bits,
                                                        int rowPitch, WexocamFrameInfoV2 *info)
    CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllPullImageWithRowPitchV2(HCalvexcam h, void *buffer, int bits, int rowPitch,
                                                 WexocamFrameInfoV2 *info) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_PullStillImageWithRowPitchV2(HCalvexcam h, void *buffer, int bits,
                                                             int rowPitch, WexocamFrameInfoV2 *info)
    CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_PullImageV3(HCalvexcam h, void *buffer, int still, int bits,
                                            int rowPitch,
                                            WexocamFrameInfoV3 *info) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllPullImageV3(HCalvexcam h, void *buffer, int still, int bits, int rowPitch,
                                     WexocamFrameInfoV3 *info) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_PullImageV4(HCalvexcam h, void *buffer, int still, int bits,
                                            int rowPitch,
                                            WexocamFrameInfoV4 *info) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllPullImageV4(HCalvexcam h, void *buffer, int still, int bits, int rowPitch,
                                     WexocamFrameInfoV4 *info) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_WaitImageV3(HCalvexcam h, unsigned timeoutMs, void *buffer,
                                            int still, int bits, int rowPitch,
                                            WexocamFrameInfoV3 *info) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_WaitImageV4(HCalvexcam h, unsigned timeoutMs, void *buffer,
                                            int still, int bits, int rowPitch,
                                            WexocamFrameInfoV4 *info) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllPullImageExt(HCalvexcam h, void *buffer, int still, int bits, int rowPitch,
                                      WexocamFrameInfoExt *info) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_AbbOnce(HCalvexcam h, CalvexcamBlackBalanceCallback fn,
                                        void *ctx) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_AbbOnePush(HCalvexcam h, CalvexcamBlackBalanceCallback fn,
                                           void *ctx) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_AwbOnce(HCalvexcam h, CalvexcamTempTintCallback fn,
                                        void *ctx) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_AwbOnePush(HCalvexcam h, CalvexcamTempTintCallback fn,
                                           void *ctx) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_DfcOnce(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_DfcOnePush(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_FfcOnce(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_FfcOnePush(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT const char *DllPrefix(void) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT const char *DllCompany(void) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT const char *DllMmgrName(void) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT const char *DllCamName(void) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT const char *DllVersion(void) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT const char *Calvexcam_Version(void) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT void DllAppName(const char *name) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT int DllAfStep(void) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllGetDefAE(unsigned *timeUs, unsigned short *gain) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT const char *Calvexcam_get_PixelFormatName(int format) CALVEXCAM_NOEXCEPT;

/* ------------------------------------------------------------------------------------------
 * Camera operations (handle, arguments): traced while debug or verbose tracing is on.
 * The trace line is written before the handle is checked. A null handle gives E_INVALIDARG;
 * otherwise the camera's operation runs with the arguments unchanged and its result comes
 * back unchanged. Calvexcam_Stop always answers S_OK for a non-null handle;
 * Calvexcam_Close ends the camera object: the handle must not be used afterwards.
 * Calvexcam_Snap requests one still at a still-resolution index.
 * ---------------------------------------------------------------------------------------- */

CALVEX_EXPORT HRESULT Calvexcam_put_Binning(HCalvexcam h, const char *name,
                                            const char *mode) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_export_Cfg(HCalvexcam h, const char *target) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_AFFMPos(HCalvexcam h, int position) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_AFAperture(HCalvexcam h, int aperture) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_AFRoi(HCalvexcam h, unsigned x, unsigned y, unsigned width,
                                          unsigned height) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_AFMode(HCalvexcam h, unsigned mode, int fixedWd,
                                           unsigned nearPos, unsigned farPos) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_SelfTrigger(HCalvexcam h,
                                                const SelfTriggerParams *params) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_RoiN(HCalvexcam h, const unsigned *x, const unsigned *y,
                                         const unsigned *width, const unsigned *height,
                                         unsigned count) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_VignetMidPointInt(HCalvexcam h,
                                                      int midPoint) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_VignetAmountInt(HCalvexcam h, int amount) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_VignetEnable(HCalvexcam h, int enable) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_InitWBGain(HCalvexcam h,
                                               const unsigned short gain[3]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_ColorMatrix(HCalvexcam h,
                                                const double matrix[9]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Curve(HCalvexcam h, const unsigned char *table8,
                                          const unsigned short *table16) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Linear(HCalvexcam h, const unsigned char *table8,
                                           const unsigned short *table16) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_write_UART(HCalvexcam h, const unsigned char *buffer,
                                           unsigned length) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_IoControl(HCalvexcam h, unsigned ioLine, unsigned type,
                                          int outValue, int *inValue) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Roi(HCalvexcam h, unsigned x, unsigned y, unsigned width,
                                        unsigned height) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_XY(HCalvexcam h, int x, int y) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_feed_Pipe(HCalvexcam h, unsigned pipe) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_write_Pipe(HCalvexcam h, unsigned pipe, const void *buffer,
                                           unsigned length) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_rwc_Flash(HCalvexcam h, unsigned action, unsigned addr,
                                          unsigned length, void *buffer) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_write_EEPROM(HCalvexcam h, unsigned addr,
                                             const unsigned char *buffer,
                                             unsigned length) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_LEDState(HCalvexcam h, unsigned short led, unsigned short state,
                                             unsigned short periodMs) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_LevelRangeAuto(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_ChromeCallback(HCalvexcam h, CalvexcamChromeCallback fn,
                                                   void *ctx) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_ExpoCallback(HCalvexcam h, CalvexcamExposureCallback fn,
                                                 void *ctx) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_LevelRangeV2(HCalvexcam h, unsigned short mode,
                                                 const RECT *rect, const unsigned short low[4],
                                                 const unsigned short high[4]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_LevelRange(HCalvexcam h, const unsigned short low[4],
                                               const unsigned short high[4]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_Flush(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_RealTime(HCalvexcam h, int value) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_ABBAuxRect(HCalvexcam h, const RECT *rect) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_AEAuxRect(HCalvexcam h, const RECT *rect) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_AWBAuxRect(HCalvexcam h, const RECT *rect) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Mode(HCalvexcam h, int skip) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_HZ(HCalvexcam h, int hz) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Speed(HCalvexcam h, unsigned short speed) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Negative(HCalvexcam h, int negative) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_HFlip(HCalvexcam h, int flip) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_VFlip(HCalvexcam h, int flip) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Chrome(HCalvexcam h, int chrome) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Gamma(HCalvexcam h, int gamma) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Contrast(HCalvexcam h, int contrast) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Brightness(HCalvexcam h, int brightness) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Saturation(HCalvexcam h, int saturation) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Hue(HCalvexcam h, int hue) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_FpncImport(HCalvexcam h, const char *path) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_DfcImport(HCalvexcam h, const char *path) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_FfcImport(HCalvexcam h, const char *path) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_FpncOnce(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_BlackBalance(HCalvexcam h,
                                                 const unsigned short offset[3]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_WhiteBalanceGain(HCalvexcam h,
                                                     const int gain[3]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_TempTint(HCalvexcam h, int temp, int tint) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_AwbInit(HCalvexcam h, CalvexcamWhiteBalanceCallback fn,
                                        void *ctx) CALVEXCAM_NOEXCEPT;

/*
 * Analog gain on the model's scale (100 = 1x). put: gain in, within get_ExpoAGainRange, else
 * E_INVALIDARG; E_NOTIMPL when the model has no gain control (minimum = maximum); otherwise
 * S_OK or the device failure. get_ExpoAGain: gain out; E_NOTIMPL without gain control,
 * E_POINTER for a null pointer. get_ExpoAGainRange: minGain, maxGain, defGain out (each may
 * be null), always S_OK.
 */
CALVEX_EXPORT HRESULT Calvexcam_put_ExpoAGain(HCalvexcam h, unsigned short gain) CALVEXCAM_NOEXCEPT;

/*
 * Exposure time. put: timeUs in, microseconds within the range of get_ExpTimeRange, else
 * E_INVALIDARG. get_ExpoTime: timeUs out (the value auto exposure chose while it is on);
 * E_POINTER for a null pointer. get_RealExpoTime: timeUs out, the time the sensor really
 * uses. get_ExpTimeRange: minUs, maxUs, defUs out (each may be null), always S_OK.
 * E_UNEXPECTED: no processing pipeline (camera not fully opened).
 */
CALVEX_EXPORT HRESULT Calvexcam_put_ExpoTime(HCalvexcam h, unsigned timeUs) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_MinAutoExpoTimeAGain(HCalvexcam h, unsigned minTimeUs,
                                                         unsigned short minGain) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_MaxAutoExpoTimeAGain(HCalvexcam h, unsigned maxTimeUs,
                                                         unsigned short maxGain) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_AutoExpoRange(HCalvexcam h, unsigned maxTimeUs,
                                                  unsigned minTimeUs, unsigned short maxGain,
                                                  unsigned short minGain) CALVEXCAM_NOEXCEPT;

/*
 * Auto exposure target brightness: target in, 16..220 (only the low byte counts), else
 * E_INVALIDARG; S_FALSE when it is already the target. get_AutoExpoTarget: target out.
 */
CALVEX_EXPORT HRESULT Calvexcam_put_AutoExpoTarget(HCalvexcam h,
                                                   unsigned short target) CALVEXCAM_NOEXCEPT;

/*
 * Auto exposure: mode in, 0 off, 1 continuous, 2 once. get_AutoExpoEnable: mode out; E_POINTER
 * for a null pointer.
 */
CALVEX_EXPORT HRESULT Calvexcam_put_AutoExpoEnable(HCalvexcam h, int mode) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_eSize(HCalvexcam h, unsigned index) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Size(HCalvexcam h, int width, int height) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_Trigger(HCalvexcam h, unsigned short count) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_Snap(HCalvexcam h, unsigned index) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_Pause(HCalvexcam h, int pause) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_ZQR(HCalvexcam h, unsigned action, unsigned value,
                                    int *out) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_RoiMode(HCalvexcam h, int mode, unsigned xOffset,
                                            unsigned yOffset) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Temperature(HCalvexcam h, short temperature) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Process(HCalvexcam h, CalvexcamProcessCallback fn,
                                            void *ctx) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Demosaic(HCalvexcam h, CalvexcamDemosaicCallback fn,
                                             void *ctx) CALVEXCAM_NOEXCEPT;

/*
 * Options (OPT_* codes). put: option in, value in. get: option in, value out.
 * With a null handle only OPT_GVSPLOST and OPT_GVCPLOST (0..10000) are served.
 * Returns S_OK; S_FALSE (accepted, nothing changed); E_INVALIDARG (unknown code, value out of
 * range, write-only code read); E_NOTIMPL (the camera lacks the feature, read-only code
 * written); E_UNEXPECTED (not allowed while streaming, or no processing pipeline);
 * E_POINTER (get with a null value); E_WRONG_THREAD (put from a callback while streaming).
 * An option that rebuilds a running stream (bit depth, pixel format, byte order, trigger mode,
 * binning, rotation) keeps its change when the rebuilt stream cannot start, stops the camera
 * (as Calvexcam_Stop does) and answers that start's failure: the camera is then not streaming
 * until it is started again.
 */
CALVEX_EXPORT HRESULT Calvexcam_put_Option(HCalvexcam h, unsigned option,
                                           int value) CALVEXCAM_NOEXCEPT;

/*
 * Stop streaming: ends the worker threads, stops the device and writes the settings to their
 * storage. Must not be called from a callback. Returns S_OK for any non-null handle (also when
 * not streaming), E_INVALIDARG for a null handle.
 * Calvexcam_Close: stops, closes the device and frees the camera object; h is invalid
 * afterwards. Must not be called from a callback.
 */
CALVEX_EXPORT HRESULT Calvexcam_Stop(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT void Calvexcam_Close(HCalvexcam h) CALVEXCAM_NOEXCEPT;

/* ------------------------------------------------------------------------------------------
 * Camera queries (handle, out arguments): untraced, same frame. get_MonoMode, get_FanMaxSpeed,
 * get_MaxBitDepth, get_MaxSpeed, get_Field and get_ResolutionNumber return a number instead
 * of a result code (E_INVALIDARG still stands for a null handle). Calvexcam_query_Model returns
 * the camera's model record, null for a null handle.
 * ---------------------------------------------------------------------------------------- */

CALVEX_EXPORT HRESULT Calvexcam_get_BinningValue(HCalvexcam h, unsigned index,
                                                 const char **name) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_BinningNumber(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Binning(HCalvexcam h, const char **name,
                                            const char **mode) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_AFRoi(HCalvexcam h, unsigned *x, unsigned *y, unsigned *width,
                                          unsigned *height) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_AFState(HCalvexcam h, AFState *state) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_LensInfo(HCalvexcam h, LensInfo *info) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_PixelFormatSupport(HCalvexcam h, char index,
                                                       int *format) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_SelfTrigger(HCalvexcam h,
                                                SelfTriggerParams *params) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_VignetMidPointInt(HCalvexcam h,
                                                      int *midPoint) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_VignetAmountInt(HCalvexcam h, int *amount) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_VignetEnable(HCalvexcam h, int *enable) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_FrameRate(HCalvexcam h, unsigned *frames, unsigned *timeMs,
                                              unsigned *total) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_read_UART(HCalvexcam h, unsigned char *buffer,
                                          unsigned length) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Roi(HCalvexcam h, unsigned *x, unsigned *y, unsigned *width,
                                        unsigned *height) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_FocusMotor(HCalvexcam h, FocusMotor *motor) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_read_Pipe(HCalvexcam h, unsigned pipe, void *buffer,
                                          unsigned length) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_read_EEPROM(HCalvexcam h, unsigned addr, unsigned char *buffer,
                                            unsigned length) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_GetHistogram(HCalvexcam h, CalvexcamHistogramCallback fn,
                                             void *ctx) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_LevelRangeV2(HCalvexcam h, unsigned short *mode, RECT *rect,
                                                 unsigned short low[4],
                                                 unsigned short high[4]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_LevelRange(HCalvexcam h, unsigned short low[4],
                                               unsigned short high[4]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_PixelSize(HCalvexcam h, unsigned index, float *x,
                                              float *y) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Temperature(HCalvexcam h,
                                                short *temperature) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT int Calvexcam_get_MonoMode(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_ABBAuxRect(HCalvexcam h, RECT *rect) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_AEAuxRect(HCalvexcam h, RECT *rect) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_AWBAuxRect(HCalvexcam h, RECT *rect) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Mode(HCalvexcam h, int *skip) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_HZ(HCalvexcam h, int *hz) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT int Calvexcam_get_FanMaxSpeed(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Speed(HCalvexcam h, unsigned short *speed) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Negative(HCalvexcam h, int *negative) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_HFlip(HCalvexcam h, int *flip) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_VFlip(HCalvexcam h, int *flip) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Chrome(HCalvexcam h, int *chrome) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Gamma(HCalvexcam h, int *gamma) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Contrast(HCalvexcam h, int *contrast) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Brightness(HCalvexcam h, int *brightness) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Saturation(HCalvexcam h, int *saturation) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Hue(HCalvexcam h, int *hue) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_FpncExport(HCalvexcam h, const char *path) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_DfcExport(HCalvexcam h, const char *path) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_FfcExport(HCalvexcam h, const char *path) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_BlackBalance(HCalvexcam h,
                                                 unsigned short offset[3]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_WhiteBalanceGain(HCalvexcam h, int gain[3]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_TempTint(HCalvexcam h, int *temp, int *tint) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_ExpoAGainRange(HCalvexcam h, unsigned short *minGain,
                                                   unsigned short *maxGain,
                                                   unsigned short *defGain) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_ExpoAGain(HCalvexcam h,
                                              unsigned short *gain) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_ExpTimeRange(HCalvexcam h, unsigned *minUs, unsigned *maxUs,
                                                 unsigned *defUs) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_RealExpoTime(HCalvexcam h, unsigned *timeUs) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_ExpoTime(HCalvexcam h, unsigned *timeUs) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_MinAutoExpoTimeAGain(
    HCalvexcam h, unsigned *minTimeUs, unsigned short *minGain) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_MaxAutoExpoTimeAGain(
    HCalvexcam h, unsigned *maxTimeUs, unsigned short *maxGain) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_AutoExpoRange(HCalvexcam h, unsigned *maxTimeUs,
                                                  unsigned *minTimeUs, unsigned short *maxGain,
                                                  unsigned short *minGain) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_AutoExpoTarget(HCalvexcam h,
                                                   unsigned short *target) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_AutoExpoEnable(HCalvexcam h, int *mode) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_RawFormat(HCalvexcam h, unsigned *fourcc,
                                              unsigned *bits) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_ResolutionRatio(HCalvexcam h, unsigned index, int *numerator,
                                                    int *denominator) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Resolution(HCalvexcam h, unsigned index, int *width,
                                               int *height) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_FinalSize(HCalvexcam h, int *width,
                                              int *height) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Size(HCalvexcam h, int *width, int *height) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_RoiMode(HCalvexcam h, int *mode, unsigned *xOffset,
                                            unsigned *yOffset) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_GetHistogramV2(HCalvexcam h, CalvexcamHistogramCallbackV2 fn,
                                               void *ctx) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_RealTime(HCalvexcam h, int *value) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_eSize(HCalvexcam h, unsigned *index) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT int Calvexcam_get_MaxBitDepth(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT int Calvexcam_get_MaxSpeed(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT int Calvexcam_get_Field(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT int Calvexcam_get_ResolutionNumber(HCalvexcam h) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Option(HCalvexcam h, unsigned option,
                                           int *value) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT const WexocamModelV2 *Calvexcam_query_Model(HCalvexcam h) CALVEXCAM_NOEXCEPT;

/* ------------------------------------------------------------------------------------------
 * Camera ids, enumeration, open and names. Arrays hold room for 128 records; the count of
 * filled records is returned. Open returns null when the camera cannot be opened.
 * ---------------------------------------------------------------------------------------- */

/*
 * Open a camera. id: in, a camera id from enumeration, optionally followed by ';' and a
 * configuration string; null or "" opens the first camera; "$" or "@" open the first camera
 * with default parameters. Returns the handle, or null when the id cannot be parsed, matches
 * no model or the camera cannot be opened (see the trace log), also when the system gives no
 * thread for the lens autofocus controller of a lens-mount model. OpenByIndex: index in, into
 * the list of Calvexcam_EnumV2; null when index >= the count.
 */
CALVEX_EXPORT HCalvexcam Calvexcam_Open(const char *id) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HCalvexcam DllOpen(const char *id) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HCalvexcam Calvexcam_OpenByIndex(unsigned index) CALVEXCAM_NOEXCEPT;

/*
 * Enumerate cameras: USB, then GigE, then GenTL. devices: out, room for 128 records (may be
 * null: count only). Returns the number of records. DllEnumCamera and Calvexcam_EnumWithName
 * leave out accessory devices; EnumWithName shows user-given names as display names.
 */
CALVEX_EXPORT unsigned Calvexcam_Enum(WexocamDevice devices[128]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT unsigned Calvexcam_EnumV2(WexocamDeviceV2 devices[128]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT unsigned Calvexcam_EnumWithName(WexocamDeviceV2 devices[128]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT unsigned DllEnumCamera(WexocamDeviceV2 devices[128]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT unsigned DllEnumV2(WexocamDeviceV2 devices[128]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT const WexocamModelV2 *
Calvexcam_get_Model(unsigned short idVendor, unsigned short idProduct) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT const WexocamModelV2 *const *Calvexcam_all_Model(void) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_get_Name(const char *id, char name[64]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllgetName(const char *id, char name[64]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_put_Name(const char *id, const char *name) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllputName(const char *id, const char *name) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_Replug(const char *id) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllReplug(const char *id) CALVEXCAM_NOEXCEPT;

/* ------------------------------------------------------------------------------------------
 * Hot plug: fn(ctx) is called on a library thread after each arrival or departure of a USB
 * camera; a null fn stops the notification.
 * ---------------------------------------------------------------------------------------- */

CALVEX_EXPORT void Calvexcam_HotPlug(CalvexcamNotifyCallback fn, void *ctx) CALVEXCAM_NOEXCEPT;

/* ------------------------------------------------------------------------------------------
 * Utilities: demosaic and clarity of caller images, white-balance conversions, lens names,
 * network transports, firmware update (progress(percent, ctx)).
 * ---------------------------------------------------------------------------------------- */

/* YUYV/YUY2 input returns 0; other inputs S_OK, E_POINTER for a null buffer and E_INVALIDARG
 * (nothing written) for an empty size or an unsupported depth/output combination. */
CALVEX_EXPORT HRESULT Calvexcam_deBayer(unsigned fourcc, int width, int height, const void *input,
                                        void *output, unsigned char bitDepth) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_deBayerV2(unsigned fourcc, int width, int height,
                                          const void *input, void *output, unsigned char bitDepth,
                                          unsigned char bitCount) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT double Calvexcam_calc_ClarityFactor(const void *image, int bits, unsigned width,
                                                  unsigned height) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT double Calvexcam_calc_ClarityFactorV2(const void *image, int bits, unsigned width,
                                                    unsigned height, unsigned xOffset,
                                                    unsigned yOffset, unsigned xWidth,
                                                    unsigned yHeight) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT void Calvexcam_TempTint2Gain(int temp, int tint, int gain[3]) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_Gain2TempTint(const int gain[3], int *temp,
                                              int *tint) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT int DllAwbOnce(void *image, int width, int height, int left, int top, int right,
                             int bottom, int bits) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT const char *DllLensName(unsigned short lensId) CALVEXCAM_NOEXCEPT;
/* GigE support, started once per process; fn(ctx) is called on a library thread when the list
 * of GigE cameras changes (fn may be null). 0 when the support started or a first callback was
 * installed, 1 when nothing changed; E_OUTOFMEMORY when the system gave no thread for it:
 * nothing is left running, and the next call starts it again. */
CALVEX_EXPORT HRESULT DllGigeEnable(CalvexcamNotifyCallback fn, void *ctx) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT Calvexcam_GigeEnable(CalvexcamNotifyCallback fn,
                                           void *ctx) CALVEXCAM_NOEXCEPT;
/* GenTL support over the producer libraries listed in producers (ended by a null pointer or an
 * empty text), started once per process; fn(ctx) is called on a library thread when the list of
 * GenTL cameras changes. The number of paths when it started, 0 when none was given, 1 on every
 * call after the first; E_OUTOFMEMORY when the system gave no thread for it: nothing is kept,
 * and the next call is a first call again. */
CALVEX_EXPORT int DllInitGenTL(const char *const *producers, CalvexcamNotifyCallback fn,
                               void *ctx) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllGigeReadId(const char *id, const char *kind, unsigned length,
                                    void *out) CALVEXCAM_NOEXCEPT;
CALVEX_EXPORT HRESULT DllGigeWriteId(const char *id, const char *kind, unsigned length,
                                     const void *data) CALVEXCAM_NOEXCEPT;
/* Privileged device service: writes one raw flash block (padded with 0xFF to blockLength),
 * reads it back and compares unless noVerify; E_CRC after five mismatches. */
CALVEX_EXPORT HRESULT DllWriteFlashBlock(HCalvexcam h, int noVerify, unsigned addr,
                                         const void *data, unsigned length, unsigned flashArg,
                                         unsigned blockLength) CALVEXCAM_NOEXCEPT;
/* Firmware update from an update file. The file's MD5 digest and header checks detect
 * corruption; they do not authenticate the file. */
CALVEX_EXPORT HRESULT Calvexcam_Update(const char *id, const char *path,
                                       CalvexcamProgressCallback progress,
                                       void *ctx) CALVEXCAM_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif
