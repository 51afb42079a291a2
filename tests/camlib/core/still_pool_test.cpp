/*
 * Checks that PushStillFrame puts a returned buffer at the front of the camera's stillPool and
 * leaves the pool unchanged for a null pointer.
 */
#include "camlib/core/still_pool.h"

#include <memory>

#include <gtest/gtest.h>

#include "tests/support/test_models.h"

namespace calvex::test
{
namespace
{

TEST(PushStillFrame, BufferHandedBackLastIsTakenFirst)
{
    std::unique_ptr<TestCamera> camera(MakeTestCamera(TestModel::Colour12Trigger));
    uint8_t a = 0;
    uint8_t b = 0;
    PushStillFrame(camera.get(), &a);
    PushStillFrame(camera.get(), nullptr);
    PushStillFrame(camera.get(), &b);
    ASSERT_EQ(camera->stillPool.size(), 2u);
    EXPECT_EQ(camera->stillPool[0], &b);
    EXPECT_EQ(camera->stillPool[1], &a);
    // The entries point at locals that end before the camera does.
    camera->stillPool.clear();
}

} // namespace
} // namespace calvex::test
