/*
 * Checks how the text of a camera id turns into an open camera. A leading mark and the parameters
 * are split from the bare id, the USB fields are parsed out of it, and OpenEntry or OpenByIndex
 * looks up the device and calls a test factory. The factory records the id, model and
 * configuration it was given, and the tests read that record back through lastFactoryCall(). Where
 * an open must be refused, they check for a null result and a call count that did not move. The
 * OpenTest fixture supplies the fake USB bus, models and log, and pins one library-wide setting.
 */
#include "camlib/core/camera_id.h"

#include <string>

#include <gtest/gtest.h>

#include "camlib/core/clock.h"
#include "camlib/gentl/tl_registry.h"
#include "camlib/core/first_open.h"
#include "camlib/core/lib_config.h"
#include "tests/support/enum_test_models.h"

namespace calvex::test
{
namespace
{

TEST(NormalizeCameraId, MarkAndParametersAreRemoved)
{
    const struct {
        const char *id;
        const char *normalised;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"@wx-1-5-0547-1234;usbblocksize=50", "wx-1-5-0547-1234"},
        {"!a", "a"},
        {"@a", "a"},
        {"$a", "a"},
        {"%a", "a"},
        {"&a", "a"},
        {"*a", "a"},
        {"a!", "a!"},     // only a first character is a mark
        {"$$a", "$a"},    // and only one
        {"#a", "#a"},     // not a mark
        {"~key", "~key"}, // GigE ids keep their marker
        {"wx-1-5-0547-1234", "wx-1-5-0547-1234"},
        {"$", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NormalizeCameraId(c.id), c.normalised) << (c.id ? c.id : "(null)");
}

TEST(SplitOpenId, MarkChoosesTheDefaultParameters)
{
    // The defaults chosen by the mark come first and the caller's parameters are appended, as in
    // "wb=rgb;ae=true;usbblocksize=50". An id without a mark gets defaults only when it has no
    // parameters of its own; otherwise its text is kept from the semicolon on, giving ";ae=false".
    const struct {
        const char *id;
        const char *camId;
        const char *params;
    } cases[] = {
        {"$wx-1-5-0547-1234", "wx-1-5-0547-1234", "wb=rgb;ae=false"},
        {"@wx-1-5-0547-1234", "wx-1-5-0547-1234", "wb=rgb;ae=true"},
        {"wx-1-5-0547-1234", "wx-1-5-0547-1234", "wb=temptint;ae=true"},
        {"@wx-1-5-0547-1234;usbblocksize=50", "wx-1-5-0547-1234", "wb=rgb;ae=true;usbblocksize=50"},
        {"wx-1-5-0547-1234;ae=false", "wx-1-5-0547-1234", ";ae=false"},
        {"$wx;a;b", "wx", "wb=rgb;ae=false;a;b"},
    };
    for (const auto &c : cases) {
        const OpenRequest req = SplitOpenId(c.id);
        EXPECT_EQ(req.camId, c.camId) << c.id;
        EXPECT_EQ(req.params, c.params) << c.id;
    }
}

TEST(ParseUsbCameraId, NeedsAllFourFields)
{
    // Bus and address are read as decimal, so "12" gives 12, while vendor and product are
    // hexadecimal, so "1a2b" gives 0x1a2b.
    UsbCameraId id{};
    ASSERT_TRUE(ParseUsbCameraId("wx-3-12-0547-1a2b", &id));
    EXPECT_EQ(id.bus, 3);
    EXPECT_EQ(id.address, 12);
    EXPECT_EQ(id.vendorId, 0x0547);
    EXPECT_EQ(id.productId, 0x1a2b);
    for (const char *bad : {"wx-1-5", "wx-1-5-0547", "xw-1-5-0547-1a2b", "", "~k"})
        EXPECT_FALSE(ParseUsbCameraId(bad, &id)) << bad;
}

class OpenTest : public ::testing::Test
{
protected:
    // The configuration outlives a single test, so the old value is saved before the body changes
    // it and the destructor puts it back.
    OpenTest() : savedTempTint_(libConfig().tempTint)
    {
        // A known default for the white-balance mode, so that each parameter text shows.
        mutableLibConfig().tempTint = false;
    }
    ~OpenTest() override { mutableLibConfig().tempTint = savedTempTint_; }

