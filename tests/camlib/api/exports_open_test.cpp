/*
 * Drives the exported open, enumerate, name, replug and hot-plug calls against simulated USB
 * devices and an installed GigE list. Tests plug devices into the fixture's environment, call an
 * export, then check the result together with what the environment recorded: log lines, the last
 * factory call or a device's reset count. Ids tie the calls together, since a device added at 1, 5
 * is opened, named and replugged as "wx-1-5-0547-1a2b". Handles that open successfully are closed
 * within the same test.
 */
#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "tests/support/enum_test_models.h"

namespace calvex::test
{
namespace
{

class ExportsOpenTest : public ::testing::Test
{
protected:
    EnumTestEnv t;
    // The enumeration exports take no length, so the caller's array has to be large enough
    // beforehand.
    WexocamDeviceV2 records[128] = {};
};

TEST_F(ExportsOpenTest, OpenPathsReachTheFactoryAndCloseEndsTheCamera)
{
    EXPECT_EQ(Calvexcam_Open(nullptr), nullptr);
    EXPECT_TRUE(t.log.contains("OpenHelper: no device found"));

    t.usb.addDevice(usbDevice(1, 5, kEnumPidA));
    HCalvexcam h = Calvexcam_Open("$");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(lastFactoryCall().id, "wx-1-5-0547-1a2b");
    EXPECT_EQ(lastFactoryCall().ae, 0);
    // Empties the log so that the lines checked next can only come from this close.
    t.log.clear();
    Calvexcam_Close(h);
    EXPECT_TRUE(t.log.contains("close: <--"));
    // Checks the last entry, so nothing may be logged after the closing line.
    EXPECT_EQ(t.log.texts().back(), "close: -->");

    h = DllOpen("wx-1-5-0000-1a2b"); // vendor 0 is accepted
    ASSERT_NE(h, nullptr);
    Calvexcam_Close(h);
    // This id and the next are well formed but differ from the plugged device in vendor or
    // product. The third lacks those fields and already fails in parsing.
    EXPECT_EQ(Calvexcam_Open("wx-1-5-1234-1a2b"), nullptr);
    EXPECT_EQ(Calvexcam_Open("wx-1-5-0547-9999"), nullptr);
    EXPECT_TRUE(t.log.contains("OpenInternal: h = nullptr"));
    EXPECT_EQ(Calvexcam_Open("wx-1-5"), nullptr);
    EXPECT_TRUE(t.log.contains("OpenInternal: failed to parse id, wx-1-5"));

    h = Calvexcam_OpenByIndex(0);
    ASSERT_NE(h, nullptr);
    Calvexcam_Close(h);
    EXPECT_EQ(Calvexcam_OpenByIndex(1), nullptr);
    // Only the three successful opens count: "$", the id with vendor 0, and index 0. The failed
    // ones must not reach the factory.
    EXPECT_EQ(lastFactoryCall().calls, 3);
}

TEST_F(ExportsOpenTest, LoneAccessoryCountsPerEnumeration)
{
    t.usb.addDevice(usbDevice(1, 9, kEnumPidWheel));
    EXPECT_EQ(Calvexcam_EnumV2(records), 1u);
    EXPECT_EQ(DllEnumV2(records), 1u);
    EXPECT_EQ(DllEnumCamera(records), 0u);
    EXPECT_EQ(Calvexcam_EnumWithName(records), 0u);
    // A null array is allowed and still returns the count.
    EXPECT_EQ(Calvexcam_EnumV2(nullptr), 1u);
    // Index 0 reaches the accessory, although two of the enumerations above leave it out.
    HCalvexcam h = Calvexcam_OpenByIndex(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(lastFactoryCall().model, &t.models->wheel->model);
    Calvexcam_Close(h);
}

TEST_F(ExportsOpenTest, EnumerationsListUserNamesOnlyWithNames)
{
    t.usb.addDevice(usbDevice(1, 2, kEnumPidA));
    t.usb.addDevice(usbDevice(1, 3, kEnumPidA));
    ASSERT_EQ(Calvexcam_put_Name("@wx-1-2-0547-1a2b", "Left"), S_OK);
    ASSERT_EQ(Calvexcam_EnumWithName(records), 2u);
    EXPECT_STREQ(records[0].displayname, "Left");
    // The unnamed device falls back to its model name. Without user names, two devices of one
    // model are told apart by "#1" and "#2".
    EXPECT_STREQ(records[1].displayname, "Enum test A");
    ASSERT_EQ(Calvexcam_EnumV2(records), 2u);
    EXPECT_STREQ(records[0].displayname, "Enum test A #1");
    EXPECT_STREQ(records[1].displayname, "Enum test A #2");

    WexocamDevice old[128] = {};
    ASSERT_EQ(Calvexcam_Enum(old), 2u);
    EXPECT_EQ(old[0].model, &t.models->a->modelV1);
}

TEST_F(ExportsOpenTest, ModelQueries)
{
    EXPECT_EQ(Calvexcam_get_Model(0, kEnumPidA), nullptr);
    EXPECT_EQ(Calvexcam_get_Model(0x0547, kEnumPidA), &t.models->a->model);
    EXPECT_EQ(Calvexcam_get_Model(0x0547, 0), nullptr);
    const WexocamModelV2 *const *all = Calvexcam_all_Model();
    ASSERT_NE(all, nullptr);
    bool listed = false;
    // The list ends at a null entry; the slot limit keeps the walk bounded if there is none.
    for (size_t i = 0; i < kModelSlots && all[i]; ++i)
        listed = listed || all[i] == &t.models->a->model;
    EXPECT_TRUE(listed);
}

TEST_F(ExportsOpenTest, NameExports)
{
    char name[64] = {};
    // 63 characters and the terminator exactly fill the 64-byte buffer, so 64 characters are
    // refused.
    const std::string longest(63, 'q');
    EXPECT_EQ(Calvexcam_put_Name("wx-1-2-0547-1a2b", longest.c_str()), S_OK);
    EXPECT_EQ(Calvexcam_get_Name("$wx-1-2-0547-1a2b", name), S_OK);
    EXPECT_EQ(std::string(name), longest);
    EXPECT_EQ(DllgetName("wx-1-2-0547-1a2b", name), S_OK);
    EXPECT_EQ(Calvexcam_put_Name("wx-1-2-0547-1a2b", std::string(64, 'q').c_str()), E_INVALIDARG);
    EXPECT_EQ(Calvexcam_put_Name(nullptr, "n"), E_INVALIDARG);
    EXPECT_EQ(DllputName("", "n"), E_INVALIDARG);
    // Must run before the GigE list is installed: the same id gives E_UNEXPECTED now and its name
    // afterwards, while an unlisted id gives E_INVALIDARG.
    EXPECT_EQ(Calvexcam_get_Name("~k1", name), E_UNEXPECTED);
    installGige({{"k1", "", "Far", "10.0.0.2"}});
    EXPECT_EQ(Calvexcam_get_Name("~k2", name), E_INVALIDARG);
    EXPECT_EQ(Calvexcam_get_Name("~k1", name), S_OK);
    EXPECT_STREQ(name, "Far");
    EXPECT_EQ(Calvexcam_get_Name("^0^x", name), E_NOTIMPL);
}

TEST_F(ExportsOpenTest, ReplugResetsOnlyTheCameraOfTheId)
{
    EXPECT_EQ(Calvexcam_Replug("~k1"), E_NOTIMPL);
    EXPECT_EQ(Calvexcam_Replug(nullptr), E_INVALIDARG);
    EXPECT_EQ(DllReplug(""), E_INVALIDARG);
    t.usb.addDevice(usbDevice(1, 5, kEnumPidA));
    // The id differs from the device plugged in at 1, 5 only in its last digit, so the call must
    // fail and leave the reset count at 0.
    EXPECT_EQ(Calvexcam_Replug("wx-1-5-0547-1a2c"), E_INVALIDARG);
    EXPECT_EQ(t.usb.counters(1, 5).resets, 0);
    // Success returns 1 here, not S_OK.
    EXPECT_EQ(DllReplug("wx-1-5-0547-1a2b"), 1);
    EXPECT_EQ(t.usb.counters(1, 5).resets, 1);
}

void notify(void *ctx)
{
    // A promise can be fulfilled once; a second notification would throw, so the test plugs in a
    // single device.
    static_cast<std::promise<void> *>(ctx)->set_value();
}

TEST_F(ExportsOpenTest, HotPlugExportRegistersAndRemoves)
{
    // Virtual time runs on its own here: each pump wait jumps to its deadline.
    t.clock.setAutoAdvance(true);
    std::promise<void> called;
    Calvexcam_HotPlug(&notify, &called);
    t.usb.plugDevice(usbDevice(1, 7, kEnumPidB));
    // This wait runs on real time and only bounds how long a missing callback can hold up the
    // test.
    EXPECT_EQ(called.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Unregisters while the promise still exists, as the callback holds a pointer to this local.
    Calvexcam_HotPlug(nullptr, nullptr);
}

} // namespace
} // namespace calvex::test
