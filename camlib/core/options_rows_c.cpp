// Option rows 85 to 0x1008, the raw black level and the families.

#include "camlib/core/options_rows.h"

#include "camlib/usb/cusb.h"
#include "camlib/usb/qarvo_auto_focus.h"

namespace calvex::optrow
{

// Second table of option rows, in the same six-column layout as kRowsB, for high full well,
// defect, HDR, network, pseudo colour, power and sequencer settings, among others. Small puts and
// gets are written inline, while longer ones point to functions in opt. Values live in the
// pipeline settings, in c.pl, in c itself or in the configuration, and some go straight to the
// camera. Several options pack two 16-bit numbers into one int32_t, so a put and its get must
// agree on which half is which. Where a put stores before it tests for a ready device, S_FALSE can
// also mean that the value was kept but not sent.
const OptionRow kRowsC[] =
    {
        {OPT_HIGH_FULLWELL, "OPT_HIGH_FULLWELL", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             if (!has(c, MODEL_FLAG_HIGH_FULLWELL))
                 return E_NOTIMPL;
             const uint8_t b = static_cast<uint8_t>(boolOf(v));
             // Compared after boolOf and the narrowing, so the test uses exactly the form that is
             // stored and sent.
             if (c.pl->HighFullwell == b)
                 return S_FALSE;
             logInfo("%s: %d", "SetHighFullwell", b);
             if (!has(c, MODEL_FLAG_LOWNOISE))
                 return E_NOTIMPL;
             c.pl->HighFullwell = b;
             // The value is stored above before this test. With a device that is not ready the
             // setting is therefore kept and can be read back, and S_FALSE says that nothing was
             // sent.
             if (!c.pl->DeviceReady)
                 return S_FALSE;
             return c.cam->SetHighFullwell(b);
         },
         gateHighFullwell,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->HighFullwell;
             return S_OK;
         }},
        {OPT_DYNAMIC_DEFECT, "OPT_DYNAMIC_DEFECT", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             // Two thresholds share one number, the first in the upper 16 bits and the second in
             // the lower. For example 0x000A0014 splits into 10 and 20. The cast to unsigned comes
             // before the shift so that no sign bits are pulled in.
             const uint32_t t1 = static_cast<uint32_t>(v) >> 16;
             const uint32_t t2 = static_cast<uint32_t>(v) & 0xFFFF;
             // Each half is limited to 100, which also rejects negative input: -1 splits into
             // 65535 and 65535. The limit is what lets the halves fit the uint8_t casts further
             // down.
             if (t1 > 100 || t2 > 100)
                 return E_INVALIDARG;
             NEED_PIPE(c, p);
             logInfo("%s: %hu, %hu", "SetDynamicDefect", static_cast<uint16_t>(t1),
                     static_cast<uint16_t>(t2));
             logInfo("%s: %hu, %hu", "PL_SetDynamicDefect", static_cast<uint16_t>(t1),
                     static_cast<uint16_t>(t2));
             // Nothing has changed only if both halves match. If one differs, both are written
             // again.
             if (p->Settings.DefectT1 == t1 && p->Settings.DefectT2 == t2)
                 return S_FALSE;
             p->Settings.DefectT1 = static_cast<uint8_t>(t1);
             p->Settings.DefectT2 = static_cast<uint8_t>(t2);
             return S_OK;
         },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             // Without a pipeline this getter reports 0 and S_OK instead of failing. With one it
             // rebuilds the packed form that the put accepts, so thresholds 10 and 20 read as
             // 0x000A0014.
             PLPipeline *p = pipe(c);
             *out = p ? static_cast<int32_t>((uint32_t{p->Settings.DefectT1} << 16) |
                                             p->Settings.DefectT2)
                      : 0;
             return S_OK;
         }},
        {OPT_HDR_KB, "OPT_HDR_KB", OptPut::Handler, opt::putHdrKb, opt::hdrGate,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = static_cast<int32_t>((uint32_t{c.pl->HdrK} << 16) | c.pl->HdrB);
             // HdrK sits in the upper half and HdrB in the lower, so 2 and 5 read as 0x00020005.
             // HdrK is widened to uint32_t first so that the shift is done in unsigned arithmetic.
             return S_OK;
         }},
        {OPT_HDR_THRESHOLD, "OPT_HDR_THRESHOLD", OptPut::Handler, opt::putHdrThreshold,
         opt::hdrGate,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->HdrThreshold;
             return S_OK;
         }},
        {OPT_GIGE_TIMEOUT, "OPT_GIGE_TIMEOUT", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: gige timeout = %d", kTag, v);
             if (!has(c, kNetFlags))
                 return E_NOTIMPL;
             // Only 0, 1 and 2 are accepted. The model check comes first, so a camera without any
             // of kNetFlags answers E_NOTIMPL for every value.
             if (v < 0 || v > 2)
                 return E_INVALIDARG;
             return c.pl->PlbSetGigeTimeout(static_cast<uint32_t>(v));
         },
         gateNet,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = static_cast<int32_t>(c.pl->HeartbeatMode);
             return S_OK;
         }},
        {OPT_EEPROM_SIZE, "OPT_EEPROM_SIZE", OptPut::NotAPut, nullptr, nullptr,
         getDevice<uint32_t, &Cam::GetEEPROMSize>},
        {OPT_OVERCLOCK_MAX, "OPT_OVERCLOCK_MAX", OptPut::ReadOnly, nullptr, gateOverclock,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.cam->GetOverClockMax();
             return S_OK;
         }},
        {OPT_OVERCLOCK, "OPT_OVERCLOCK", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: overclock = %d", kTag, v);
             // The limit is asked from the camera on each put. A limit of 0 stands for no
             // overclocking at all, so it gives E_NOTIMPL before the value is looked at.
             const uint8_t top = c.cam->GetOverClockMax();
             if (top == 0)
                 return E_NOTIMPL;
             // The limit itself is allowed: with top at 3, the values 0 to 3 pass and 4 fails.
             // Since top is a uint8_t, the later cast to that type loses nothing.
             if (v < 0 || v > top)
                 return E_INVALIDARG;
             if (c.pl->Overclock == v) {
                 logInfo("%s: overclock, sfalse, %d", kTag, v);
                 return S_FALSE;
             }
             return c.pl->SetOverclock(static_cast<uint8_t>(v));
         },
         gateOverclock,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->Overclock;
             return S_OK;
         }},
        {OPT_RESET_SENSOR, "OPT_RESET_SENSOR", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t) -> HRESULT {
             logInfo("%s: reset sensor", kTag);
             // The put value is ignored. Any write triggers the reset, and the row has no getter
             // because there is no state to report.
             return c.cam->ResetSensor();
         },
         nullptr, nullptr},
        {OPT_ISP, "OPT_ISP", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: isp = %d", kTag, v);
             if (!has(c, MODEL_FLAG_ISP))
                 return E_NOTIMPL;
             // The start check stands ahead of the comparison and the store, so the configuration
             // is not touched when it refuses the call.
             NOT_STARTED(c);
             if (c.cfg->ispEnable == v)
                 return S_FALSE;
             // The switch is only written to the configuration here. No call to the device or the
             // pipeline follows in this put.
             c.cfg->ispEnable = v;
             return S_OK;
         },
         gateIsp,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.cfg->ispEnable;
             return S_OK;
         }},
        {OPT_AUTOEXP_EXPOTIME_DAMP, "OPT_AUTOEXP_EXPOTIME_DAMP", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT { return putDamp(c, true, v); }, nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             // Exposure time and gain damping share putDamp, where true selects the time and false
             // the gain. The getters read separate fields, so each must stay matched with its
             // flag.
             NEED_PIPE(c, p);
             *out = p->Settings.ExpoTimeDamp;
             return S_OK;
         }},
        {OPT_AUTOEXP_GAIN_DAMP, "OPT_AUTOEXP_GAIN_DAMP", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT { return putDamp(c, false, v); }, nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             NEED_PIPE(c, p);
             *out = p->Settings.ExpoGainDamp;
             return S_OK;
         }},
        {OPT_MOTOR_NUMBER, "OPT_MOTOR_NUMBER", OptPut::Handler, opt::putMotorNumber, nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = static_cast<int32_t>(c.pl->MotorPositions.size());
             // The count is the number of entries in MotorPositions, so an empty list reads as 0.
             // Unlike OPT_SEQUENCER_NUMBER, nothing is added to the size.
             return S_OK;
         }},
        {OPT_PSEUDO_COLOR_START, "OPT_PSEUDO_COLOR_START", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT { return putPseudoEnd(c, true, v); },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT { return getPseudoEnd(c, true, out); }},
        {OPT_PSEUDO_COLOR_END, "OPT_PSEUDO_COLOR_END", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT { return putPseudoEnd(c, false, v); },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             // The flag chooses which end of the pseudo colour range is meant: true for the start,
             // false for the end. The puts of the two rows use the same convention.
             return getPseudoEnd(c, false, out);
         }},
        {OPT_PSEUDO_COLOR_ENABLE, "OPT_PSEUDO_COLOR_ENABLE", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             // Only the low byte is used, read as a signed number. An input of -1 masks to 0xFF
             // and turns back into -1, which is allowed, while 200 becomes -56 and is refused
             // below.
             const int8_t e = static_cast<int8_t>(v & 0xFF);
             if (e < -1 || e > 26)
                 return E_INVALIDARG;
             // The signed value is printed as an unsigned byte, so a setting of -1 appears in the
             // log as 255.
             logInfo("%s: %hhu", "SetPseudoEnable", static_cast<uint8_t>(e));
             NEED_PIPE(c, p);
             // Pseudo colour needs more than one output channel. The number of channels belongs to
             // the pipeline, so this test can only follow NEED_PIPE.
             if (p->OutChannels == 1)
                 return E_NOTIMPL;
             if (p->Settings.PseudoEnable == e)
                 return S_FALSE;
             // The setting must be stored before rebuildPseudo, which is given nothing but the
             // pipeline and so can learn the new choice only from there.
             p->Settings.PseudoEnable = e;
             rebuildPseudo(p);
             return S_OK;
         },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             NEED_PIPE(c, p);
             *out = p->Settings.PseudoEnable;
             return S_OK;
         }},
        {OPT_LOW_POWERCONSUMPTION, "OPT_LOW_POWERCONSUMPTION", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: low power = %d", kTag, v);
             if (!feature(c, 0x1000))
                 return E_NOTIMPL;
             const uint8_t b = static_cast<uint8_t>(boolOf(v));
             // The shortcut compares the reduced value with the stored one and so spares the call
             // to SetLowPower when the mode would stay the same.
             if (c.pl->LowPower == b)
                 return S_FALSE;
             return c.pl->SetLowPower(b);
         },
         gateFeature<0x1000>,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->LowPower;
             return S_OK;
         }},
        {OPT_FPNC, "OPT_FPNC", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT { return c.pl->SetFpncStatus(v); },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             return correctionStatus(c, 2, out);
         }},
        {OPT_AUTOEXP_OVEREXP_POLICY, "OPT_AUTOEXP_OVEREXP_POLICY", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             NEED_PIPE(c, p);
             // The lock covers both the comparison and the store, so no other holder of ExpoLock
             // can change the policy between the two. The getter takes the same lock.
             std::lock_guard<std::mutex> lock(p->ExpoLock);
             if (p->Ae.overExpoPolicy == v)
                 return S_FALSE;
             // Logged only after the comparison, so puts that repeat the current policy leave no
             // trace in the log.
             logInfo("%s: %u", "SetOverPolicy", static_cast<unsigned>(v));
             logInfo("%s: %u", "PL_SetOverPolicy", static_cast<unsigned>(v));
             p->Ae.overExpoPolicy = v;
             return S_OK;
         },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             NEED_PIPE(c, p);
             std::lock_guard<std::mutex> lock(p->ExpoLock);
             *out = p->Ae.overExpoPolicy;
             return S_OK;
         }},
        {OPT_READOUT, "OPT_READOUT", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: readout = %d", kTag, v);
             if (!feature(c, 0x2000))
                 return E_NOTIMPL;
             // The comparison masks to the low byte because the cast below keeps only that byte.
             // For example 0x101 counts as 1 in both places. Comparing the full number would miss
             // the match.
             if (c.pl->ReadoutMode == (v & 0xFF))
                 return S_FALSE;
             return c.pl->SetReadoutMode(static_cast<uint8_t>(v));
         },
         gateFeature<0x2000>,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->ReadoutMode;
             return S_OK;
         }},
        {OPT_TAILLIGHT, "OPT_TAILLIGHT", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: taillight = %d", kTag, v);
             if (c.tailLight == v)
                 return S_FALSE;
             // The full number is kept, not a 0 or 1, and the getter returns this stored copy
             // without asking the camera.
             c.tailLight = v;
             return c.cam->SetTailLight(v);
         },
         gateFeature<0x10>,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.tailLight;
             return S_OK;
         }},
        {OPT_LENSSTATE, "OPT_LENSSTATE", OptPut::Handler, opt::putLensState, nullptr, nullptr},
        {OPT_AWB_CONTINUOUS, "OPT_AWB_CONTINUOUS", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: awb continuous = %d", kTag, v);
             if (!colour(c))
                 return E_NOTIMPL;
             NEED_PIPE(c, p);
             // A second test on the model the pipeline works with, in addition to the colour check
             // on c. Model may be null, in which case the test is skipped. The getter makes the
             // same test, so put and get agree on mono models.
             if (p->Model && (p->Model->flag & MODEL_FLAG_MONO))
                 return E_NOTIMPL;
             if (p->Settings.AwbContinuous == v)
                 return S_FALSE;
             p->Settings.AwbContinuous = v;
             return S_OK;
         },
         gateColour,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             NEED_PIPE(c, p);
             if (p->Model && (p->Model->flag & MODEL_FLAG_MONO))
                 return E_NOTIMPL;
             *out = p->Settings.AwbContinuous;
             return S_OK;
         }},
        {OPT_TEC_TARGET_RANGE, "OPT_TEC_TARGET_RANGE", OptPut::NotAPut, nullptr, gateTec,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             // Packs the maximum into the upper half and the minimum into the lower. The minimum
             // is masked because a negative one would otherwise spread its sign bits over the
             // maximum. With 300 and -500 the halves are 0x012C and 0xFE0C, giving 0x012CFE0C. A
             // caller must read both halves back as signed 16-bit numbers.
             const ModelEntry &e = entry(c);
             *out = static_cast<int32_t>((static_cast<uint32_t>(e.tecTargetMax) << 16) |
                                         (static_cast<uint32_t>(e.tecTargetMin) & 0xFFFF));
             return S_OK;
         }},
        {OPT_CDS, "OPT_CDS", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: cds = %d", kTag, v);
             if (!feature(c, 0x100000))
                 return E_NOTIMPL;
             // The value -1 asks for the model's default and is replaced before anything else uses
             // it. The comparison, the log and SetCDS therefore see the real number. The range
             // check applies only to values given by the caller, so 0 to 100 pass and -2 fails.
             if (v == -1)
                 v = entry(c).defCds;
             else if (v < 0 || v > 100)
                 return E_INVALIDARG;
             if (c.pl->CDS == v) {
                 logInfo("%s: cds, sfalse, %d", kTag, v);
                 return S_FALSE;
             }
             return c.pl->SetCDS(static_cast<uint8_t>(v));
         },
         gateFeature<0x100000>,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->CDS;
             return S_OK;
         }},
        {OPT_LOW_POWER_EXPOTIME, "OPT_LOW_POWER_EXPOTIME", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: low power expotime = %d", kTag, v);
             if (!gateLowPowerTime(c))
                 return E_NOTIMPL;
             if (c.pl->LowPowerTime == v)
                 return S_FALSE;
             // Stored for later use only; this put makes no call to the device. The support check
             // above uses the same gate function as the row itself.
             c.pl->LowPowerTime = v;
             return S_OK;
         },
         gateLowPowerTime,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->LowPowerTime;
             return S_OK;
         }},
        {OPT_ZERO_OFFSET, "OPT_ZERO_OFFSET", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             if (!gateZeroOffset(c))
                 return E_NOTIMPL;
             const uint8_t b = static_cast<uint8_t>(boolOf(v));
             logInfo("%s: %d", "SetZeroOffset", b);
             // Stored before the paths split, so the getter gives the same answer whether the
             // camera or the engine does the work.
             c.zeroOffset = b;
             // A camera with this feature applies the offset itself, and the early return keeps
             // the software flag in the engine from being set as well.
             if (feature(c, 0x400000))
                 return c.cam->SetZeroOffset(b);
             // Software path: the engine gets the flag if there is one. Without an engine the put
             // still succeeds, and the value remains in c.zeroOffset.
             if (StreamEngine *e = engine(c))
                 e->zeroOffsetSoftware = b;
             return S_OK;
         },
         gateZeroOffset,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.zeroOffset;
             return S_OK;
         }},
        {OPT_GVCP_TIMEOUT, "OPT_GVCP_TIMEOUT", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             return putProp(c, "gvcptimeout", v, 3, 75);
         },
         gateNet,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             // Put and get reach the property by the same text key. A key changed on one side only
             // would leave the getter reading a different property. The other rows built on
             // putProp and getProp depend on this too.
             return getProp(c, "gvcptimeout", out);
         }},
        {OPT_GVCP_RETRY, "OPT_GVCP_RETRY", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             return putProp(c, "gvcpretry", v, 2, 8);
         },
         gateNet,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             return getProp(c, "gvcpretry", out);
         }},
        {OPT_GVSP_WAIT_PERCENT, "OPT_GVSP_WAIT_PERCENT", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             return putProp(c, "gvspwaitpercent", v, 0, 100);
         },
         gateNet,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             return getProp(c, "gvspwaitpercent", out);
         }},
        {OPT_RESET_SEQ_TIMESTAMP, "OPT_RESET_SEQ_TIMESTAMP", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             if (!feature(c, 0x800000))
                 return E_NOTIMPL;
             logInfo("%s: reset seq timestamp, %d", kTag, v);
             // The value is handed on as unsigned and not stored, which is why the row has no
             // getter.
             return c.cam->ResetSeqTimestamp(static_cast<uint32_t>(v));
         },
         gateFeature<0x800000>, nullptr},
        {OPT_TRIGGER_CANCEL_MODE, "OPT_TRIGGER_CANCEL_MODE", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: trigger cancel mode = %d", kTag, v);
             if (!feature(c, 0x1000000))
                 return E_NOTIMPL;
             // Masked for the same reason as in OPT_READOUT: the setter receives only the low
             // byte, so the comparison has to use that byte too.
             if (c.pl->TriggerCancelMode == (v & 0xFF))
                 return S_FALSE;
             return c.pl->SetTriggerCancelMode(static_cast<uint8_t>(v));
         },
         gateFeature<0x1000000>,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->TriggerCancelMode;
             return S_OK;
         }},
        {OPT_MECHANICAL_SHUTTER, "OPT_MECHANICAL_SHUTTER", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             if (!feature(c, 0x2000000))
                 return E_NOTIMPL;
             // Takes the low byte as it is, without boolOf, so values other than 0 and 1 are kept
             // apart.
             const uint8_t b = static_cast<uint8_t>(v & 0xFF);
             if (c.mechanicalShutter == b)
                 return S_FALSE;
             logInfo("%s: %hhu", "SetMechanicalShutter", b);
             c.mechanicalShutter = b;
             // As with OPT_HIGH_FULLWELL, the value has been stored by now, and S_FALSE reports
             // that it was not sent to a device.
             if (!c.pl->DeviceReady)
                 return S_FALSE;
             return c.cam->SetMechanicalShutter(b);
         },
         gateFeature<0x2000000>,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.mechanicalShutter;
             return S_OK;
         }},
        {OPT_EXTRA_VALUE, "OPT_EXTRA_VALUE", OptPut::ReadOnly, nullptr, nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             // The call returns its value and its error code in the same int32_t. E_NOTIMPL and 0
             // are both taken as no value, and the output is then left unwritten, so callers must
             // check the result before using it.
             const int32_t value = c.cam->GetOption119();
             if (value == E_NOTIMPL || value == 0)
                 return E_NOTIMPL;
             *out = value;
             return S_OK;
         }},
        {OPT_ZERO_PADDING, "OPT_ZERO_PADDING", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: zero padding = %d", kTag, v);
             // Written without comparing first, so this put returns S_OK even when the value stays
             // the same.
             c.zeroPadding = static_cast<uint8_t>(boolOf(v));
             return S_OK;
         },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.zeroPadding;
             return S_OK;
         }},
        {OPT_UPTIME, "OPT_UPTIME", OptPut::NotAPut, nullptr, gateFeature<0x4000000>,
         getDevice<uint32_t, &Cam::GetUptime>},
        {OPT_BITRANGE, "OPT_BITRANGE", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: bitrange = %d", kTag, v);
             if (!feature(c, 0x8000000))
                 return E_NOTIMPL;
             // Nine values are valid, 0 to 8 inclusive. The check comes after the feature test, so
             // models without the feature answer E_NOTIMPL for any input.
             if (v < 0 || v > 8)
                 return E_INVALIDARG;
             if (c.pl->BitRange == v) {
                 logInfo("%s: bitrange, sfalse, %d", kTag, v);
                 return S_FALSE;
             }
             return c.pl->SetBitRange(static_cast<uint8_t>(v));
         },
         gateFeature<0x8000000>,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->BitRange;
             return S_OK;
         }},
        {OPT_DIGITAL_GAIN, "OPT_DIGITAL_GAIN", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: digital gain = %d", kTag, v);
             // The handler makes no feature or range check of its own, and the caller gets the
             // camera's result directly. The getter also asks the camera, as c keeps no copy here.
             return c.cam->SetDigitalGain(static_cast<uint16_t>(v));
         },
         nullptr, getDevice<uint16_t, &Cam::GetDigitalGain>},
        {OPT_ACCESSORY_CONFIGURED, "OPT_ACCESSORY_CONFIGURED", OptPut::NotAPut, nullptr, nullptr,
         notImpl},
        {OPT_FPNC_HW, "OPT_FPNC_HW", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: fpnc hw = %d", kTag, v);
             if (!feature(c, 0x8000))
                 return E_NOTIMPL;
             // The value is passed on as a byte and not reduced by boolOf, so numbers above 1 stay
             // distinct.
             return c.cam->SetFpncHW(static_cast<uint8_t>(v));
         },
         gateFeature<0x8000>, nullptr},
        {OPT_HDR_GAIN, "OPT_HDR_GAIN", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: hdr gain = 0x%08x", kTag, static_cast<unsigned>(v));
             // Splits the number into two 16-bit parts, upper half first. For example 0x00200010
             // calls SetHdrGain with 32 and 16. Going through uint32_t keeps the shift free of
             // sign bits when the top bit is set.
             const uint32_t u = static_cast<uint32_t>(v);
             return c.cam->SetHdrGain(static_cast<uint16_t>(u >> 16), static_cast<uint16_t>(u));
         },
         nullptr, nullptr},
        {OPT_DEFECT_HW, "OPT_DEFECT_HW", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             if (!feature(c, 0x10000))
                 return E_NOTIMPL;
             const uint8_t b = static_cast<uint8_t>(boolOf(v));
             logInfo("%s: %d", "SetDefectHW", b);
             // The device pointer is tested before it is used, so the order of the conditions
             // matters. The feature bit is checked again on the opened device, in addition to the
             // test on c above.
             if (c.pl->DeviceReady && c.pl->Device && (c.pl->Device->InitFeatureFlags() & 0x10000))
                 return c.cam->SetDefectHW(b);
             // Reached when the camera should support the feature but the device is not ready or
             // does not report the bit. The different code lets callers tell this from a model
             // without support.
             return E_UNEXPECTED;
         },
         nullptr, nullptr},
        {OPT_DEFECT_SW, "OPT_DEFECT_SW", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             const bool b = v != 0;
             logInfo("%s: %d", "SetDefectSW", b ? 1 : 0);
             NEED_PIPE(c, p);
             // Changes the pipeline side only and leaves the camera's own correction as it is,
             // while OPT_DEFECT_PIXEL also switches the hardware. Both end in this same call, so
             // the later of the two puts wins.
             PL_SetDefectEnable(p, b);
             return S_OK;
         },
         nullptr, nullptr},
        {OPT_GVSPLOST, "OPT_GVSPLOST", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             return putProp(c, "gvsplost", v, 0, 10000);
         },
         gateNet,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             // Reads the property that the put above writes; the key text must stay the same in
             // both.
             return getProp(c, "gvsplost", out);
         }},
        {OPT_GVCPLOST, "OPT_GVCPLOST", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             return putProp(c, "gvcplost", v, 0, 10000);
         },
         gateNet,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             return getProp(c, "gvcplost", out);
         }},
        // The raw black level is handled by its own dispatch step in both directions.
        {OPT_BLACKLEVEL_RAW, "OPT_BLACKLEVEL_RAW", OptPut::Handler, nullptr, nullptr, nullptr},
        {OPT_SEQUENCER_EXPOTIME, "OPT_SEQUENCER_EXPOTIME", OptPut::Handler, opt::putSequencerTime,
         nullptr, opt::getSequencerTime},
        {OPT_SEQUENCER_EXPOGAIN, "OPT_SEQUENCER_EXPOGAIN", OptPut::Handler, opt::putSequencerGain,
         gateGainRange, opt::getSequencerGain},
        {OPT_EVENT_HARDWARE, "OPT_EVENT_HARDWARE", OptPut::Handler, opt::putHwEvent, gateHeartbeat,
         opt::getHwEvent},
        {OPT_MOTOR_POS, "OPT_MOTOR_POS", OptPut::Handler, opt::putMotorPos, nullptr,
         opt::getMotorPos},
};
// Computed from the array itself, so rows can be added or removed without keeping a number in step
// by hand.
const size_t kRowsCCount = sizeof(kRowsC) / sizeof(kRowsC[0]);

} // namespace calvex::optrow
