// Start, stop, window and speed of the direct-addressed Sony CMOS model 02.

#include "camlib/models/sony_cmos_paged_models.h"

// Register tables go first, then the full-frame window, then kRun, with RestartReadout last. A
// failing table or restart ends the sequence at once with its code, while the results of the
// single writes and of the window are ignored.
int32_t CSonyCmosModel02::InitSensorSequence(uint8_t)
{
    static const uint16_t kIndex0[] = {0x3061, 0xB1, 0x3062, 0x00, 0x316C, 0x2C,
                                       0x316D, 0x0A, 0x3170, 0x61, 0x3171, 0x18};
    static const uint16_t kIndexOther[] = {0x3061, 0xA1, 0x3062, 0x00, 0x316C, 0x2C,
                                           0x316D, 0x09, 0x3170, 0x60, 0x3171, 0x16};
    static const uint16_t kOutput[] = {0x3005, 0x02, 0x300A, 0x00, 0x300B, 0x00,
                                       0x3130, 0x89, 0x31EB, 0x80, 0x3010, 0x01};
    static const uint16_t kRun[] = {0x3000, 0x00, 0xFFFF, 25,   0x3044, 0xF5,
                                    0xFFFF, 3,    0x3044, 0xB5, 0xFFFF, 30};
    const bool full = ResolutionIndex == 0;
    WriteReg26(0x3003, 1);
    clock().SleepMs(10);
    // The 12 counts array elements, not pairs: six registers with their values. It has to change
    // with the length of the table.
    int32_t hr = WriteReg26Table(full ? kIndex0 : kIndexOther, 12);
    if (hr < 0)
        return hr;
    clock().SleepMs(10);
    if ((hr = WriteReg26Table(calvex::kSony02Settings.data(), calvex::kSony02Settings.size())) < 0)
        return hr;
    WriteReg(0x0200, PlbIsWideFormat() ? 1 : 0);
    if ((hr = WriteReg26Table(kOutput, 12)) < 0)
        return hr;
    WriteReg(0x2000, full ? 0 : 1);
    clock().SleepMs(10);
    WriteReg26(0x3007, full ? 0x41 : 0x11);
    WriteReg26(0x3009, full ? 0 : 1);
    const calvex::Rect f = calvex::SonyFullFrame(*this);
    ApplyRoiWindow(static_cast<uint16_t>(f.right), static_cast<uint16_t>(f.bottom), 0, 0);
    if ((hr = WriteReg26Table(kRun, 12)) < 0 || (hr = RestartReadout(0xFFFF)) < 0)
        return hr;
    if (inIspWindow()) {
        ispSteps(4, 4);
        WriteReg(0xEE00, 1);
    } else {
        ispSteps(1, 1);
    }
    return S_OK;
}

int32_t CSonyCmosModel02::StopSensorSteps()
{
    // RestartReadout(0) comes before the write to 0x3003. Both results are dropped, so the caller
    // gets S_OK either way.
    RestartReadout(0);
    WriteReg26(0x3003, 1);
    clock().SleepMs(10);
    return S_OK;
}

int32_t CSonyCmosModel02::ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
{
    // Indexes other than 0 store a fixed height of 1080, although DirectWindow still gets the
    // caller's h.
    windowHeight = ResolutionIndex != 0 ? 1080 : h;
    calvex::DirectWindow(*this, ResolutionIndex, w, h, x, y);
    return SetSpeed(Speed, true);
}

int32_t CSonyCmosModel02::SetSpeedInternal(uint16_t level)
{
    // lineLength is replaced before the write and stays replaced if the write fails; the register
    // takes only its low 16 bits.
    lineLength = static_cast<int32_t>(calvex::PagedLineLength(
        calvex::kDirectLines02, level, IsUsb2Only(), ResolutionIndex, PlbIsWideFormat()));
    return WriteReg(0x8000, static_cast<uint16_t>(lineLength));
}
