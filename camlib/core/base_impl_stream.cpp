// The camera object's streaming operations: start, stop, pause and flush, and the engine
// helpers the other operations use. The engine itself is calvex::StreamEngine.

#include "camlib/core/base_impl.h"

#include <cstring>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/base_stream_host.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/clock.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/settings_restore.h"
#include "camlib/core/stream_engine.h"
#include "camlib/pipeline/pl_base.h"

// Ties the engine to its host, which each need the other: the engine gets the host when it is
// built, and the host learns of the engine afterwards through setEngine. The host is declared
// first so that it is built before the engine and destroyed after it. The constructor dereferences
// cam and pl, so both must exist.
struct BaseImpl::StreamParts {
    explicit StreamParts(BaseImpl &camera)
        : host(camera), engine(camera.model, camera.cfg, *camera.cam, *camera.pl, host,
                               camera.streamClock ? *camera.streamClock : calvex::systemClock())
    {
        host.setEngine(&engine);
    }
    calvex::BaseStreamHost host;
    calvex::StreamEngine engine;
};

// Defined here because delete needs the complete StreamParts type, which only this file has.
void BaseImpl::StreamPartsDeleter::operator()(StreamParts *parts) const
{
    delete parts;
}

// Builds the engine on first use, so even Stop or Flush on a camera that never streamed creates
// it. Callers must make sure that cam and pl exist, which the methods here do with hasStream.
calvex::StreamEngine &BaseImpl::stream()
{
    if (!streamParts) {
        streamParts.reset(new StreamParts(*this));
        calvex::StreamEngine &e = streamParts->engine;
        e.frontEnd = calvex::libConfig().frontEnd;
        e.backEnd = calvex::libConfig().backEnd;
        // Published last and with release order, so a thread that reads the pointer with acquire
        // in onOwnThread sees a fully built engine.
        engineMade.store(&e, std::memory_order_release);
    }
    return streamParts->engine;
}

namespace
{

// A camera object without a device or processing part (an accessory) has no stream.
bool hasStream(const BaseImpl &c)
{
    return c.cam && c.pl;
}

} // namespace

// Tells whether the caller is an engine worker or the transport thread, as in a callback. It reads
// engineMade instead of calling stream(), so that asking never builds an engine.
bool BaseImpl::onOwnThread()
{
    const calvex::StreamEngine *engine = engineMade.load(std::memory_order_acquire);
    if (engine && engine->onWorkerThread())
        return true;
    return cam && cam->OnTransportThread();
}

// Returns an empty lock on the library's own threads. Stop holds configLock while it joins the
// workers, so a worker waiting here for the same lock would never end. The mutex is recursive, so
// one locked operation may call another on the same thread.
std::unique_lock<std::recursive_mutex> BaseImpl::lockConfig()
{
    if (onOwnThread())
        return {};
    return std::unique_lock<std::recursive_mutex>(configLock);
}

HRESULT BaseImpl::start(CalvexcamDataCallback dataCallbackIn,
                        CalvexcamDataCallbackV2 dataCallbackV2In,
                        CalvexcamDataCallbackV3 dataCallbackV3In,
                        CalvexcamDataCallbackExt dataCallbackExtIn,
                        CalvexcamBufferCallback bufferCallbackIn, void *ctx,
                        CalvexcamEventCallback eventCallbackIn,
                        CalvexcamEventCallbackV2 eventCallbackV2In, void *eventCtx)
{
    // An accessory answers S_FALSE, meaning nothing to start; any other camera without a device or
    // processing object is an error.
    if (!hasStream(*this))
        return (model->flag & MODEL_FLAGS_ACCESSORY) ? S_FALSE : E_UNEXPECTED;
    const auto config = lockConfig();
    calvex::StreamEngine &e = stream();
    e.rawMode = cfg ? cfg->raw : 0;
    e.saveAtStop = saveAtStop;
    calvex::StreamCallbacks cb;
    cb.data = dataCallbackIn;
    cb.dataV2 = dataCallbackV2In;
    cb.dataV3 = dataCallbackV3In;
    cb.dataExt = dataCallbackExtIn;
    cb.buffer = bufferCallbackIn;
    cb.context = ctx;
    cb.event = eventCallbackIn;
    cb.eventV2 = eventCallbackV2In;
    cb.eventContext = eventCtx;
    // The copies below are read back from the engine whether or not the start succeeded, so the
    // camera object shows what the engine really holds and not what was asked for.
    const HRESULT hr = e.start(cb);
    // The camera object's copies of what the engine keeps.
    dataCallback = e.callbacks.data;
    dataCallbackV2 = e.callbacks.dataV2;
    dataCallbackV3 = e.callbacks.dataV3;
    dataCallbackExt = e.callbacks.dataExt;
    bufferCallback = e.callbacks.buffer;
    pushContext = e.callbacks.context;
    eventCallback = e.callbacks.event;
    eventCallbackV2 = e.callbacks.eventV2;
    eventContext = e.callbacks.eventContext;
    started = e.started.load();
    return hr;
}

