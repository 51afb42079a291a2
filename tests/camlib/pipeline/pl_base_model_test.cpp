// Processing-object helpers the model code calls: the grab's frame wait, the anti-flicker
// mode, the model's sample tables and the camera-side ISP switches.

#include "camlib/pipeline/pl_base.h"

#include <gtest/gtest.h>

#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/camlib/usb/usb_fixture.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{
namespace
{

TEST(PlbGetGrabTimeout, WaitsForTheLongestExposurePlusThreeSeconds)
{
    PlRig rig(PlModelKind::Colour12); // exposure maximum 2,000,000 us
    PlBase &pl = rig.build();
    // 2,000,000 us is 2000 ms, and the 3000 ms margin brings it to 5000.
    EXPECT_EQ(pl.PlbGetGrabTimeout(), 5000u);
    rig.device->triggerMode_ = 2;
    EXPECT_EQ(pl.PlbGetGrabTimeout(), 0xFFFFFFFFu) << "a triggered frame may take any time";
}

TEST(PlSetLightFrquency, ValidatesStoresAndReportsNoChange)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    // Without a pipeline, 3 is still reported as a bad argument while 1 gets as far as
    // E_UNEXPECTED, so the range check runs first.
    EXPECT_EQ(pl.PL_SetLightFrquency(3), E_INVALIDARG);
    EXPECT_EQ(pl.PL_SetLightFrquency(1), E_UNEXPECTED) << "no pipeline yet";

    pl.PlbNew(nullptr);
    ASSERT_NE(pl.ActivePipeline(), nullptr);
    const uint8_t before = pl.ActivePipeline()->Settings.HZ50;
    // Picks a value that differs from the current one, because setting the same value again
    // returns S_FALSE and would not exercise the store.
    const uint8_t other = before == 1 ? 0 : 1;
    LogCapture log;
    EXPECT_EQ(pl.PL_SetLightFrquency(other), S_OK);
    EXPECT_EQ(pl.ActivePipeline()->Settings.HZ50, other);
    EXPECT_TRUE(log.sink.contains("PL_SetLightFrquency: " + std::to_string(other)));
    EXPECT_EQ(pl.PL_SetLightFrquency(other), S_FALSE);
    EXPECT_EQ(pl.PL_SetLightFrquency(3), E_INVALIDARG);
    EXPECT_EQ(pl.ActivePipeline()->Settings.HZ50, other);
}

TEST(PlbSetModelHook, KeepsTablesAndHandsThemToTheMatchingPipeline)
{
    // The object keeps the table addresses, as the pointer comparisons below show, so the tables
    // must outlive the rig. Static storage ensures that.
    static const uint8_t table8a[256] = {1};
    static const uint8_t table8b[256] = {2};
    static const uint16_t table16[65536] = {3};

    PlRig rig(PlModelKind::Colour12); // RAW8 by default: the 8-bit pipeline
    PlBase &pl = rig.build();
    EXPECT_EQ(pl.PlbSetModelHook(table8a, nullptr), S_OK);
    EXPECT_EQ(pl.ModelTable8, table8a);
    pl.PlbNew(nullptr);
    ASSERT_NE(pl.Pl8, nullptr);
    EXPECT_EQ(pl.Pl8->ModelHookTable8, table8a) << "a pipeline built later takes the kept table";

    pl.PlbSetModelHook(table8b, table16);
    EXPECT_EQ(pl.Pl8->ModelHookTable8, table8b);
    EXPECT_EQ(pl.ModelTable16, table16);

    // A null table replaces the kept pointer but does not reach the running 8-bit pipeline, so
    // after this call the two differ.
    pl.PlbSetModelHook(nullptr, table16);
    EXPECT_EQ(pl.Pl8->ModelHookTable8, table8b) << "no 16-bit pipeline to take the 16-bit table";
    EXPECT_EQ(pl.ModelTable8, nullptr);
}

TEST(PlbSetModelHook, SixteenBitPipelineTakesTheSixteenBitTable)
{
    static const uint8_t table8[256] = {1};
    static const uint16_t table16[65536] = {3};
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    // The format has to be set before PlbNew, which chooses the slot from it: RAW12 builds Pl16,
    // the default RAW8 builds Pl8.
    pl.PixelFormat = RAW12;
    pl.PlbNew(nullptr);
    ASSERT_NE(pl.Pl16, nullptr);
    pl.PlbSetModelHook(table8, table16);
    EXPECT_EQ(pl.Pl16->ModelHookTable16, table16);
}

class IspSwitches : public UsbFixture
{
};

TEST_F(IspSwitches, WriteOneToTheirRegisterAndTraceIt)
{
    CUsb &dev = make(0);
    trace(kLogInfoMask);
    EXPECT_EQ(IspEnWB(dev), S_OK);
    EXPECT_EQ(regs->reg(0xFC00), 1u);
    // This has to stand between the two calls: it shows that the white balance switch leaves the
    // matrix register unwritten.
    EXPECT_FALSE(regs->hasReg(0xF800));
    EXPECT_EQ(IspEnMatrix(dev), S_OK);
    EXPECT_EQ(regs->reg(0xF800), 1u);
    EXPECT_TRUE(sink.has("IspEnWB = true"));
    EXPECT_TRUE(sink.has("IspEnMatrix = true"));

    // A failed register write is not swallowed; the caller gets the USB error translated to an
    // HRESULT.
    regs->failRequest(1, kUsbErrorPipe);
    EXPECT_EQ(IspEnWB(dev), UsbErrorToHresult(kUsbErrorPipe));
}

} // namespace
} // namespace calvex::test
