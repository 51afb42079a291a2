// White and black balance control: temperature/tint or RGB gains, the one-shot automatic
// balances, black-balance offsets, initial gains and the metering/balance rectangles.
//
// The setters write single pipeline fields on the caller's thread without the frame lock;
// the pipeline thread sees the old or the new value on its next frame.

#include <algorithm>
#include <cstring>
#include <mutex>

#include "camlib/algo/temp_tint.h"
#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_model.h"

using namespace calvex;

namespace
{

// Controls white and black balance on the active pipeline. The configuration puts white balance in
// one of two modes, temperature/tint or RGB gains, and the operations of the other mode answer
// E_NOTIMPL. Both modes end in the same gain triple, from which the lookup tables are rebuilt. A
// one-shot balance runs in steps: the user's callback is stored, an adapter is registered with the
// processing object and a pending flag is raised, and the result later returns through the adapter
// to the camera's callback interface. Rectangles are checked against the current image size before
// they are stored.
PLPipeline *activePipeline(const BaseImpl &c)
{
    return c.pl ? c.pl->ActivePipeline() : nullptr;
}

bool isMono(const BaseImpl &c)
{
    return plIsMono(c.model);
}

// The mode comes from the configuration, not from the model, so two cameras of one model can
// differ.
bool tempTintMode(const BaseImpl &c)
{
    return plTempTint(c.cfg);
}

// Has to run after each change of WbGain, since the tables would otherwise keep the old gains.
// Only the tables matching this pipeline's sample width are rebuilt.
void rebuildWbTables(PLPipeline *p)
{
    if (p->Wide)
        PL_UpdateWbTables16(p);
    else
        PL_UpdateWbTables8(p);
}

// Left < right, top < bottom, all edges >= 0, right and bottom within the image (exclusive).
bool validRect(const RECT *r, const PLPipeline *p)
{
    // In a 640 x 480 image {0, 0, 640, 480} is valid, while a right edge of 641 is not. Empty and
    // reversed rectangles fail the first two tests.
    return r->left < r->right && r->top < r->bottom && r->left >= 0 && r->top >= 0 &&
           r->right <= p->Width && r->bottom <= p->Height;
}

PlRect toPlRect(const RECT *r)
{
    return PlRect{static_cast<int32_t>(r->left), static_cast<int32_t>(r->top),
                  static_cast<int32_t>(r->right), static_cast<int32_t>(r->bottom)};
}

void fromPlRect(const PlRect &r, RECT *out)
{
    out->left = r.left;
    out->top = r.top;
    out->right = r.right;
    out->bottom = r.bottom;
}

// The highest black-balance offset of the current pixel format: 256 for 8-bit output,
// else one past the largest sample of its depth; 0 = no limit (16-bit samples). The depth is
// the streamed format's, not the shallowest deep format of the model: offsets are in units
// of the current output depth.
uint32_t blackLimit(const BaseImpl &c)
{
    const ModelEntry *e = EntryOf(c.model);
    // Reads c.pl without a test, so the caller must have checked it, as put_BlackBalance does.
    const unsigned depth = calvexPixelFormatDepth(c.pl->PixelFormat);
    if (e->maxBitDepth <= 8 || depth <= 8)
        return 256;
    if (depth >= 16)
        return 0;
    // A 12-bit format gives 4096.
    return 1u << depth;
}

// One-shot hook adapters: the processing object calls them once with the camera object's
// callback interface as context.
int32_t awbHook(uint32_t temperature, uint32_t tint, void *ctx)
{
    // The context must be exactly an ImplCallback pointer. BaseImpl has several bases, so a
    // pointer to the whole object may have a different address, and the cast from void * would not
    // correct that. The same holds for the other two adapters.
    return static_cast<ImplCallback *>(ctx)->OnTempTint(static_cast<int>(temperature),
                                                        static_cast<int>(tint));
}

int32_t awbGainHook(const int32_t gains[3], void *ctx)
{
    return static_cast<ImplCallback *>(ctx)->OnWbGainEvent(gains);
}

int32_t abbHook(const uint16_t offsets[3], void *ctx)
{
    return static_cast<ImplCallback *>(ctx)->OnBlackEvent(offsets);
}

} // namespace

HRESULT BaseImpl::AwbOnce(CalvexcamTempTintCallback fn, void *ctx)
{
    if (isMono(*this))
        return E_NOTIMPL;
    if (!started)
        return E_UNEXPECTED;
    tempTintCallback.set(fn, ctx);
    logInfo("%s", "AwbOnce");
    // In gain mode the request stops here; AwbInit is the counterpart for that mode.
    if (!tempTintMode(*this))
        return E_NOTIMPL;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    // The explicit cast to ImplCallback adjusts the address to the base that awbHook casts back
    // to.
    pl->SetTempTintCallback(awbHook, static_cast<ImplCallback *>(this));
    logInfo("%s", "PL_AwbOnce");
    if (plIsMono(p->Model))
        return E_NOTIMPL;
    // Raised last, so that the callback and the adapter are in place before the pipeline can see
    // the request. The call returns at once and the result comes later through the callback.
    p->AwbOncePending = 1;
    return S_OK;
}

