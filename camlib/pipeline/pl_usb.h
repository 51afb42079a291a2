#pragma once
// The processing part of a USB camera: PlBase with the USB forms of the open, the frame read,
// the ISP switch, the C7415 report and the anti-flicker setting. One instance per model class
// CModel (which derives from its sensor family over CUsb and from this template); the model's
// constants come from its constexpr record CModel::kPlUsb.
//
// eSize is the resolution-index type, the same in every instance; nothing depends on it.

#include <atomic>
#include <cstdint>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_usb_traits.h"

struct FrontBuffer;

namespace calvex
{

// The model's verification after the device side of the open: the chip-id poll, the CCmos
// start pause with its FPGA version read, nothing, or the FPGA version word.
int32_t plUsbVerify(CUsb &device, const PlUsbTraits &traits);
// The chip-id poll alone: 0 (or the FPGA version read's failure) after a match,
// E_GEN_FAILURE after 2000 ms without one.
int32_t plUsbChipIdPoll(CUsb &device, const PlUsbTraits &traits);
// The CCmos start: 50 ms, then for the models that have it stage 3, 30 ms and the FPGA
// version word (request 0x0C at 0xFEFF, read twice 1 ms apart, the second kept).
int32_t plUsbCmosStart(CUsb &device, const PlUsbTraits &traits);

// One frame's byte count N by the model's rule. For the stored-trailer rows the trailer length
// is stored in the frame record (and counted by CalcFrameBytes); *decodeForm receives 68 or
// 60 when the trailer carries a sequence number and counter, else 0.
uint32_t plUsbFrameBytes(const PlUsbTraits &traits, FrontBuffer *frame, uint32_t width,
                         uint32_t height, uint16_t fpgaVersion, uint8_t highRevision, bool usb2Only,
                         uint32_t *decodeForm);
// Sequence number and timestamp from the trailer at the end of the frame's n bytes.
void plUsbDecodeTrailer(const PlUsbTraits &traits, FrontBuffer *frame, uint32_t n,
                        uint32_t decodeForm, uint16_t fpgaVersion);
// Whether the rule reads a second frame when the frame record's repeat flag is set.
constexpr bool plUsbRepeatForm(const PlUsbTraits &traits)
{
    return traits.frame == PlUsbFrame::WidthHeightRepeat ||
           traits.frame == PlUsbFrame::RecordRepeat;
}
// The bytes the frame buffer can take from its data pointer on.
uint32_t plUsbCapacity(const FrontBuffer *frame);

// The class's own open steps of the ClassSteps form (0 for classes without them).
template <class M> auto plUsbClassSteps(M &model, int) -> decltype(model.OpenSteps())
{
    return model.OpenSteps();
}
template <class M> int32_t plUsbClassSteps(M &, long)
{
    return 0;
}

// highRevision of the models that have one, else 0.
template <class M> auto plUsbHighRevision(const M &model, int) -> decltype(model.highRevision)
{
    return model.highRevision;
}
template <class M> uint8_t plUsbHighRevision(const M &, long)
{
    return 0;
}

} // namespace calvex

template <class CModel, class eSize> class PlUsb : public PlBase
{
public:
    PlUsb(const WexocamModelV2 *model, CamCfg *cfg) : PlBase(model, cfg) {}
    ~PlUsb() override = default;

    // Opens once: only while the open result still says "not opened" (a failed open is not
    // retried until the device is closed). The outcome is the device's open result.
    int32_t OpenUSB(calvex::FrontBufferGetFn, calvex::FrontBufferPutFn) override
    {
        CModel &dev = device();
        if (dev.openResult_ != E_UNEXPECTED)
            return dev.openResult_;
        const calvex::PlUsbTraits &traits = CModel::kPlUsb;
        const int32_t hr = dev.bOpenUSB(traits.legacyStart);
        if (hr < 0)
            dev.openResult_ = hr;
        else if (traits.open == calvex::PlUsbOpen::ClassSteps)
            dev.openResult_ = calvex::plUsbClassSteps(dev, 0);
        else
            dev.openResult_ = calvex::plUsbVerify(dev, traits);
        return dev.openResult_;
    }

    int32_t ReadFrame(FrontBuffer *frame, uint32_t width, uint32_t height,
                      std::atomic<uint8_t> *run) override
    {
        CModel &dev = device();
        const calvex::PlUsbTraits &traits = CModel::kPlUsb;
        uint32_t decodeForm = 0;
        uint32_t n = calvex::plUsbFrameBytes(traits, frame, width, height, dev.fpgaVersion_,
                                             calvex::plUsbHighRevision(dev, 0), dev.IsUsb2Only(),
                                             &decodeForm);
        int32_t result = dev.UsbGrabFrame(frame->data, calvex::plUsbCapacity(frame), run, n,
                                          PlbGetGrabTimeout());
        // The repeat forms read once more into the same buffer after a complete first frame,
        // when the record asks for it; the second read's result is the answer.
        if (result > 0 && frame->repeat && calvex::plUsbRepeatForm(traits)) {
            if (traits.frame == calvex::PlUsbFrame::RecordRepeat)
                n = calvex::plUsbFrameBytes(traits, frame, width, height, dev.fpgaVersion_, 0,
                                            dev.IsUsb2Only(), &decodeForm);
            result = dev.UsbGrabFrame(frame->data, calvex::plUsbCapacity(frame), run, n,
                                      PlbGetGrabTimeout());
        }
        if (result == 1 && decodeForm != 0)
            calvex::plUsbDecodeTrailer(traits, frame, n, decodeForm, dev.fpgaVersion_);
        return result;
    }

    // White balance first, then the matrix; the matrix write decides.
    int32_t EnableIsp() override
    {
        IspEnWB(device());
        return IspEnMatrix(device());
    }

    bool Is7415() override { return device().c7415Mode_ != 0; }

    int32_t SetHZ(uint32_t mode) override
    {
        return PL_SetLightFrquency(static_cast<uint8_t>(mode & 0xFF));
    }

private:
    CModel &device() { return static_cast<CModel &>(*this); }
};
