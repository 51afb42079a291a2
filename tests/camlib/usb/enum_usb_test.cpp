/*
 * Runs camera enumeration over simulated USB devices, network cameras and GenTL cameras, and
 * checks the records that the callers of the library receive. A test fills the environment first,
 * then enumerates through one or more of four paths and compares ids, display names, model
 * pointers and counts. The paths share the ordering (USB, network, GenTL) and the numbering of
 * equal names, but differ in whether they keep accessories and whether they use stored user names.
 * Other tests cover the older record type and opening by index, which depends on the same list.
 */
#include "camlib/usb/enum_usb.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/clock.h"
#include "camlib/gentl/tl_registry.h"
#include "camlib/core/camera_id.h"
#include "tests/support/enum_test_models.h"

namespace calvex::test
{
namespace
{

// Neither zero nor a likely text byte, so a record that was cleared shows up as clearly as one
// that was filled.
constexpr uint8_t kSentinel = 0xA5;

// The four enumeration paths of the exports.
enum class Path { V2, DllV2, DllEnumCamera, WithName };

// V2 does the whole enumeration in one call; the other paths collect the USB devices into a list
// and pass it to a bottom half, whose flag selects stored user names. The list is local, so
// repeated runs do not add up. A null out is passed through and asks for the count alone.
uint32_t enumerate(Path path, WexocamDeviceV2 *out, const UsbEnv &env)
{
    DeviceList list;
    switch (path) {
    case Path::V2:
        return EnumUsbDevices(out, env);
    case Path::DllV2:
        EnumUsb(usbOf(env), list);
        return EnumBottomHalfV2(out, false, list, env);
    case Path::DllEnumCamera:
        EnumUsb(usbOf(env), list);
        return EnumBottomHalf(out, false, list, env);
    case Path::WithName:
        EnumUsb(usbOf(env), list);
        return EnumBottomHalf(out, true, list, env);
    }
    return 0;
}

std::vector<std::string> names(const WexocamDeviceV2 *records, uint32_t count)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; ++i)
        out.emplace_back(records[i].displayname);
    return out;
}

// The environment must be filled before run(), which enumerates it afresh on every call and
// overwrites records from the front. Entries past the returned count keep whatever an earlier run
// left there.
class EnumUsbTest : public ::testing::Test
{
protected:
    EnumTestEnv t;
    WexocamDeviceV2 records[kMaxEnumRecords] = {};

    uint32_t run(Path path = Path::V2) { return enumerate(path, records, t.env); }
};

TEST_F(EnumUsbTest, RecordCarriesModelNameIdAndPublicRecord)
{
    t.usb.addDevice(usbDevice(3, 12, kEnumPidA));
    ASSERT_EQ(run(), 1u);
    // The id is built from bus and address in decimal, then vendor and product in four hex digits:
    // bus 3, address 12 gives 3-12.
    EXPECT_STREQ(records[0].id, "wx-3-12-0547-1a2b");
    EXPECT_STREQ(records[0].displayname, "Enum test A");
    // Pointer identity matters here: the record refers to the public part of the model table entry
    // instead of a copy.
    EXPECT_EQ(records[0].model, &t.models->a->model);
}

TEST_F(EnumUsbTest, OtherVendorsAndUnlistedProductsGiveNoRecord)
{
    // Three devices fail for different reasons: a foreign vendor, a product that is not listed,
    // and product 0. The fourth shows that they are skipped without ending the scan.
    t.usb.addDevice(usbDevice(1, 2, kEnumPidA, 0x1234));
    t.usb.addDevice(usbDevice(1, 3, kEnumPidUnlisted));
    t.usb.addDevice(usbDevice(1, 4, 0));
    t.usb.addDevice(usbDevice(1, 5, kEnumPidB));
    ASSERT_EQ(run(), 1u);
    EXPECT_STREQ(records[0].id, "wx-1-5-0547-1a2c");
}

TEST_F(EnumUsbTest, EqualModelsAreNumberedInListOrder)
{
    t.usb.addDevice(usbDevice(1, 2, kEnumPidA));
    t.usb.addDevice(usbDevice(1, 3, kEnumPidB));
    t.usb.addDevice(usbDevice(1, 4, kEnumPidA));
    ASSERT_EQ(run(), 3u);
    // The number counts cameras of the same name, not list positions: the second A is third in the
    // list yet gets #2. A name that occurs once stays without a suffix.
    EXPECT_EQ(names(records, 3),
              (std::vector<std::string>{"Enum test A #1", "Enum test B", "Enum test A #2"}));
    EXPECT_STREQ(records[0].id, "wx-1-2-0547-1a2b");
    EXPECT_STREQ(records[2].id, "wx-1-4-0547-1a2b");
}

