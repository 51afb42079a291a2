#pragma once
/*
 * Shared public types of libcalvexcam: result codes, event codes, option codes, pixel
 * formats, private-flag and model-flag bits, and the records handed to callers
 * (model records, enumeration records, frame records).
 *
 * Usable from C (C99 or later) and C++. Every record has its size and the offsets callers
 * rely on checked at compile time, so a layout change cannot slip through unnoticed. All
 * records are little-endian, as the library only runs on x86-64.
 */

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
#define CALVEX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define CALVEX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------
 * Result codes: 32-bit signed, negative on failure.
 * ---------------------------------------------------------------------------------------- */

typedef int32_t HRESULT;

#define S_OK ((HRESULT)0)
/* Accepted, nothing changed; boolean queries answer "no" with it. */
#define S_FALSE ((HRESULT)1)
/* Not offered by this camera or transport. */
#define E_NOTIMPL ((HRESULT)0x80004001u)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_FAIL ((HRESULT)0x80004005u)
/* Still running; from a pull: no frame yet. */
#define E_PENDING ((HRESULT)0x8000000Au)
/* Wrong state. */
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)
#define E_ACCESSDENIED ((HRESULT)0x80070005u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
/* Stored data fails its check. */
#define E_CRC ((HRESULT)0x80070017u)
/* Device not answering as expected. */
#define E_GEN_FAILURE ((HRESULT)0x8007001Fu)
/* Bad argument or null handle. */
#define E_INVALIDARG ((HRESULT)0x80070057u)
/* Camera in use. */
#define E_BUSY ((HRESULT)0x800700AAu)
/* Buffer too small. */
#define E_MORE_DATA ((HRESULT)0x800700EAu)
/* Called from a library thread where that is not allowed. */
#define E_WRONG_THREAD ((HRESULT)0x8001010Eu)
#define E_TIMEOUT ((HRESULT)0x8001011Fu)

/* ------------------------------------------------------------------------------------------
 * Camera event codes, delivered to the event callback. Codes above 0xFFFFFF are private
 * and pass through unchanged.
 * ---------------------------------------------------------------------------------------- */

#define EVT_EXPOSURE 1           /* exposure time or gain changed by auto exposure */
#define EVT_TEMPTINT 2           /* white balance changed in temperature/tint form */
#define EVT_CHROME 3             /* colour/monochrome output changed */
#define EVT_IMAGE 4              /* a video frame is ready */
#define EVT_STILLIMAGE 5         /* a still frame is ready */
#define EVT_WBGAIN 6             /* white-balance gains changed */
#define EVT_BLACK 8              /* black balance changed */
#define EVT_FFC 9                /* flat-field calibration done */
#define EVT_DFC 10               /* dark-field calibration done */
#define EVT_ROI 11               /* the device applied a new ROI list */
#define EVT_LEVELRANGE 12        /* the automatic level range set new limits */
#define EVT_AUTOEXPO_CONV 13     /* auto exposure reached its target */
#define EVT_AUTOEXPO_CONVFAIL 14 /* a one-shot auto exposure ended without reaching it */
#define EVT_FPNC 15              /* fixed-pattern-noise calibration done */
#define EVT_ERROR 0x80           /* the frame read failed; streaming has stopped */
#define EVT_DISCONNECTED 0x81    /* the device is gone */
#define EVT_NOFRAMETIMEOUT 0x82  /* no frame for longer than the no-frame timeout */
#define EVT_FOCUSPOS 0x84        /* the focus motor position changed */
#define EVT_NOPACKETTIMEOUT 0x85 /* the frame read timed out waiting for packets */
#define EVT_EXPO_START 0x4000    /* device event pipe: exposure started */
#define EVT_EXPO_STOP 0x4001     /* device event pipe: exposure stopped */
#define EVT_TRIGGER_ALLOW 0x4002 /* device event pipe: the camera accepts a trigger */
#define EVT_EXPO_END 0x4003      /* device event pipe: code 0xEE */
#define EVT_TRIGGER_IN 0x4004    /* device event pipe: a trigger arrived */
#define EVT_PRESET 0x8001        /* a preset was loaded and the camera state reset to it */

