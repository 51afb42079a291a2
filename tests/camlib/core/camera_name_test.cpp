/*
 * Checks that camera names are stored and read back under the normalised id, so a mark or
 * parameters on the id make no difference. USB ids look in the NameStore first and then ask the
 * device through the environment, while ids starting with "~" or "^" go to their network
 * registries.
 */
#include "camlib/core/camera_name.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/enum_test_models.h"

namespace calvex::test
{
namespace
{

class CameraNameTest : public ::testing::Test
{
protected:
    EnumTestEnv t;
    // Room for 63 characters and the terminating NUL.
    char name[64] = {};
};

TEST_F(CameraNameTest, NameOf63CharactersRoundTripsAnd64AreRefused)
{
    const std::string longest(63, 'x');
    ASSERT_EQ(PutCameraName("$wx-1-2-0547-1a2b;ae=false", longest.c_str(), t.env), S_OK);
    ASSERT_EQ(GetCameraName("wx-1-2-0547-1a2b", name, t.env), S_OK);
    EXPECT_EQ(std::string(name), longest);

    // The refused name must leave the earlier one in place, which the read through the "@" form
    // confirms.
    EXPECT_EQ(PutCameraName("wx-1-2-0547-1a2b", std::string(64, 'y').c_str(), t.env), E_INVALIDARG);
    ASSERT_EQ(GetCameraName("@wx-1-2-0547-1a2b", name, t.env), S_OK);
    EXPECT_EQ(std::string(name), longest);
}

TEST_F(CameraNameTest, PutNeedsAnIdAndAName)
{
    EXPECT_EQ(PutCameraName(nullptr, "n", t.env), E_INVALIDARG);
    EXPECT_EQ(PutCameraName("", "n", t.env), E_INVALIDARG);
    EXPECT_EQ(PutCameraName("wx-1-2-0547-1a2b", nullptr, t.env), E_POINTER);
}

TEST_F(CameraNameTest, StoredRecordWithoutNulIsCutTo63Characters)
{
    // Writing to the store directly gets round the length limit of PutCameraName, so the reader
    // has to do the cutting.
    const std::string full(64, 'n');
    NameStore::instance().set("wx-1-2-0547-1a2b", full);
    std::memset(name, 'z', sizeof name);
    ASSERT_EQ(GetCameraName("wx-1-2-0547-1a2b", name, t.env), S_OK);
    EXPECT_EQ(std::string(name), full.substr(0, 63));
    ASSERT_EQ(GetUsbCameraName("wx-1-2-0547-1a2b", name, t.env), S_OK);
    EXPECT_EQ(std::string(name), full.substr(0, 63));
}

TEST_F(CameraNameTest, NetworkIdsAskTheirRegistry)
{
    // This has to run before installGige, which supplies the manager whose absence is expected
    // here.
    EXPECT_EQ(GetCameraName("~k1", name, t.env), E_UNEXPECTED); // no GigE manager
    installGige({{"k1", "s1", "Bench left", "10.0.0.7"}});
    ASSERT_EQ(GetCameraName("~s1", name, t.env), S_OK);
    EXPECT_STREQ(name, "Bench left");
    EXPECT_EQ(GetCameraName("~k9", name, t.env), E_INVALIDARG);
    EXPECT_EQ(GetCameraName("^0^x", name, t.env), E_NOTIMPL);
    EXPECT_EQ(GetCameraName("~k1", nullptr, t.env), E_POINTER);
}

TEST_F(CameraNameTest, UsbIdWithoutRecordPassesTheDeviceResultOn)
{
    // Relies on no name being stored for this id, although other tests store one under it.
    EXPECT_EQ(GetCameraName("wx-1-2-0547-1a2b", name, t.env), E_FAIL);
    UsbEnv none = t.env;
    none.getName = nullptr;
    EXPECT_EQ(GetCameraName("wx-1-2-0547-1a2b", name, none), E_NOTIMPL);
}

} // namespace
} // namespace calvex::test
