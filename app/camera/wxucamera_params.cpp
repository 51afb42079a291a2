// The camera-library camera: its parameter block (built from the model record and the
// library's answers, overlaid with the stored settings), applying and storing it, and the three
// rectangles of the live view.

#include "app/camera/wxucamera.h"

#include <cstdint>
#include <cstring>

#include "app/app_globals.h"
#include "app/camera/wxlibloader.h"
#include "app/settings_access.h"

namespace
{

// Only E_NOTIMPL counts as a missing feature. A query that fails in another way still passes as
// implemented, so its record stays supported.
bool notImpl(HRESULT hr)
{
    return hr == E_NOTIMPL;
}

} // namespace

// Builds the block in layers: fixed defaults, the library's answers, a copy into dft_, then the
// stored settings, and last cur_. The result is a heap block the caller owns; setParams deletes
// the block it is given. Without an open handle there is nothing to ask and null comes back.
CameraParam *WxUCamera::loadParamsCfg()
{
    if (!handle_)
        return nullptr;
    const QByteArray grp = group();
    const uint64_t flag = modelFlag();
    const WexocamModelV2 *m = model();
    // Mono models lose the colour records: 8 to 10, 18, 21, 22 and 28 are marked unsupported, so
    // setParams does not push them.
    const bool mono = flag & 0x10;
    const bool io = m && m->ioctrol != 0;
    HCalvexcam hc = handle_;
    WXLibLoader &lib = *g_lib;
    auto *b = new CameraParam;
    // Records that get a value only under a model flag, such as 46 to 52, rely on this zeroing to
    // read as unsupported with an empty range.
    std::memset(b, 0, sizeof(*b));
    CameraParam &p = *b;
    int v = 0;

    // The arguments after the record are value, minimum, maximum and supported. With no model
    // record the maximum falls back to 0.
    setParam(p[0], 0, 0, m ? m->preview : 0, true);
    unsigned idx = 0;
    if (!notImpl(lib.Calvexcam_get_eSize(hc, &idx)))
        p[0].value = idx;
    setParam(p[1], 0, 0, m ? m->still : 0, false);
    setParam(p[2], 1, 0, 1, true);
    setParam(p[3], 120, 16, 220, true);
    setParam(p[4], 0, 0, 2147483647, false);
    setParam(p[5], 0, 0, 0, true);
    // Record 5 already stands as supported with the range 0 to 0, and is replaced once the library
    // gives its own limits. Record 41 copies it further down, so this has to come first.
    unsigned emin = 0, emax = 0, edef = 0;
    if (!notImpl(lib.Calvexcam_get_ExpTimeRange(hc, &emin, &emax, &edef)))
        setParam(p[5], edef, emin, emax, true);
    setParam(p[6], 0, 0, 0, true);
    setParam(p[7], 0, 0, 0, true);
    unsigned short gmin = 0, gmax = 0, gdef = 0;
    if (!notImpl(lib.Calvexcam_get_ExpoAGainRange(hc, &gmin, &gmax, &gdef)))
        setParam(p[7], gdef, gmin, gmax, true);
    setParam(p[8], 6503, 2000, 15000, !mono);
    setParam(p[9], 1000, 200, 2500, !mono);
    setParam(p[10], 0, 0, 0, !mono);
    setParam(p[11], 0, 0, 0, flag & 0x400000);
    setParam(p[12], 0, 0, 1, false);
    for (int i = 13; i <= 15; ++i)
        setParam(p[i], 0, -127, 127, false);
    // Here v only receives an answer that is dropped: the call tests whether the option exists,
    // and the default strength stays 0.
    setParam(p[16], 0, 0, 500, !notImpl(lib.Calvexcam_get_Option(hc, OPT_SHARPENING, &v)));
    setParam(p[17], 0, 0, 100, !notImpl(lib.Calvexcam_get_Option(hc, OPT_DENOISE, &v)));
    setParam(p[18], 128, 0, 255, !mono);
    setParam(p[19], 100, 20, 180, true);
    setParam(p[20], 0, -255, 255, true);
    setParam(p[21], 0, -180, 180, !mono);
    setParam(p[22], 0, -255, 255, !mono);
    setParam(p[23], 2, 0, 2, true);
    // Record 53 first: the bit-depth record depends on its format count.
    setParam(p[53], 0, 0, 0, false);
    // The index -1 asks for the number of formats instead of one format's code;
    // onShowPixelFormatName uses it the same way.
    int formats = -1;
    const bool formatsKnown =
        !notImpl(lib.Calvexcam_get_PixelFormatSupport(hc, char(-1), &formats));
    setParam(p[24], 0, 0, 1, false);
    int bits = 0;
    // Exactly two formats are offered as a bit-depth switch in record 24. Another known count goes
    // to record 53 further down, so the code here enables at most one of the two: a count of 5
    // leaves 24 unsupported.
    if (!notImpl(lib.Calvexcam_get_Option(hc, OPT_BITDEPTH, &bits)) && formatsKnown && formats == 2)
        setParam(p[24], bits, 0, lib.Calvexcam_get_MaxBitDepth(hc), true);
    const qint64 speed = m ? m->maxspeed : 0;
    setParam(p[25], speed, 0, speed, true);
    setParam(p[26], 0, 0, 1, true);
    setParam(p[27], 0, 0, 1, true);
    setParam(p[28], 0, 0, 1, !mono);
    int chrome = 0;
    if (!notImpl(lib.Calvexcam_get_Chrome(hc, &chrome)))
        p[28].value = chrome;
    setParam(p[29], 0, 0, 1, false);
    if (flag & 0x20) {
        p[29].supported = true;
        int mode = 0;
        if (!notImpl(lib.Calvexcam_get_Mode(hc, &mode)))
            p[29].value = mode;
    }
    setParam(p[30], 0, 0, 1, false);
    // The cooler switch needs both flag bits, while the target in record 31 needs just 0x80. A
    // model can therefore have a target without a switch.
    if ((flag & 0x80) && (flag & 0x20000)) {
        int tec = 0;
        lib.Calvexcam_get_Option(hc, OPT_TEC, &tec);
        setParam(p[30], tec, 0, 1, true);
    }
    setParam(p[31], 0, 0, 0, false);
    if (flag & 0x80) {
        int target = 0;
        lib.Calvexcam_get_Option(hc, OPT_TECTARGET, &target);
        p[31].value = target;
        // A library that cannot tell the range leaves (0, 0): the panel keeps its own.
        int r = 0;
        if (lib.Calvexcam_get_Option(hc, OPT_TEC_TARGET_RANGE, &r) >= 0) {
            // Both limits share one int: the low 16 bits are the minimum, the high 16 the maximum.
            // The int16_t casts bring back the sign: 0x012CFE0C gives -500 and 300, which is -50
            // to 30 degrees, as the record counts tenths.
            p[31].min = int16_t(uint32_t(r) & 0xFFFF);
            p[31].max = int16_t(uint32_t(r) >> 16);
        }
        p[31].supported = true;
    }
    setParam(p[32], 0, 0, 1, false);
    if (flag & 0x10000) {
        int fan = 0;
        lib.Calvexcam_get_Option(hc, OPT_FAN, &fan);
        setParam(p[32], fan, 0, lib.Calvexcam_get_FanMaxSpeed(hc), true);
    }
    setParam(p[33], 0, 0, 1, false);
    if (flag & 0x8000000000ull) {
        int heat = 0, heatMax = 0;
        lib.Calvexcam_get_Option(hc, OPT_HEAT, &heat);
        lib.Calvexcam_get_Option(hc, OPT_HEAT_MAX, &heatMax);
        setParam(p[33], heat, 0, heatMax, true);
    }
    setParam(p[34], 0, 0, 0, flag & 0x10000000000ull);
    setParam(p[35], 0, 0, 0, !notImpl(lib.Calvexcam_get_Option(hc, OPT_ANTI_SHUTTER, &v)));
    setParam(p[36], 0, 0, 0, false);
    if (!notImpl(lib.Calvexcam_get_Option(hc, OPT_DEMOSAIC, &v)))
        setParam(p[36], v, 0, 0, true);
    setParam(p[37], 0, 0, 0, false);
    if (!notImpl(lib.Calvexcam_get_Option(hc, OPT_CURVE, &v)))
        setParam(p[37], v, 0, 0, true);
    // One flag bit decides both records, so exactly one of 38 and 39 is supported at this point.
    p[38].supported = flag & 0x1000000000ull;
    p[39].supported = !(flag & 0x1000000000ull);
    p[40].supported = !notImpl(lib.Calvexcam_get_Option(hc, OPT_GLOBAL_RESET, &v));
    setParam(p[41], 0, 0, 0, false);
    // Bits 19 and 20 are read as one number from 0 to 3: a flag of 0x100000 gives 2, and 0x180000
    // gives 3. Zero means no trigger support, and record 41 then stays off, which also blocks
    // onCaptureModeChanged and onEventTrigger.
    const int t = int((flag >> 19) & 3);
    if (t != 0)
        setParam(p[41], p[5].value, p[5].min, p[5].max, true);
    setParam(p[42], 0, 0, io ? 5 : 1, false);
    // With 1 or 2 the source is fixed and record 42 stays unsupported; just 3 leaves a choice.
    // Without IO lines a value of 0 means software and non-zero external, as isTriggerExternal
    // reads it.
    if (t == 1) {
        p[42].value = io ? 5 : 0;
    } else if (t == 2) {
        p[42].value = io ? 0 : 1;
    } else if (t == 3) {
        p[42].supported = true;
        if (io) {
            int in = 0;
            if (lib.Calvexcam_IoControl(hc, 0, 13, 0, &in) == 0)
                p[42].value = in;
        }
    }
    // This flag bit works in reverse: when it is set, the camera takes no frame count, and
    // onEventTrigger repeats single triggers from a timer instead.
    setParam(p[43], 1, 1, 65534, !(flag & 0x200000));
    setParam(p[44], 0, 0, 0, io);
    setParam(p[45], 0, 0, 0, false);
    // Three flag bits share the one OPT_CG option, so a single reading fills whichever of records
    // 45 to 47 the model has.
    if (flag & (0x4000000ull | 0x800000000ull | 0x100000000000000ull)) {
        int cg = -1;
        lib.Calvexcam_get_Option(hc, OPT_CG, &cg);
        if (flag & 0x4000000ull) {
            p[45].value = cg;
            p[45].supported = true;
        }
        if (flag & 0x800000000ull) {
            p[46].value = cg;
            p[46].supported = true;
        }
        if (flag & 0x100000000000000ull) {
            p[47].value = cg;
            p[47].supported = true;
        }
    }
    // Either bit means a focus motor. When both are set the same query simply runs twice with the
    // same target record.
    for (uint64_t bit : {0x2000000000ull, 0x800000ull}) {
        if (!(flag & bit))
            continue;
        FocusMotor motor;
        std::memset(&motor, 0, sizeof(motor));
        lib.Calvexcam_get_FocusMotor(hc, &motor);
        int32_t mv[7];
        static_assert(sizeof(mv) <= sizeof(motor), "seven int32 in the motor record");
        // The motor record is read as plain integers: the first is the maximum, the second the
        // minimum, the third the value. The assertion above keeps the copy from reading past the
        // end of the record.
        std::memcpy(mv, &motor, sizeof(mv));
        setParam(p[48], mv[2], mv[1], mv[0], true);
    }
    if (flag & 0x800000ull) {
        p[49].max = 3;
        p[49].supported = true;
    }
    if (flag & 0x80000000000ull) {
        int light = 0, lightMax = 0;
        lib.Calvexcam_get_Option(hc, OPT_LIGHTSOURCE, &light);
        lib.Calvexcam_get_Option(hc, OPT_LIGHTSOURCE_MAX, &lightMax);
        setParam(p[50], light, 0, lightMax, true);
    }
    if (flag & 0x4000000000ull) {
        int pfr = 0, bw = 0;
        lib.Calvexcam_get_Option(hc, OPT_PRECISE_FRAMERATE, &pfr);
        p[51].value = pfr;
        p[51].supported = true;
        lib.Calvexcam_get_Option(hc, OPT_BANDWIDTH, &bw);
        p[52].value = bw;
    }
    // The format list is emptied because it may belong to an earlier camera. Until
    // onShowPixelFormatName fills it again, onSetPixelFormat turns down any index.
    if (formatsKnown && formats != 2) {
        int pf = 0;
        lib.Calvexcam_get_Option(hc, OPT_PIXEL_FORMAT, &pf);
        setParam(p[53], pf, 0, formats, true);
        pixelFormats_.clear();
    }

    // The defaults must be copied before the stored settings are laid over the block. Otherwise
    // the default buttons, which read dft_, would bring back the user's last values.
    dft_ = p;
    loadParams(grp.constData(), b);
    cur_ = p;
    // Record 44 doubles as the carrier of the whole 64-bit model flag, which replaces whatever
    // loadParams left there.
    cur_[44].value = qint64(flag);
    // The stored block (and the one handed back) keeps the flags as well.
    p[44].value = qint64(flag);
    int focus = 0;
    // The motor's actual position wins over the stored one. Only cur_ takes it, and setParams does
    // not push record 48, so opening the camera does not move the focus.
    if (cur_[48].supported && lib.Calvexcam_get_Option(hc, OPT_FOCUSPOS, &focus) == 0)
        cur_[48].value = focus;
    // Unless the model lists as many still sizes as preview sizes, the still index follows the
    // preview index. The block handed back is changed along with cur_ so that the two agree.
    separateSnap_ = m && m->preview == m->still;
    if (!separateSnap_) {
        cur_[1].value = cur_[0].value;
        p[1].value = p[0].value;
    }
    return b;
}

