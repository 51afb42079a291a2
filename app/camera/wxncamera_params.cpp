// The network camera's parameter block (ranges from the enumeration record, values from the
// camera), storing it, and the parameter slots: each setting is one generic put with its id.

#include "app/camera/wxncamera.h"

#include <cstring>

#include "app/app_globals.h"
#include "app/camera/wxlibloader.h"

namespace
{

// Which block record each range descriptor of the enumeration record fills (descriptors 14 and
// 15 have no record).
struct DescriptorRecord {
    int descriptor;
    int record;
};
constexpr DescriptorRecord kDescriptors[] = {
    {0, 5},  {1, 7},   {2, 3},   {3, 8},   {4, 9},   {5, 18},  {6, 19},
    {7, 16}, {8, 20},  {9, 17},  {10, 2},  {11, 10}, {12, 27}, {13, 21},
    {16, 4}, {17, 14}, {18, 11}, {19, 12}, {20, 13}, {21, 15},
};

// The parameter id each block record is read with, in the order the block is read. The flips
// take their id from the record (see flipId below), marked 0 here.
struct RecordId {
    int record;
    unsigned id;
};
constexpr RecordId kReadOrder[] = {
    {2, 11},  {3, 3},   {5, 1},   {7, 2},    {8, 4},   {9, 5},   {13, 19}, {14, 20},
    {15, 21}, {21, 7},  {18, 8},  {22, 9},   {20, 6},  {19, 10}, {4, 17},  {16, 18},
    {17, 22}, {12, 12}, {23, 14}, {28, 128}, {29, 13}, {27, 0},  {26, 0},
};

// The records read back from the camera before the block is stored.
constexpr int kSaveOrder[] = {2,  3,  5, 7,  8,  9,  13, 14, 15, 21, 18, 22,
                              20, 19, 4, 16, 17, 12, 23, 27, 26, 28, 29};

} // namespace

// Callers check handle_ first. The library's return code is not looked at, so a slot that stores
// its value in cur_ stores what was asked for; saveParamsCfg later reads back what the camera
// holds.
void WxNCamera::put(unsigned id, int value)
{
    g_lib->Nam_put_Para(handle_, id, value);
}

void WxNCamera::putAndSend(unsigned id, int value, int event)
{
    put(id, value);
    emit sendEvent(eEvent(event), value);
}

// ---- Parameter block ----

CameraParam *WxNCamera::loadParamsCfg()
{
    // Needs an open camera, since loadParams asks it for values. The block returned belongs to the
    // caller; openDevice deletes it at once because dft_ and cur_ keep copies.
    if (!handle_)
        return nullptr;
    auto *b = new CameraParam;
    std::memset(b, 0, sizeof(*b));
    CameraParam &p = *b;
    for (const DescriptorRecord &d : kDescriptors) {
        const WexonamRange &r = device_.range[d.descriptor];
        setParam(p[d.record], r.def, r.min, r.max, r.disabled == 0);
    }
    setParam(p[6], 0, 0, 0, true);
    setParam(p[24], 0, 0, 1, true);
    setParam(p[25], 0, 0, 1, true);
    setParam(p[26], 0, 0, 1, false);
    p[28].max = 1;
    p[30].max = 1;
    p[32].max = 1;
    setParam(p[33], 1, 1, 65534, false);
    // Descriptor 10 filled record 2 above. Where the camera offers it, auto exposure counts as on
    // by default, whatever the descriptor's own default says.
    if (device_.range[10].disabled == 0)
        p[2].value = 1;
    // Decides what isWBSupp reports. The order matters: a device with both 0x40 and 0x20 is judged
    // by records 11 to 13, and record 10 is not looked at.
    if (device_.flags & 0x40)
        p[28].supported = p[11].supported || p[12].supported || p[13].supported;
    else if (device_.flags & 0x20)
        p[28].supported = p[10].supported;
    else
        p[28].supported = p[8].supported || p[9].supported;
    // Copied before the camera is read, so dft_ keeps the enumeration record's defaults for the
    // default buttons, while cur_ below gets the camera's values.
    dft_ = p;
    loadParams(nullptr, b);
    cur_ = p;
    return b;
}