/* ------------------------------------------------------------------------------------------
 * Option codes of put_Option/get_Option. Codes whose top 8 bits are set are families: the
 * top 8 bits select the family, the low 24 bits are the index. 0x80000015 is the one plain
 * code with top bits set. Codes 3, 38, 60 and 89 are not used.
 * ---------------------------------------------------------------------------------------- */

#define OPT_NOFRAME_TIMEOUT 1u
#define OPT_THREAD_PRIORITY 2u
#define OPT_RAW 4u
#define OPT_HISTOGRAM 5u
#define OPT_BITDEPTH 6u
#define OPT_FAN 7u
#define OPT_TEC 8u
#define OPT_LINEAR 9u
#define OPT_CURVE 10u
#define OPT_TRIGGER 11u
#define OPT_RGB 12u
#define OPT_COLORMATRIX 13u
#define OPT_WBGAIN 14u
#define OPT_TECTARGET 15u
#define OPT_AUTOEXP_POLICY 16u
#define OPT_FRAMERATE 17u
#define OPT_DEMOSAIC 18u
#define OPT_DEMOSAIC_VIDEO 19u
#define OPT_DEMOSAIC_STILL 20u
#define OPT_BLACKLEVEL 21u
#define OPT_MULTITHREAD 22u
#define OPT_BINNING 23u
#define OPT_ROTATE 24u
#define OPT_CG 25u
#define OPT_PIXEL_FORMAT 26u
#define OPT_FFC 27u
#define OPT_DDR_DEPTH 28u
#define OPT_DFC 29u
#define OPT_SHARPENING 30u
#define OPT_FACTORY 31u
#define OPT_TEC_VOLTAGE 32u
#define OPT_TEC_VOLTAGE_MAX 33u
#define OPT_DEVICE_RESET 34u
#define OPT_UPSIDE_DOWN 35u
#define OPT_FOCUSPOS 36u
#define OPT_AFMODE 37u
#define OPT_AFSTATUS 39u
#define OPT_TESTPATTERN 40u
#define OPT_AUTOEXP_THRESHOLD 41u
#define OPT_BYTEORDER 42u
#define OPT_NOPACKET_TIMEOUT 43u
#define OPT_MAX_PRECISE_FRAMERATE 44u
#define OPT_PRECISE_FRAMERATE 45u
#define OPT_BANDWIDTH 46u
#define OPT_RELOAD 47u
#define OPT_CALLBACK_THREAD 48u
#define OPT_FRONTEND_DEQUE_LENGTH 49u
#define OPT_MIN_PRECISE_FRAMERATE 50u
#define OPT_SEQUENCER_ONOFF 51u
#define OPT_SEQUENCER_NUMBER 52u
#define OPT_DENOISE 53u
#define OPT_HEAT_MAX 54u
#define OPT_HEAT 55u
#define OPT_LOW_NOISE 56u
#define OPT_POWER 57u
#define OPT_GLOBAL_RESET 58u
#define OPT_OPEN_STATUS 59u
#define OPT_FLUSH 61u
#define OPT_PENDING_FRAMES 62u
#define OPT_DUMP_CFG 63u
#define OPT_DEFECT_PIXEL 64u
#define OPT_BACKEND_DEQUE_LENGTH 65u
#define OPT_LIGHTSOURCE_MAX 66u
#define OPT_LIGHTSOURCE 67u
#define OPT_HEARTBEAT 68u
#define OPT_STILL_REQUESTS 69u
#define OPT_STILL_QUEUE 70u
#define OPT_USB_PACKETS 71u
#define OPT_FILTERWHEEL_SLOT 72u
#define OPT_FILTERWHEEL_POSITION 73u
#define OPT_AUTOEXPOSURE_PERCENT 74u
#define OPT_ANTI_SHUTTER 75u
#define OPT_CHAMBER_HT 76u
#define OPT_ENV_HT 77u
#define OPT_EXPOSURE_PRE_DELAY 78u
#define OPT_EXPOSURE_POST_DELAY 79u
#define OPT_AUTOEXP_STATUS 80u
#define OPT_AUTOEXPO_TRIGGER 81u
#define OPT_LINE_PRE_DELAY 82u
#define OPT_LINE_POST_DELAY 83u
#define OPT_TEC_VOLTAGE_MAX_RANGE 84u
#define OPT_HIGH_FULLWELL 85u
#define OPT_DYNAMIC_DEFECT 86u
#define OPT_HDR_KB 87u
#define OPT_HDR_THRESHOLD 88u
#define OPT_GIGE_TIMEOUT 90u
#define OPT_EEPROM_SIZE 91u
#define OPT_OVERCLOCK_MAX 92u
#define OPT_OVERCLOCK 93u
#define OPT_RESET_SENSOR 94u
#define OPT_ISP 95u
#define OPT_AUTOEXP_EXPOTIME_DAMP 96u
#define OPT_AUTOEXP_GAIN_DAMP 97u
#define OPT_MOTOR_NUMBER 98u
#define OPT_PSEUDO_COLOR_START 99u
#define OPT_PSEUDO_COLOR_END 100u
#define OPT_PSEUDO_COLOR_ENABLE 101u
#define OPT_LOW_POWERCONSUMPTION 102u
#define OPT_FPNC 103u
#define OPT_AUTOEXP_OVEREXP_POLICY 104u
#define OPT_READOUT 105u
#define OPT_TAILLIGHT 106u
#define OPT_LENSSTATE 107u
#define OPT_AWB_CONTINUOUS 108u
#define OPT_TEC_TARGET_RANGE 109u
#define OPT_CDS 110u
#define OPT_LOW_POWER_EXPOTIME 111u
#define OPT_ZERO_OFFSET 112u
#define OPT_GVCP_TIMEOUT 113u
#define OPT_GVCP_RETRY 114u
#define OPT_GVSP_WAIT_PERCENT 115u
#define OPT_RESET_SEQ_TIMESTAMP 116u
#define OPT_TRIGGER_CANCEL_MODE 117u
#define OPT_MECHANICAL_SHUTTER 118u
#define OPT_EXTRA_VALUE 119u
#define OPT_ZERO_PADDING 120u
#define OPT_UPTIME 121u
#define OPT_BITRANGE 122u
#define OPT_DIGITAL_GAIN 0x1001u
#define OPT_ACCESSORY_CONFIGURED 0x1002u
#define OPT_FPNC_HW 0x1003u
#define OPT_HDR_GAIN 0x1004u
#define OPT_DEFECT_HW 0x1005u
#define OPT_DEFECT_SW 0x1006u
#define OPT_GVSPLOST 0x1007u
#define OPT_GVCPLOST 0x1008u
#define OPT_BLACKLEVEL_RAW 0x80000015u
/* Families: add the index (low 24 bits). */
#define OPT_SEQUENCER_EXPOTIME 0x01000000u
#define OPT_SEQUENCER_EXPOGAIN 0x02000000u
#define OPT_EVENT_HARDWARE 0x04000000u
#define OPT_MOTOR_POS 0x10000000u

