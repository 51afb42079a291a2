/*
 * Joins the camera core and the GenTL part into one object, and starts and stops its sensor by
 * forwarding to pipeline and camera calls. NewTLCamera screens the listed camera before
 * constructing, because the constructor dereferences both the camera and its xml.
 */
#include "camlib/gentl/impl_tl.h"

#include <cstring>

#include "camlib/core/first_open.h"
#include "camlib/core/trace_log.h"
#include "camlib/gentl/tl_registry.h"

ImplTL::ImplTL(std::shared_ptr<TLCam> camera, CamCfg *cfg)
    : BaseImpl(camera->model, cfg), TLImpl(camera, camera->model, cfg)
{
    // static_cast moves the pointer to the right base subobject, and the links are set before
    // FirstOpen receives the object.
    this->cam = static_cast<Cam *>(this);
    pl = static_cast<PlBase *>(this);
    io = static_cast<CIo *>(this);
    const std::string &sn = camera->xml->DeviceID;
    // A longer serial is cut, leaving one byte for the terminator.
    const size_t n = sn.size() < sizeof EepromSerial - 1 ? sn.size() : sizeof EepromSerial - 1;
    std::memcpy(EepromSerial, sn.data(), n);
    EepromSerial[n] = 0;
    SerialPresent = 1;
    calvex::FirstOpen(*this);
}

ImplTL::~ImplTL() = default;

HRESULT ImplTL::InitSensor(uint8_t resIndex)
{
    InitPipeLineStep1(resIndex);
    SetTriggerMode(triggerMode_);
    return 0;
}

void ImplTL::StopSensor()
{
    StopCamera();
}

namespace calvex
{

BaseImpl *NewTLCamera(std::shared_ptr<TLCam> camera, CamCfg *cfg)
{
    if (!camera || !camera->xml)
        return nullptr;
    logInfo("%s: sn = %s, model = %s", "new_tlcam", camera->xml->DeviceID.c_str(),
            camera->model ? camera->model->name : "");
    // The move leaves camera empty, so it must not be used after this.
    BaseImpl *h = new ImplTL(std::move(camera), cfg);
    logInfo("%s: h = %p", "new_tlcam", static_cast<void *>(h));
    return h;
}

} // namespace calvex
