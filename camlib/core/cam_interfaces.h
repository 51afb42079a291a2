/*
 * Keeps the operation lists of the secondary interfaces as X-macro tables and turns them into
 * abstract structs. A row holds result type, name, parameter list and argument names; a table
 * applies the macro it is given to its rows, so one list can produce declarations here and
 * matching code elsewhere. The tables come first, then a generator macro that builds the
 * IUnknown-based structs, and last two plain structs written out by hand. Row order becomes
 * declaration order, so inserting or moving a row changes the layout that callers compiled earlier
 * rely on.
 */
#pragma once
// The secondary interfaces of a camera object. Those with an IUnknown part are reached through
// QueryInterface by their interface id; ImplCallback (the pipeline's upcalls) and IAF (the lens
// autofocus controller's device access) are used inside the library only. Every operation is
// implemented once, by the BaseImpl operation of the same name.

#include "camlib/core/icam.h"

// The parameter list and the argument names are parenthesised so that their commas stay inside one
// macro argument. The last column repeats the names without types, which lets an expansion forward
// a call: (int width, int height) declares, (width, height) passes on. Both must be changed
// together; operations without parameters carry () twice.
#define CALVEX_ISTILLIMAGE_OPS(X)                                                                  \
    X(HRESULT, put_StillSize, (int width, int height), (width, height))                            \
    X(HRESULT, get_StillSize, (int *width, int *height), (width, height))                          \
    X(HRESULT, put_eStillSize, (unsigned index), (index))                                          \
    X(HRESULT, get_eStillSize, (unsigned *index), (index))                                         \
    X(HRESULT, get_StillResolutionNumber, (), ())                                                  \
    X(HRESULT, get_StillResolution, (unsigned index, int *width, int *height),                     \
      (index, width, height))

// An array parameter such as sn[32] is only a pointer to the callee: the 32 documents the buffer
// and is not enforced, and sizeof would give the pointer's size. get_ModelName states no size at
// all.
#define CALVEX_ISERIALNUMBER_OPS(X)                                                                \
    X(HRESULT, get_SerialNumber, (char sn[32]), (sn))                                              \
    X(HRESULT, get_ModelName, (char *name), (name))

// The two frame-rate getters have no output pointer, so whatever they report has to travel in the
// HRESULT itself. By COM convention non-negative values are success, so such a result must be
// tested by sign and not compared with S_OK.
#define CALVEX_IINTERNAL_OPS(X)                                                                    \
    X(HRESULT, get_CurMaxFrameRate, (), ())                                                        \
    X(HRESULT, get_MaxFrameRate, (unsigned index), (index))                                        \
    X(HRESULT, put_ProcessCallback, (CalvexcamHistogramCallback fn, void *ctx, unsigned request),  \
      (fn, ctx, request))                                                                          \
    X(HRESULT, put_ModeExpoTime, (int mode, unsigned timeUs), (mode, timeUs))                      \
    X(HRESULT, get_ModeExpoTime, (int mode, unsigned *timeUs), (mode, timeUs))                     \
    X(HRESULT, put_LinearEnable, (int value), (value))                                             \
    X(HRESULT, get_LinearEnable, (int *value), (value))

// ImportPresets counts in records, not bytes. get_PresetNumber has no output pointer, so its
// answer can only be the HRESULT.
#define CALVEX_IPRESET_OPS(X)                                                                      \
    X(HRESULT, get_PresetNumber, (), ())                                                           \
    X(HRESULT, get_PresetModel, (char model[64]), (model))                                         \
    X(HRESULT, get_Preset, (unsigned n, PresetRecord *preset), (n, preset))                        \
    X(HRESULT, SavePreset, (const char *name), (name))                                             \
    X(HRESULT, LoadPreset, (unsigned n), (n))                                                      \
    X(HRESULT, UpdatePreset, (unsigned n), (n))                                                    \
    X(HRESULT, ImportPresets, (const PresetRecord *presets, unsigned count), (presets, count))

// The text getters receive a bare char pointer without a capacity, while get_Revision fills a
// 16-bit number.
#define CALVEX_IVERSION_OPS(X)                                                                     \
    X(HRESULT, get_FwVersion, (char *version), (version))                                          \
    X(HRESULT, get_HwVersion, (char *version), (version))                                          \
    X(HRESULT, get_ProductionDate, (char *date), (date))                                           \
    X(HRESULT, get_FpgaVersion, (char *version), (version))                                        \
    X(HRESULT, get_Revision, (unsigned short *revision), (revision))

#define CALVEX_IST4_OPS(X)                                                                         \
    X(HRESULT, ST4PlusGuide, (unsigned direction, unsigned durationMs), (direction, durationMs))   \
    X(HRESULT, ST4PlusGuideState, (), ())