HRESULT BaseImpl::AwbInit(CalvexcamWhiteBalanceCallback fn, void *ctx)
{
    if (isMono(*this))
        return E_NOTIMPL;
    if (!started)
        return E_UNEXPECTED;
    wbGainCallback.set(fn, ctx);
    logInfo("%s", "AwbInit");
    // The reverse of the test in AwbOnce, so for a given configuration only one of the two can go
    // through, and they can share the same pending flag.
    if (tempTintMode(*this))
        return E_NOTIMPL;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    pl->SetWbGainCallback(awbGainHook, static_cast<ImplCallback *>(this));
    logInfo("%s", "PL_AwbInit");
    if (plIsMono(p->Model))
        return E_NOTIMPL;
    p->AwbOncePending = 1;
    return S_OK;
}

// Has no mono or mode test, because black balance applies to mono cameras and to both white
// balance modes.
HRESULT BaseImpl::AbbOnce(CalvexcamBlackBalanceCallback fn, void *ctx)
{
    if (!started)
        return E_UNEXPECTED;
    blackCallback.set(fn, ctx);
    logInfo("%s", "AbbOnce");
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    pl->SetBlackCallback(abbHook, static_cast<ImplCallback *>(this));
    logInfo("%s", "PL_AbbOnce");
    p->BbInitPending = 1;
    return S_OK;
}

HRESULT BaseImpl::put_TempTint(int temp, int tint)
{
    if (isMono(*this))
        return E_NOTIMPL;
    logInfo("%s: %d, %d", "SetTempTint", temp, tint);
    if (!tempTintMode(*this))
        return E_NOTIMPL;
    // All four limits are allowed values, so temperature 2000 with tint 2500 passes.
    if (temp < 2000 || temp > 15000 || tint < 200 || tint > 2500)
        return E_INVALIDARG;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    logInfo("%s", "PL_SetWhiteBalanceTempTint");
    if (plIsMono(p->Model))
        return E_NOTIMPL;
    // Repeating the current pair ends with S_FALSE, a success code, and spares the table rebuild
    // and the configuration write.
    if (p->Settings.WhiteBalanceTemp == static_cast<uint32_t>(temp) &&
        p->Settings.WhiteBalanceTint == static_cast<uint32_t>(tint))
        return S_FALSE;
    p->Settings.WhiteBalanceTemp = static_cast<uint32_t>(temp);
    p->Settings.WhiteBalanceTint = static_cast<uint32_t>(tint);
    // Converts the pair into the gain triple that rebuildWbTables depends on, so the order of
    // these two calls matters.
    TempTintToGain(temp, tint, p->WbGain);
    rebuildWbTables(p);
    // Without a settings tree the values live in the pipeline alone, and the call still succeeds.
    if (cfg && cfg->tree) {
        cfg->PutInt("WhiteBalanceTemp", temp);
        cfg->PutInt("WhiteBalanceTint", tint);
    }
    return S_OK;
}

HRESULT BaseImpl::get_TempTint(int *temp, int *tint)
{
    if (isMono(*this))
        return E_NOTIMPL;
    // Either output may be left out, but not both.
    if (!temp && !tint)
        return E_POINTER;
    if (!tempTintMode(*this))
        return E_NOTIMPL;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    if (temp)
        *temp = static_cast<int>(p->Settings.WhiteBalanceTemp);
    if (tint)
        *tint = static_cast<int>(p->Settings.WhiteBalanceTint);
    return S_OK;
}

HRESULT BaseImpl::put_WhiteBalanceGain(const int gain[3])
{
    if (isMono(*this))
        return E_NOTIMPL;
    if (!gain)
        return E_POINTER;
    if (tempTintMode(*this))
        return E_NOTIMPL;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    logInfo("%s: %d, %d, %d", "PL_SetWhiteBalanceGain", gain[0], gain[1], gain[2]);
    // For a mono pipeline nothing is stored, and the request counts as done.
    if (plIsMono(p->Model))
        return S_OK;
    // Gains outside the range are limited, not refused: 200 becomes 127.
    int clamped[3];
    for (int c = 0; c < 3; ++c)
        clamped[c] = std::clamp(gain[c], -127, 127);
    // The configuration gets the limited signed values, not the shifted ones the pipeline holds.
    if (cfg && cfg->tree) {
        cfg->PutInt("WBGainR", clamped[0]);
        cfg->PutInt("WBGainG", clamped[1]);
        cfg->PutInt("WBGainB", clamped[2]);
    }
    // Shifted so that the stored gain is always positive: -127 becomes 1, the neutral 0 becomes
    // 128 and 127 becomes 255.
    for (int c = 0; c < 3; ++c)
        p->WbGain[c] = clamped[c] + 128;
    rebuildWbTables(p);
    return S_OK;
}

