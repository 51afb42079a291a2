// Option rows 41 to 84: auto exposure, transport tuning, sequencer, heat, light source, delays.

#include "camlib/core/options_rows.h"

#include "camlib/usb/cusb.h"
#include "camlib/usb/qarvo_auto_focus.h"

namespace calvex::optrow
{

// Table that ties option ids to the code that writes and reads them, for settings held in the
// image pipeline, the camera object, the stream engine and the configuration. A row lists the id,
// its name as text, the kind of put, the put function, a gate function and the get function, with
// null where a row has none. Rows marked ReadOnly or NotAPut carry no put function. A typical put
// checks model support and range, returns S_FALSE if the value is already current, and only then
// stores it or passes it on. The order of those checks decides which error a caller sees.
const OptionRow kRowsB[] = {
    {OPT_AUTOEXP_THRESHOLD, "OPT_AUTOEXP_THRESHOLD", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         // Both ends are allowed, so 2 and 15 pass while 1 and 16 fail. Testing the range before
         // NEED_PIPE means a bad value gives E_INVALIDARG whatever the state of the pipeline. It
         // also rules out negatives, so the unsigned casts below keep the number intact.
         if (v < 2 || v > 15)
             return E_INVALIDARG;
         NEED_PIPE(c, p);
         logInfo("%s: %d", "SetAeThreshold", v);
         logInfo("%s: %d", "PL_SetAeThreshold", v);
         // S_FALSE is a success code that tells the caller nothing changed. The other puts in this
         // table that compare first use it the same way.
         if (p->Settings.AeThreshold == static_cast<uint32_t>(v))
             return S_FALSE;
         p->Settings.AeThreshold = static_cast<uint32_t>(v);
         return S_OK;
     },
     nullptr,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         NEED_PIPE(c, p);
         *out = static_cast<int32_t>(p->Settings.AeThreshold);
         return S_OK;
     }},
    {OPT_BYTEORDER, "OPT_BYTEORDER", OptPut::Handler, opt::putByteOrder, nullptr,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         *out = c.pl->BgrOrder;
         return S_OK;
     }},
    {OPT_NOPACKET_TIMEOUT, "OPT_NOPACKET_TIMEOUT", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         logInfo("%s: nopacket timeout = %d", kTag, v);
         // Anything below 500 is refused, including zero and negatives, so this option has no
         // value that switches the timeout off.
         if (v < 500)
             return E_INVALIDARG;
         if (c.cam->noPacketTimeoutMs_ == static_cast<uint32_t>(v))
             return S_FALSE;
         // The put ends with this store and sends nothing to the device, so the new timeout
         // matters only to code that reads the field afterwards.
         c.cam->noPacketTimeoutMs_ = static_cast<uint32_t>(v);
         return S_OK;
     },
     nullptr,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         *out = static_cast<int32_t>(c.cam->noPacketTimeoutMs_);
         return S_OK;
     }},
    {OPT_MAX_PRECISE_FRAMERATE, "OPT_MAX_PRECISE_FRAMERATE", OptPut::ReadOnly, nullptr, gatePrecise,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         NOT_STARTED(c);
         // One call fills both ends of the range, and this row hands out only the upper one. The
         // zero start values keep the result defined if the call writes nothing.
         uint32_t lo = 0, hi = 0;
         c.pl->PlbGetPreciseRange(&lo, &hi);
         *out = static_cast<int32_t>(hi);
         return S_OK;
     }},
    {OPT_PRECISE_FRAMERATE, "OPT_PRECISE_FRAMERATE", OptPut::Handler, opt::putPreciseFrameRate,
     gatePrecise,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         *out = static_cast<int32_t>(c.pl->PreciseFrameRate);
         return S_OK;
     }},
    {OPT_BANDWIDTH, "OPT_BANDWIDTH", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         logInfo("%s: bandwidth = %d", kTag, v);
         // Support is tested before range, so a model without bandwidth control answers E_NOTIMPL
         // even for an invalid value such as 0.
         if (!gateBandwidth(c))
             return E_NOTIMPL;
         if (v < 1 || v > 100)
             return E_INVALIDARG;
         if (c.pl->Bandwidth == v)
             return S_FALSE;
         // Marks the bandwidth as chosen by the caller. The flag is set before SetBandwidthLoose
         // runs, so it is already in place during that call. A put that repeats the current value
         // has returned above and leaves the flag alone.
         c.pl->BandwidthExplicit = 1;
         return c.pl->SetBandwidthLoose(static_cast<uint32_t>(v));
     },
     gateBandwidth,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         *out = c.pl->Bandwidth;
         return S_OK;
     }},
    {OPT_RELOAD, "OPT_RELOAD", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t) -> HRESULT {
         logInfo("%s: reload", kTag);
         // The put value has no parameter name because it is ignored: writing any number to this
         // option is a command to reload.
         if (!feature(c, 0x1))
             return E_NOTIMPL;
         // A reload makes sense only in a trigger mode. With triggerMode_ at 0 the feature exists
         // but the state is wrong, hence E_UNEXPECTED and not E_NOTIMPL.
         if (c.cam->triggerMode_ == 0)
             return E_UNEXPECTED;
         return c.cam->Reload();
     },
     gateFeature<0x1>, [](BaseImpl &, uint32_t, int32_t *) -> HRESULT { return S_OK; }},
    {OPT_CALLBACK_THREAD, "OPT_CALLBACK_THREAD", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         logInfo("%s: callback thread = %d", kTag, v);
         return putEngineBool<&StreamEngine::callbackThreadOption>(c, v);
     },
     nullptr,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         // The option lives in the stream engine and has no copy elsewhere in this row, so without
         // an engine there is nothing to report and the read fails.
         StreamEngine *e = engine(c);
         if (!e)
             return E_UNEXPECTED;
         *out = e->callbackThreadOption;
         return S_OK;
     }},
    {OPT_FRONTEND_DEQUE_LENGTH, "OPT_FRONTEND_DEQUE_LENGTH", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         // The member pointer picks the queue. The back end row further down uses the same two
         // helpers with backEnd, so a change to putDeque or getDeque affects both options.
         return putDeque<&StreamEngine::frontEnd>(c, v);
     },
     nullptr, getDeque<&StreamEngine::frontEnd>},
    {OPT_MIN_PRECISE_FRAMERATE, "OPT_MIN_PRECISE_FRAMERATE", OptPut::ReadOnly, nullptr, gatePrecise,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         NOT_STARTED(c);
         *out = static_cast<int32_t>(c.pl->PlbGetPreciseMin());
         return S_OK;
     }},
    {OPT_SEQUENCER_ONOFF, "OPT_SEQUENCER_ONOFF", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         logInfo("%s: sequencer = %d", kTag, v);
         // This bit also gates OPT_SEQUENCER_NUMBER, so the switch and the count are offered on
         // the same models.
         if (!feature(c, 0x10000000))
             return E_NOTIMPL;
         return c.cam->SetSequencerMode(static_cast<uint8_t>(boolOf(v)));
     },
     gateFeature<0x10000000>, getDevice<uint8_t, &Cam::GetSequencerMode>},
    {OPT_SEQUENCER_NUMBER, "OPT_SEQUENCER_NUMBER", OptPut::Handler, opt::putSequencerNumber,
     gateFeature<0x10000000>,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         *out = static_cast<int32_t>(c.pl->SequencerExpoTimes.size() + 1);
         // The count written above is one more than the number of stored exposure times: three
         // entries read as 4, and an empty list reads as 1.
         return S_OK;
     }},
    {OPT_DENOISE, "OPT_DENOISE", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         logInfo("%s: denoise = %d", kTag, v);
         // Here range comes before support, the reverse of the bandwidth row, so 101 gives
         // E_INVALIDARG even on a model without the feature.
         if (v < 0 || v > 100)
             return E_INVALIDARG;
         if (!feature(c, 0x20))
             return E_NOTIMPL;
         if (c.pl->Denoise == v)
             return S_FALSE;
         return c.pl->SetDenoise(static_cast<uint8_t>(v));
     },
     gateFeature<0x20>,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         *out = c.pl->Denoise;
         return S_OK;
     }},
    {OPT_HEAT_MAX, "OPT_HEAT_MAX", OptPut::NotAPut, nullptr, gateHeat,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         *out = entry(c).heatMax;
         return S_OK;
     }},
    {OPT_HEAT, "OPT_HEAT", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         logInfo("%s: heat = %d", kTag, v);
         if (!has(c, MODEL_FLAG_HEAT))
             return E_NOTIMPL;
         // The upper limit comes from the model entry, so a level accepted by one model may be
         // refused by another. Zero passes on any model whose heatMax is not negative.
         if (v < 0 || v > entry(c).heatMax)
             return E_INVALIDARG;
         // The stored level is trusted as current only while the camera is started. Before that,
         // even an equal value goes on to openDevice and SetHeat.
         if (opt::isStarted(c) && c.pl->Heat == v)
             return S_FALSE;
         // The device must be open before SetHeat. Only negative results stop the put, so a
         // success code other than S_OK still continues.
         const HRESULT open = openDevice(c);
         if (open < 0)
             return open;
         return c.pl->SetHeat(static_cast<uint16_t>(v));
     },
     gateHeat,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         *out = c.pl->Heat;
         return S_OK;
     }},
    {OPT_LOW_NOISE, "OPT_LOW_NOISE", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         logInfo("%s: low noise = %d", kTag, v);
         if (!has(c, MODEL_FLAG_LOWNOISE))
             return E_NOTIMPL;
         // The value is reduced by boolOf before the comparison, so the test and the setter work
         // on the same number.
         const int32_t b = boolOf(v);
         if (c.pl->PlbGetLowNoise() == b)
             return S_FALSE;
         return c.pl->SetLowNoise(b);
     },
     gateLowNoise,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         *out = c.pl->PlbGetLowNoise();
         return S_OK;
     }},
    {OPT_POWER, "OPT_POWER", OptPut::ReadOnly, nullptr, nullptr,
     getDevice<int32_t, &Cam::GetPower>},
    {OPT_GLOBAL_RESET, "OPT_GLOBAL_RESET", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         logInfo("%s: global reset = %d", kTag, v);
         return c.pl->SetGlobalReset(static_cast<uint8_t>(boolOf(v)));
     },
     gateFeature<0x400>,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         *out = c.pl->GlobalResetMode;
         return S_OK;
     }},
    {OPT_OPEN_STATUS, "OPT_OPEN_STATUS", OptPut::NotAPut, nullptr, nullptr,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         *out = c.cam->openResult_;
         // The stored result of opening is delivered as the option's value, while the read itself
         // returns S_OK. A caller has to look at the value to learn that opening failed.
         return S_OK;
     }},
    {OPT_FLUSH, "OPT_FLUSH", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         logInfo("%s: flush = %d", kTag, v);
         // The number is passed as a bit pattern, so -1 arrives as 0xFFFFFFFF. The row has no
         // getter because a flush leaves no value to read.
         return c.flush(static_cast<uint32_t>(v), true);
     },
     nullptr, nullptr},
    {OPT_PENDING_FRAMES, "OPT_PENDING_FRAMES", OptPut::NotAPut, nullptr, nullptr,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         StreamEngine *e = engine(c);
         if (!e)
             return E_UNEXPECTED;
         // Both counters come from one snapshot instead of two separate reads of the history.
         const FrameRateHistory::Snapshot s = e->rate.snapshot();
         *out = s.frames > s.processed ? static_cast<int32_t>(s.frames - s.processed) : 0;
         // The backlog is frames minus processed: 12 against 9 gives 3. Comparing first yields 0
         // when processed has caught up or is ahead, so the subtraction cannot go below zero.
         return S_OK;
     }},
    {OPT_DUMP_CFG, "OPT_DUMP_CFG", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         logInfo("%s: dump cfg = %d", kTag, v);
         if (!gateTree(c))
             return E_NOTIMPL;
         // The value -1 is an action, not a setting: it writes the configuration at once and
         // leaves saveAtStop unchanged. FlushCfg has to come first so that DumpCfg works on the
         // flushed state.
         if (v == -1) {
             c.FlushCfg();
             return ::DumpCfg(c.cfg, c.SettingsEeprom());
         }
         if (v != 0 && v != 1)
             return E_INVALIDARG;
         if (c.saveAtStop == v)
             return S_FALSE;
         c.saveAtStop = static_cast<uint8_t>(v);
         // The engine holds its own copy of the flag, so a running engine must be updated too.
         // Without an engine the value stays in c alone.
         if (StreamEngine *e = engine(c))
             e->saveAtStop = c.saveAtStop;
         return S_OK;
     },
     gateTree,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         *out = c.saveAtStop;
         return S_OK;
     }},
    {OPT_DEFECT_PIXEL, "OPT_DEFECT_PIXEL", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         const bool b = v != 0;
         logInfo("%s: %d", "SetDefectEanble", b ? 1 : 0);
         // Defect correction has a hardware and a pipeline side, and this option drives both with
         // one switch. The hardware side is skipped if the device is not ready or lacks the
         // feature. OPT_DEFECT_HW and OPT_DEFECT_SW address the two sides separately.
         if (c.pl->DeviceReady && feature(c, 0x10000))
             c.cam->SetDefectHW(b ? 1 : 0);
         NEED_PIPE(c, p);
         PL_SetDefectEnable(p, b);
         return S_OK;
     },
     nullptr,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         // Uses pipe directly because a missing pipeline is not an error here: the option then
         // reads as 1. Otherwise the answer is the kPlfDefect bit reduced to 1 or 0.
         PLPipeline *p = pipe(c);
         *out = !p || (p->Settings.PLFlags & kPlfDefect) ? 1 : 0;
         return S_OK;
     }},
    {OPT_BACKEND_DEQUE_LENGTH, "OPT_BACKEND_DEQUE_LENGTH", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         return putDeque<&StreamEngine::backEnd>(c, v);
     },
     nullptr, getDeque<&StreamEngine::backEnd>},
    {OPT_LIGHTSOURCE_MAX, "OPT_LIGHTSOURCE_MAX", OptPut::ReadOnly, nullptr, gateLight,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         *out = entry(c).lightSourceMax;
         return S_OK;
     }},
    {OPT_LIGHTSOURCE, "OPT_LIGHTSOURCE", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         logInfo("%s: lightsource = %d", kTag, v);
         if (!has(c, MODEL_FLAG_LIGHTSOURCE))
             return E_NOTIMPL;
         if (v < 0 || v > entry(c).lightSourceMax)
             return E_INVALIDARG;
         // Follows the same pattern as OPT_HEAT: the shortcut applies only once started, and
         // otherwise the device is opened before the level is set.
         if (opt::isStarted(c) && c.pl->LightSource == v)
             return S_FALSE;
         const HRESULT open = openDevice(c);
         if (open < 0)
             return open;
         return c.pl->SetLightSource(static_cast<uint16_t>(v));
     },
     gateLight,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         *out = c.pl->LightSource;
         return S_OK;
     }},
    {OPT_HEARTBEAT, "OPT_HEARTBEAT", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         logInfo("%s: heartbeat = %d", kTag, v);
         if (!has(c, MODEL_FLAG_EVENT_HARDWARE))
             return E_NOTIMPL;
         // Zero is allowed as a special case outside the range 100 to 10000. So 0, 100 and 10000
         // pass, while 50 and -1 fail.
         if (v != 0 && (v < 100 || v > 10000))
             return E_INVALIDARG;
         return c.cam->SetHeartbeat(static_cast<uint32_t>(v));
     },
     gateHeartbeat, getDevice<uint32_t, &Cam::GetHeartbeat>},
    {OPT_STILL_REQUESTS, "OPT_STILL_REQUESTS", OptPut::ReadOnly, nullptr, nullptr,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         // The request list is shared under stillLock, so its size must be read with the lock
         // held.
         std::lock_guard<std::mutex> lock(c.stillLock);
         *out = static_cast<int32_t>(c.stillRequests.size());
         return S_OK;
     }},
    {OPT_STILL_QUEUE, "OPT_STILL_QUEUE", OptPut::ReadOnly, nullptr, nullptr,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         // With no engine there is no still queue, and this row reports 0 with S_OK, unlike
         // OPT_PENDING_FRAMES, which fails in that case.
         StreamEngine *e = engine(c);
         *out = e ? static_cast<int32_t>(e->back.stillSize()) : 0;
         return S_OK;
     }},
    {OPT_USB_PACKETS, "OPT_USB_PACKETS", OptPut::ReadOnly, nullptr, nullptr,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         // The counter belongs to the USB object, so a camera without one has no packet count to
         // give.
         if (!c.usb)
             return E_NOTIMPL;
         *out = static_cast<int32_t>(c.usb->packetCount_.load());
         return S_OK;
     }},
    // The filter-wheel rows belong to the accessory step of the dispatch.
    {OPT_FILTERWHEEL_SLOT, "OPT_FILTERWHEEL_SLOT", OptPut::ReadOnly, nullptr, nullptr, nullptr},
    {OPT_FILTERWHEEL_POSITION, "OPT_FILTERWHEEL_POSITION", OptPut::ReadOnly, nullptr, nullptr,
     nullptr},
    {OPT_AUTOEXPOSURE_PERCENT, "OPT_AUTOEXPOSURE_PERCENT", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         logInfo("%s: ae percent = %d", kTag, v);
         if (v < 0 || v > 100)
             return E_INVALIDARG;
         return c.pl->SetAePercent(static_cast<uint8_t>(v));
     },
     nullptr,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         NEED_PIPE(c, p);
         *out = p->Settings.AePercent;
         return S_OK;
     }},
    {OPT_ANTI_SHUTTER, "OPT_ANTI_SHUTTER", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         logInfo("%s: anti shutter = %d", kTag, v);
         if (!feature(c, 0x100))
             return E_NOTIMPL;
         // Only the low byte is kept and it is not reduced to 0 or 1, so a value such as 3 reaches
         // SetAntiShutter unchanged.
         return c.pl->SetAntiShutter(static_cast<uint8_t>(v & 0xFF));
     },
     gateFeature<0x100>,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         NEED_PIPE(c, p);
         *out = p->Settings.AntiShutterEffect;
         return S_OK;
     }},
    {OPT_CHAMBER_HT, "OPT_CHAMBER_HT", OptPut::ReadOnly, nullptr, nullptr,
     getDevice<int32_t, &Cam::GetChamberHT>},
    {OPT_ENV_HT, "OPT_ENV_HT", OptPut::ReadOnly, nullptr, nullptr,
     getDevice<int32_t, &Cam::GetEnvHT>},
    {OPT_EXPOSURE_PRE_DELAY, "OPT_EXPOSURE_PRE_DELAY", OptPut::Handler,
     putDelay<&Cam::SetExpoPreDelay, &Cam::expoPreDelay_>, gateFeature<0x200>,
     getDelay<&Cam::expoPreDelay_>},
    {OPT_EXPOSURE_POST_DELAY, "OPT_EXPOSURE_POST_DELAY", OptPut::Handler,
     putDelay<&Cam::SetExpoPostDelay, &Cam::expoPostDelay_>, gateFeature<0x200>,
     getDelay<&Cam::expoPostDelay_>},
    {OPT_AUTOEXP_STATUS, "OPT_AUTOEXP_STATUS", OptPut::ReadOnly, nullptr, nullptr,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         NEED_PIPE(c, p);
         // ExpoLock guards the exposure state of the pipeline. OPT_AUTOEXP_OVEREXP_POLICY takes
         // the same lock around its own field.
         std::lock_guard<std::mutex> lock(p->ExpoLock);
         *out = static_cast<int32_t>(p->aeStatus);
         return S_OK;
     }},
    {OPT_AUTOEXPO_TRIGGER, "OPT_AUTOEXPO_TRIGGER", OptPut::Handler,
     [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
         logInfo("%s: ae trigger = %d", kTag, v);
         const uint8_t b = static_cast<uint8_t>(boolOf(v));
         if (c.pl->AeInTrigger == b)
             return S_FALSE;
         // The flag is only stored. No device call follows, so this put works whether or not the
         // camera is open.
         c.pl->AeInTrigger = b;
         return S_OK;
     },
     nullptr,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         *out = c.pl->AeInTrigger;
         return S_OK;
     }},
    {OPT_LINE_PRE_DELAY, "OPT_LINE_PRE_DELAY", OptPut::Handler,
     putDelay<&Cam::SetLinePreDelay, &Cam::linePreDelay_>, gateFeature<0x200>,
     getDelay<&Cam::linePreDelay_>},
    {OPT_LINE_POST_DELAY, "OPT_LINE_POST_DELAY", OptPut::Handler,
     putDelay<&Cam::SetLinePostDelay, &Cam::linePostDelay_>, gateFeature<0x200>,
     getDelay<&Cam::linePostDelay_>},
    {OPT_TEC_VOLTAGE_MAX_RANGE, "OPT_TEC_VOLTAGE_MAX_RANGE", OptPut::NotAPut, nullptr, gateTec,
     [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
         *out = static_cast<int32_t>(entry(c).tecVoltageRange);
         return S_OK;
     }},
};
// The length can be taken by sizeof only where the initializer is visible, so the count is defined
// next to the table and follows it when rows are added or removed.
const size_t kRowsBCount = sizeof(kRowsB) / sizeof(kRowsB[0]);

} // namespace calvex::optrow