/* ------------------------------------------------------------------------------------------
 * Pixel formats.
 * ---------------------------------------------------------------------------------------- */

typedef enum ePixelFormat {
    RAW8 = 0,
    RAW10 = 1,
    RAW12 = 2,
    RAW14 = 3,
    RAW16 = 4,
    YUV411 = 5,
    VUYY = 6,
    YUV444 = 7,
    RGB888 = 8,
    GMCY8 = 9,
    GMCY12 = 10,
    UYVY = 11,
    RAW12PACK = 12,
    RAW11 = 13,
    HDR8HL = 14,
    HDR10HL = 15,
    HDR11HL = 16,
    HDR12HL = 17,
    HDR14HL = 18,
    /* Marks a frame buffer re-armed for a new frame; also the number of formats. */
    PIXELFORMAT_NONE = 19
} ePixelFormat;

/* Name of a format as log lines print it ("RAW8" ... "HDR14HL"); "" for codes above 18. */
static inline const char *calvexPixelFormatName(unsigned format)
{
    static const char *const kNames[19] = {"RAW8",    "RAW10",   "RAW12",     "RAW14",  "RAW16",
                                           "YUV411",  "VUYY",    "YUV444",    "RGB888", "GMCY8",
                                           "GMCY12",  "UYVY",    "RAW12PACK", "RAW11",  "HDR8HL",
                                           "HDR10HL", "HDR11HL", "HDR12HL",   "HDR14HL"};
    return format < 19u ? kNames[format] : "";
}

/* Sample depth in bits: it decides the pipeline variant and every depth conversion.
 * 0 for codes above 18. */