HRESULT BaseImpl::get_WhiteBalanceGain(int gain[3])
{
    if (isMono(*this))
        return E_NOTIMPL;
    if (!gain)
        return E_POINTER;
    if (tempTintMode(*this))
        return E_NOTIMPL;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    if (plIsMono(p->Model))
        return S_OK;
    // Undoes the shift of put_WhiteBalanceGain, so a stored 255 reads back as 127, which is also
    // what a request for 200 returns.
    for (int c = 0; c < 3; ++c)
        gain[c] = p->WbGain[c] - 128;
    return S_OK;
}

HRESULT BaseImpl::put_BlackBalance(const unsigned short offset[3])
{
    if (!offset)
        return E_POINTER;
    // Has to come before blackLimit, which reads the pixel format from pl.
    if (!pl)
        return E_UNEXPECTED;
    // A mono image has one channel, so three differing offsets would have no meaning.
    if (isMono(*this) && (offset[0] != offset[1] || offset[1] != offset[2]))
        return E_INVALIDARG;
    const uint32_t limit = blackLimit(*this);
    // The limit itself is allowed: at 12 bits 4096 passes and 4097 is refused. A limit of 0 skips
    // the test.
    if (limit != 0 &&
        std::any_of(offset, offset + 3, [limit](unsigned short v) { return v > limit; }))
        return E_INVALIDARG;
    return pl->PL_SetBlackBalance(offset);
}

HRESULT BaseImpl::get_BlackBalance(unsigned short offset[3])
{
    if (!offset)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    std::memcpy(offset, p->Settings.BlackOffsets, sizeof(p->Settings.BlackOffsets));
    return S_OK;
}

HRESULT BaseImpl::put_InitWBGain(const unsigned short gain[3])
{
    if (isMono(*this))
        return E_NOTIMPL;
    if (!gain)
        return E_POINTER;
    if (!pl)
        return E_UNEXPECTED;
    // Stored in the processing object first, as PlbApplyInitWbGain takes no argument. The values
    // are not limited here.
    for (int c = 0; c < 3; ++c)
        pl->InitWbGain[c] = gain[c];
    pl->PlbApplyInitWbGain();
    return S_OK;
}

HRESULT BaseImpl::put_AWBAuxRect(const RECT *rect)
{
    if (isMono(*this))
        return E_NOTIMPL;
    if (!rect)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    if (!validRect(rect, p))
        return E_INVALIDARG;
    // Kept in the pipeline for every model; those with the ISP flag need the extra call below to
    // pass it on.
    p->AwbRectPx = toPlRect(rect);
    if (model->flag & MODEL_FLAG_ISP)
        pl->PlbApplyAwbRect();
    return S_OK;
}

HRESULT BaseImpl::get_AWBAuxRect(RECT *rect)
{
    if (isMono(*this))
        return E_NOTIMPL;
    return GetAwbRect(rect);
}

// Open to mono models, unlike put_AWBAuxRect, since black balance exists for them as well.
HRESULT BaseImpl::put_ABBAuxRect(const RECT *rect)
{
    if (!rect)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    if (!validRect(rect, p))
        return E_INVALIDARG;
    p->AbbRectPx = toPlRect(rect);
    if (model->flag & MODEL_FLAG_ISP)
        pl->PlbApplyAbbRect();
    return S_OK;
}

HRESULT BaseImpl::get_ABBAuxRect(RECT *rect)
{
    if (!rect)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    fromPlRect(p->AbbRectPx, rect);
    return S_OK;
}

// Sets the exposure, white balance and black balance rectangles to the same area in one call,
// replacing what put_AWBAuxRect and put_ABBAuxRect stored.
HRESULT BaseImpl::put_AwbRect(const RECT *rect)
{
    if (!rect)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    if (!validRect(rect, p))
        return E_INVALIDARG;
    // Converted before the lock is taken, so the lock covers a single assignment.
    const PlRect r = toPlRect(rect);
    {
        // Auto exposure copies it under this lock on the grab thread.
        std::lock_guard<std::mutex> lock(p->ExpoLock);
        p->AeRectPx = r;
    }
    p->AwbRectPx = r;
    p->AbbRectPx = r;
    // Runs after all three rectangles are stored and, unlike in the single-rectangle setters,
    // without testing the ISP flag first.
    pl->PlbApplyIspRects();
    // Callers of this older operation expect 1 on success.
    return S_FALSE;
}

HRESULT BaseImpl::get_AwbRect(RECT *rect)
{
    return GetAwbRect(rect);
}

HRESULT BaseImpl::put_AwbRectShow(int show)
{
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    p->AuxRectOn = show != 0 ? 1 : 0;
    return S_OK;
}

HRESULT BaseImpl::get_AwbRectShow(int *show)
{
    if (!show)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    *show = p->AuxRectOn ? 1 : 0;
    return S_OK;
}
