#include "camlib/gige/gige_interface.h"

#include <gtest/gtest.h>

#include "tests/support/enum_test_models.h"

namespace calvex::test
{
namespace
{

class GigeRegistryTest : public ::testing::Test
{
protected:
    EnumTestEnv t;
};

TEST_F(GigeRegistryTest, KeyMatchComesBeforeSecondIdInKeyOrder)
{
    // "a" carries the second id "b", which is also a key: the key wins.
    auto mngr =
        installGige({{"a", "b", "name a", ""}, {"b", "x", "name b", ""}, {"c", "x", "name c", ""}});
    const struct {
        const char *id;
        const char *name; // null: not found
    } cases[] = {
        {"~b", "name b"}, {"?b", "name b"}, // the marker is dropped whatever it is
        {"~x", "name b"},                   // first of "b" and "c" in key order
        {"~zz", nullptr}, {"~", nullptr},   {"", nullptr},
    };
    for (const auto &c : cases) {
        const std::shared_ptr<GCam> cam = GMngrFindCam(*mngr, c.id);
        if (!c.name) {
            EXPECT_EQ(cam, nullptr) << c.id;
            continue;
        }
        ASSERT_NE(cam, nullptr) << c.id;
        EXPECT_EQ(cam->desc.name, c.name) << c.id;
    }
}

TEST_F(GigeRegistryTest, FoundCameraOutlivesItsRemovalFromTheManager)
{
    auto mngr = installGige({{"a", "", "name a", ""}});
    const std::shared_ptr<GCam> cam = GMngrFindCam(*mngr, "~a");
    mngr->cams.clear();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->desc.name, "name a");
}

TEST_F(GigeRegistryTest, LookupsWithoutAManagerFindNothing)
{
    std::string text = "unchanged";
    EXPECT_EQ(GigeGetCamIp("~a", &text), E_UNEXPECTED);
    EXPECT_EQ(GigeGetCamName("~a", &text), E_UNEXPECTED);
    EXPECT_EQ(GigeFindCam("~a"), nullptr);
    std::vector<WexocamDeviceV2> list;
    GigeEnumCams(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(text, "unchanged");
}

TEST_F(GigeRegistryTest, AddressAndNameByIdOrSecondId)
{
    installGige({{"a", "sa", "name a", "10.1.1.1"}});
    std::string text;
    EXPECT_EQ(GigeGetCamIp("~sa", &text), S_OK);
    EXPECT_EQ(text, "10.1.1.1");
    EXPECT_EQ(GigeGetCamName("~a", &text), S_OK);
    EXPECT_EQ(text, "name a");
    EXPECT_EQ(GigeGetCamIp("~b", &text), E_INVALIDARG);
}

} // namespace
} // namespace calvex::test