static inline unsigned calvexPixelFormatDepth(unsigned format)
{
    static const unsigned char kDepth[19] = {8,  10, 12, 14, 16, 8,  8,  8,  8, 8,
                                             12, 8,  12, 11, 16, 16, 16, 16, 16};
    return format < 19u ? kDepth[format] : 0u;
}

/* Bytes per pixel of a raw frame buffer in this format (frame-buffer sizing). Packed 12-bit
 * still counts 2: the buffer is sized for its unpacked form. 0 for codes above 18. */
static inline unsigned calvexPixelFormatBytes(unsigned format)
{
    static const unsigned char kBytes[19] = {1, 2, 2, 2, 2, 2, 2, 3, 3, 1,
                                             2, 2, 2, 2, 2, 2, 2, 2, 2};
    return format < 19u ? kBytes[format] : 0u;
}

/* ------------------------------------------------------------------------------------------
 * Private flag word (DllgetPrivateFlag/DllputPrivateFlag).
 * ---------------------------------------------------------------------------------------- */

#define PRIVFLAG_LOG_ERROR 0x100u       /* error lines are written */
#define PRIVFLAG_LOG_DEBUG 0x200u       /* debug lines are written */
#define PRIVFLAG_LOG_DEFECT 0x400u      /* the defect-map reader traces every entry */
#define PRIVFLAG_GIGE_DEBUG 0x800u      /* kept in the word only */
#define PRIVFLAG_LOG_LUT 0x1000u        /* the look-up-table builder traces its tables */
#define PRIVFLAG_IPP 0x2000u            /* the pipeline may use its optimised primitives */
#define PRIVFLAG_SIMD 0x4000u           /* the library's own SIMD code may be used */
#define PRIVFLAG_LOG_VERBOSE 0x8000u    /* verbose lines are written */
#define PRIVFLAG_LOG_TRANSFER 0x10000u  /* every USB transfer and GigE property access traced */
#define PRIVFLAG_LOG_LOCALTIME 0x20000u /* lines carry wall-clock stamps */
#define PRIVFLAG_DUMP_GENTL 0x40000u    /* the GenTL transport dumps the XML it reads */
#define PRIVFLAG_BYPASS 0x80000u        /* identity checks and saved settings are bypassed */

/* ------------------------------------------------------------------------------------------
 * Model flag bits: the 64-bit capability word of WexocamModelV2.
 * ---------------------------------------------------------------------------------------- */