// Pushes the supported records to the camera and takes ownership of the block, which is deleted on
// the early exit too. The caller must not use it afterwards. cur_ is not touched, as loadParamsCfg
// has already filled it.
void WxUCamera::setParams(CameraParam *block)
{
    if (!block)
        return;
    if (!handle_) {
        delete block;
        return;
    }
    const CameraParam &p = *block;
    HCalvexcam hc = handle_;
    WXLibLoader &lib = *g_lib;
    auto on = [&](int i) { return p[i].supported; };
    // Values are held in 64 bits but the library takes int or less. Record 44, which can hold the
    // full flag, must therefore not go through this helper.
    auto val = [&](int i) { return int(p[i].value); };
    if (on(0))
        lib.Calvexcam_put_eSize(hc, unsigned(val(0)));
    if (on(2))
        lib.Calvexcam_put_AutoExpoEnable(hc, val(2));
    if (on(3))
        lib.Calvexcam_put_AutoExpoTarget(hc, (unsigned short)val(3));
    if (on(5))
        lib.Calvexcam_put_ExpoTime(hc, unsigned(val(5)));
    if (on(7))
        lib.Calvexcam_put_ExpoAGain(hc, (unsigned short)val(7));
    if (on(21))
        lib.Calvexcam_put_Hue(hc, val(21));
    if (on(18))
        lib.Calvexcam_put_Saturation(hc, val(18));
    if (on(22))
        lib.Calvexcam_put_Brightness(hc, val(22));
    if (on(20))
        lib.Calvexcam_put_Contrast(hc, val(20));
    if (on(19))
        lib.Calvexcam_put_Gamma(hc, val(19));
    if (on(25))
        lib.Calvexcam_put_Speed(hc, (unsigned short)val(25));
    if (on(26))
        lib.Calvexcam_put_HFlip(hc, val(26));
    if (on(27))
        lib.Calvexcam_put_VFlip(hc, val(27));
    if (on(23))
        lib.Calvexcam_put_HZ(hc, val(23));
    if (on(29))
        lib.Calvexcam_put_Mode(hc, val(29));
    if (on(28))
        lib.Calvexcam_put_Chrome(hc, val(28));
    // Restored while the camera is being opened, which the opener still holds: a stream that
    // cannot start again is not reported from inside the open; the no-frame check tells it.
    if (on(24))
        putStreamOption(OPT_BITDEPTH, val(24), false);
    if (on(53))
        putStreamOption(OPT_PIXEL_FORMAT, val(53), false);
    if (on(30))
        lib.Calvexcam_put_Option(hc, OPT_TEC, val(30));
    if (on(31))
        lib.Calvexcam_put_Option(hc, OPT_TECTARGET, val(31));
    if (on(32))
        lib.Calvexcam_put_Option(hc, OPT_FAN, val(32));
    if (on(33))
        lib.Calvexcam_put_Option(hc, OPT_HEAT, val(33));
    if (on(45))
        lib.Calvexcam_put_Option(hc, OPT_CG, on(46) ? val(46) : (on(47) ? val(47) : val(45)));
    // Temperature and tint travel in one call, so both records have to be supported.
    if (on(8) && on(9))
        lib.Calvexcam_put_TempTint(hc, val(8), val(9));
    if (on(16)) {
        int s = 0;
        lib.Calvexcam_get_Option(hc, OPT_SHARPENING, &s);
        // The strength replaces only the low 16 bits and the camera's upper half is written back
        // as read: 0x00020064 with a strength of 30 becomes 0x0002001E. The record's range of 0 to
        // 500 fits in the low half.
        lib.Calvexcam_put_Option(hc, OPT_SHARPENING,
                                 int((unsigned(s) & 0xFFFF0000u) | unsigned(val(16))));
    }
    if (on(17))
        lib.Calvexcam_put_Option(hc, OPT_DENOISE, val(17));
    if (on(35))
        lib.Calvexcam_put_Option(hc, OPT_ANTI_SHUTTER, val(35));
    if (on(36))
        lib.Calvexcam_put_Option(hc, OPT_DEMOSAIC, val(36));
    if (on(37))
        lib.Calvexcam_put_Option(hc, OPT_CURVE, val(37));
    delete block;
}

