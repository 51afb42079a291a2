#pragma once
// The operations of ICam after the three IUnknown ones, in the order of the operation table
// that every camera class shares: X(result type, name, (parameters), (arguments)).
// This one list generates the interface, the BaseImpl declarations and the name table, so
// the order cannot drift between them. Never reorder: the exports call in by position.
//
// Record and callback types come from camlib/api/calvexcam.h.

#define CALVEX_ICAM_OPS(X)                                                                         \
    X(HRESULT, put_Size, (int width, int height), (width, height))                                 \
    X(HRESULT, get_Size, (int *width, int *height), (width, height))                               \
    X(HRESULT, put_eSize, (unsigned index), (index))                                               \
    X(HRESULT, get_eSize, (unsigned *index), (index))                                              \
    X(HRESULT, LevelRangeAuto, (), ())                                                             \
    X(HRESULT, GetHistogram, (CalvexcamHistogramCallback fn, void *ctx), (fn, ctx))                \
    X(HRESULT, put_ExpoCallback, (CalvexcamExposureCallback fn, void *ctx), (fn, ctx))             \
    X(HRESULT, get_AutoExpoEnable, (int *mode), (mode))                                            \
    X(HRESULT, put_AutoExpoEnable, (int mode), (mode))                                             \
    X(HRESULT, get_AutoExpoTarget, (unsigned short *target), (target))                             \
    X(HRESULT, put_AutoExpoTarget, (unsigned short target), (target))                              \
    X(HRESULT, AwbInit, (CalvexcamWhiteBalanceCallback fn, void *ctx), (fn, ctx))                  \
    X(HRESULT, put_AwbRect, (const RECT *rect), (rect))                                            \
    X(HRESULT, get_AwbRect, (RECT * rect), (rect))                                                 \
    X(HRESULT, put_AwbRectShow, (int show), (show))                                                \
    X(HRESULT, get_AwbRectShow, (int *show), (show))                                               \
    X(HRESULT, put_VignetEnable, (int enable), (enable))                                           \
    X(HRESULT, get_VignetEnable, (int *enable), (enable))                                          \
    X(HRESULT, put_VignetAmount, (double amount), (amount))                                        \
    X(HRESULT, get_VignetAmount, (double *amount), (amount))                                       \
    X(HRESULT, put_VignetMidPoint, (double midPoint), (midPoint))                                  \
    X(HRESULT, get_VignetMidPoint, (double *midPoint), (midPoint))                                 \
    X(HRESULT, put_WhiteBalanceGain, (const int gain[3]), (gain))                                  \
    X(HRESULT, get_WhiteBalanceGain, (int gain[3]), (gain))                                        \
    X(HRESULT, put_Hue, (int hue), (hue))                                                          \
    X(HRESULT, get_Hue, (int *hue), (hue))                                                         \
    X(HRESULT, put_Saturation, (int saturation), (saturation))                                     \
    X(HRESULT, get_Saturation, (int *saturation), (saturation))                                    \
    X(HRESULT, put_Brightness, (int brightness), (brightness))                                     \
    X(HRESULT, get_Brightness, (int *brightness), (brightness))                                    \
    X(HRESULT, get_ExpoTime, (unsigned *timeUs), (timeUs))                                         \
    X(HRESULT, put_ExpoTime, (unsigned timeUs), (timeUs))                                          \
    X(HRESULT, get_ExpoAGain, (unsigned short *gain), (gain))                                      \
    X(HRESULT, put_ExpoAGain, (unsigned short gain), (gain))                                       \
    X(HRESULT, put_LevelRange, (const unsigned short low[4], const unsigned short high[4]),        \
      (low, high))                                                                                 \
    X(HRESULT, get_LevelRange, (unsigned short low[4], unsigned short high[4]), (low, high))       \
    X(HRESULT, get_Contrast, (int *contrast), (contrast))                                          \
    X(HRESULT, put_Contrast, (int contrast), (contrast))                                           \
    X(HRESULT, get_Gamma, (int *gamma), (gamma))                                                   \
    X(HRESULT, put_Gamma, (int gamma), (gamma))                                                    \
    X(HRESULT, get_Chrome, (int *chrome), (chrome))                                                \
    X(HRESULT, put_Chrome, (int chrome), (chrome))                                                 \
    X(HRESULT, get_VFlip, (int *flip), (flip))                                                     \
    X(HRESULT, put_VFlip, (int flip), (flip))                                                      \
    X(HRESULT, get_HFlip, (int *flip), (flip))                                                     \
    X(HRESULT, put_HFlip, (int flip), (flip))                                                      \
    X(HRESULT, put_Speed, (unsigned short speed), (speed))                                         \
    X(HRESULT, get_Speed, (unsigned short *speed), (speed))                                        \
    X(int, get_MaxSpeed, (), ())                                                                   \
    X(HRESULT, put_HZ, (int hz), (hz))                                                             \
    X(HRESULT, get_HZ, (int *hz), (hz))                                                            \
    X(HRESULT, put_Mode, (int skip), (skip))                                                       \
    X(HRESULT, get_Mode, (int *skip), (skip))                                                      \
    X(HRESULT, put_ChromeCallback, (CalvexcamChromeCallback fn, void *ctx), (fn, ctx))             \
    X(HRESULT, get_ExpTimeRange, (unsigned *minUs, unsigned *maxUs, unsigned *defUs),              \
      (minUs, maxUs, defUs))                                                                       \
    X(HRESULT, get_ExpoAGainRange,                                                                 \
      (unsigned short *minGain, unsigned short *maxGain, unsigned short *defGain),                 \
      (minGain, maxGain, defGain))                                                                 \
    X(int, get_ResolutionNumber, (), ())                                                           \
    X(HRESULT, get_Resolution, (unsigned index, int *width, int *height), (index, width, height))  \
    X(HRESULT, put_TempTint, (int temp, int tint), (temp, tint))                                   \
    X(HRESULT, get_TempTint, (int *temp, int *tint), (temp, tint))                                 \
    X(HRESULT, put_VignetAmountInt, (int amount), (amount))                                        \
    X(HRESULT, get_VignetAmountInt, (int *amount), (amount))                                       \
    X(HRESULT, put_VignetMidPointInt, (int midPoint), (midPoint))                                  \
    X(HRESULT, get_VignetMidPointInt, (int *midPoint), (midPoint))                                 \
    X(HRESULT, AwbOnce, (CalvexcamTempTintCallback fn, void *ctx), (fn, ctx))                      \
    X(HRESULT, put_AWBAuxRect, (const RECT *rect), (rect))                                         \
    X(HRESULT, get_AWBAuxRect, (RECT * rect), (rect))                                              \
    X(HRESULT, put_AEAuxRect, (const RECT *rect), (rect))                                          \
    X(HRESULT, get_AEAuxRect, (RECT * rect), (rect))                                               \
    X(int, get_MonoMode, (), ())                                                                   \
    X(HRESULT, put_MaxAutoExpoTimeAGain, (unsigned maxTimeUs, unsigned short maxGain),             \
      (maxTimeUs, maxGain))                                                                        \
    X(HRESULT, get_RealExpoTime, (unsigned *timeUs), (timeUs))                                     \
    X(int, get_MaxBitDepth, (), ())                                                                \
    X(HRESULT, get_BitDepth, (int *deep), (deep))                                                  \
    X(HRESULT, put_BitDepth, (int deep), (deep))                                                   \
    X(HRESULT, get_Temperature, (short *temperature), (temperature))                               \
    X(HRESULT, put_Temperature, (short temperature), (temperature))                                \
    X(HRESULT, put_Roi, (unsigned x, unsigned y, unsigned width, unsigned height),                 \
      (x, y, width, height))                                                                       \
    X(HRESULT, get_Roi, (unsigned *x, unsigned *y, unsigned *width, unsigned *height),             \
      (x, y, width, height))                                                                       \
    X(HRESULT, get_Fan, (unsigned short *speed), (speed))                                          \
    X(HRESULT, put_Fan, (int speed), (speed))                                                      \
    X(HRESULT, get_TEC, (int *on), (on))                                                           \
    X(HRESULT, put_TEC, (int on), (on))                                                            \
    X(HRESULT, get_ResolutionRatio, (unsigned index, int *numerator, int *denominator),            \
      (index, numerator, denominator))                                                             \
    X(HRESULT, get_TECTarget, (int *target), (target))                                             \
    X(HRESULT, put_TECTarget, (int target), (target))                                              \
    X(int, get_Field, (), ())                                                                      \
    X(HRESULT, get_PixelSize, (unsigned index, float *x, float *y), (index, x, y))                 \
    X(int, get_FanMaxSpeed, (), ())                                                                \
    X(HRESULT, get_FrameRate, (unsigned *frames, unsigned *timeMs, unsigned *total),               \
      (frames, timeMs, total))                                                                     \
    X(HRESULT, put_Option, (unsigned option, int value), (option, value))                          \
    X(HRESULT, get_Option, (unsigned option, int *value), (option, value))                         \
    X(HRESULT, put_Linear, (const unsigned char *table8, const unsigned short *table16),           \
      (table8, table16))                                                                           \
    X(HRESULT, put_Curve, (const unsigned char *table8, const unsigned short *table16),            \
      (table8, table16))                                                                           \
    X(HRESULT, put_ColorMatrix, (const double matrix[9]), (matrix))                                \
    X(HRESULT, put_InitWBGain, (const unsigned short gain[3]), (gain))                             \
    X(HRESULT, put_BlackBalance, (const unsigned short offset[3]), (offset))                       \
    X(HRESULT, get_BlackBalance, (unsigned short offset[3]), (offset))                             \
    X(HRESULT, AbbOnce, (CalvexcamBlackBalanceCallback fn, void *ctx), (fn, ctx))                  \
    X(HRESULT, put_ABBAuxRect, (const RECT *rect), (rect))                                         \
    X(HRESULT, get_ABBAuxRect, (RECT * rect), (rect))                                              \
    X(HRESULT, get_PixelFormat, (int *format), (format))                                           \
    X(HRESULT, put_PixelFormat, (unsigned format), (format))                                       \
    X(HRESULT, FfcOnce, (), ())                                                                    \
    X(HRESULT, get_FfcStatus, (int *status), (status))                                             \
    X(HRESULT, put_FfcStatus, (int status), (status))                                              \
    X(HRESULT, IoControl, (unsigned ioLine, unsigned type, int outValue, int *inValue),            \
      (ioLine, type, outValue, inValue))                                                           \
    X(HRESULT, DfcOnce, (), ())                                                                    \
    X(HRESULT, get_DfcStatus, (int *status), (status))                                             \
    X(HRESULT, put_DfcStatus, (int status), (status))                                              \
    X(HRESULT, put_RealTime, (int value), (value))                                                 \
    X(HRESULT, get_RealTime, (int *value), (value))                                                \
    X(HRESULT, Flush, (), ())                                                                      \
    X(HRESULT, put_Negative, (int negative), (negative))                                           \
    X(HRESULT, get_Negative, (int *negative), (negative))                                          \
    X(HRESULT, put_LEDState, (unsigned short led, unsigned short state, unsigned short periodMs),  \
      (led, state, periodMs))                                                                      \
    X(HRESULT, read_EEPROM, (unsigned addr, unsigned char *buffer, unsigned length),               \
      (addr, buffer, length))                                                                      \
    X(HRESULT, write_EEPROM, (unsigned addr, const unsigned char *buffer, unsigned length),        \
      (addr, buffer, length))                                                                      \
    X(HRESULT, read_UART, (unsigned char *buffer, unsigned length), (buffer, length))              \
    X(HRESULT, write_UART, (const unsigned char *buffer, unsigned length), (buffer, length))       \
    X(HRESULT, DfcExport, (const char *path), (path))                                              \
    X(HRESULT, DfcImport, (const char *path), (path))                                              \
    X(HRESULT, FfcExport, (const char *path), (path))                                              \
    X(HRESULT, FfcImport, (const char *path), (path))                                              \
    X(HRESULT, read_Pipe, (unsigned pipe, void *buffer, unsigned length), (pipe, buffer, length))  \
    X(HRESULT, write_Pipe, (unsigned pipe, const void *buffer, unsigned length),                   \
      (pipe, buffer, length))                                                                      \
    X(HRESULT, feed_Pipe, (unsigned pipe), (pipe))                                                 \
    X(HRESULT, get_MaxAutoExpoTimeAGain, (unsigned *maxTimeUs, unsigned short *maxGain),           \
      (maxTimeUs, maxGain))                                                                        \
    X(HRESULT, put_MinAutoExpoTimeAGain, (unsigned minTimeUs, unsigned short minGain),             \
      (minTimeUs, minGain))                                                                        \
    X(HRESULT, get_MinAutoExpoTimeAGain, (unsigned *minTimeUs, unsigned short *minGain),           \
      (minTimeUs, minGain))                                                                        \
    X(HRESULT, get_FocusMotor, (FocusMotor * motor), (motor))                                      \
    X(HRESULT, get_FinalSize, (int *width, int *height), (width, height))                          \
    X(HRESULT, put_LevelRangeV2,                                                                   \
      (unsigned short mode, const RECT *rect, const unsigned short low[4],                         \
       const unsigned short high[4]),                                                              \
      (mode, rect, low, high))                                                                     \
    X(HRESULT, get_LevelRangeV2,                                                                   \
      (unsigned short *mode, RECT *rect, unsigned short low[4], unsigned short high[4]),           \
      (mode, rect, low, high))                                                                     \
    X(HRESULT, get_RawFormat, (unsigned *fourcc, unsigned *bits), (fourcc, bits))                  \
    X(HRESULT, Trigger, (unsigned short count), (count))                                           \
    X(HRESULT, get_ModelFlags, (unsigned long long *flags), (flags))                               \
    X(HRESULT, put_RoiN,                                                                           \
      (const unsigned *x, const unsigned *y, const unsigned *width, const unsigned *height,        \
       unsigned count),                                                                            \
      (x, y, width, height, count))                                                                \
    X(HRESULT, put_AutoExpoRange,                                                                  \
      (unsigned maxTimeUs, unsigned minTimeUs, unsigned short maxGain, unsigned short minGain),    \
      (maxTimeUs, minTimeUs, maxGain, minGain))                                                    \
    X(HRESULT, get_AutoExpoRange,                                                                  \
      (unsigned *maxTimeUs, unsigned *minTimeUs, unsigned short *maxGain,                          \
       unsigned short *minGain),                                                                   \
      (maxTimeUs, minTimeUs, maxGain, minGain))                                                    \
    X(HRESULT, get_HwValue, (unsigned *size), (size))                                              \
    X(HRESULT, put_SelfTrigger, (const SelfTriggerParams *params), (params))                       \
    X(HRESULT, get_SelfTrigger, (SelfTriggerParams * params), (params))                            \
    X(HRESULT, get_PixelFormatSupport, (char index, int *format), (index, format))                 \
    X(HRESULT, put_XY, (int x, int y), (x, y))                                                     \
    X(HRESULT, FpncOnce, (), ())                                                                   \
    X(HRESULT, get_FpncStatus, (int *status), (status))                                            \
    X(HRESULT, put_FpncStatus, (int status), (status))                                             \
    X(HRESULT, FpncExport, (const char *path), (path))                                             \
    X(HRESULT, FpncImport, (const char *path), (path))                                             \
    X(HRESULT, get_BinningNumber, (), ())                                                          \
    X(HRESULT, get_BinningValue, (unsigned index, const char **name), (index, name))               \
    X(HRESULT, get_Binning, (const char **name, const char **mode), (name, mode))                  \
    X(HRESULT, put_Binning, (const char *name, const char *mode), (name, mode))                    \
    X(HRESULT, start,                                                                              \
      (CalvexcamDataCallback dataCallback, CalvexcamDataCallbackV2 dataCallbackV2,                 \
       CalvexcamDataCallbackV3 dataCallbackV3, CalvexcamDataCallbackExt dataCallbackExt,           \
       CalvexcamBufferCallback bufferCallback, void *ctx, CalvexcamEventCallback eventCallback,    \
       CalvexcamEventCallbackV2 eventCallbackV2, void *eventCtx),                                  \
      (dataCallback, dataCallbackV2, dataCallbackV3, dataCallbackExt, bufferCallback, ctx,         \
       eventCallback, eventCallbackV2, eventCtx))                                                  \
    X(HRESULT, Stop, (), ())                                                                       \
    X(void, Close, (), ())                                                                         \
    X(HRESULT, Snap, (unsigned index, unsigned count, int raw, void *ctx),                         \
      (index, count, raw, ctx))                                                                    \
    X(HRESULT, Pause, (int pause), (pause))                                                        \
    X(HRESULT, put_RoiMode, (int mode, unsigned xOffset, unsigned yOffset),                        \
      (mode, xOffset, yOffset))                                                                    \
    X(HRESULT, get_RoiMode, (int *mode, unsigned *xOffset, unsigned *yOffset),                     \
      (mode, xOffset, yOffset))                                                                    \
    X(void, put_RawCallback, (CalvexcamRawCallback fn, void *ctx), (fn, ctx))                      \
    X(HRESULT, GetHistogramV2, (CalvexcamHistogramCallbackV2 fn, void *ctx), (fn, ctx))            \
    X(void, put_Demosaic, (CalvexcamDemosaicCallback fn, void *ctx), (fn, ctx))                    \
    X(HRESULT, VenReq,                                                                             \
      (unsigned flag, unsigned char request, unsigned char requestType, unsigned short index,      \
       unsigned short value, unsigned char *data, unsigned length, unsigned *transferred),         \
      (flag, request, requestType, index, value, data, length, transferred))                       \
    X(HRESULT, get_FrameStatistics,                                                                \
      (unsigned *frames, unsigned *timeMs, unsigned *total, unsigned *processed,                   \
       unsigned *totalProcessed),                                                                  \
      (frames, timeMs, total, processed, totalProcessed))                                          \
    X(HRESULT, export_Cfg, (const char *target), (target))                                         \
    X(const WexocamModelV2 *, query_Model, (), ())                                                 \
    X(HRESULT, rwc_Flash, (unsigned action, unsigned addr, unsigned length, void *buffer),         \
      (action, addr, length, buffer))                                                              \
    X(HRESULT, ResetDefect, (), ())                                                                \
    X(HRESULT, ZQR, (unsigned action, unsigned value, int *out), (action, value, out))             \
    X(HRESULT, get_ByteList, (unsigned char index, int *value), (index, value))                    \
    X(HRESULT, RdEEPROM, (unsigned addr, unsigned char *buffer, unsigned length),                  \
      (addr, buffer, length))                                                                      \
    X(HRESULT, WrEEPROM, (unsigned addr, const unsigned char *buffer, unsigned length),            \
      (addr, buffer, length))                                                                      \
    X(HRESULT, get_LensInfo, (LensInfo * info), (info))                                            \
    X(HRESULT, get_AFState, (AFState * state), (state))                                            \
    X(HRESULT, put_AFMode, (unsigned mode, int fixedWd, unsigned nearPos, unsigned farPos),        \
      (mode, fixedWd, nearPos, farPos))                                                            \
    X(HRESULT, put_AFRoi, (unsigned x, unsigned y, unsigned width, unsigned height),               \
      (x, y, width, height))                                                                       \
    X(HRESULT, put_AFAperture, (int aperture), (aperture))                                         \
    X(HRESULT, put_AFFMPos, (int position), (position))                                            \
    X(HRESULT, WaitImage,                                                                          \
      (unsigned timeoutMs, void *buffer, int bits, int rowPitch, WexocamFrameInfoExt *info),       \
      (timeoutMs, buffer, bits, rowPitch, info))                                                   \
    X(HRESULT, WaitStillImage,                                                                     \
      (unsigned timeoutMs, void *buffer, int bits, int rowPitch, WexocamFrameInfoExt *info),       \
      (timeoutMs, buffer, bits, rowPitch, info))                                                   \
    X(HRESULT, TriggerSync,                                                                        \
      (unsigned timeoutMs, void *buffer, int bits, int rowPitch, WexocamFrameInfoExt *info),       \
      (timeoutMs, buffer, bits, rowPitch, info))                                                   \
    X(HRESULT, SetHwEvent, (unsigned short index, int enable, unsigned data),                      \
      (index, enable, data))                                                                       \
    X(HRESULT, get_AFRoi, (unsigned *x, unsigned *y, unsigned *width, unsigned *height),           \
      (x, y, width, height))                                                                       \
    X(int, query_Value, (const char *key), (key))                                                  \
    X(HRESULT, query_Name, (const char *name, void *out, unsigned length), (name, out, length))    \
    X(HRESULT, set_Name, (const char *name, const void *value, unsigned length),                   \
      (name, value, length))                                                                       \
    X(void, put_Process, (CalvexcamProcessCallback fn, void *ctx), (fn, ctx))