void WxNCamera::loadParams(const char *, CameraParam *block)
{
    CameraParam &p = *block;
    // Values only where the camera answers: a failed read keeps the record's default.
    auto read = [this](unsigned id, stParam &rec) {
        int v = 0;
        if (g_lib->Nam_get_Para(handle_, id, &v) == 0)
            rec.value = v;
    };
    read(39, p[0]);
    p[1].value = p[0].value;
    // An id of 0 stands only at records 27 and 26, so the inner choice is between the two flips.
    // With vflipAlt set, record 27 is read through id 129, otherwise through 36.
    for (const RecordId &r : kReadOrder)
        read(r.id ? r.id : (r.record == 27 ? vFlipId() : hFlipId()), p[r.record]);
}

void WxNCamera::saveParamsCfg()
{
    // Must run while the camera is open: the values come from it, not from what the slots
    // remembered.
    if (!handle_)
        return;
    // Each record here has exactly one row in kReadOrder, so it is read once. A failed read leaves
    // the old cur_ value to be stored. Records 0 and 1 are not read again.
    for (int record : kSaveOrder) {
        for (const RecordId &r : kReadOrder) {
            if (r.record != record)
                continue;
            int v = 0;
            const unsigned id = r.id ? r.id : (record == 27 ? vFlipId() : hFlipId());
            if (g_lib->Nam_get_Para(handle_, id, &v) == 0)
                cur_[record].value = v;
        }
    }
    saveParams(group().constData());
}

// ---- Exposure ----

void WxNCamera::onExpTimeValueChanged(int us)
{
    if (!handle_)
        return;
    // The user's own change goes out as event 8; a report from the camera for the same id goes out
    // as event 12.
    putAndSend(1, us, 8);
    cur_[5].value = us;
}

void WxNCamera::onAutoExpStateChanged(int state)
{
    if (!handle_)
        return;
    // Only state 2 turns it on; 0 and 1 both put 0.
    put(11, state == 2);
    cur_[2].value = state == 2;
}

void WxNCamera::onLowLightCompStateChanged(int state)
{
    if (!handle_)
        return;
    put(17, state == 2);
    cur_[4].value = state == 2;
}

void WxNCamera::onExpDftClicked(bool)
{
    if (!handle_)
        return;
    // Under auto exposure only the target is reset, as the camera then sets time and gain itself.
    if (cur_[2].value) {
        putAndSend(3, int(dft_[3].value), 6);
    } else {
        putAndSend(1, int(dft_[5].value), 12);
        putAndSend(2, int(dft_[7].value), 11);
        cur_[5].value = dft_[5].value;
    }
    // Event 37 tells which group acted: 1 for exposure, 2 white balance, 3 colour, 4
    // miscellaneous, and 0 from the record button.
    emit sendEvent(eEvent(37), 1);
}

void WxNCamera::onExpTgtValueChanged(int v)
{
    if (!handle_)
        return;
    putAndSend(3, v, 6);
    cur_[3].value = v;
}

void WxNCamera::onExpGainValueChanged(int v)
{
    if (!handle_)
        return;
    putAndSend(2, v, 9);
    cur_[7].value = v;
}

void WxNCamera::onPanelHideStatusChanged(int kind)
{
    if (handle_ && (kind == 2 || kind == 12))
        reCalAuxRect();
}

// ---- White balance ----

void WxNCamera::onAWBStateChanged(int state)
{
    if (!handle_ || state == cur_[12].value)
        return;
    put(12, state);
    cur_[12].value = state;
    emit sendEvent(eEvent(14), state);
    emit auxRectChanged();
}

void WxNCamera::onWBClicked(bool)
{
    if (handle_)
        put(12, 1);
}

void WxNCamera::onWBDftClicked(bool)
{
    if (!handle_)
        return;
    const struct {
        unsigned id;
        int event;
        int record;
    } gains[] = {{4, 17, 8}, {5, 16, 9}, {19, 18, 13}, {20, 19, 14}, {21, 20, 15}};
    for (const auto &g : gains)
        if (dft_[g.record].supported)
            putAndSend(g.id, int(dft_[g.record].value), g.event);
    emit sendEvent(eEvent(37), 2);
}

void WxNCamera::onWBTempValueChanged(int v)
{
    if (!handle_)
        return;
    // With automatic white balance the camera owns the temperature.
    if (cur_[12].value == 0)
        put(4, v);
    emit sendEvent(eEvent(17), v);
    cur_[8].value = v;
}

void WxNCamera::onWBTintValueChanged(int v)
{
    if (!handle_)
        return;
    putAndSend(5, v, 16);
    cur_[9].value = v;
}