    // Opens id, checks that the test factory built the camera, and closes it.
    const FactoryRecord &openAndClose(const char *id)
    {
        // The null check does not stop the test. Deleting null does nothing, and the record
        // returned is then whatever the factory stored last.
        BaseImpl *camera = OpenEntry(id, t.env);
        EXPECT_NE(camera, nullptr) << id;
        delete camera;
        return lastFactoryCall();
    }

    EnumTestEnv t;

private:
    bool savedTempTint_;
};

TEST_F(OpenTest, ParameterTextReachesTheCameraConfiguration)
{
    // The value 100 is what the record holds when the id carries no usbblocksize; the fourth case
    // overrides it with 50.
    const struct {
        const char *id;
        uint8_t temptint;
        uint8_t ae;
        uint32_t usbblocksize;
    } cases[] = {
        {"$wx-1-5-0547-1a2b", 0, 0, 100},         {"@wx-1-5-0547-1a2b", 0, 1, 100},
        {"wx-1-5-0547-1a2b", 1, 1, 100},          {"@wx-1-5-0547-1a2b;usbblocksize=50", 0, 1, 50},
        {"wx-1-5-0547-1a2b;ae=false", 0, 0, 100}, // no white-balance default: stays 0
    };
    for (const auto &c : cases) {
        const FactoryRecord &r = openAndClose(c.id);
        EXPECT_EQ(r.id, "wx-1-5-0547-1a2b") << c.id;
        EXPECT_EQ(r.temptint, c.temptint) << c.id;
        EXPECT_EQ(r.ae, c.ae) << c.id;
        EXPECT_EQ(r.usbblocksize, c.usbblocksize) << c.id;
        EXPECT_EQ(r.model, &t.models->a->model) << c.id;
    }
}

TEST_F(OpenTest, FirstCameraIsOpenedForAnEmptyIdOrALoneMark)
{
    // The bus is still empty here, so there is no first camera to fall back on and the factory is
    // not reached.
    EXPECT_EQ(OpenEntry(nullptr, t.env), nullptr);
    EXPECT_TRUE(t.log.contains("OpenHelper: no device found"));
    EXPECT_EQ(lastFactoryCall().calls, 0);

    t.usb.addDevice(usbDevice(2, 7, kEnumPidB));
    t.usb.addDevice(usbDevice(2, 8, kEnumPidA));
    // Product B was added first, so it is the one opened, and its id is built from its bus,
    // address, vendor and product. The lone mark still selects the defaults: "$" turns ae off, "@"
    // turns it on, and an empty id takes the temptint defaults.
    const FactoryRecord &r = openAndClose("$");
    EXPECT_EQ(r.id, "wx-2-7-0547-1a2c");
    EXPECT_EQ(r.temptint, 0);
    EXPECT_EQ(r.ae, 0);
    EXPECT_EQ(openAndClose("@").ae, 1);
    EXPECT_EQ(openAndClose("").temptint, 1);
}

TEST_F(OpenTest, UnopenableIdsGiveNullWithTheirLogLine)
{
    const struct {
        const char *id;
        const char *line; // expected in the log, or null
    } cases[] = {
        {"wx-1-5-0547-9999", "OpenInternal: h = nullptr"},
        {"wx-1-5", "OpenInternal: failed to parse id, wx-1-5"},
        {"wx-1-5-1234-1a2b", "OpenInternal: h = nullptr"}, // vendor neither 0 nor 0x0547
        {"~x", nullptr},                                   // no GigE manager
        {"^0^x", nullptr},                                 // no GenTL manager
    };
    for (const auto &c : cases) {
        // Two cases expect the same line, so without clearing, the first could satisfy the check
        // for the third.
        t.log.clear();
        EXPECT_EQ(OpenEntry(c.id, t.env), nullptr) << c.id;
        if (c.line) {
            EXPECT_TRUE(t.log.contains(c.line)) << c.id;
        }
    }
    EXPECT_EQ(lastFactoryCall().calls, 0);
}

TEST_F(OpenTest, GenTlIdsNeedAModuleThatExistsAndADeviceInIt)
{
    auto mngr = std::make_shared<TLMngr>();
    std::vector<std::unique_ptr<TLModule>> modules;
    for (int i = 0; i < 2; ++i) {
        auto module = std::make_unique<TLModule>();
        auto itf = std::make_shared<TLInterface>(systemClock());
        // A placeholder counts as no camera.
        module->cameras["^1^x"] = std::make_shared<TLCamBase>("^1^x", itf.get(), 0);
        // The camera above was given the raw interface pointer, which has to be taken before this
        // move empties itf. The interface object itself stays where it is, now owned by the
        // module.
        module->interfaces.push_back(std::move(itf));
        modules.push_back(std::move(module));
    }
    mngr->publish(std::move(modules));
    setGentlManager(mngr);
    // With two modules published, these are numbers of 2 and above, an id without its second
    // caret, and number fields that are empty or not purely digits. The last id is a real key in
    // the camera maps, but its entry is a placeholder.
    for (const char *id : {"^3^x", "^2^x", "^1", "^123456789^x", "^^x", "^1a^x", "^1^x"})
        EXPECT_EQ(OpenEntry(id, t.env), nullptr) << id;
    EXPECT_EQ(lastFactoryCall().calls, 0);
}

TEST_F(OpenTest, GigeIdOfAnUnknownCameraGivesNull)
{
    // A manager is installed here, so the null result comes from the lookup of the camera.
    installGige({{"k1", "s1", "n1", "10.0.0.7"}});
    EXPECT_EQ(OpenEntry("~nope", t.env), nullptr);
    EXPECT_EQ(lastFactoryCall().calls, 0);
}

TEST_F(OpenTest, VendorZeroMatchesTheModelButNotForTheModelQuery)
{
    // Opening accepts vendor 0 and finds the model by product alone, whereas GetModelByPid with
    // vendor 0 finds nothing.
    const FactoryRecord &r = openAndClose("wx-1-5-0000-1a2b");
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.model, &t.models->a->model);
    EXPECT_EQ(GetModelByPid(0, kEnumPidA), nullptr);
    EXPECT_EQ(GetModelByPid(kUsbVendorId, kEnumPidA), &t.models->a->model);
}

TEST_F(OpenTest, HandleIsReturnedEvenWhenTheDeviceDoesNotOpen)
{
    // A non-null handle does not mean that the device opened. The failure is a negative
    // openResult_ on the camera, and the caller still has to close and delete the handle.
    BaseImpl *camera = OpenEntry("wx-1-5-0547-1a2e", t.env);
    ASSERT_NE(camera, nullptr);
    EXPECT_LT(camera->cam->openResult_, 0);
    CloseCamera(*camera);
    delete camera;
}

TEST_F(OpenTest, OpenByIndexOpensThatRecordAndNothingPastTheCount)
{
    t.usb.addDevice(usbDevice(1, 2, kEnumPidA));
    t.usb.addDevice(usbDevice(1, 3, kEnumPidB));
    // Indexes start at 0, so 1 is the second device added. Index 2 equals the count and gives
    // null, leaving the factory at one call.
    BaseImpl *camera = OpenByIndex(1, t.env);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(lastFactoryCall().id, "wx-1-3-0547-1a2c");
    delete camera;
    EXPECT_EQ(OpenByIndex(2, t.env), nullptr);
    EXPECT_EQ(lastFactoryCall().calls, 1);
}

} // namespace
} // namespace calvex::test
