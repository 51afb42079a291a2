// The four accessories over a simulated device: the filter wheel's moves, reads and stored slot
// count, the autofocus adapter's settings record, command table and temperature, the chip-id
// opens of the LED light source and the update device, and what their factories set up.

#include <bzlib.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/accessory_models.h"
#include "camlib/models/model_factories.h"
#include "camlib/models/model_table.h"
#include "camlib/usb/cusb.h"
#include "camlib/usb/usb_env.h"
#include "tests/camlib/models/model_test_support.h"
#include "tests/camlib/usb/usb_fixture.h"
#include "tests/support/sim_usb_device.h"

namespace calvex::test
{
namespace
{

using Writes = std::vector<std::pair<uint16_t, uint16_t>>;
// ChipIdOpens ORs one more private flag into this mask, so it has to stay a plain flag word and
// not a level number.
constexpr uint32_t kLogAll = PRIVFLAG_LOG_ERROR | PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_VERBOSE;

// Returns the first registered slot that has both this factory and a name. The reference points
// into the model table itself, so a test that wants other flags must change a copy, as open does.
// Without a match it throws, which fails the test at once.
const ModelEntry &entryOf(ModelFactory f)
{
    RegisterModels(); // once per process
    for (size_t i = 0; i < kModelSlots; ++i) {
        const ModelEntry &e = modelTable().slot(i);
        if (e.factory == f && e.model.name)
            return e;
    }
    throw std::runtime_error("no entry");
}

// Low byte first: 5 becomes {5, 0, 0, 0}, the four bytes of a stored slot count.
std::vector<uint8_t> le32Bytes(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// The FPGA word the simulated register file answers to bReadFPGA (status byte 8 = valid).
uint32_t word(uint16_t v)
{
    // The value goes into the upper 16 bits and the status into the byte below it, so 0x0300
    // becomes 0x03000800.
    return static_cast<uint32_t>(v) << 16 | 0x0800;
}

// Fixture that pairs one simulated device with the camera objects opened on it. A test calls plug
// first, sets up the register answers or a stored block, then calls open. The objects work on the
// device through the process-wide USB environment, so they have to go before the device and the
// environment do.
class AccessoryTest : public ::testing::Test
{
protected:
    static constexpr uint8_t kBus = 1;
    static constexpr uint8_t kAddress = 5;

    // Code under test finds the simulated bus and clock through the current environment, so it is
    // set before a test body can open anything.
    AccessoryTest()
    {
        env.usb = &usb;
        env.clock = &clock;
        setCurrentUsbEnv(&env);
    }
    ~AccessoryTest() override
    {
        // Member destructors would run only after this body, when the environment is already
        // unset. Clearing here lets the objects close while the environment and the device are
        // still there.
        objects.clear();
        camera.reset();
        setCurrentUsbEnv(nullptr);
    }

    // A fresh simulated device of the factory's product id, with an erased EEPROM.
    SimCamera &plug(ModelFactory f, uint16_t bcd = 0x0100)
    {
        // Objects of an earlier case were opened on the old device, so they go before it does.
        objects.clear();
        // Without the reset the new device would be built while the old one still exists at the
        // same bus and address, because the assignment below destroys the old one last.
        camera.reset();
        plugged = f;
        const ModelEntry &e = entryOf(f);
        camera = std::make_unique<SimCamera>(
            usb, UsbDeviceInfo{kBus, kAddress, 0x0547, e.pid, bcd});
        // With all bytes 0xFF there is no valid configuration block, so an open after plug starts
        // from the defaults unless storeBlock is called in between.
        camera->services.setEeprom(std::vector<uint8_t>(512, 0xFF));
        return *camera;
    }

    // The camera object the factory builds on the plugged device; flags changed on a copy of
    // the entry.
    template <class T>
    T &open(ModelFactory f, uint64_t setFlags = 0, uint64_t clearFlags = 0)
    {
        // The factory gets a pointer to the model in this copy. Holding each copy by unique_ptr
        // keeps its address fixed while the vector grows, and entries outlives objects because it
        // is declared before it.
        entries.push_back(std::make_unique<ModelEntry>(entryOf(f)));
        ModelEntry &e = *entries.back();
        // Set bits go in first and clear bits come out last, so a bit given in both ends up
        // cleared.
        e.model.flag = (e.model.flag | setFlags) & ~clearFlags;
        char id[64];
        // Bus, address and product id must name the plugged device; for bus 1 and address 5 the id
        // starts with wx-1-5-0547.
        std::snprintf(id, sizeof id, "wx-%u-%u-0547-%04x", kBus, kAddress, e.pid);
        BaseImpl *o = f(id, new CamCfg, &e.model);
        objects.emplace_back(o);
        impl = o;
        // T must be a type the built object really has, since the result of the cast is
        // dereferenced without a check.
        return *dynamic_cast<T *>(o);
    }

    // Stores a configuration block through the writer the accessories use.
    void storeBlock(uint8_t version, const std::vector<uint8_t> &bytes, uint32_t maximum = 128)
    {
        // This object is opened only to reach the EEPROM writer. It is destroyed and the log
        // cleared afterwards, so the test's own open starts fresh and fpgaWrites shows that open
        // alone.
        open<BaseImpl>(plugged);
        SaveEEPROMCfg(*impl->pl, version, bytes.data(), static_cast<uint32_t>(bytes.size()),
                      maximum);
        objects.clear();
        camera->regs.clearLog();
    }

    // Returns the logged 0x0D requests as (register, value) pairs in the order sent. A request
    // that was made to fail is in the log too, which tests of failing writes have to allow for.
    Writes fpgaWrites() const
    {
        Writes out;
        for (const SimRegRequest &r : camera->regs.log(0x0D))
            out.emplace_back(r.plainIndex, r.plainValue);
        return out;
    }
    // Counts the 0x0C requests, the FPGA reads, since the log was last cleared.
    size_t fpgaReads() const { return camera->regs.log(0x0C).size(); }
    void forget() { camera->regs.clearLog(); }

    // The clock given to the code and the simulated bus both run on this one, so waits cost no
    // real time and the times in the request log can be compared exactly. It is declared first
    // because both are built from it.
    VirtualClock virtualClock{1000, true};
    RecordingClock clock{virtualClock};
    SimUsb usb{virtualClock};
    UsbEnv env;
    std::unique_ptr<SimCamera> camera;
    std::vector<std::unique_ptr<ModelEntry>> entries;
    std::vector<std::unique_ptr<BaseImpl>> objects;
    // The object opened last. It dangles once objects is cleared, until the next open sets it
    // again.
    BaseImpl *impl = nullptr;
    ModelFactory plugged = nullptr;
};

// --- Filter wheel -------------------------------------------------------------------------

TEST_F(AccessoryTest, WheelSetPosition)
{
    // A result of -1 stands for any negative code, while other results must match exactly. The
    // writes are those that reach the device during the tested call alone.
    struct Case {
        const char *name;
        std::function<void(CFILTERWHEEL &, SimUsbRegs &)> before;
        int32_t value;
        int32_t result;
        Writes writes;
        int32_t slotAfter;
    };
    // The value carries the slot in its low byte and the direction above it: 0x103 writes
    // direction 1 to register 3, then slot 3 to register 2. With the default of seven slots the
    // valid ones are 0 to 6, so 7 is refused before any write. Asking for the current slot returns
    // 1 and sends nothing, and -1 resets the wheel to slot 0.
    const Case cases[] = {
        {"slot 3, direction 1", nullptr, 0x103, 0, {{3, 1}, {2, 3}}, 3},
        {"past the last slot", nullptr, 7, E_INVALIDARG, {}, 0},
        {"the same slot",
         [](CFILTERWHEEL &w, SimUsbRegs &) { ASSERT_EQ(w.SetPosition(2), 0); },
         2,
         1,
         {},
         2},
        {"reset", [](CFILTERWHEEL &w, SimUsbRegs &) { w.currentSlot_ = 4; }, -1, 0,
         {{1, 1}, {1, 1}}, 0},
        {"failing write",
         [](CFILTERWHEEL &w, SimUsbRegs &regs) {
             w.currentSlot_ = 1;
             // Requests are counted from 1, starting here. The direction write is the first and
             // passes, the slot write is the second and fails, so currentSlot_ must keep its old
             // value of 1.
             regs.failRequest(2, kUsbErrorIo);
         },
         0x104,
         -1,
         {{3, 1}},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        plug(NewFILTERWHEEL);
        CFILTERWHEEL &w = open<CFILTERWHEEL>(NewFILTERWHEEL);
        ASSERT_EQ(w.openResult_, 0);
        CapturedLog log(kLogAll);
        if (c.before)
            c.before(w, camera->regs);
        // Drops the requests of the open and of the case's own preparation, such as the first move
        // to slot 2.
        forget();
        const int32_t hr = w.SetPosition(c.value);
        if (c.result == -1) {
            EXPECT_LT(hr, 0);
        } else {
            EXPECT_EQ(hr, c.result);
        }
        Writes sent = fpgaWrites();
        // The failing write is logged too: only the ones that reached the device count.
        if (c.result == -1)
            sent.resize(1);
        EXPECT_EQ(sent, c.writes);
        EXPECT_EQ(w.currentSlot_, c.slotAfter);
        // The trace line is checked both ways: it must appear on a reset and must be absent for
        // the other moves.
        const bool reset = c.value == -1;
        bool traced = false;
        for (const std::string &l : log.lines())
            traced = traced || l == "ResetFilter";
        EXPECT_EQ(traced, reset);
    }
}

TEST_F(AccessoryTest, WheelGetPosition)
{
    struct Case {
        const char *name;
        uint16_t reported;
        bool failRead;
        int32_t expected; // below -1: any failure
    };
    // The wheel is expected at slot 3 in each case. A reported 0x0300 matches and gives 3; 0x0200
    // means it has not arrived, so the answer is -1, the same as for an unknown position. A failed
    // read must be told apart from that by a code below -1.
    const Case cases[] = {
        {"standing at the current slot", 0x0300, false, 3},
        {"still at the previous slot", 0x0200, false, -1},
        {"unknown", 0xFFFF, false, -1},
        {"failing read", 0, true, -100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        plug(NewFILTERWHEEL);
        CFILTERWHEEL &w = open<CFILTERWHEEL>(NewFILTERWHEEL);
        w.currentSlot_ = 3;
        camera->regs.setFpga(1, word(c.reported));
        if (c.failRead)
            camera->regs.failRequest(1, kUsbErrorIo);
        const int32_t pos = w.GetPosition();
        if (c.expected < -1) {
            EXPECT_LT(pos, -1);
        } else {
            EXPECT_EQ(pos, c.expected);
        }
    }
}

// Setting a count of 6 works for the running object and reaches both register 4 and the EEPROM,
// yet an open accepts only 5, 7 or 8. The next open therefore falls back to 7 and reports the
// accessory as not configured.
TEST_F(AccessoryTest, WheelSlotCountIsStoredButSixIsIgnoredAtOpen)
{
    plug(NewFILTERWHEEL);
    CFILTERWHEEL &w = open<CFILTERWHEEL>(NewFILTERWHEEL);
    forget();
    CapturedLog log(kLogAll);
    EXPECT_EQ(w.SetSlotNumber(6), 0);
    bool traced = false;
    for (const std::string &l : log.lines())
        traced = traced || l == "SetSlot: 6";
    EXPECT_TRUE(traced);
    EXPECT_EQ(fpgaWrites(), (Writes{{4, 6}}));
    EXPECT_EQ(w.GetSlotNumber(), 6);

    // The block at address 0: 'X', 'W', version 1, the compressed length, bzip2 of the count.
    const std::vector<uint8_t> eeprom = camera->services.eeprom();
    ASSERT_EQ(eeprom[0], 'X');
    ASSERT_EQ(eeprom[1], 'W');
    EXPECT_EQ(eeprom[2], 1);
    // The length is 16 bits, low byte first, and leaves out the five header bytes, hence the + 5
    // against the 192-byte maximum.
    const unsigned length = eeprom[3] | eeprom[4] << 8;
    EXPECT_LE(length + 5, 192u);
    char expected[192];
    unsigned expectedLength = sizeof expected;
    std::vector<char> source = {6, 0, 0, 0};
    // The bytes are compared directly, so the compression settings here must equal the writer's:
    // block size 9 and the default work factor.
    ASSERT_EQ(BZ2_bzBuffToBuffCompress(expected, &expectedLength, source.data(), 4, 9, 0, 0),
              BZ_OK);
    ASSERT_EQ(length, expectedLength);
    EXPECT_EQ(std::memcmp(eeprom.data() + 5, expected, length), 0);

    // The next open does not take 6.
    objects.clear();
    // The device was not plugged again, so its EEPROM still holds the block with 6.
    CFILTERWHEEL &again = open<CFILTERWHEEL>(NewFILTERWHEEL);
    EXPECT_EQ(again.GetSlotNumber(), 7);
    int value = 0;
    EXPECT_EQ(impl->get_Option(OPT_ACCESSORY_CONFIGURED, &value), static_cast<HRESULT>(E_NOTIMPL));
}

TEST_F(AccessoryTest, WheelOpenRestoresCountsFiveSevenEight)
{
    struct Case {
        uint8_t version;
        uint32_t count;
        bool applied;
    };
    // A count of 7 equals the default, so only the configured option and the extra write to
    // register 4 show that it was restored. The last case has a good count under version 0 and
    // must be ignored because of the version.
    const Case cases[] = {{1, 5, true}, {1, 7, true}, {1, 8, true}, {1, 6, false}, {0, 5, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.count));
        plug(NewFILTERWHEEL);
        storeBlock(c.version, le32Bytes(c.count), 192);
        CFILTERWHEEL &w = open<CFILTERWHEEL>(NewFILTERWHEEL);
        EXPECT_EQ(w.openResult_, 0);
        EXPECT_EQ(w.GetSlotNumber(), c.applied ? static_cast<int32_t>(c.count) : 7);
        int value = 0;
        EXPECT_EQ(impl->get_Option(OPT_ACCESSORY_CONFIGURED, &value),
                  c.applied ? S_OK : static_cast<HRESULT>(E_NOTIMPL));
        Writes expected;
        if (c.applied)
            expected.emplace_back(4, c.count);
        // A restored count is sent before register 6 is written, and the two reset writes come
        // last. The whole sequence is compared, so a change of order fails too.
        expected.insert(expected.end(), {{6, 0x105}, {1, 1}, {1, 1}});
        EXPECT_EQ(fpgaWrites(), expected);
    }
}

TEST_F(AccessoryTest, WheelOpenFailsWithTheRegisterSixWrite)
{
    // Find the ordinal of the register-6 write in a clean open, then fail it in another.
    plug(NewFILTERWHEEL);
    open<CFILTERWHEEL>(NewFILTERWHEEL);
    const std::vector<SimRegRequest> all = camera->regs.log();
    // Counted from 1 as failRequest expects, which leaves 0 free to mean that no such write was
    // found.
    size_t ordinal = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].request == 0x0D && all[i].plainIndex == 6)
            ordinal = i + 1;
    ASSERT_NE(ordinal, 0u);

    // A new device starts its request count at zero, so the ordinal found in the clean open fits
    // this one.
    plug(NewFILTERWHEEL);
    camera->regs.failRequest(static_cast<uint32_t>(ordinal), kUsbErrorIo);
    CFILTERWHEEL &w = open<CFILTERWHEEL>(NewFILTERWHEEL);
    const int32_t result = w.openResult_;
    EXPECT_LT(result, 0);
    // The one logged write is the failing one itself; the two reset writes to register 1 must not
    // follow it.
    EXPECT_TRUE(fpgaWrites().size() == 1) << "no reset after the failing write";
    // The failure stays cached.
    EXPECT_EQ(w.OpenUSB(nullptr, nullptr), result);
}

// Both factories leave legacyClose_ at 0, so closing must send no request 0x01, even with a device
// revision of 0x00FF, one below the fixture's default.
TEST_F(AccessoryTest, WheelAndAdapterCloseWithoutTheLegacyStop)
{
    for (ModelFactory f : {NewFILTERWHEEL, NewAfAdapter}) {
        plug(f, 0x00FF);
        BaseImpl *o = &open<BaseImpl>(f);
        ASSERT_GE(o->usb->openResult_, 0);
        forget();
        o->usb->CloseUSB();
        EXPECT_TRUE(camera->regs.log(0x01).empty());
    }
}

// --- Autofocus adapter --------------------------------------------------------------------

std::vector<uint8_t> settingsBytes(const AfAdapterSettings &s, size_t length = 32)
{
    // Takes the first 32 bytes of the record as they lie in memory. A smaller length cuts the end
    // off, which is how the 31-byte case gets a block that is one byte short.
    const auto *p = reinterpret_cast<const uint8_t *>(&s);
    std::vector<uint8_t> out(p, p + 32);
    out.resize(length, 0);
    return out;
}

// A stored record counts only with version 2 and the full 32 bytes. Values out of range are then
// pulled to the nearest bound instead of rejecting the record, and the record still counts as
// configured.
TEST_F(AccessoryTest, AdapterRestoresItsRecordBounded)
{
    struct Case {
        const char *name;
        uint8_t version;
        size_t length;
        std::function<void(AfAdapterSettings &)> edit;
        std::function<void(AfAdapterSettings &)> expect; // edits of the defaults
        bool configured;
    };
    // The limit is judged as a signed number: -5 becomes 0 and not the upper bound, while 70000
    // becomes 65000. A stored word 0 is dropped, so the expected record keeps the default there.
    const Case cases[] = {
        {"limit 70000", 2, 32, [](AfAdapterSettings &s) { s.rangeMax = 70000; },
         [](AfAdapterSettings &s) { s.rangeMax = 65000; }, true},
        {"limit -5", 2, 32, [](AfAdapterSettings &s) { s.rangeMax = static_cast<uint32_t>(-5); },
         [](AfAdapterSettings &s) { s.rangeMax = 0; }, true},
        {"word 0 set", 2, 32, [](AfAdapterSettings &s) { s.word0 = 1; }, nullptr, true},
        {"offset 12 too large", 2, 32, [](AfAdapterSettings &s) { s.param12 = 1500; },
         [](AfAdapterSettings &s) { s.param12 = 1000; }, true},
        {"version 1", 1, 32, [](AfAdapterSettings &s) { s.rangeMax = 5000; }, nullptr, false},
        {"31 bytes", 2, 31, [](AfAdapterSettings &s) { s.rangeMax = 5000; }, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        plug(NewAfAdapter);
        // Inverted and position differ from the defaults in each stored record, so a record that
        // was wrongly ignored or wrongly applied shows up in the comparison.
        AfAdapterSettings stored = kAfAdapterDefaults;
        stored.inverted = 1;
        stored.position = 1234;
        c.edit(stored);
        storeBlock(c.version, settingsBytes(stored, c.length));
        camera->regs.setFpga(1, word(1234));
        CAfAdapter &a = open<CAfAdapter>(NewAfAdapter);
        EXPECT_EQ(a.openResult_, 0);

        AfAdapterSettings expected = kAfAdapterDefaults;
        if (c.configured) {
            expected.inverted = 1;
            expected.position = 1234;
            if (c.expect)
                c.expect(expected);
        } else {
            expected.position = 1234; // read back after the preset
        }
        EXPECT_EQ(std::memcmp(&a.settings_, &expected, 32), 0);
        int value = 0;
        EXPECT_EQ(impl->get_Option(OPT_ACCESSORY_CONFIGURED, &value),
                  c.configured ? S_OK : static_cast<HRESULT>(E_NOTIMPL));
        // This is the preset sent to the device: the stored position, or 0 when the record was
        // refused. The position in the settings is 1234 either way, because the open ends by
        // reading register 1.
        const uint16_t position = c.configured ? 1234 : 0;
        const Writes expectedWrites = {{5, 80},
                                       {9, 20},
                                       {0xFF01, 0},
                                       {16, expected.inverted},
                                       {8, static_cast<uint16_t>(expected.rangeMax)},
                                       {0xFF00, position}};
        EXPECT_EQ(fpgaWrites(), expectedWrites);
        const std::vector<SimRegRequest> log = camera->regs.log();
        ASSERT_FALSE(log.empty());
        // The read of the position must be the very last request, after the preset has gone out.
        EXPECT_EQ(log.back().request, 0x0C);
        EXPECT_EQ(log.back().index, 1);
    }
}

TEST_F(AccessoryTest, AdapterCommands)
{
    struct Case {
        const char *name;
        std::function<void(CAfAdapter &)> before;
        uint32_t action;
        uint32_t value;
        bool withOut;
        int32_t result;
        int32_t out; // checked when the result is 0 and withOut
        Writes writes;
        const char *trace;
    };
    auto inverted = [](CAfAdapter &a) { a.settings_.inverted = 1; };
    auto word0 = [](CAfAdapter &a) { a.settings_.word0 = 5; };
    // Moves are relative to the 300 read from register 1. Target 800 gives 500 steps, and target
    // 200 gives 100 steps with direction 1 in register 4; inversion flips the direction, so +500
    // has 1 there as well. A result of 1 means there was nothing to change or no pointer to fill.
    // Actions 253, 254 and 255 take another action's number as value and return its minimum,
    // maximum or default.
    const Case cases[] = {
        {"move to the current position", nullptr, 1, 300, false, 0, 0, {{2, 0}}, nullptr},
        {"move +500 inverted", inverted, 1, 800, false, 0, 0,
         {{4, 1}, {3, 500}, {7, 100}, {6, 0}, {2, 1}}, nullptr},
        {"move -100", nullptr, 1, 200, false, 0, 0, {{4, 1}, {3, 100}, {7, 100}, {6, 0}, {2, 1}},
         nullptr},
        {"target -1", nullptr, 1, static_cast<uint32_t>(-1), false, E_INVALIDARG, 0, {},
         "SetNewPosition: target position out of range"},
        {"target past the limit", nullptr, 1, 60001, false, E_INVALIDARG, 0, {},
         "SetNewPosition: target position out of range"},
        {"negative preset", nullptr, 3, static_cast<uint32_t>(-1), false, E_INVALIDARG, 0, {},
         nullptr},
        {"preset", nullptr, 3, 700, false, 0, 0, {{0xFF00, 700}}, nullptr},
        {"clear word 0 with 1", word0, 7, 1, false, E_INVALIDARG, 0, {}, nullptr},
        {"clear word 0", word0, 7, 0, false, 0, 0, {}, nullptr},
        {"clear word 0 again", nullptr, 7, 0, false, 1, 0, {}, nullptr},
        {"offset 12 too large", nullptr, 9, 1001, false, E_INVALIDARG, 0, {}, nullptr},
        {"offset 12 unchanged", nullptr, 9, 100, false, 1, 0, {}, nullptr},
        {"offset 12 set", nullptr, 9, 1000, false, 0, 0, {}, nullptr},
        {"limit too large", nullptr, 27, 65001, false, E_INVALIDARG, 0, {}, nullptr},
        {"limit unchanged", nullptr, 27, 60000, false, 1, 0, {}, nullptr},
        {"limit 50000", nullptr, 27, 50000, false, 0, 0, {{8, 50000}}, nullptr},
        {"minimum of 11", nullptr, 253, 11, true, 0, 0, {}, nullptr},
        {"maximum of 12", nullptr, 254, 12, true, 0, 5000, {}, nullptr},
        {"default of 27", nullptr, 255, 27, true, 0, 60000, {}, nullptr},
        {"default of 20", nullptr, 255, 20, true, E_INVALIDARG, 0, {}, nullptr},
        {"read without a pointer", nullptr, 28, 0, false, 1, 0, {}, nullptr},
        {"range read", nullptr, 28, 0, true, 0, 60000, {}, nullptr},
        {"direction", nullptr, 5, 1, false, 0, 0, {{16, 1}}, nullptr},
        {"moving", nullptr, 22, 0, true, 0, 1, {}, nullptr},
        {"stop", nullptr, 23, 0, false, 0, 0, {{3, 0}, {2, 0}}, nullptr},
        {"action 4", nullptr, 4, 0, true, E_INVALIDARG, 0, {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        plug(NewAfAdapter);
        CAfAdapter &a = open<CAfAdapter>(NewAfAdapter);
        // These are set after the open, so the cases show that a move reads the position from the
        // device at the time of the command.
        camera->regs.setFpga(1, word(300));
        camera->regs.setFpga(2, word(1));
        if (c.before)
            c.before(a);
        forget();
        CapturedLog log(kLogAll);
        // An unlikely start value makes it visible if a refused command writes through the
        // pointer.
        int32_t out = -12345;
        EXPECT_EQ(a.ZQR(c.action, c.value, c.withOut ? &out : nullptr), c.result);
        if (c.result == 0 && c.withOut) {
            EXPECT_EQ(out, c.out);
        }
        if (c.result != 0 && c.withOut) {
            EXPECT_EQ(out, -12345) << "nothing written";
        }
        EXPECT_EQ(fpgaWrites(), c.writes);
        if (c.trace) {
            bool traced = false;
            for (const std::string &l : log.lines())
                traced = traced || l == c.trace;
            EXPECT_TRUE(traced);
        }
    }
}

TEST_F(AccessoryTest, AdapterSettersReadBack)
{
    plug(NewAfAdapter);
    CAfAdapter &a = open<CAfAdapter>(NewAfAdapter);
    EXPECT_EQ(a.ZQR(13, 1, nullptr), 0);
    // Any nonzero value counts as on, so 7 after 1 changes nothing and returns 1.
    EXPECT_EQ(a.ZQR(13, 7, nullptr), 1); // still on
    EXPECT_EQ(a.ZQR(11, 5000, nullptr), 0);
    EXPECT_EQ(a.ZQR(15, 256, nullptr), E_INVALIDARG);
    int32_t hold = 0, p8 = 0;
    EXPECT_EQ(a.ZQR(14, 0, &hold), 0);
    EXPECT_EQ(a.ZQR(12, 0, &p8), 0);
    EXPECT_EQ(hold, 1);
    EXPECT_EQ(p8, 5000);
    // A null pointer reads nothing.
    forget();
    // Action 2 accepts a null pointer with result 0, unlike action 28, which returns 1 for it in
    // AdapterCommands.
    EXPECT_EQ(a.ZQR(2, 0, nullptr), 0);
    EXPECT_EQ(fpgaReads(), 0u);
}

TEST_F(AccessoryTest, AdapterTemperature)
{
    struct Case {
        const char *name;
        uint16_t present;
        uint16_t thermistor;
        uint16_t board;
        int32_t expected;
    };
    // Results are in tenths. Register 0 tells whether a thermistor is fitted; without one, or with
    // its reading at 4095, the board sensor in register 9 is used: 0x0320 is 3.125 and gives 31,
    // and 0xFFE0 is -0.125 and gives -1. Readings beyond either end of the table stop at -300 and
    // 800.
    const Case cases[] = {
        {"thermistor 2048", 1, 2048, 0, 249},
        {"no thermistor reading", 1, 4095, 0x0320, 31},
        {"no thermistor", 0, 2048, 0xFFE0, -1},
        {"colder than the table", 1, 4000, 0, -300},
        {"warmer than the table", 1, 400, 0, 800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        plug(NewAfAdapter);
        CAfAdapter &a = open<CAfAdapter>(NewAfAdapter);
        camera->regs.setFpga(0, word(c.present));
        camera->regs.setFpga(16, word(c.thermistor));
        camera->regs.setFpga(9, word(c.board));
        int32_t t = 0;
        EXPECT_EQ(a.ZQR(20, 0, &t), 0);
        EXPECT_EQ(t, c.expected);
    }
}

TEST_F(AccessoryTest, AdapterTemperatureIsCachedForTwoSeconds)
{
    plug(NewAfAdapter);
    CAfAdapter &a = open<CAfAdapter>(NewAfAdapter);
    camera->regs.setFpga(0, word(1));
    camera->regs.setFpga(16, word(2048));
    forget();
    int32_t t = 0;
    ASSERT_EQ(a.ZQR(20, 0, &t), 0);
    const size_t reads = fpgaReads();
    // One measurement costs two reads, which fit register 0 for the fitted thermistor and register
    // 16 for its value.
    EXPECT_EQ(reads, 2u);
    // At exactly 2000 ms the cached value still holds, although the register below now says
    // otherwise; one more millisecond makes the next call measure again.
    virtualClock.Advance(2000);
    camera->regs.setFpga(16, word(4000));
    ASSERT_EQ(a.ZQR(20, 0, &t), 0);
    EXPECT_EQ(t, 249);
    EXPECT_EQ(fpgaReads(), reads);
    virtualClock.Advance(1);
    ASSERT_EQ(a.ZQR(20, 0, &t), 0);
    EXPECT_EQ(t, -300);
    EXPECT_EQ(fpgaReads(), 2 * reads);
}

TEST(AdapterThermistor, TableAndBoardSensor)
{
    EXPECT_EQ(kThermistorPoints, 111);
    EXPECT_FLOAT_EQ(kThermistorKOhm[0], 175.2876f);
    EXPECT_FLOAT_EQ(kThermistorKOhm[55], 10.0f);
    EXPECT_FLOAT_EQ(kThermistorKOhm[110], 1.2471f);
    // Resistance must fall strictly from point to point, so that one resistance belongs to one
    // place in the table.
    for (int i = 1; i < kThermistorPoints; ++i)
        EXPECT_LT(kThermistorKOhm[i], kThermistorKOhm[i - 1]) << i;
}

TEST_F(AccessoryTest, ReadAfAdapterTemperatureDecodesElevenBits)
{
    plug(NewAfAdapter);
    CAfAdapter &a = open<CAfAdapter>(NewAfAdapter);
    // The upper eleven bits are a signed count of 0.125 steps. 0xFFE0 shifted right by five is -1,
    // giving -0.125; 0x0320 is 800, shifted it is 25, giving 3.125.
    camera->regs.setFpga(9, word(0xFFE0));
    EXPECT_FLOAT_EQ(ReadAfAdapterTemperature(a), -0.125f);
    camera->regs.setFpga(9, word(0x0320));
    EXPECT_FLOAT_EQ(ReadAfAdapterTemperature(a), 3.125f);
}

// Closing writes the settings only if they changed, and does so before the device close request. A
// failed EEPROM write must not keep that close from being sent.
TEST_F(AccessoryTest, AdapterCloseStoresAChangedRecordOnly)
{
    struct Case {
        const char *name;
        bool change;
        bool failWrite;
    };
    const Case cases[] = {{"unchanged", false, false},
                          {"limit 50000", true, false},
                          {"failing EEPROM write", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        plug(NewAfAdapter);
        CAfAdapter &a = open<CAfAdapter>(NewAfAdapter);
        if (c.change) {
            ASSERT_EQ(a.ZQR(27, 50000, nullptr), 0);
        }
        forget();
        if (c.failWrite)
            camera->regs.failRequest(1, kUsbErrorIo);
        a.CloseUSB();
        const std::vector<SimRegRequest> log = camera->regs.log();
        // closeAt starts at the log's size, which stands for not found and makes the assertion
        // after the loop fail.
        size_t eepromWrites = 0, closeAt = log.size(), lastEeprom = 0;
        for (size_t i = 0; i < log.size(); ++i) {
            if (!log[i].in && log[i].request == a.EepromWriteRequest()) {
                ++eepromWrites;
                lastEeprom = i;
            }
            if (log[i].request == 0x88)
                closeAt = i;
        }
        ASSERT_LT(closeAt, log.size()) << "the device close was sent";
        EXPECT_EQ(a.openResult_, static_cast<int32_t>(E_UNEXPECTED));
        if (!c.change) {
            EXPECT_EQ(eepromWrites, 0u);
            continue;
        }
        EXPECT_GE(eepromWrites, 1u);
        // The last EEPROM request is compared, so the whole record has to be out before the close.
        EXPECT_LT(lastEeprom, closeAt);
        if (c.failWrite)
            continue;
        const std::vector<uint8_t> eeprom = camera->services.eeprom();
        EXPECT_EQ(eeprom[2], 2);
        EXPECT_LE((eeprom[3] | eeprom[4] << 8) + 5u, 128u);
        // The next open reads the record back.
        objects.clear();
        // The same device is opened again, so 50000 can only come from the record that the close
        // stored.
        CAfAdapter &again = open<CAfAdapter>(NewAfAdapter);
        EXPECT_EQ(again.settings_.rangeMax, 50000u);
    }
}

// --- LED light source and update device ---------------------------------------------------

TEST_F(AccessoryTest, ChipIdOpens)
{
    struct Case {
        const char *name;
        ModelFactory factory;
        bool fpgaWordRead; // LED: FPGA words; updater: registers
        uint16_t id;
        bool acceptAny;
        bool opens;
    };
    // The LED source answers its id through FPGA word 0xFFFF, the updater through register 0xFF00.
    // A wrong id makes the open fail with E_GEN_FAILURE and a single timeout trace, unless the
    // flag for any id is set.
    const Case cases[] = {
        {"LED", NewLEDLIGHTSOURCE, true, 0x326A, false, true},
        {"updater", NewFwUpdator, false, 0x331B, false, true},
        {"LED, wrong id", NewLEDLIGHTSOURCE, true, 0x1111, false, false},
        {"updater, wrong id", NewFwUpdator, false, 0x1111, false, false},
        {"LED, any id", NewLEDLIGHTSOURCE, true, 0x1111, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        plug(c.factory);
        if (c.fpgaWordRead) {
            camera->regs.setFpga(0xFFFF, word(c.id));
            camera->regs.setFpga(0xFEFF, word(0x0421));
        } else {
            camera->regs.setReg(0xFF00, c.id);
            camera->regs.setReg(0xFE00, 0x0421);
        }
        // The flags have to be in place before the open, because that is when the id is checked.
        // Flag 0x80000 is what lets the LED source open with id 0x1111.
        CapturedLog log(kLogAll | (c.acceptAny ? 0x80000u : 0u));
        CUsb *dev = nullptr;
        if (c.factory == NewLEDLIGHTSOURCE)
            dev = &open<CLEDLIGHTSOURCE>(c.factory);
        else
            dev = &open<CFwUpdator>(c.factory);
        size_t timeouts = 0;
        for (const std::string &l : log.lines())
            if (l.rfind("OpenUSB: chipid timeout", 0) == 0)
                ++timeouts;
        if (!c.opens) {
            EXPECT_EQ(dev->openResult_, static_cast<int32_t>(E_GEN_FAILURE));
            EXPECT_EQ(timeouts, 1u);
            continue;
        }
        EXPECT_EQ(dev->openResult_, 0);
        EXPECT_EQ(timeouts, 0u);
        // The stored word answers; nothing is asked of the device.
        forget();
        uint16_t version = 0;
        EXPECT_EQ(dev->GetFpgaVersion(&version), 0);
        EXPECT_EQ(version, 0x0421);
        EXPECT_EQ(impl->InitSensor(0), 0);
        EXPECT_TRUE(camera->regs.log().empty());
        // After a good open, sensor setup succeeds without a request, while reading a frame is
        // refused with -1.
        EXPECT_EQ(impl->pl->ReadFrame(nullptr, 0, 0, nullptr), -1);
    }
}

// A wrong id keeps the open polling until it gives up, which leaves a series of reads to measure
// on the virtual clock.
TEST_F(AccessoryTest, LedPollsEveryHundredMilliseconds)
{
    plug(NewLEDLIGHTSOURCE);
    camera->regs.setFpga(0xFFFF, word(0x1111));
    open<CLEDLIGHTSOURCE>(NewLEDLIGHTSOURCE);
    std::vector<SimRegRequest> reads;
    for (const SimRegRequest &r : camera->regs.log(0x0C))
        if (r.index == 0xFFFF)
            reads.push_back(r);
    // Checked with ASSERT because front and back below need a filled vector, and an empty one
    // would pass the loop unnoticed.
    ASSERT_GE(reads.size(), 19u);
    for (size_t i = 1; i < reads.size(); ++i)
        EXPECT_EQ(reads[i].atMs - reads[i - 1].atMs, 100u) << i;
    // At 100 ms a step, a span of 1900 ms takes at least 20 reads.
    EXPECT_GE(reads.back().atMs - reads.front().atMs, 1900u);
}

TEST_F(AccessoryTest, Factories)
{
    struct Case {
        ModelFactory factory;
        uint8_t endpoint;
        uint8_t legacyClose;
    };
    const Case cases[] = {{NewFILTERWHEEL, 1, 0},
                          {NewAfAdapter, 1, 0},
                          {NewLEDLIGHTSOURCE, 2, 1},
                          {NewFwUpdator, 2, 1}};
    for (const Case &c : cases) {
        plug(c.factory);
        // The right ids for both the LED source and the updater are set whichever factory runs, as
        // the two look in different places and the other accessories do not need them.
        camera->regs.setFpga(0xFFFF, word(0x326A));
        camera->regs.setReg(0xFF00, 0x331B);
        CapturedLog log(PRIVFLAG_LOG_ERROR);
        BaseImpl *o = nullptr;
        {
            const ModelEntry &e = entryOf(c.factory);
            // Calls the factory directly with the table's own entry, so the checks see the
            // registered flags and not a changed copy.
            o = c.factory("wx-1-5-0547-0000", new CamCfg, &e.model);
            objects.emplace_back(o);
        }
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->usb->endpoint_, c.endpoint);
        EXPECT_EQ(o->usb->transferCount_, 4u);
        EXPECT_EQ(o->usb->legacyClose_, c.legacyClose);
        // Each of these two pointers may be set for one factory only, so both directions are
        // checked for all four.
        EXPECT_EQ(o->wheel != nullptr, c.factory == NewFILTERWHEEL);
        EXPECT_EQ(o->zqr != nullptr, c.factory == NewAfAdapter);
        for (const std::string &l : log.lines())
            EXPECT_EQ(l.find("model class not built"), std::string::npos);
    }
    // The wheel's pointer follows flag bit 44, not the class.
    plug(NewFILTERWHEEL);
    // Clears the flag on open's copy of the entry; the object is still a CFILTERWHEEL, yet its
    // wheel pointer must stay null.
    open<CFILTERWHEEL>(NewFILTERWHEEL, 0, MODEL_FLAG_FILTERWHEEL);
    EXPECT_EQ(impl->wheel, nullptr);
}

} // namespace
} // namespace calvex::test
