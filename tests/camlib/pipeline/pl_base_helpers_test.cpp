/*
 * Checks GetPipelineValue on a processing object whose two pipeline slots, Pl8 and Pl16, are
 * either filled by hand or built by PlbNew. The hand-filled cases tell the slots apart by their
 * exposure times. The built case changes the exposure through PL_SetExpoTime, so it shows that the
 * getter reports the current setting and not one taken at build time.
 */
#include "camlib/pipeline/pl_base.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{
namespace
{

// A pipeline holding the given exposure time, owned by the processing object it is put in.
PLPipeline *pipelineWith(uint32_t exposureUs, bool wide)
{
    auto *pl = new PLPipeline;
    pl->Wide = wide;
    pl->Settings.ExposureTime = exposureUs;
    return pl;
}

TEST(GetPipelineValue, ReadsThe8BitPipelineFirstThenThe16BitOne)
{
    const struct {
        bool with8;
        bool with16;
        int32_t result;
        uint32_t value;
    } cases[] = {
        {true, true, S_OK, 1111},
        {true, false, S_OK, 1111},
        {false, true, S_OK, 2222},
        {false, false, E_UNEXPECTED, 7}, // the output is left alone
    };
    for (const auto &c : cases) {
        PlRig rig(PlModelKind::Colour12, PlRigOptions(true, false));
        PlBase &base = rig.build();
        if (c.with8)
            base.Pl8 = pipelineWith(1111, false);
        if (c.with16)
            base.Pl16 = pipelineWith(2222, true);
        // 7 matches neither pipeline's exposure, so a write on the failing path would show up.
        uint32_t value = 7;
        EXPECT_EQ(base.GetPipelineValue(&value), c.result) << c.with8 << c.with16;
        EXPECT_EQ(value, c.value) << c.with8 << c.with16;
    }
}

TEST(GetPipelineValue, NullOutputIsRefusedEvenWithAPipeline)
{
    // E_POINTER is expected with and without a pipeline, so the null check comes ahead of the
    // E_UNEXPECTED for a missing pipeline.
    for (bool withPipeline : {false, true}) {
        PlRig rig(PlModelKind::Colour12, PlRigOptions(true, false));
        PlBase &base = rig.build();
        if (withPipeline)
            base.Pl8 = pipelineWith(1111, false);
        EXPECT_EQ(base.GetPipelineValue(nullptr), E_POINTER) << withPipeline;
    }
}

TEST(GetPipelineValue, FollowsTheExposureSetOnTheBuiltPipeline)
{
    PlRig rig(PlModelKind::Colour12, PlRigOptions(true, false));
    PlBase &base = rig.build();
    base.PlbNew(nullptr);
    ASSERT_NE(base.ActivePipeline(), nullptr);
    PLPipeline *pl = base.ActivePipeline();
    const uint32_t wanted = (pl->ExpoTimeMin + pl->ExpoTimeMax) / 2;
    // Without this guard the test could pass on the exposure the pipeline was built with.
    ASSERT_NE(wanted, pl->Settings.ExposureTime);
    PL_SetExpoTime(pl, wanted);
    uint32_t value = 0;
    EXPECT_EQ(base.GetPipelineValue(&value), S_OK);
    EXPECT_EQ(value, wanted);
}

} // namespace
} // namespace calvex::test