#define MODEL_FLAG_CMOS 0x1ull
#define MODEL_FLAG_CCD_PROGRESSIVE 0x2ull
#define MODEL_FLAG_CCD_INTERLACED 0x4ull
#define MODEL_FLAG_ROI_HARDWARE 0x8ull
#define MODEL_FLAG_MONO 0x10ull
#define MODEL_FLAG_BINSKIP 0x20ull
#define MODEL_FLAG_USB30 0x40ull
#define MODEL_FLAG_TEC 0x80ull
#define MODEL_FLAG_USB30_OVER_USB20 0x100ull
#define MODEL_FLAG_GETTEMPERATURE 0x400ull
#define MODEL_FLAG_HIGH_FULLWELL 0x800ull
#define MODEL_FLAG_RAW10 0x1000ull
#define MODEL_FLAG_RAW12 0x2000ull
#define MODEL_FLAG_RAW14 0x4000ull
#define MODEL_FLAG_RAW16 0x8000ull
#define MODEL_FLAG_FAN 0x10000ull
#define MODEL_FLAG_TEC_ONOFF 0x20000ull
#define MODEL_FLAG_ISP 0x40000ull
#define MODEL_FLAG_TRIGGER_SOFTWARE 0x80000ull
#define MODEL_FLAG_TRIGGER_EXTERNAL 0x100000ull
#define MODEL_FLAG_TRIGGER_SINGLE 0x200000ull
#define MODEL_FLAG_BLACKLEVEL 0x400000ull
#define MODEL_FLAG_LENS_AF 0x800000ull
#define MODEL_FLAG_BIT24 0x1000000ull
#define MODEL_FLAG_DDR 0x2000000ull
#define MODEL_FLAG_CG 0x4000000ull
#define MODEL_FLAG_YUV411 0x8000000ull
#define MODEL_FLAG_VUYY 0x10000000ull
#define MODEL_FLAG_YUV444 0x20000000ull
#define MODEL_FLAG_RGB888 0x40000000ull
#define MODEL_FLAG_RAW8 0x80000000ull
#define MODEL_FLAG_GMCY8 0x100000000ull
#define MODEL_FLAG_GMCY12 0x200000000ull
#define MODEL_FLAG_UYVY 0x400000000ull
#define MODEL_FLAG_CGHDR 0x800000000ull
#define MODEL_FLAG_GLOBALSHUTTER 0x1000000000ull
#define MODEL_FLAG_FOCUSMOTOR 0x2000000000ull
#define MODEL_FLAG_PRECISE_FRAMERATE 0x4000000000ull
#define MODEL_FLAG_HEAT 0x8000000000ull
#define MODEL_FLAG_LOWNOISE 0x10000000000ull
/* The device measures statistics itself; its frame trailer carries the level range. */
#define MODEL_FLAG_HWSTATS 0x20000000000ull
/* The device reports hardware events and heartbeats. */
#define MODEL_FLAG_EVENT_HARDWARE 0x40000000000ull
#define MODEL_FLAG_LIGHTSOURCE 0x80000000000ull
#define MODEL_FLAG_FILTERWHEEL 0x100000000000ull
#define MODEL_FLAG_GIGE1 0x200000000000ull
#define MODEL_FLAG_GIGE2 0x400000000000ull
#define MODEL_FLAG_GIGE3 0x800000000000ull
#define MODEL_FLAG_GIGE4 0x1000000000000ull
#define MODEL_FLAG_AUTOFOCUSER 0x2000000000000ull
#define MODEL_FLAG_AUXDEVICE 0x4000000000000ull
#define MODEL_FLAG_NET51 0x8000000000000ull
#define MODEL_FLAG_NET52 0x10000000000000ull
#define MODEL_FLAG_RAW12PACK 0x20000000000000ull
#define MODEL_FLAG_SELFTRIGGER 0x40000000000000ull
#define MODEL_FLAG_RAW11 0x80000000000000ull
/* The family with a third conversion-gain value and defect correction in the device. */
#define MODEL_FLAG_BREMTO 0x100000000000000ull
/* A camera reached through a GenTL producer (bandwidth not adjustable). */
#define MODEL_FLAG_GENTL 0x8000000000000000ull

/* Cameras not on USB: GigE kinds, the network ROI-grid bits and GenTL. */
#define MODEL_FLAGS_TRANSPORT 0x8019e00000000000ull
#define MODEL_FLAGS_GIGE (MODEL_FLAG_GIGE1 | MODEL_FLAG_GIGE2 | MODEL_FLAG_GIGE3 | MODEL_FLAG_GIGE4)
#define MODEL_FLAGS_ROI_GRID (MODEL_FLAG_NET51 | MODEL_FLAG_NET52 | MODEL_FLAG_GENTL)
/* Accessories: filter wheel, autofocus adapter, auxiliary device. */
#define MODEL_FLAGS_ACCESSORY 0x6100000000000ull

CALVEX_STATIC_ASSERT(MODEL_FLAGS_TRANSPORT == (MODEL_FLAGS_GIGE | MODEL_FLAGS_ROI_GRID),
                     "transport mask is the GigE kinds plus the ROI-grid bits");
CALVEX_STATIC_ASSERT(MODEL_FLAGS_ACCESSORY ==
                         (MODEL_FLAG_FILTERWHEEL | MODEL_FLAG_AUTOFOCUSER | MODEL_FLAG_AUXDEVICE),
                     "accessory mask");

/* ------------------------------------------------------------------------------------------
 * Model and enumeration records.
 * ---------------------------------------------------------------------------------------- */

typedef struct WexocamResolution {
    uint32_t width;  /* pixels */
    uint32_t height; /* pixels */
} WexocamResolution;

/* The public model record. Callers hold a pointer to it; it lives in the model table for as
 * long as the library is loaded. Packed to 4 bytes: the 64-bit flag word follows the
 * pointer directly and the record ends without padding at 172 bytes. */
