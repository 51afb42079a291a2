// Option rows 1 to 40: stream, format, colour, correction and cooling switches.

#include "camlib/core/options_rows.h"

#include "camlib/usb/cusb.h"
#include "camlib/usb/qarvo_auto_focus.h"

namespace calvex::optrow
{

// Rows stay in code order, as OptionTable promises. A gate guards the get side alone, so a put
// handler that depends on the model makes its own test, which is why several conditions appear
// twice in a row. Handlers are plain function pointers: the lambdas must not capture and reach
// everything through the camera argument.
const OptionRow kRowsA[] =
    {
        {OPT_NOFRAME_TIMEOUT, "OPT_NOFRAME_TIMEOUT", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: noframe timeout = %d", kTag, v);
             // Accepts 0, 1 and everything from 500 up; 2 to 499 and negative values are refused,
             // so 499 fails and 500 passes.
             if (v < 0 || (v > 1 && v < 500))
                 return E_INVALIDARG;
             StreamEngine *e = engine(c);
             if (!e)
                 return E_UNEXPECTED;
             if (e->noFrameTimeout == static_cast<uint32_t>(v))
                 return S_FALSE;
             // There is no started test in this row, so the timeout can be changed while
             // streaming.
             e->noFrameTimeout = static_cast<uint32_t>(v);
             return S_OK;
         },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             StreamEngine *e = engine(c);
             if (!e)
                 return E_UNEXPECTED;
             *out = static_cast<int32_t>(e->noFrameTimeout);
             return S_OK;
         }},
        {OPT_THREAD_PRIORITY, "OPT_THREAD_PRIORITY", OptPut::Handler, opt::putThreadPriority,
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.threadPriority.load();
             return S_OK;
         }},
        {OPT_RAW, "OPT_RAW", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: raw = %d", kTag, v);
             // Without a settings object the put is refused, while the get below still succeeds
             // and reads 0.
             if (!c.cfg)
                 return E_UNEXPECTED;
             const uint8_t b = static_cast<uint8_t>(boolOf(v));
             // An unchanged value is answered before the started test, so repeating it while
             // streaming does no harm.
             if (c.cfg->raw == b)
                 return S_FALSE;
             // Written out instead of using NOT_STARTED, so that the refusal is logged.
             if (opt::isStarted(c)) {
                 logError("%s: raw, failed by started", kTag);
                 return E_UNEXPECTED;
             }
             c.cfg->raw = b;
             return S_OK;
         },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.cfg ? c.cfg->raw : 0;
             return S_OK;
         }},
        {OPT_HISTOGRAM, "OPT_HISTOGRAM", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: histogram = %d", kTag, v);
             // Stored without a comparison, so this row answers S_OK and not S_FALSE even when the
             // value is unchanged.
             c.histogramOption = static_cast<uint8_t>(boolOf(v));
             return S_OK;
         },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.histogramOption;
             return S_OK;
         }},
        {OPT_BITDEPTH, "OPT_BITDEPTH", OptPut::Handler, opt::putBitDepth, nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = calvexPixelFormatDepth(c.pl->PixelFormat) > 8 ? 1 : 0;
             // Nothing is stored for this option on its own: the reading follows the current pixel
             // format, so it also changes when that format does. A 12-bit format reads 1, an 8-bit
             // one 0.
             return S_OK;
         }},
        {OPT_FAN, "OPT_FAN", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: fan = %d", kTag, v);
             // Only the low 16 bits are handed on: -1 arrives as 65535.
             return c.put_Fan(v & 0xFFFF);
         },
         gateFan,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = (c.pl->Model->flag & MODEL_FLAG_FAN) ? c.pl->Fan : 0;
             return S_OK;
         }},
        {OPT_TEC, "OPT_TEC", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: tec = %d", kTag, v);
             return c.put_TEC(boolOf(v));
         },
         gateTec,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->PlbGetTec() ? 1 : 0;
             return S_OK;
         }},
        {OPT_LINEAR, "OPT_LINEAR", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: linear = %d", kTag, v);
             // Linear is bit 0x4 of a flag byte shared with other settings, so the byte is read,
             // changed in that bit and written back whole. Flags of 0x3 become 0x7 when switched
             // on and 0x3 again when switched off.
             uint8_t lut = c.pl->PlbGetLutFlags();
             lut = v ? (lut | 0x4) : (lut & ~0x4);
             return c.pl->PlbSetLutFlags(lut);
         },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = (c.pl->PlbGetLutFlags() & 0x4) ? 1 : 0;
             return S_OK;
         }},
        {OPT_CURVE, "OPT_CURVE", OptPut::Handler, opt::putCurve, gateCurve,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = static_cast<int32_t>(c.pl->PlbGetCurveMode());
             return S_OK;
         }},
        {OPT_TRIGGER, "OPT_TRIGGER", OptPut::Handler, opt::putTrigger, nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             // Value 3 is not a stored mode: it is mode 2 with triggerMix_ set. For other modes
             // the mix flag is ignored, so mode 1 reads 1 whatever the flag holds.
             const uint8_t mode = c.cam->triggerMode_;
             *out = (mode == 2 && c.cam->triggerMix_) ? 3 : mode;
             return S_OK;
         }},
        {OPT_RGB, "OPT_RGB", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: rgb = %d", kTag, v);
             if (v < 0 || v > 5)
                 return E_INVALIDARG;
             // Modes 1, 4 and 5 need a model deeper than 8 bits. The value itself is valid, hence
             // E_NOTIMPL and not E_INVALIDARG.
             if (entry(c).maxBitDepth <= 8 && (v == 1 || v == 4 || v == 5))
                 return E_NOTIMPL;
             // Modes 3 and 4 are for monochrome models. With the test above, 4 is left to
             // monochrome models deeper than 8 bits.
             if (colour(c) && (v == 3 || v == 4))
                 return E_NOTIMPL;
             if (c.pl->RgbMode == static_cast<uint32_t>(v))
                 return S_FALSE;
             // The mode may change only while the camera is stopped; an unchanged mode has already
             // been answered above.
             NOT_STARTED(c);
             c.pl->RgbMode = static_cast<uint32_t>(v);
             return S_OK;
         },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = static_cast<int32_t>(c.pl->RgbMode);
             return S_OK;
         }},
        {OPT_COLORMATRIX, "OPT_COLORMATRIX", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: colormatrix = %d", kTag, v);
             // The gate of this row covers only the get, so the put repeats the colour test.
             if (!colour(c))
                 return E_NOTIMPL;
             const uint8_t b = static_cast<uint8_t>(boolOf(v));
             if (c.pl->UseColorMatrix == b)
                 return S_FALSE;
             c.pl->UseColorMatrix = b;
             // The call takes no value, so the new flag has to be stored before it. With no
             // started test in the row, the switch can be made while streaming.
             c.pl->PlbApplyColorMatrix();
             return S_OK;
         },
         gateColour,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->UseColorMatrix;
             return S_OK;
         }},
        {OPT_WBGAIN, "OPT_WBGAIN", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: wbgain = %d", kTag, v);
             if (!colour(c))
                 return E_NOTIMPL;
             const uint8_t b = static_cast<uint8_t>(boolOf(v));
             if (c.pl->UseInitGains == b)
                 return S_FALSE;
             c.pl->UseInitGains = b;
             // As with the colour matrix, the flag is stored first because the call takes no
             // argument.
             c.pl->PlbApplyInitWbGain();
             return S_OK;
         },
         gateColour,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->UseInitGains;
             return S_OK;
         }},
        {OPT_TECTARGET, "OPT_TECTARGET", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: tec target = %d", kTag, v);
             return c.put_TECTarget(v);
         },
         gateTec,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             // A local takes the reading, and it is copied only on success, so a failure leaves
             // the caller's out as it was.
             int target = 0;
             const HRESULT hr = c.get_TECTarget(&target);
             if (hr >= 0)
                 *out = target;
             return hr;
         }},
        {OPT_AUTOEXP_POLICY, "OPT_AUTOEXP_POLICY", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: ae policy = %d", kTag, v);
             // Without an adjustable gain, policy 0 is the only one accepted, and it counts as
             // already set. This is answered before the pipeline is needed, so it also works
             // without one.
             if (!hasGainRange(c))
                 return v == 0 ? S_FALSE : E_INVALIDARG;
             if (v < 0 || v > 3)
                 return E_INVALIDARG;
             NEED_PIPE(c, p);
             // The range test above has excluded negative values, so the cast compares like with
             // like.
             if (p->Settings.AePolicy == static_cast<uint32_t>(v))
                 return S_FALSE;
             logInfo("%s: %hhd", "SetAePolicy", static_cast<int8_t>(v));
             logInfo("%s: %hhu", "PL_SetAePolicy", static_cast<uint8_t>(v));
             p->Settings.AePolicy = static_cast<uint32_t>(v);
             return S_OK;
         },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             // The get has no gain range test: any model with an active pipeline gets the stored
             // policy.
             NEED_PIPE(c, p);
             *out = static_cast<int32_t>(p->Settings.AePolicy);
             return S_OK;
         }},
        {OPT_FRAMERATE, "OPT_FRAMERATE", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: framerate = %d", kTag, v);
             // The accepted limits run from 0 to 63.
             if (v < 0 || v > 63)
                 return E_INVALIDARG;
             StreamEngine *e = engine(c);
             if (!e)
                 return E_UNEXPECTED;
             // The limit goes through the rate object without a comparison or a started test, so
             // it can be changed while streaming and a repeated value also answers S_OK.
             e->rate.setLimit(static_cast<uint32_t>(v));
             return S_OK;
         },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             StreamEngine *e = engine(c);
             if (!e)
                 return E_UNEXPECTED;
             *out = static_cast<int32_t>(e->rate.limit());
             return S_OK;
         }},
        {OPT_DEMOSAIC, "OPT_DEMOSAIC", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT { return putDemosaic(c, 0, v); },
         gateColour,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT { return getDemosaic(c, 0, out); }},
        {OPT_DEMOSAIC_VIDEO, "OPT_DEMOSAIC_VIDEO", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT { return putDemosaic(c, 1, v); },
         gateColour,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT { return getDemosaic(c, 1, out); }},
        {OPT_DEMOSAIC_STILL, "OPT_DEMOSAIC_STILL", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT { return putDemosaic(c, 2, v); },
         gateColour,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT { return getDemosaic(c, 2, out); }},
        {OPT_BLACKLEVEL, "OPT_BLACKLEVEL", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: blacklevel = %d", kTag, v);
             uint32_t current = 0;
             // A failed read of the current level is not an error here; the put simply goes on to
             // the checks below.
             if (c.pl->PlbGetBlackLevel(&current) >= 0 && current == static_cast<uint32_t>(v))
                 return S_FALSE;
             if (!(c.pl->Model->flag & MODEL_FLAG_BLACKLEVEL))
                 return E_NOTIMPL;
             const uint8_t maxDepth = entry(c).maxBitDepth;
             uint32_t level = static_cast<uint32_t>(v);
             // On a model deeper than 8 bits running an 8-bit format, the level is given in 8-bit
             // steps and scaled up to the model's full depth. With a depth of 12, a put of 10 is
             // shifted by 4 and sent as 160; in a 12-bit format it stays 10.
             if (maxDepth > 8 && calvexPixelFormatDepth(c.pl->PixelFormat) <= 8)
                 level <<= (maxDepth - 8);
             return c.pl->PlbSetBlackLevel(static_cast<uint16_t>(level));
         },
         gateBlackLevel,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             uint32_t level = 0;
             const HRESULT hr = c.pl->PlbGetBlackLevel(&level);
             if (hr >= 0)
                 *out = static_cast<int32_t>(level);
             return hr;
         }},
        {OPT_MULTITHREAD, "OPT_MULTITHREAD", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: multithread = %d", kTag, v);
             const uint8_t b = static_cast<uint8_t>(boolOf(v));
             if (c.pl->BandWorkersAllowed == b)
                 return S_FALSE;
             // Whether band workers may be used is settled while the camera is stopped; only a
             // real change gets this far.
             NOT_STARTED(c);
             c.pl->BandWorkersAllowed = b;
             return S_OK;
         },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->BandWorkersAllowed;
             return S_OK;
         }},
        {OPT_BINNING, "OPT_BINNING", OptPut::Handler, opt::putBinning, nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.cam->binning_;
             return S_OK;
         }},
        {OPT_ROTATE, "OPT_ROTATE", OptPut::Handler, opt::putRotate, nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             NEED_PIPE(c, p);
             // The angle lives as a bit pattern among other pipeline flags, so it is masked out
             // first. A pattern other than the three named ones reads as 0 degrees.
             const uint32_t bits = p->Settings.PLFlags & kPlfRotateMask;
             *out = bits == kPlfRotate90    ? 90
                    : bits == kPlfRotate180 ? 180
                    : bits == kPlfRotate270 ? 270
                                            : 0;
             return S_OK;
         }},
        {OPT_CG, "OPT_CG", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: cg = %d", kTag, v);
             if (!has(c, MODEL_FLAG_CG))
                 return E_NOTIMPL;
             // One of the two flags is enough to allow value 2; other models stop at 1.
             const int32_t top = has(c, MODEL_FLAG_CGHDR | MODEL_FLAG_BREMTO) ? 2 : 1;
             if (v < 0 || v > top)
                 return E_INVALIDARG;
             if (c.pl->PlbGetCG() == v)
                 return S_FALSE;
             // The value lies between 0 and 2 here, so the narrowing cast loses nothing.
             return c.pl->SetCG(static_cast<uint8_t>(v));
         },
         gateCg,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->PlbGetCG();
             return S_OK;
         }},
        {OPT_PIXEL_FORMAT, "OPT_PIXEL_FORMAT", OptPut::Handler, opt::putPixelFormat, nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->PixelFormat;
             return S_OK;
         }},
        {OPT_FFC, "OPT_FFC", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT { return c.pl->SetFfcStatus(v); }, nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             // The get returns a packed status word with ready, apply, count and target, so it
             // does not simply repeat the value that was put.
             return correctionStatus(c, 0, out);
         }},
        {OPT_DDR_DEPTH, "OPT_DDR_DEPTH", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: ddr depth = %d", kTag, v);
             // One of the three flags is enough to support the option.
             if (!has(c, MODEL_FLAG_CCD_INTERLACED | kBit(3) | MODEL_FLAG_MONO))
                 return E_NOTIMPL;
             if (v < -1 || v > 1)
                 return E_INVALIDARG;
             // DdrDepth is unsigned, so -1 is held as 0xFFFFFFFF; casting it back makes a repeated
             // -1 compare equal.
             if (static_cast<int32_t>(c.pl->DdrDepth) == v)
                 return S_FALSE;
             c.pl->DdrDepth = static_cast<uint32_t>(v);
             // The engine keeps a copy in a byte, where -1 becomes 255. Without an engine the
             // value is still kept in the processing object.
             if (StreamEngine *e = engine(c))
                 e->ddrDepth = static_cast<uint8_t>(v);
             // When not started, the value has been stored and the real-time update is skipped;
             // S_FALSE here does not mean that the put was ignored.
             if (!opt::isStarted(c))
                 return S_FALSE;
             return c.SetDdrRealtime();
         },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = static_cast<int32_t>(c.pl->DdrDepth);
             return S_OK;
         }},
        {OPT_DFC, "OPT_DFC", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT { return c.pl->SetDfcStatus(v); }, nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             // Kind 1 picks the Dfc fields and their lock; the word has the same layout as for
             // OPT_FFC.
             return correctionStatus(c, 1, out);
         }},
        {OPT_SHARPENING, "OPT_SHARPENING", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: sharpening = 0x%08x", kTag, static_cast<unsigned>(v));
             const uint32_t u = static_cast<uint32_t>(v);
             const uint32_t strength = u & 0xFFFF;
             const uint32_t radius = (u >> 16) & 0xFF;
             // One word carries three values: strength in bits 0 to 15, radius in bits 16 to 23,
             // threshold in bits 24 to 31. 0x0A020064 means threshold 10, radius 2 and strength
             // 100. The threshold has no test, so its whole byte range passes.
             if (strength > 500 || radius > 10)
                 return E_INVALIDARG;
             return c.pl->SetUSM(u, false);
         },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = static_cast<int32_t>((uint32_t{c.pl->UsmThreshold} << 24) |
                                         (uint32_t{c.pl->UsmRadius} << 16) | c.pl->UsmStrength);
             // The reading uses the layout of the put, so it can be put back unchanged. A
             // threshold of 128 or more sets the sign bit and makes it a negative number.
             return S_OK;
         }},
        {OPT_FACTORY, "OPT_FACTORY", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: factory = %d", kTag, v);
             // The option is a command and not a setting: 0 is the only argument taken, and there
             // is no get.
             if (v != 0)
                 return E_INVALIDARG;
             // The thread test has to come before the load, so that a refused call leaves the
             // settings as they are.
             const HRESULT hr = c.CheckWrongThread();
             if (hr < 0)
                 return hr;
             // The cast turns -1 into the highest unsigned value, which serves as the preset
             // number.
             return c.LoadPreset(static_cast<unsigned>(-1));
         },
         nullptr, nullptr},
        {OPT_TEC_VOLTAGE, "OPT_TEC_VOLTAGE", OptPut::ReadOnly, nullptr, gateTec,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             // A camera already marked as failed is refused before an attempt to open the device.
             if (c.failed)
                 return E_UNEXPECTED;
             // The voltage is a live reading, so the device has to be open; a failed open is
             // returned as the result of the get.
             const HRESULT open = openDevice(c);
             if (open < 0)
                 return open;
             // The return value carries either a reading or an error. E_NOTIMPL and -1 are sorted
             // out below, with -1 reported as E_FAIL, and other values are taken as the voltage.
             const int32_t volts = c.cam->GetTecVoltage();
             if (volts == E_NOTIMPL)
                 return E_NOTIMPL;
             if (volts == -1)
                 return E_FAIL;
             *out = volts;
             return S_OK;
         }},
        {OPT_TEC_VOLTAGE_MAX, "OPT_TEC_VOLTAGE_MAX", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: tec voltage max = %d", kTag, v);
             if (!has(c, MODEL_FLAG_TEC_ONOFF))
                 return E_NOTIMPL;
             // The value in force is answered with S_FALSE before the range is looked at.
             if (c.pl->TecVoltageMax == v)
                 return S_FALSE;
             // The model entry packs both limits into one word, the minimum in the low half and
             // the maximum in the high half. A word of 0x00640005 would allow 5 to 100, both
             // included.
             const uint32_t range = entry(c).tecVoltageRange;
             if (v < static_cast<int32_t>(range & 0xFFFF) || v > static_cast<int32_t>(range >> 16))
                 return E_INVALIDARG;
             logInfo("%s: %u", "bSetTecVoltageMax", static_cast<unsigned>(v));
             // The device is asked first and the stored maximum follows only on success, so the
             // get reports the last value that the device accepted.
             const HRESULT hr = c.cam->bSetTecVoltageMax(static_cast<uint32_t>(v));
             if (hr >= 0)
                 c.pl->TecVoltageMax = static_cast<uint16_t>(v);
             return hr;
         },
         gateTec,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->TecVoltageMax;
             return S_OK;
         }},
        {OPT_DEVICE_RESET, "OPT_DEVICE_RESET", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t) -> HRESULT {
             // The value of the put is ignored; the put itself triggers the reset.
             logInfo("%s: device reset", kTag);
             // The reset is sent to the device, so the device must be open first, and a failed
             // open ends the put.
             const HRESULT open = openDevice(c);
             if (open < 0)
                 return open;
             return c.cam->ResetDevice();
         },
         nullptr, nullptr},
        {OPT_UPSIDE_DOWN, "OPT_UPSIDE_DOWN", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: upsidedown = %d", kTag, v);
             const uint8_t b = static_cast<uint8_t>(boolOf(v));
             if (c.pl->UpsideDown == b)
                 return S_FALSE;
             // The orientation may change only while the camera is stopped.
             NOT_STARTED(c);
             c.pl->UpsideDown = b;
             return S_OK;
         },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = c.pl->UpsideDown;
             return S_OK;
         }},
        {OPT_FOCUSPOS, "OPT_FOCUSPOS", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: focus pos = %d", kTag, v);
             if (!has(c, MODEL_FLAG_FOCUSMOTOR))
                 return E_NOTIMPL;
             // The position goes straight to the camera object as 16 bits and no copy is kept
             // here; the get asks the camera object again.
             return c.cam->SetFocusPos(static_cast<uint16_t>(v));
         },
         gateFocusMotor, getDevice<uint16_t, &Cam::GetFocusPos>},
        // The lens rows reach the controller only through its locked accessors: its thread
        // reads the same state.
        {OPT_AFMODE, "OPT_AFMODE", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: af mode = %d", kTag, v);
             // Calling the get side's gate keeps both directions in step and also covers a camera
             // without a lens controller.
             if (!gateAf(c))
                 return E_NOTIMPL;
             if (v < 0 || v > 4)
                 return E_INVALIDARG;
             // An option carries a single number, so only the mode is passed and the other three
             // arguments are 0.
             return c.put_AFMode(static_cast<unsigned>(v), 0, 0, 0);
         },
         gateAf,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = static_cast<int32_t>(c.af->mode().mode);
             return S_OK;
         }},
        {OPT_AFSTATUS, "OPT_AFSTATUS", OptPut::ReadOnly, nullptr, gateAf,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = static_cast<int32_t>(c.af->status());
             return S_OK;
         }},
        {OPT_TESTPATTERN, "OPT_TESTPATTERN", OptPut::Handler,
         [](BaseImpl &c, uint32_t, int32_t v) -> HRESULT {
             logInfo("%s: %d", "SetTestPattern", v);
             // The pattern number has no range test of its own and is compared in its unsigned
             // form.
             if (c.pl->TestPattern == static_cast<uint32_t>(v))
                 return S_FALSE;
             c.pl->TestPattern = static_cast<uint32_t>(v);
             // Before the device is ready the pattern is stored but not sent, and S_FALSE tells
             // the caller so. The get then already reports the new pattern.
             if (!c.pl->DeviceReady)
                 return S_FALSE;
             // The store above comes first, so the get reports the requested pattern even when the
             // device refuses it here.
             return c.cam->SetTestPattern(v);
         },
         nullptr,
         [](BaseImpl &c, uint32_t, int32_t *out) -> HRESULT {
             *out = static_cast<int32_t>(c.pl->TestPattern);
             return S_OK;
         }},
};
// Computed here because the bound of the array is known only where its initialiser is; added rows
// are counted without further changes.
const size_t kRowsACount = sizeof(kRowsA) / sizeof(kRowsA[0]);

} // namespace calvex::optrow
