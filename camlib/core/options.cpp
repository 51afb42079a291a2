// The option table and its dispatch. The rows are in options_rows_a.cpp, options_rows_b.cpp
// and options_rows_c.cpp; rows with longer rules (bit depth, pixel format, trigger, binning,
// rotation, curve, precise frame rate, HDR, lens state, sequencer, hardware events, motors,
// thread priority) live in options_rules.cpp.

#include "camlib/core/options.h"

#include <vector>

#include "camlib/core/options_rows.h"
#include "camlib/models/accessory_interfaces.h"

namespace calvex
{
namespace
{

using namespace optrow;

// Accessory cameras (filter wheel, autofocus adapter, auxiliary device) answer only the
// filter-wheel codes, and those only as a wheel.
HRESULT putAccessory(BaseImpl &c, uint32_t code, int32_t v)
{
    if (!has(c, MODEL_FLAG_FILTERWHEEL) || !c.wheel)
        return E_NOTIMPL;
    if (code == OPT_FILTERWHEEL_SLOT) {
        logInfo("%s: slot = %d", "putAccessoryOption", v);
        return c.wheel->SetSlotNumber(v);
    }
    if (code == OPT_FILTERWHEEL_POSITION) {
        logInfo("%s: position = %d", "putAccessoryOption", v);
        return c.wheel->SetPosition(v);
    }
    return E_NOTIMPL;
}

HRESULT getAccessory(BaseImpl &c, uint32_t code, int32_t *out)
{
    if (!has(c, MODEL_FLAG_FILTERWHEEL) || !c.wheel ||
        (code != OPT_FILTERWHEEL_SLOT && code != OPT_FILTERWHEEL_POSITION))
        return E_NOTIMPL;
    if (!out)
        return E_POINTER;
    const int32_t answer =
        code == OPT_FILTERWHEEL_SLOT ? c.wheel->GetSlotNumber() : c.wheel->GetPosition();
    if (answer < -1)
        return answer;
    *out = answer;
    return S_OK;
}

bool blackLevelModel(const BaseImpl &c)
{
    return c.pl && (c.pl->Model->flag & MODEL_FLAG_BLACKLEVEL);
}

} // namespace

namespace
{
// The three parts in code order, joined once.
const std::vector<OptionRow> &allRows()
{
    static const std::vector<OptionRow> rows = [] {
        std::vector<OptionRow> all(kRowsA, kRowsA + kRowsACount);
        all.insert(all.end(), kRowsB, kRowsB + kRowsBCount);
        all.insert(all.end(), kRowsC, kRowsC + kRowsCCount);
        return all;
    }();
    return rows;
}
} // namespace

const OptionRow *OptionTable(size_t *count)
{
    if (count)
        *count = allRows().size();
    return allRows().data();
}

const OptionRow *FindOptionRow(uint32_t code)
{
    for (const OptionRow &row : allRows()) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

namespace opt
{

bool isStarted(BaseImpl &c)
{
    return c.started || (c.streamParts && c.stream().started.load());
}

uint32_t features(BaseImpl &c)
{
    return c.cam ? c.cam->InitFeatureFlags() : 0;
}

HRESULT beginRestart(BaseImpl &c, bool *wasStarted)
{
    *wasStarted = false;
    const HRESULT hr = c.CheckWrongThread();
    if (hr < 0)
        return hr;
    *wasStarted = isStarted(c);
    if (*wasStarted)
        c.stopStep();
    return S_OK;
}

HRESULT endRestart(BaseImpl &c, bool wasStarted)
{
    // The change has been made and stays; a refused restart has stopped the camera, and the
    // caller learns it from the option's answer.
    if (!wasStarted)
        return S_OK;
    const HRESULT hr = c.startStep(false);
    return hr < 0 ? hr : S_OK;
}

} // namespace opt

HRESULT PutOption(BaseImpl &c, uint32_t code, int32_t value)
{
    if (has(c, kAccessoryFlags))
        return putAccessory(c, code, value);
    if (code == OPT_BLACKLEVEL_RAW) {
        logInfo("%s: blacklevel = %d", kTag, value);
        if (!c.pl)
            return E_UNEXPECTED;
        if (blackLevelModel(c) && c.pl->BlackLevel == value)
            return S_FALSE;
        return c.pl->PlbSetBlackLevel(static_cast<uint16_t>(value));
    }
    uint32_t index = 0;
    if (code & 0xFF000000u) {
        index = code & 0xFFFFFFu;
        code &= 0xFF000000u;
    }
    const OptionRow *row = FindOptionRow(code);
    if (!row)
        return E_INVALIDARG;
    switch (row->putKind) {
    case OptPut::ReadOnly:
        return E_NOTIMPL;
    case OptPut::NotAPut:
        return E_INVALIDARG;
    case OptPut::Handler:
        break;
    }
    if (!c.cam || !c.pl)
        return E_UNEXPECTED;
    try {
        return row->put(c, index, value);
    } catch (...) {
        // A change that threw between the two halves of a restart has left the camera started
        // without its threads: it is stopped as a refused restart is.
        if (c.streamParts && c.stream().started.load() && !c.stream().streamRunning())
            c.Stop();
        throw;
    }
}

HRESULT GetOption(BaseImpl &c, uint32_t code, int32_t *out)
{
    // Device-level reads answer on every camera, accessories included.
    if (code == OPT_EEPROM_SIZE && c.cam) {
        if (!out)
            return E_POINTER;
        uint32_t size = 0;
        const HRESULT hr = c.cam->GetEEPROMSize(&size);
        if (hr >= 0)
            *out = static_cast<int32_t>(size);
        return hr;
    }
    if (code == OPT_ACCESSORY_CONFIGURED)
        return (c.pl && c.pl->AccessoryConfigured) ? S_OK : E_NOTIMPL;
    if (code == OPT_OPEN_STATUS && c.cam) {
        if (!out)
            return E_POINTER;
        *out = c.cam->openResult_;
        return S_OK;
    }
    if (code == OPT_UPTIME && c.cam) {
        if (!feature(c, 0x4000000))
            return E_NOTIMPL;
        if (!out)
            return E_POINTER;
        uint32_t seconds = 0;
        const HRESULT hr = c.cam->GetUptime(&seconds);
        if (hr >= 0)
            *out = static_cast<int32_t>(seconds);
        return hr;
    }
    if (has(c, kAccessoryFlags))
        return getAccessory(c, code, out);
    if (code == OPT_BLACKLEVEL_RAW) {
        if (!has(c, MODEL_FLAG_BLACKLEVEL) || !blackLevelModel(c))
            return E_NOTIMPL;
        if (!out)
            return E_POINTER;
        *out = c.pl->BlackLevel;
        return S_OK;
    }
    uint32_t index = 0;
    if (code & 0xFF000000u) {
        index = code & 0xFFFFFFu;
        code &= 0xFF000000u;
    }
    const OptionRow *row = FindOptionRow(code);
    if (!row)
        return E_INVALIDARG;
    if (!c.cam || !c.pl)
        return E_UNEXPECTED;
    if (row->getGate && !row->getGate(c))
        return E_NOTIMPL;
    if (!row->get)
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    return row->get(c, index, out);
}

} // namespace calvex