#pragma pack(push, 4)
typedef struct WexocamModelV2 {
    const char *name;          /* display name */
    uint64_t flag;             /* MODEL_FLAG_* */
    uint32_t maxspeed;         /* highest speed level; levels run 0..maxspeed */
    uint32_t preview;          /* number of resolutions */
    uint32_t still;            /* number of still resolutions; 0 = none of their own */
    uint32_t maxfanspeed;      /* highest fan level, 0 without fan */
    uint32_t ioctrol;          /* number of I/O lines */
    float xpixsz;              /* pixel size in micrometres at full resolution */
    float ypixsz;              /* pixel size in micrometres at full resolution */
    WexocamResolution res[16]; /* the first `preview` entries are used */
} WexocamModelV2;
#pragma pack(pop)

/* The older public model record: the low 32 bits of the flag word. */
typedef struct WexocamModel {
    const char *name;
    uint32_t flag;
    uint32_t maxspeed;
    uint32_t preview;
    uint32_t still;
    WexocamResolution res[16];
} WexocamModel;

/* One enumerated camera (V2 enumerations). Strings are zero-terminated. */
typedef struct WexocamDeviceV2 {
    char displayname[64];
    char id[64];
    const WexocamModelV2 *model;
} WexocamDeviceV2;

/* One enumerated camera of the older enumeration. */
typedef struct WexocamDevice {
    char displayname[64];
    char id[64];
    const WexocamModel *model;
} WexocamDevice;

CALVEX_STATIC_ASSERT(sizeof(WexocamResolution) == 8, "WexocamResolution size");
CALVEX_STATIC_ASSERT(sizeof(WexocamModelV2) == 172, "WexocamModelV2 size");
CALVEX_STATIC_ASSERT(offsetof(WexocamModelV2, flag) == 8, "WexocamModelV2.flag");
CALVEX_STATIC_ASSERT(offsetof(WexocamModelV2, maxspeed) == 16, "WexocamModelV2.maxspeed");
CALVEX_STATIC_ASSERT(offsetof(WexocamModelV2, ioctrol) == 32, "WexocamModelV2.ioctrol");
CALVEX_STATIC_ASSERT(offsetof(WexocamModelV2, xpixsz) == 36, "WexocamModelV2.xpixsz");
CALVEX_STATIC_ASSERT(offsetof(WexocamModelV2, res) == 44, "WexocamModelV2.res");
CALVEX_STATIC_ASSERT(sizeof(WexocamModel) == 152, "WexocamModel size");
CALVEX_STATIC_ASSERT(offsetof(WexocamModel, flag) == 8, "WexocamModel.flag");
CALVEX_STATIC_ASSERT(offsetof(WexocamModel, res) == 24, "WexocamModel.res");
CALVEX_STATIC_ASSERT(sizeof(WexocamDeviceV2) == 136, "WexocamDeviceV2 size");
CALVEX_STATIC_ASSERT(offsetof(WexocamDeviceV2, id) == 64, "WexocamDeviceV2.id");
CALVEX_STATIC_ASSERT(offsetof(WexocamDeviceV2, model) == 128, "WexocamDeviceV2.model");
CALVEX_STATIC_ASSERT(sizeof(WexocamDevice) == 136, "WexocamDevice size");
CALVEX_STATIC_ASSERT(offsetof(WexocamDevice, model) == 128, "WexocamDevice.model");

/* ------------------------------------------------------------------------------------------
 * Frame record: 112 bytes per frame. The transport fills it during the frame read; the
 * public records V2, V3 and V4 are its leading 24, 40 and 104 bytes, Ext is all of it.
 * The itemN fields carry transport values through unchanged.
 * ---------------------------------------------------------------------------------------- */

#define FRAMEINFO_FLAG_SEQ 0x1u         /* seq valid */
#define FRAMEINFO_FLAG_TIMESTAMP 0x2u   /* timestamp valid */
#define FRAMEINFO_FLAG_ITEM2 0x4u       /* item2 valid */
#define FRAMEINFO_FLAG_ITEM3 0x8u       /* item3 valid */
#define FRAMEINFO_FLAG_ITEM4 0x10u      /* item4 valid */
#define FRAMEINFO_FLAG_ITEM5 0x20u      /* item5 valid */
#define FRAMEINFO_FLAG_GPS 0x40u        /* UTC times and position valid */
#define FRAMEINFO_FLAG_LUMFV 0x80u      /* lum and fv valid */
#define FRAMEINFO_FLAG_ITEM10_12 0x100u /* item10, item11 and item12 valid */
#define FRAMEINFO_FLAG_DFC 0x200u       /* set by the transport; read by dark-field accumulation */
#define FRAMEINFO_FLAG_STILL 0x8000u    /* a still taken from the video stream */