void WxNCamera::onWBRValueChanged(int v)
{
    if (!handle_)
        return;
    putAndSend(19, v, 18);
    cur_[13].value = v;
}

void WxNCamera::onWBGValueChanged(int v)
{
    if (!handle_)
        return;
    putAndSend(20, v, 19);
    cur_[14].value = v;
}

void WxNCamera::onWBBValueChanged(int v)
{
    if (!handle_)
        return;
    putAndSend(21, v, 20);
    cur_[15].value = v;
}

// ---- Colour ----

void WxNCamera::onColorDftClicked(bool)
{
    if (!handle_)
        return;
    // Parameter ids, events and block records number the settings differently: saturation is id 8,
    // event 22 and record 18.
    putAndSend(7, int(dft_[21].value), 21);
    putAndSend(8, int(dft_[18].value), 22);
    putAndSend(9, int(dft_[22].value), 25);
    putAndSend(6, int(dft_[20].value), 24);
    putAndSend(10, int(dft_[19].value), 23);
    emit sendEvent(eEvent(37), 3);
}

void WxNCamera::onHueValueChanged(int v)
{
    if (!handle_)
        return;
    putAndSend(7, v, 21);
    cur_[21].value = v;
}

void WxNCamera::onSatValueChanged(int v)
{
    if (!handle_)
        return;
    putAndSend(8, v, 22);
    cur_[18].value = v;
}

void WxNCamera::onBriValueChanged(int v)
{
    if (!handle_)
        return;
    putAndSend(9, v, 25);
    cur_[22].value = v;
}

void WxNCamera::onContrastValueChanged(int v)
{
    if (!handle_)
        return;
    putAndSend(6, v, 24);
    cur_[20].value = v;
}

void WxNCamera::onGammaValueChanged(int v)
{
    if (!handle_)
        return;
    putAndSend(10, v, 23);
    cur_[19].value = v;
}

void WxNCamera::onColorModeClicked(int, bool colour)
{
    if (!handle_)
        return;
    // Parameter and record hold the opposite of the colour flag: colour on stores 0, colour off 1.
    // The resolution change puts this stored value again after reopening.
    put(128, !colour);
    cur_[28].value = !colour;
}

// ---- Power frequency, flips, miscellaneous ----

void WxNCamera::onLightFrequencyClicked(int index, bool)
{
    if (!handle_ || index < 0)
        return;
    put(14, index);
    // Index 2 leaves the exposure alone. For the others, a device with flag 0x4000 is switched to
    // auto exposure (id 11); without the flag the time is read back, so the panel and cur_ show
    // what the camera now uses.
    if (index != 2) {
        if (device_.flags & 0x4000) {
            put(11, 1);
        } else {
            int t = 0;
            g_lib->Nam_get_Para(handle_, 1, &t);
            cur_[5].value = t;
            emit sendEvent(eEvent(12), t);
        }
    }
    cur_[23].value = index;
}

void WxNCamera::onVFlipClicked(bool on)
{
    if (!handle_)
        return;
    // Set before reCalAuxRect, which mirrors the camera's ROI into the view with the flip states
    // in cur_.
    cur_[27].value = on;
    put(vFlipId(), on);
    reCalAuxRect();
}

void WxNCamera::onHFlipClicked(bool on)
{
    if (!handle_)
        return;
    cur_[26].value = on;
    put(hFlipId(), on);
    reCalAuxRect();
}

void WxNCamera::onSharpnessValueChanged(int v)
{
    // cur_ is not updated here; saveParamsCfg reads the value from the camera before storing.
    if (handle_ && cur_[16].supported)
        putAndSend(18, v, 31);
}

void WxNCamera::onDenoiseValueChanged(int v)
{
    if (handle_ && cur_[17].supported)
        putAndSend(22, v, 32);
}

void WxNCamera::onMiscDftClicked()
{
    if (!handle_)
        return;
    if (cur_[17].supported)
        putAndSend(22, int(dft_[17].value), 32);
    if (cur_[16].supported)
        putAndSend(18, int(dft_[16].value), 31);
    emit sendEvent(eEvent(37), 4);
}

// ---- Snap ----

void WxNCamera::onCaptureImageClicked(bool)
{
    // Nothing is saved here: the request is counted, and onFrameEvent offers later frames to
    // doImageSnap, except while live processing runs.
    if (handle_)
        ++snapsAsked_;
}