// Reads the camera's own state back into cur_ before storing, since automatic functions and the
// default buttons change values without updating it. A getter that does not return 0 leaves the
// last known value. Exposure time is not read back, so record 5 keeps what the user set.
void WxUCamera::saveParamsCfg()
{
    if (!handle_)
        return;
    HCalvexcam hc = handle_;
    WXLibLoader &lib = *g_lib;
    int i = 0;
    unsigned short us = 0;
    if (lib.Calvexcam_get_AutoExpoEnable(hc, &i) == 0)
        cur_[2].value = i;
    if (lib.Calvexcam_get_AutoExpoTarget(hc, &us) == 0)
        cur_[3].value = us;
    if (lib.Calvexcam_get_ExpoAGain(hc, &us) == 0)
        cur_[7].value = us;
    int temp = 0, tint = 0;
    if (lib.Calvexcam_get_TempTint(hc, &temp, &tint) == 0) {
        cur_[8].value = temp;
        cur_[9].value = tint;
    }
    if (lib.Calvexcam_get_Hue(hc, &i) == 0)
        cur_[21].value = i;
    if (lib.Calvexcam_get_Saturation(hc, &i) == 0)
        cur_[18].value = i;
    if (lib.Calvexcam_get_Brightness(hc, &i) == 0)
        cur_[22].value = i;
    if (lib.Calvexcam_get_Contrast(hc, &i) == 0)
        cur_[20].value = i;
    if (lib.Calvexcam_get_Gamma(hc, &i) == 0)
        cur_[19].value = i;
    if (lib.Calvexcam_get_Speed(hc, &us) == 0)
        cur_[25].value = us;
    if (lib.Calvexcam_get_HZ(hc, &i) == 0)
        cur_[23].value = i;
    if (lib.Calvexcam_get_VFlip(hc, &i) == 0)
        cur_[27].value = i;
    if (lib.Calvexcam_get_HFlip(hc, &i) == 0)
        cur_[26].value = i;
    if (lib.Calvexcam_get_Chrome(hc, &i) == 0)
        cur_[28].value = i;
    if (lib.Calvexcam_get_Mode(hc, &i) == 0)
        cur_[29].value = i;
    const QByteArray grp = group();
    CfgWriteRun run; // the parameters and the regions are told as one
    saveParams(grp.constData());
    // Brings the three rectangles up to date in view coordinates, the form in which loadAuxRect
    // expects to find them.
    reCalAuxRect();
    int w = 0, h = 0;
    // Without a valid frame size the regions are skipped; the parameters have been handed to
    // saveParams by then.
    if (lib.Calvexcam_get_Size(hc, &w, &h) != 0 || w <= 0 || h <= 0)
        return;
    struct Stored {
        const QRect &rect;
        const char *keys[4];
    } rects[] = {
        {wbRect_, {"WBRectLeftP", "WBRectTopP", "WBRectRightP", "WBRectBottomP"}},
        {bbRect_, {"BBRectLeftP", "BBRectTopP", "BBRectRightP", "BBRectBottomP"}},
        {expRect_, {"ExpRectLeftP", "ExpRectTopP", "ExpRectRightP", "ExpRectBottomP"}},
    };
    for (const Stored &s : rects) {
        // A default QRect has zero width and height, so a region that was never set does not
        // overwrite its stored keys.
        if (s.rect.width() == 0 && s.rect.height() == 0)
            continue;
        cfgWrite(grp.constData(), s.keys[0], s.rect.left());
        cfgWrite(grp.constData(), s.keys[1], s.rect.top());
        // QRect::right() is the last pixel inside, while the stored edge is one past it. A region
        // at 100 with width 320 has right() 419 and is stored as 420; loadAuxRect subtracts the 1
        // again.
        cfgWrite(grp.constData(), s.keys[2], s.rect.right() + 1);
        cfgWrite(grp.constData(), s.keys[3], s.rect.bottom() + 1);
    }
}