// Without a stream there is nothing to stop, so this succeeds. The started copy follows the
// engine's flag, not the result code.
HRESULT BaseImpl::Stop()
{
    if (!hasStream(*this))
        return S_OK;
    const auto config = lockConfig();
    const HRESULT hr = stream().Stop();
    started = stream().started.load();
    return hr;
}

HRESULT BaseImpl::Pause(int pause)
{
    if (!hasStream(*this))
        return E_UNEXPECTED;
    const HRESULT hr = stream().Pause(pause);
    paused = stream().paused.load();
    return hr;
}

HRESULT BaseImpl::Flush()
{
    if (!hasStream(*this))
        return S_OK;
    return stream().flush(3, true);
}

// Restarts the stream with the callbacks the engine already has and refreshes the started copy.
// Its counterpart stopStep leaves that copy alone, so the camera still counts as started between
// the two.
HRESULT BaseImpl::startStep(bool startCamera)
{
    if (!hasStream(*this))
        return E_UNEXPECTED;
    const HRESULT hr = stream().restartStep(startCamera);
    started = stream().started.load();
    return hr;
}

void BaseImpl::stopStep()
{
    if (!hasStream(*this))
        return;
    stream().stopStep();
}

HRESULT BaseImpl::CheckWrongThread()
{
    if (!hasStream(*this))
        return S_OK;
    return stream().CheckWrongThread();
}

HRESULT BaseImpl::SetDdrRealtime()
{
    if (!hasStream(*this))
        return E_NOTIMPL;
    return stream().SetDdrRealtime();
}

// True means that the interruption took place; without a stream it is false, which makes
// CaptureStill give up before it touches the device.
bool BaseImpl::interrupt_grab(bool enter)
{
    if (!hasStream(*this))
        return false;
    return stream().interrupt_grab(enter);
}

bool BaseImpl::interrupt_pipeline(bool enter)
{
    if (!hasStream(*this))
        return false;
    return stream().interrupt_pipeline(enter);
}

HRESULT BaseImpl::flush(uint32_t mode, bool interrupt)
{
    if (!hasStream(*this))
        return S_OK;
    return stream().flush(mode, interrupt);
}

int32_t BaseImpl::EvtCallback(uint32_t code, uint32_t length, const void *data)
{
    if (!hasStream(*this))
        return S_OK;
    return stream().EvtCallback(code, length, data);
}

// The caller gets all 40 bytes filled in either case, with zeros when there is no stream.
void BaseImpl::GetStreamStats(uint8_t out[40])
{
    if (!hasStream(*this)) {
        std::memset(out, 0, 40);
        return;
    }
    stream().GetStreamStats(out);
}

// Passes put_Roi as the way to set the region, so a restored region goes through the same checks
// as one set by the application.
void BaseImpl::RestoreRoi()
{
    if (!pl)
        return;
    calvex::RestoreRoi(*pl, [this](uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        return put_Roi(x, y, w, h);
    });
}

void BaseImpl::FlushCfg()
{
    if (!hasStream(*this))
        return;
    calvex::FlushCfg(*pl, stillIndex);
}