typedef struct WexocamFrameInfoV2 {
    uint32_t width;     /* pixels */
    uint32_t height;    /* pixels */
    uint32_t flag;      /* FRAMEINFO_FLAG_* */
    uint32_t seq;       /* device frame sequence number */
    uint64_t timestamp; /* device timestamp */
} WexocamFrameInfoV2;

typedef struct WexocamFrameInfoV3 {
    uint32_t width;
    uint32_t height;
    uint32_t flag;
    uint32_t seq;
    uint64_t timestamp;
    uint32_t item5;
    uint32_t item2;
    uint16_t item3;
    uint16_t item4;
    uint8_t reserved36[4]; /* first half of bytes 36-43, reserved */
} WexocamFrameInfoV3;

typedef struct WexocamFrameInfoV4 {
    uint32_t width;
    uint32_t height;
    uint32_t flag;
    uint32_t seq;
    uint64_t timestamp;
    uint32_t item5;
    uint32_t item2;
    uint16_t item3;
    uint16_t item4;
    uint8_t reserved36[8];
    uint32_t lum; /* luminance */
    uint64_t fv;  /* focus value */
    uint64_t item11;
    uint32_t item10;
    uint32_t item12;
    uint64_t utcstart;  /* exposure start, nanoseconds since 1970 UTC */
    uint64_t utcend;    /* exposure end, nanoseconds since 1970 UTC */
    int32_t longitude;  /* degrees x 1,000,000 */
    int32_t latitude;   /* degrees x 1,000,000 */
    int32_t altitude;   /* metres x 1,000 */
    uint16_t satellite; /* number of satellites */
    uint16_t reserved102;
} WexocamFrameInfoV4;

typedef struct WexocamFrameInfoExt {
    uint32_t width;
    uint32_t height;
    uint32_t flag;
    uint32_t seq;
    uint64_t timestamp;
    uint32_t item5;
    uint32_t item2;
    uint16_t item3;
    uint16_t item4;
    uint8_t reserved36[8];
    uint32_t lum;
    uint64_t fv;
    uint64_t item11;
    uint32_t item10;
    uint32_t item12;
    uint64_t utcstart;
    uint64_t utcend;
    int32_t longitude;
    int32_t latitude;
    int32_t altitude;
    uint16_t satellite;
    uint16_t reserved102;
    uint32_t meany; /* mean luminance */
    uint32_t peaky; /* peak luminance */
} WexocamFrameInfoExt;

CALVEX_STATIC_ASSERT(sizeof(WexocamFrameInfoV2) == 24, "WexocamFrameInfoV2 size");
CALVEX_STATIC_ASSERT(sizeof(WexocamFrameInfoV3) == 40, "WexocamFrameInfoV3 size");
CALVEX_STATIC_ASSERT(sizeof(WexocamFrameInfoV4) == 104, "WexocamFrameInfoV4 size");
CALVEX_STATIC_ASSERT(sizeof(WexocamFrameInfoExt) == 112, "WexocamFrameInfoExt size");

#define CALVEX_FRAMEINFO_OFFSET(T, field, off)                                                     \
    CALVEX_STATIC_ASSERT(offsetof(T, field) == (off), #T "." #field)

CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV2, flag, 8);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV2, seq, 12);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV2, timestamp, 16);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV3, item5, 24);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV3, item2, 28);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV3, item3, 32);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV3, item4, 34);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV4, lum, 44);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV4, fv, 48);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV4, item11, 56);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV4, item10, 64);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV4, item12, 68);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV4, utcstart, 72);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV4, utcend, 80);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV4, longitude, 88);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV4, latitude, 92);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV4, altitude, 96);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV4, satellite, 100);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoV4, reserved102, 102);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, item5, 24);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, item2, 28);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, item3, 32);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, item4, 34);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, reserved36, 36);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, lum, 44);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, fv, 48);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, item11, 56);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, item10, 64);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, item12, 68);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, utcstart, 72);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, utcend, 80);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, longitude, 88);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, latitude, 92);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, altitude, 96);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, satellite, 100);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, reserved102, 102);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, meany, 104);
CALVEX_FRAMEINFO_OFFSET(WexocamFrameInfoExt, peaky, 108);

#ifdef __cplusplus
} /* extern "C" */
#endif