TEST_F(EnumUsbTest, NetworkCamerasOfOneModelGetTheirAddressElseTheirPosition)
{
    // The third camera has no address, so it falls back to its position among its equals. Those
    // with an address count too, which makes it #3 and not #1.
    installGige(
        {{"k1", "s1", "n1", "10.0.0.7"}, {"k2", "s2", "n2", "10.0.0.8"}, {"k3", "s3", "n3", ""}});
    t.usb.addDevice(usbDevice(1, 2, kEnumPidA));
    ASSERT_EQ(run(), 4u);
    EXPECT_EQ(names(records, 4),
              (std::vector<std::string>{"Enum test A", "Enum test net(10.0.0.7)",
                                        "Enum test net(10.0.0.8)", "Enum test net #3"}));
    EXPECT_STREQ(records[1].id, "~k1");
}

TEST_F(EnumUsbTest, SuffixIsCutAtTheRecordsLastCharacter)
{
    // Two cameras are needed, as a lone one gets no suffix. "Enum test net(" takes 14 characters,
    // so 49 of the 70 nines fit before the limit of 63, and the closing bracket is lost.
    installGige({{"k1", "", "", std::string(70, '9')}, {"k2", "", "", "1"}});
    ASSERT_EQ(run(), 2u);
    EXPECT_EQ(std::strlen(records[0].displayname), 63u);
    EXPECT_EQ(std::string(records[0].displayname),
              (std::string("Enum test net(") + std::string(70, '9')).substr(0, 63));
}

