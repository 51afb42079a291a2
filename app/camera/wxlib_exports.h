/*
 * Holds two lists of library exports as macros that take other macros, so that one entry drives
 * several pieces of code. The loader's header expands them into function pointer members, its bind
 * functions expand them into lookups with a fallback, and exportNames expands them into strings.
 * Adding, removing or moving an entry therefore changes all three together. The entries are
 * separated only by spaces, so the macro passed in has to supply its own semicolon. The E_NOTIMPL
 * value is written as a long long because the loader passes it as a template argument of that
 * type.
 */
#pragma once
// The exports the application binds, in the order of WXLibLoader's members. Each list takes
// macros that are applied to every entry:
//   CALVEX_NAM_OPS(P, E): the network library; P(op, stub) for DllPrefix() + "_" + op,
//       E(name, stub) for an export looked up by its exact name;
//   CALVEX_CAM_OPS(P, E): the camera library; P(op) for DllPrefix() + "_" + op (stubbed with
//       E_NOTIMPL), E(name, stub) as above.
// stub is the integer a missing export's stand-in returns (pointers give null, void nothing).
// Plain preprocessor data: the test camera libraries are generated from it as well.

#define CALVEX_STUB_NOTIMPL (-2147467263LL) /* E_NOTIMPL, 0x80004001 as a 32-bit result */

// For P(Enum, 0) the loader declares a member Nam_Enum with the type of Calvexnam_Enum, then looks
// up the reported prefix plus "_Enum". Each P name must therefore be declared with the Calvexnam_
// prefix in the library's header, and each E name exactly as written, or the member declaration
// does not compile. The stub number counts only for functions that return a value other than a
// pointer. Every line but the last ends in a backslash, and a // comment inside the list would
// swallow all entries after it, because lines are joined before comments are removed.
#define CALVEX_NAM_OPS(P, E)                                                                       \
    P(Enum, 0)                                                                                     \
    P(Init, -1)                                                                                    \
    P(Fini, -1)                                                                                    \
    P(Close, -1)                                                                                   \
    P(CloseVideo, -1)                                                                              \
    P(OpenVideo, -1)                                                                               \
    P(WriteVideo, -1)                                                                              \
    P(Open, -1)                                                                                    \
    P(StartPullModeWithCallback, -1)                                                               \
    P(Stop, -1)                                                                                    \
    P(get_Para, -1)                                                                                \
    P(put_Para, -1)                                                                                \
    P(get_Device, -1)                                                                              \
    P(get_Size, -1)                                                                                \
    P(get_Resolution, 0)                                                                           \
    P(PullImage, -1)                                                                               \
    P(PriFlag, -1)                                                                                 \
    P(Record, -1)                                                                                  \
    E(MJPGDecoderOpen, -1)                                                                         \
    E(MJPGDecoderDecode, -1)                                                                       \
    E(MJPGDecoderClose, -1)                                                                        \
    P(VideoFrames, -1)

// P takes one argument here and two in the network list, so a macro written for one list's P
// cannot serve the other, while the same E macro can serve both. Members keep the Calvexcam_ name
// whatever prefix the library reports: P(Open) becomes the member Calvexcam_Open, looked up as the
// prefix plus "_Open". E entries carry their own stub, which is why DllputPrivateFlag spells out
// the E_NOTIMPL value and DllEnumCamera can answer 0 instead. The order here is also the order of
// the names from exportNames and of the camera lookups, and so of any missing names recorded.
#define CALVEX_CAM_OPS(P, E)                                                                       \
    P(Open)                                                                                        \
    P(Close)                                                                                       \
    E(DllEnumCamera, 0)                                                                            \
    P(StartPullModeWithCallback)                                                                   \
    P(PullImage)                                                                                   \
    P(PullImageV2)                                                                                 \
    P(PullStillImage)                                                                              \
    P(PullStillImageV2)                                                                            \
    P(Stop)                                                                                        \
    P(Snap)                                                                                        \
    P(put_Size)                                                                                    \
    P(get_Size)                                                                                    \
    P(get_FinalSize)                                                                               \
    P(put_eSize)                                                                                   \
    P(get_eSize)                                                                                   \
    P(get_ResolutionRatio)                                                                         \
    P(get_AutoExpoEnable)                                                                          \
    P(put_AutoExpoEnable)                                                                          \
    P(get_AutoExpoTarget)                                                                          \
    P(put_AutoExpoTarget)                                                                          \
    P(get_ExpoTime)                                                                                \
    P(put_ExpoTime)                                                                                \
    P(get_ExpTimeRange)                                                                            \
    P(get_ExpoAGain)                                                                               \
    P(put_ExpoAGain)                                                                               \
    P(get_ExpoAGainRange)                                                                          \
    P(AwbOnce)                                                                                     \
    P(AbbOnce)                                                                                     \
    P(put_TempTint)                                                                                \
    P(get_TempTint)                                                                                \
    P(put_BlackBalance)                                                                            \
    P(get_BlackBalance)                                                                            \
    P(put_Hue)                                                                                     \
    P(get_Hue)                                                                                     \
    P(put_Saturation)                                                                              \
    P(get_Saturation)                                                                              \
    P(put_Brightness)                                                                              \
    P(get_Brightness)                                                                              \
    P(get_Contrast)                                                                                \
    P(put_Contrast)                                                                                \
    P(get_Gamma)                                                                                   \
    P(put_Gamma)                                                                                   \
    P(get_Chrome)                                                                                  \
    P(put_Chrome)                                                                                  \
    P(get_VFlip)                                                                                   \
    P(put_VFlip)                                                                                   \
    P(get_HFlip)                                                                                   \
    P(put_HFlip)                                                                                   \
    P(put_Speed)                                                                                   \
    P(get_Speed)                                                                                   \
    P(get_FanMaxSpeed)                                                                             \
    P(get_MaxSpeed)                                                                                \
    P(get_MaxBitDepth)                                                                             \
    P(get_PixelFormatSupport)                                                                      \
    P(get_PixelFormatName)                                                                         \
    P(put_HZ)                                                                                      \
    P(get_HZ)                                                                                      \
    P(put_Mode)                                                                                    \
    P(get_Mode)                                                                                    \
    P(put_AWBAuxRect)                                                                              \
    P(get_AWBAuxRect)                                                                              \
    P(put_ABBAuxRect)                                                                              \
    P(get_ABBAuxRect)                                                                              \
    P(put_AEAuxRect)                                                                               \
    P(get_AEAuxRect)                                                                               \
    P(put_Temperature)                                                                             \
    P(get_Temperature)                                                                             \
    P(put_LevelRange)                                                                              \
    P(get_LevelRange)                                                                              \
    P(LevelRangeAuto)                                                                              \
    P(GetHistogram)                                                                                \
    P(put_Option)                                                                                  \
    P(get_Option)                                                                                  \
    P(put_Roi)                                                                                     \
    P(get_Roi)                                                                                     \
    P(Trigger)                                                                                     \
    P(IoControl)                                                                                   \
    P(GigeEnable)                                                                                  \
    P(FfcOnce)                                                                                     \
    P(FpncOnce)                                                                                    \
    P(HotPlug)                                                                                     \
    P(get_FrameRate)                                                                               \
    P(get_FocusMotor)                                                                              \
    E(DllputPrivateFlag, CALVEX_STUB_NOTIMPL)