// Restores the regions and sends them to the camera through onAuxRectChanged. That method mirrors
// by cur_[26] and cur_[27], so loadParamsCfg has to run first.
void WxUCamera::loadAuxRect()
{
    const QByteArray grp = group();
    if (!handle_ || grp.isEmpty())
        return;
    int w = 0, h = 0;
    g_lib->Calvexcam_get_Size(handle_, &w, &h);
    // The default region is 320 by 240 in the middle of the frame. At 1920 by 1080 it starts at
    // (800, 420) and its exclusive edges are 1120 and 660.
    const int left = (w - 320) / 2, top = (h - 240) / 2;
    auto read = [&](const char *prefix) {
        const QByteArray p(prefix);
        const qint64 l = cfgRead(grp.constData(), (p + "RectLeftP").constData(), left, 0, w);
        const qint64 t = cfgRead(grp.constData(), (p + "RectTopP").constData(), top, 0, h);
        const qint64 r = cfgRead(grp.constData(), (p + "RectRightP").constData(), left + 320, 0, w);
        const qint64 b = cfgRead(grp.constData(), (p + "RectBottomP").constData(), top + 240, 0, h);
        return QRect(QPoint(int(l), int(t)), QPoint(int(r - 1), int(b - 1)));
    };
    bbRect_ = read("BB");
    wbRect_ = read("WB");
    expRect_ = read("Exp");
    onAuxRectChanged(QRect(bbRect_), eAuxBB);
    onAuxRectChanged(QRect(wbRect_), eAuxWB);
    onAuxRectChanged(QRect(expRect_), eAuxAE);
}