TEST_F(EnumUsbTest, AccessoryIsKeptOnlyByTheV2Paths)
{
    t.usb.addDevice(usbDevice(1, 9, kEnumPidWheel));
    const struct {
        Path path;
        uint32_t count;
    } cases[] = {{Path::V2, 1}, {Path::DllV2, 1}, {Path::DllEnumCamera, 0}, {Path::WithName, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(run(c.path), c.count) << static_cast<int>(c.path);

    // Opening by index counts as the V2 paths do, so index 0 is the accessory although two of the
    // enumerations leave it out. The caller owns the returned object.
    BaseImpl *camera = OpenByIndex(0, t.env);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(lastFactoryCall().model, &t.models->wheel->model);
    EXPECT_EQ(lastFactoryCall().id, "wx-1-9-0547-1a2d");
    delete camera;
}

TEST_F(EnumUsbTest, NothingFoundLeavesTheArrayUntouched)
{
    std::memset(records, kSentinel, sizeof records);
    for (Path path : {Path::V2, Path::DllEnumCamera, Path::WithName})
        EXPECT_EQ(run(path), 0u);
    EXPECT_TRUE(t.log.contains("EnumBottomHalf: empty"));
    const auto *bytes = reinterpret_cast<const uint8_t *>(records);
    for (size_t i = 0; i < sizeof records; ++i)
        ASSERT_EQ(bytes[i], kSentinel) << i;
}

TEST_F(EnumUsbTest, NullArrayGivesTheCountOnly)
{
    t.usb.addDevice(usbDevice(1, 2, kEnumPidA));
    t.usb.addDevice(usbDevice(1, 3, kEnumPidB));
    for (Path path : {Path::V2, Path::DllV2, Path::DllEnumCamera, Path::WithName})
        EXPECT_EQ(enumerate(path, nullptr, t.env), 2u);
}

TEST_F(EnumUsbTest, MoreThan128CamerasKeepTheFirst128AndNeverWriteBeyond)
{
    // Gives 130 distinct bus and address pairs: addresses 1 to 100 on bus 1, then 1 to 30 on bus
    // 2.
    for (int i = 0; i < 130; ++i)
        t.usb.addDevice(usbDevice(static_cast<uint8_t>(1 + i / 100),
                                  static_cast<uint8_t>(1 + i % 100), kEnumPidA));
    constexpr size_t kGuard = 4;
    // Four extra records behind the limit act as a guard; a write past record 127 would change
    // their sentinel bytes.
    std::vector<WexocamDeviceV2> buffer(kMaxEnumRecords + kGuard);
    std::memset(buffer.data(), kSentinel, buffer.size() * sizeof(WexocamDeviceV2));

    for (Path path : {Path::V2, Path::DllEnumCamera, Path::WithName}) {
        EXPECT_EQ(enumerate(path, buffer.data(), t.env), kMaxEnumRecords);
        // The count without an array must be capped as well, or a caller that sizes its array from
        // it would expect records that never come.
        EXPECT_EQ(enumerate(path, nullptr, t.env), kMaxEnumRecords);
    }
    EXPECT_STREQ(buffer[0].id, "wx-1-1-0547-1a2b");
    EXPECT_STREQ(buffer[127].displayname, "Enum test A #128");
    const auto *guard = reinterpret_cast<const uint8_t *>(buffer.data() + kMaxEnumRecords);
    for (size_t i = 0; i < kGuard * sizeof(WexocamDeviceV2); ++i)
        ASSERT_EQ(guard[i], kSentinel) << i;

    // The open-by-index path reads the same 128 records.
    EXPECT_EQ(OpenByIndex(kMaxEnumRecords, t.env), nullptr);
}

TEST_F(EnumUsbTest, UserNamesAppearOnlyInTheEnumerationWithNames)
{
    t.usb.addDevice(usbDevice(1, 2, kEnumPidA));
    t.usb.addDevice(usbDevice(1, 3, kEnumPidB));
    // Names are stored under the device id, so the key has to match the id that enumeration builds
    // for bus 1, address 2.
    NameStore::instance().set("wx-1-2-0547-1a2b", "Bench scope");

    ASSERT_EQ(run(Path::WithName), 2u);
    EXPECT_EQ(names(records, 2), (std::vector<std::string>{"Bench scope", "Enum test B"}));
    for (Path path : {Path::V2, Path::DllV2, Path::DllEnumCamera}) {
        ASSERT_EQ(run(path), 2u);
        EXPECT_STREQ(records[0].displayname, "Enum test A");
    }
}

TEST_F(EnumUsbTest, EqualUserNamesAreNumberedToo)
{
    t.usb.addDevice(usbDevice(1, 2, kEnumPidA));
    t.usb.addDevice(usbDevice(1, 3, kEnumPidB));
    NameStore::instance().set("wx-1-2-0547-1a2b", "Twin");
    NameStore::instance().set("wx-1-3-0547-1a2c", "Twin");
    ASSERT_EQ(run(Path::WithName), 2u);
    // The models differ, so the suffix can only come from comparing names after the stored ones
    // have replaced the model names.
    EXPECT_EQ(names(records, 2), (std::vector<std::string>{"Twin #1", "Twin #2"}));
}

TEST_F(EnumUsbTest, StoredNameOf64BytesComesBackAs63Characters)
{
    t.usb.addDevice(usbDevice(1, 2, kEnumPidA));
    const std::string full(64, 'n');
    NameStore::instance().set("wx-1-2-0547-1a2b", full);
    ASSERT_EQ(run(Path::WithName), 1u);
    EXPECT_EQ(std::string(records[0].displayname), full.substr(0, 63));
}

TEST_F(EnumUsbTest, OlderRecordsPointAtTheSlotsOlderModelAndNullForNetworkCameras)
{
    installGige({{"k1", "", "", "10.0.0.7"}});
    t.usb.addDevice(usbDevice(1, 2, kEnumPidA));
    // The older record type has its own model structure, so its pointer must lead to modelV1 and
    // not to the newer model of the same entry.
    WexocamDevice old[kMaxEnumRecords] = {};
    ASSERT_EQ(EnumCameras(old, t.env), 2u);
    EXPECT_EQ(old[0].model, &t.models->a->modelV1);
    EXPECT_STREQ(old[0].id, "wx-1-2-0547-1a2b");
    EXPECT_STREQ(old[1].displayname, "Enum test net");
    EXPECT_EQ(old[1].model, nullptr);
}

TEST_F(EnumUsbTest, GenTlCamerasOfTheLatestPassFollowTheGigeCameras)
{
    installGige({{"k1", "", "", ""}});
    auto module = std::make_unique<TLModule>();
    auto itf = std::make_shared<TLInterface>(systemClock());
    module->interfaces.push_back(itf);
    // Only cameras whose own pass equals the module's pass count as present: with 2 here, "^0^a"
    // is listed and "^0^b", last seen in pass 1, is dropped.
    module->pass = 2;
    // The cameras receive a raw pointer to the interface, which stays valid because itf and the
    // module both hold it.
    auto makeCam = [&itf](const char *id, uint32_t pass) {
        auto cam = std::make_shared<TLCam>(id, itf.get(), pass);
        std::snprintf(cam->device.id, sizeof cam->device.id, "%s", id);
        std::snprintf(cam->device.displayname, sizeof cam->device.displayname, "TL %s", id);
        return cam;
    };
    module->cameras["^0^a"] = makeCam("^0^a", 2);
    module->cameras["^0^b"] = makeCam("^0^b", 1); // not seen in the latest pass
    // A placeholder: not a camera that carries a record.
    module->cameras["^0^c"] = std::make_shared<TLCamBase>("^0^c", itf.get(), 2);
    auto mngr = std::make_shared<TLMngr>();
    std::vector<std::unique_ptr<TLModule>> modules;
    modules.push_back(std::move(module));
    mngr->publish(std::move(modules));
    setGentlManager(mngr);

    t.usb.addDevice(usbDevice(1, 2, kEnumPidA));
    ASSERT_EQ(run(), 3u);
    EXPECT_STREQ(records[0].id, "wx-1-2-0547-1a2b");
    EXPECT_STREQ(records[1].id, "~k1");
    EXPECT_STREQ(records[2].id, "^0^a");
}

} // namespace
} // namespace calvex::test
