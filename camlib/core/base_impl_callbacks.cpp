// Event relays and user callbacks: the receiving side of the processing object's reports
// (ImplCallback) and the registration of the caller's callbacks.
//
// Every relay raises its camera event first and then calls the caller's callback (the public
// callbacks return nothing, so a relay answers 0) with the pair read as one unit, so a registration
// running at the same moment is seen whole or not at all. The relays run on the thread that
// produced the report (grab or pipeline thread, or the caller's own thread for put_Chrome).

#include "camlib/core/base_impl.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_base.h"

using namespace calvex;

namespace
{

// The pipeline copies are replaced as a unit (PlCallback), and under the histogram lock: the
// pipeline thread copies its histogram request under that lock at each frame start.
void copyToPipeline(PlBase *plb, PlCallback PLPipeline::*field, const PlCallback &value)
{
    for (PLPipeline *p : {plb->Pl8, plb->Pl16}) {
        if (!p)
            continue;
        std::lock_guard<std::mutex> lock(p->HistoLock);
        p->*field = value;
    }
}

} // namespace

HRESULT BaseImpl::GetHistogram(CalvexcamHistogramCallback fn, void *ctx)
{
    return put_ProcessCallback(fn, ctx, histogramOption ? 3u : 1u);
}

HRESULT BaseImpl::put_ProcessCallback(CalvexcamHistogramCallback fn, void *ctx, unsigned request)
{
    if (!started || !pl)
        return E_UNEXPECTED;
    pl->HistogramCallback.set(reinterpret_cast<PlAnyFn>(fn), ctx);
    pl->HistogramFlags = request;
    pl->PlbSetHistogramCallback();
    return S_OK;
}

HRESULT BaseImpl::put_ExpoCallback(CalvexcamExposureCallback fn, void *ctx)
{
    expoCallback.set(fn, ctx);
    return S_OK;
}

HRESULT BaseImpl::put_ChromeCallback(CalvexcamChromeCallback fn, void *ctx)
{
    chromeCallback.set(fn, ctx);
    return S_OK;
}

void BaseImpl::put_RawCallback(CalvexcamRawCallback fn, void *ctx)
{
    rawCallback.set(fn, ctx);
}

HRESULT BaseImpl::GetHistogramV2(CalvexcamHistogramCallbackV2 fn, void *ctx)
{
    if (!pl)
        return E_UNEXPECTED;
    pl->HistogramCallbackV2.set(reinterpret_cast<PlAnyFn>(fn), ctx);
    copyToPipeline(pl, &PLPipeline::RawHistogramCallback, pl->HistogramCallbackV2);
    return S_OK;
}

void BaseImpl::put_Demosaic(CalvexcamDemosaicCallback fn, void *ctx)
{
    if (!pl)
        return;
    pl->DemosaicCallback.set(reinterpret_cast<PlAnyFn>(fn), ctx);
    copyToPipeline(pl, &PLPipeline::DemosaicCallback, pl->DemosaicCallback);
}

void BaseImpl::put_Process(CalvexcamProcessCallback fn, void *ctx)
{
    if (!pl)
        return;
    pl->ProcessCallback.set(reinterpret_cast<PlAnyFn>(fn), ctx);
    copyToPipeline(pl, &PLPipeline::ProcessCallback, pl->ProcessCallback);
}

HRESULT BaseImpl::OnExpoEvent()
{
    EvtCallback(EVT_EXPOSURE, 0, nullptr);
    const auto [fn, ctx] = expoCallback.get();
    if (fn)
        fn(ctx);
    return S_OK;
}

HRESULT BaseImpl::OnTempTint(int temp, int tint)
{
    // The relay raises event 2 after this returns.
    const auto [fn, ctx] = tempTintCallback.get();
    if (fn)
        fn(temp, tint, ctx);
    return S_OK;
}

HRESULT BaseImpl::OnWbGainEvent(const int gain[3])
{
    EvtCallback(EVT_WBGAIN, 0, nullptr);
    const auto [fn, ctx] = wbGainCallback.get();
    if (fn)
        fn(gain, ctx);
    return S_OK;
}

HRESULT BaseImpl::OnChromeEvent()
{
    EvtCallback(EVT_CHROME, 0, nullptr);
    const auto [fn, ctx] = chromeCallback.get();
    if (fn)
        fn(ctx);
    return S_OK;
}

HRESULT BaseImpl::OnBlackEvent(const unsigned short offset[3])
{
    EvtCallback(EVT_BLACK, 0, nullptr);
    const auto [fn, ctx] = blackCallback.get();
    if (fn)
        fn(offset, ctx);
    return S_OK;
}

HRESULT BaseImpl::OnFfcEvent()
{
    return EvtCallback(EVT_FFC, 0, nullptr);
}

HRESULT BaseImpl::OnDfcEvent()
{
    return EvtCallback(EVT_DFC, 0, nullptr);
}

HRESULT BaseImpl::OnFpncEvent()
{
    return EvtCallback(EVT_FPNC, 0, nullptr);
}