// Takes a rectangle as the user sees it, keeps it in that form and sends the camera a copy with
// the active flips undone. The range test relies on eAuxWB being the lowest kind and eAuxAE the
// highest.
void WxUCamera::onAuxRectChanged(const QRect &rect, eAuxRectType kind)
{
    if (!handle_ || kind < eAuxWB || kind > eAuxAE)
        return;
    int w = 0, h = 0;
    g_lib->Calvexcam_get_Size(handle_, &w, &h);
    RECT r{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
    if (cur_[26].value) {
        // The old left edge is saved because it is overwritten before the right edge needs it. In
        // a frame 1000 wide, edges 100 and 300 become 700 and 900, so the width stays 200.
        const int l = r.left;
        r.left = w - r.right;
        r.right = w - l;
    }
    if (cur_[27].value) {
        const int t = r.top;
        r.top = h - r.bottom;
        r.bottom = h - t;
    }
    switch (kind) {
    case eAuxWB:
        wbRect_ = rect;
        g_lib->Calvexcam_put_AWBAuxRect(handle_, &r);
        break;
    case eAuxBB:
        bbRect_ = rect;
        g_lib->Calvexcam_put_ABBAuxRect(handle_, &r);
        break;
    case eAuxAE:
        expRect_ = rect;
        g_lib->Calvexcam_put_AEAuxRect(handle_, &r);
        break;
    }
}

// Returns the library's rectangle without undoing any flip; reCalAuxRect does that. An unknown
// kind keeps E_NOTIMPL, and a failed call likewise leaves the caller's rectangle as it was.
void WxUCamera::getAuxRect(QRect *rect, eAuxRectType which)
{
    if (!handle_ || !rect)
        return;
    RECT r{0, 0, 0, 0};
    HRESULT hr = E_NOTIMPL;
    if (which == eAuxAE)
        hr = g_lib->Calvexcam_get_AEAuxRect(handle_, &r);
    else if (which == eAuxWB)
        hr = g_lib->Calvexcam_get_AWBAuxRect(handle_, &r);
    else if (which == eAuxBB)
        hr = g_lib->Calvexcam_get_ABBAuxRect(handle_, &r);
    if (hr >= 0)
        *rect = QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// Hands out the view rectangles from the last update without asking the camera. The order is black
// balance, exposure, white balance, and as all three have the same type the compiler will not
// catch a swap.
void WxUCamera::getRects(QRect &blackBalance, QRect &exposure, QRect &whiteBalance)
{
    blackBalance = bbRect_;
    exposure = expRect_;
    whiteBalance = wbRect_;
}

// Rebuilds the view rectangles from the camera's own, the reverse of onAuxRectChanged. The flip
// slots call it after changing cur_, since a new flip moves where the same camera region appears.
void WxUCamera::reCalAuxRect()
{
    if (!handle_)
        return;
    int w = 0, h = 0;
    g_lib->Calvexcam_get_Size(handle_, &w, &h);
    getAuxRect(&expRect_, eAuxAE);
    getAuxRect(&wbRect_, eAuxWB);
    getAuxRect(&bbRect_, eAuxBB);
    for (QRect *r : {&expRect_, &wbRect_, &bbRect_}) {
        if (cur_[26].value) {
            // QRect edges are inclusive, hence the extra 1: in a frame 1000 wide, 100 to 299
            // becomes 700 to 899. Both edges are read first because setLeft changes the rectangle
            // while the old left is still needed.
            const int x1 = r->left(), x2 = r->right();
            r->setLeft(w - x2 - 1);
            r->setRight(w - x1 - 1);
        }
        if (cur_[27].value) {
            const int y1 = r->top(), y2 = r->bottom();
            r->setTop(h - y2 - 1);
            r->setBottom(h - y1 - 1);
        }
    }
    // Sent once after all three are final, so a listener that calls getRects sees a matching set.
    emit auxRectChanged();
}
