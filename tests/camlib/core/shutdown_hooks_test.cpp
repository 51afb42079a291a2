/*
 * Registers hooks that append their names to g_calls, then runs StaticFini and compares the order.
 * The order is fixed by StaticFini and not by registration.
 */
#include "camlib/core/shutdown_hooks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/static_init.h"

namespace calvex {
namespace {

std::vector<std::string> g_calls;

class ShutdownHooks : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
    // The slots outlive a test, so they are emptied to keep hooks from running in the next one.
    void TearDown() override
    {
        setHotPlugShutdownHook(nullptr);
        setGigeShutdownHook(nullptr);
        setGentlShutdownHook(nullptr);
    }
};

TEST_F(ShutdownHooks, UnloadStopsHotPlugThenGigeThenGentl)
{
    // Set in a different order than they must run.
    setGentlShutdownHook([] { g_calls.push_back("gentl"); });
    setHotPlugShutdownHook([] { g_calls.push_back("hotplug"); });
    setGigeShutdownHook([] { g_calls.push_back("gige"); });
    StaticFini();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"hotplug", "gige", "gentl"}));
}

TEST_F(ShutdownHooks, EmptySlotsAreSkipped)
{
    // One entry after two StaticFini calls shows that the second found an empty slot.
    setGigeShutdownHook([] { g_calls.push_back("gige"); });
    StaticFini();
    setGigeShutdownHook(nullptr);
    StaticFini();
    EXPECT_EQ(g_calls, std::vector<std::string>{"gige"});
}

} // namespace
} // namespace calvex
