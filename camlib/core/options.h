#pragma once
// The option channel of a camera object: one 32-bit code and one 32-bit value. The option
// layer keeps no state; each code is a row of one table that names how a put and a get are
// checked and which part of the camera (camera object, settings tree, processing object,
// pipeline object or device) takes the value.

#include <cstddef>
#include <cstdint>

#include "camlib/api/calvexcam_types.h"

class BaseImpl;

namespace calvex
{

// What a put of a row does when the row has no put handler.
enum class OptPut : uint8_t {
    Handler,  // the row's put handler
    ReadOnly, // E_NOTIMPL
    NotAPut,  // E_INVALIDARG
};

// One code of the option table. Family rows carry the family base (0x01000000, ...); their
// handlers receive the index in the low 24 bits of the code.
struct OptionRow {
    uint32_t code;
    const char *name;
    OptPut putKind;
    HRESULT (*put)(BaseImpl &camera, uint32_t index, int32_t value);
    // The get side's gate (null: none); a failed gate answers E_NOTIMPL before the null test.
    bool (*getGate)(BaseImpl &camera);
    // Called with a non-null out after the gate; null: write-only (E_INVALIDARG).
    HRESULT (*get)(BaseImpl &camera, uint32_t index, int32_t *out);
};

// The whole table in code order (families last).
const OptionRow *OptionTable(size_t *count);
// The row of a plain code or a family base, null for an unknown code.
const OptionRow *FindOptionRow(uint32_t code);

// The dispatch behind BaseImpl::put_Option and get_Option.
HRESULT PutOption(BaseImpl &camera, uint32_t code, int32_t value);
HRESULT GetOption(BaseImpl &camera, uint32_t code, int32_t *out);

namespace opt
{
// Rows with rules of their own (options_rules.cpp).
HRESULT putBitDepth(BaseImpl &c, uint32_t, int32_t value);
HRESULT putPixelFormat(BaseImpl &c, uint32_t, int32_t value);
HRESULT putCurve(BaseImpl &c, uint32_t, int32_t value);
HRESULT putTrigger(BaseImpl &c, uint32_t, int32_t value);
HRESULT putBinning(BaseImpl &c, uint32_t, int32_t value);
HRESULT putRotate(BaseImpl &c, uint32_t, int32_t value);
HRESULT putByteOrder(BaseImpl &c, uint32_t, int32_t value);
HRESULT putPreciseFrameRate(BaseImpl &c, uint32_t, int32_t value);
HRESULT putHdrKb(BaseImpl &c, uint32_t, int32_t value);
HRESULT putHdrThreshold(BaseImpl &c, uint32_t, int32_t value);
bool hdrGate(BaseImpl &c);
HRESULT putLensState(BaseImpl &c, uint32_t, int32_t value);
HRESULT putThreadPriority(BaseImpl &c, uint32_t, int32_t value);
HRESULT putSequencerNumber(BaseImpl &c, uint32_t, int32_t value);
HRESULT putSequencerTime(BaseImpl &c, uint32_t index, int32_t value);
HRESULT putSequencerGain(BaseImpl &c, uint32_t index, int32_t value);
HRESULT getSequencerTime(BaseImpl &c, uint32_t index, int32_t *out);
HRESULT getSequencerGain(BaseImpl &c, uint32_t index, int32_t *out);
HRESULT putHwEvent(BaseImpl &c, uint32_t index, int32_t value);
HRESULT getHwEvent(BaseImpl &c, uint32_t index, int32_t *out);
HRESULT putMotorNumber(BaseImpl &c, uint32_t, int32_t value);
HRESULT putMotorPos(BaseImpl &c, uint32_t index, int32_t value);
HRESULT getMotorPos(BaseImpl &c, uint32_t index, int32_t *out);

// Shared helpers of the two files.
bool isStarted(BaseImpl &c);
uint32_t features(BaseImpl &c);
// The two halves of a restart: the first refuses a worker thread (E_WRONG_THREAD) and stops
// the streaming threads when they run (wasStarted tells); the second starts them again and
// answers S_OK, or the refusal of a restart that failed, after which the camera is stopped.
HRESULT beginRestart(BaseImpl &c, bool *wasStarted);
HRESULT endRestart(BaseImpl &c, bool wasStarted);
} // namespace opt

} // namespace calvex