// Argument order differs between rows: the Flash transfers take the data pointer before the
// length, bFWWrite and bFWRead take the length first. In FlashWrite and FlashRead, length and addr
// are both unsigned, so swapping them compiles without a diagnostic.
#define CALVEX_IUPDATE_OPS(X)                                                                      \
    X(HRESULT, FlashWrite, (unsigned zone, const void *data, unsigned length, unsigned addr),      \
      (zone, data, length, addr))                                                                  \
    X(HRESULT, FlashBusy, (unsigned zone), (zone))                                                 \
    X(HRESULT, put_UpdateMode, (int mode), (mode))                                                 \
    X(HRESULT, ResetDevice, (), ())                                                                \
    X(HRESULT, Reboot, (), ())                                                                     \
    X(HRESULT, FlashRead, (unsigned zone, void *data, unsigned length, unsigned addr),             \
      (zone, data, length, addr))                                                                  \
    X(HRESULT, FlashErase, (unsigned zone, unsigned block), (zone, block))                         \
    X(HRESULT, bFWWrite, (unsigned length, const void *data), (length, data))                      \
    X(HRESULT, bFWRead, (unsigned length, void *data), (length, data))                             \
    X(HRESULT, ProgramMcu,                                                                         \
      (int action, const void *image, CalvexcamMcuProgressCallback progress, void *ctx),           \
      (action, image, progress, ctx))

// gain[3] and offset[3] reach the receiver as plain pointers, so the three elements are a
// convention between both sides that the compiler does not check.
#define CALVEX_IMPLCALLBACK_OPS(X)                                                                 \
    X(HRESULT, OnExpoEvent, (), ())                                                                \
    X(HRESULT, OnTempTint, (int temp, int tint), (temp, tint))                                     \
    X(HRESULT, OnWbGainEvent, (const int gain[3]), (gain))                                         \
    X(HRESULT, OnChromeEvent, (), ())                                                              \
    X(HRESULT, OnBlackEvent, (const unsigned short offset[3]), (offset))                           \
    X(HRESULT, OnFfcEvent, (), ())                                                                 \
    X(HRESULT, OnDfcEvent, (), ())                                                                 \
    X(HRESULT, OnFpncEvent, (), ())

// The read operations deliver through a pointer, which leaves the HRESULT free for the status.
#define CALVEX_IAF_OPS(X)                                                                          \
    X(HRESULT, AfWriteReg, (unsigned short reg, unsigned short value), (reg, value))               \
    X(HRESULT, AfReadReg, (unsigned short reg, unsigned short *value), (reg, value))               \
    X(HRESULT, AfWriteEeprom, (unsigned offset, const unsigned char *buffer, unsigned length),     \
      (offset, buffer, length))                                                                    \
    X(HRESULT, AfReadEeprom, (unsigned offset, unsigned char *buffer, unsigned length),            \
      (offset, buffer, length))

// TABLE is passed as a bare macro name and expands only when the body applies it to
// CALVEX_DECLARE_PURE. The destructor is protected and non-virtual, so deleting through an
// interface pointer does not compile; lifetime goes through AddRef and Release. The closing
// semicolon is part of the macro, so its uses carry none.
#define CALVEX_DECLARE_IUNKNOWN_INTERFACE(Name, TABLE)                                             \
    struct Name : IUnknown {                                                                       \
        TABLE(CALVEX_DECLARE_PURE)                                                                 \
                                                                                                   \
    protected:                                                                                     \
        ~Name() = default;                                                                         \
    };

// IStillImage, for example, declares six operations after the three of IUnknown, so put_StillSize
// comes fourth and get_StillResolution ninth. An object inheriting several of these structs holds
// a separate IUnknown base for each, so converting it to IUnknown* must go through one chosen
// interface.
CALVEX_DECLARE_IUNKNOWN_INTERFACE(IStillImage, CALVEX_ISTILLIMAGE_OPS)
CALVEX_DECLARE_IUNKNOWN_INTERFACE(ISerialNumber, CALVEX_ISERIALNUMBER_OPS)
CALVEX_DECLARE_IUNKNOWN_INTERFACE(IInternal, CALVEX_IINTERNAL_OPS)
CALVEX_DECLARE_IUNKNOWN_INTERFACE(IPreset, CALVEX_IPRESET_OPS)
CALVEX_DECLARE_IUNKNOWN_INTERFACE(IVersion, CALVEX_IVERSION_OPS)
CALVEX_DECLARE_IUNKNOWN_INTERFACE(IST4, CALVEX_IST4_OPS)
CALVEX_DECLARE_IUNKNOWN_INTERFACE(IUpdate, CALVEX_IUPDATE_OPS)

struct ImplCallback {
    CALVEX_IMPLCALLBACK_OPS(CALVEX_DECLARE_PURE)

protected:
    // Without IUnknown there is no reference count here: a holder of this pointer can neither
    // delete the object nor keep it alive.
    ~ImplCallback() = default;
};

struct IAF {
    CALVEX_IAF_OPS(CALVEX_DECLARE_PURE)

protected:
    ~IAF() = default;
};
