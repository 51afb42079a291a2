// The four accessories through the exported C API over a simulated device: listed and opened
// like cameras, driven through the option and ZQR exports, never streaming, and the adapter's
// changed record stored by the close.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <thread>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/models/model_factories.h"
#include "camlib/models/model_table.h"
#include "tests/camlib/models/api_stream_support.h"
#include "tests/support/clock_pump.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/sim_lens.h"
#include "tests/support/sim_usb_device.h"
#include "tests/support/usb_test_models.h"
#include "camlib/usb/qarvo_auto_focus.h"

namespace calvex::test
{
namespace
{

using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

// Finds a model by its factory pointer, skipping slots without a name. The result is null when no
// slot matches, so callers check it before use.
const ModelEntry *entryOf(ModelFactory f)
{
    RegisterModels(); // once per process
    for (size_t i = 0; i < kModelSlots; ++i) {
        const ModelEntry &e = modelTable().slot(i);
        if (e.factory == f && e.model.name)
            return &e;
    }
    return nullptr;
}

// Packs a 16-bit value into the high half of a simulated FPGA word above a fixed low half: 0x0300
// becomes 0x03000800.
uint32_t word(uint16_t v)
{
    return static_cast<uint32_t>(v) << 16 | 0x0800;
}

// Lists the logged 0x0D requests as index and value pairs in the order sent, so comparing the list
// checks the order of writes too.
Writes fpgaWrites(const SimUsbRegs &regs)
{
    Writes out;
    for (const SimRegRequest &r : regs.log(0x0D))
        out.emplace_back(r.plainIndex, r.plainValue);
    return out;
}

void noEvent(unsigned, void *) {}

struct Row {
    const char *name;
    ModelFactory factory;
    std::function<void(SimCamera &)> script;
    // Runs on the open handle; may close and reopen it.
    std::function<void(HCalvexcam &, SimCamera &, const std::string &)> check;
};

// A failed ASSERT returns from this function only, so the remaining rows still run.
void runRow(const Row &row)
{
    SCOPED_TRACE(row.name);
    const ModelEntry *e = entryOf(row.factory);
    ASSERT_NE(e, nullptr);
    EnumTestEnv t(PRIVFLAG_LOG_ERROR);
    SimCamera camera(t.usb, usbDevice(1, 9, e->pid));
    // An EEPROM full of 0xFF gives each row a device with no saved record, so whatever a row later
    // finds there was stored during that row.
    camera.services.setEeprom(std::vector<uint8_t>(512, 0xFF));
    // The registers are set before the open, so the values are in place for anything the open
    // reads.
    if (row.script)
        row.script(camera);
    ClockPump pump(t.clock);

    WexocamDeviceV2 list[128] = {};
    ASSERT_EQ(Calvexcam_EnumV2(list), 1u);
    EXPECT_EQ(list[0].model, &e->model);
    EXPECT_EQ(DllEnumCamera(list), 0u) << "the hook's list leaves accessories out";
    char id[64];
    // The id is made of the two numbers given to usbDevice, then 0547, then the product id as four
    // lowercase hex digits.
    std::snprintf(id, sizeof id, "wx-1-9-0547-%04x", e->pid);
    HCalvexcam h = Calvexcam_Open(id);
    ASSERT_NE(h, nullptr);
    // An accessory never streams.
    camera.regs.clearLog();
    // The log was cleared after the open, so an empty log here shows that the refused start sent
    // no request at all.
    EXPECT_EQ(Calvexcam_StartPullModeWithCallback(h, &noEvent, nullptr), S_FALSE);
    EXPECT_TRUE(camera.regs.log().empty());
    row.check(h, camera, id);
    // A check may close the handle and set it to null, and then it must not be closed a second
    // time.
    if (h)
        Calvexcam_Close(h);
}

TEST(AccessoryApi, FourAccessories)
{
    const Row rows[] = {
        {"filter wheel", NewFILTERWHEEL, nullptr,
         [](HCalvexcam &h, SimCamera &camera, const std::string &id) {
             camera.regs.clearLog();
             // The value is split into bytes: for 0x103 the high byte 1 goes to register 3 first,
             // then the position 3 to register 2.
             EXPECT_EQ(Calvexcam_put_Option(h, OPT_FILTERWHEEL_POSITION, 0x103), S_OK);
             EXPECT_EQ(fpgaWrites(camera.regs), (Writes{{3, 1}, {2, 3}}));
             // The wheel reports its position in the high byte of register 1, so 0x0300 reads back
             // as 3.
             camera.regs.setFpga(1, word(0x0300));
             int value = 0;
             EXPECT_EQ(Calvexcam_get_Option(h, OPT_FILTERWHEEL_POSITION, &value), S_OK);
             EXPECT_EQ(value, 3);
             EXPECT_EQ(Calvexcam_put_Option(h, OPT_FILTERWHEEL_SLOT, 8), S_OK);
             EXPECT_EQ(Calvexcam_get_Option(h, OPT_FILTERWHEEL_SLOT, &value), S_OK);
             EXPECT_EQ(value, 8);
             // Setting the slot count does not make the open handle count as configured. That
             // shows only after a new open has found the stored count.
             EXPECT_EQ(Calvexcam_get_Option(h, OPT_ACCESSORY_CONFIGURED, &value),
                       static_cast<HRESULT>(E_NOTIMPL));
             // The stored count is what the next open finds.
             Calvexcam_Close(h);
             // The handle is a reference, so runRow closes this new one at the end.
             h = Calvexcam_Open(id.c_str());
             ASSERT_NE(h, nullptr);
             EXPECT_EQ(Calvexcam_get_Option(h, OPT_ACCESSORY_CONFIGURED, &value), S_OK);
             EXPECT_EQ(Calvexcam_get_Option(h, OPT_FILTERWHEEL_SLOT, &value), S_OK);
             EXPECT_EQ(value, 8);
         }},
        {"autofocus adapter", NewAfAdapter,
         [](SimCamera &camera) {
             camera.regs.setFpga(0, word(1));
             camera.regs.setFpga(16, word(2048));
         },
         [](HCalvexcam &h, SimCamera &camera, const std::string &) {
             camera.regs.clearLog();
             int out = 0;
             // The expected list fixes the order as well: 1000 goes to register 3, and the write
             // to register 2 comes last.
             EXPECT_EQ(Calvexcam_ZQR(h, 1, 1000, &out), S_OK);
             EXPECT_EQ(fpgaWrites(camera.regs),
                       (Writes{{4, 0}, {3, 1000}, {7, 100}, {6, 0}, {2, 1}}));
             int t = 0;
             EXPECT_EQ(Calvexcam_ZQR(h, 20, 0, &t), S_OK);
             EXPECT_EQ(t, 249);
             // This changes the record held for the adapter. The EEPROM still has to be written,
             // which the close below does.
             EXPECT_EQ(Calvexcam_ZQR(h, 27, 50000, nullptr), S_OK);
             camera.regs.clearLog();
             Calvexcam_Close(h);
             // Setting the caller's handle to null keeps runRow from closing it again.
             h = nullptr;
             const std::vector<uint8_t> eeprom = camera.services.eeprom();
             EXPECT_EQ(eeprom[0], 'X');
             EXPECT_EQ(eeprom[2], 2) << "the changed record was stored at the close";
         }},
        {"LED light source", NewLEDLIGHTSOURCE,
         [](SimCamera &camera) {
             camera.regs.setFpga(0xFFFF, word(0x326A));
             // The version is held as two bytes, each printed in decimal: 0x04 and 0x21 give 4.33.
             camera.regs.setFpga(0xFEFF, word(0x0421));
         },
         [](HCalvexcam &h, SimCamera &, const std::string &) {
             char version[32] = {};
             EXPECT_EQ(Calvexcam_get_FpgaVersion(h, version), S_OK);
             EXPECT_STREQ(version, "4.33");
         }},
        {"firmware updater", NewFwUpdator,
         [](SimCamera &camera) {
             // The updater answers through plain registers at other addresses, not through FPGA
             // words, but its version splits the same way: 0x0102 gives 1.2.
             camera.regs.setReg(0xFF00, 0x331B);
             camera.regs.setReg(0xFE00, 0x0102);
         },
         [](HCalvexcam &h, SimCamera &, const std::string &) {
             char version[32] = {};
             EXPECT_EQ(Calvexcam_get_FpgaVersion(h, version), S_OK);
             EXPECT_STREQ(version, "1.2");
         }},
    };
    for (const Row &row : rows)
        runRow(row);
}

// Polls every millisecond against real time, not the test clock. After the deadline the condition
// is tried once more, so a result that arrived during the last sleep still counts.
template <class Pred> bool eventually(Pred pred, int seconds = 60)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A controller that counts the records the camera's event thread hands it, so that the lens
// can wait until a record it sent has arrived before it moves on: records then arrive in the
// lens's own order, however the threads are scheduled.
class CountingAf final : public QarvoAutoFocus
{
public:
    using QarvoAutoFocus::QarvoAutoFocus;
    // The base class handles the record before the count goes up, so whoever sees the new count
    // knows that the controller already has the record.
    void AfUpdateStatus(const uint8_t *record, uint32_t length) override
    {
        QarvoAutoFocus::AfUpdateStatus(record, length);
        std::lock_guard<std::mutex> lock(mutex);
        ++applied;
        cv.notify_all();
    }
    // These are static because the controller is created through the factory, and the test never
    // holds a pointer to it. The count therefore carries on over instances, and users must compare
    // it with a starting value.
    static std::mutex mutex;
    static std::condition_variable cv;
    static uint64_t applied;
};
std::mutex CountingAf::mutex;
std::condition_variable CountingAf::cv;
uint64_t CountingAf::applied = 0;

QarvoAutoFocus *countingFactory(IAF *device, bool networked, Clock &clock)
{
    return new CountingAf(device, networked, clock);
}

// The lens model: the open starts the controller idle; pull mode carries the lens's status
// records over the event pipe; initialisation and a one-shot search drive the lens.
TEST(AccessoryApi, LensModelFocusesOverTheEventPipe)
{
    const ModelEntry &e = RegisterUsbLensTestModel();
    EnumTestEnv t(PRIVFLAG_LOG_ERROR);
    SimCamera camera(t.usb, usbDevice(1, 9, e.pid));
    camera.regs.setReg(0xFFFF, 0x511A); // the sensor's chip id
    SimLens lens(t.usb, camera.regs, 1, 9, t.clock);
    lens.setTravel(3000);
    lens.setApertureRange(48, 85, 60);
    lens.stopFrames(true); // no record before the stream carries them
    // The sharpness is a bell curve with its peak of 3200 at position 1234 and a floor of 200. At
    // 1534, 300 steps away, it has dropped to about 1304, so the slope leads a search towards the
    // peak.
    lens.setCurve([](int32_t p) {
        const double x = (p - 1234) / 300.0;
        return 200.0 + 3000.0 * std::exp(-x * x);
    });
    // The factory must be in place before the open, which creates the controller, and it is reset
    // at the end so that later tests do not get the counting one.
    setAutoFocusFactory(countingFactory);
    uint64_t baseline = 0;
    std::atomic<bool> streaming{false};
    uint64_t sent = 0;
    // Each lens record is queued on event pipe 0x82. Before streaming is set the sink returns at
    // once, since waiting then could only run into the timeout.
    lens.setSink([&](const uint8_t *record, uint32_t length) {
        SimBulkPacket packet;
        packet.data.assign(record, record + length);
        t.usb.queueBulk(1, 9, 0x82, packet);
        if (!streaming.load())
            return;
        // Bounded: a record that never arrives fails the search, not the test run.
        std::unique_lock<std::mutex> lock(CountingAf::mutex);
        // The target is the count at the start of streaming plus the records sent since: with a
        // baseline of 2, the first record waits for 3. Waiting releases the mutex, so the event
        // thread can raise the count.
        const uint64_t want = ++sent + baseline;
        CountingAf::cv.wait_for(lock, std::chrono::seconds(5),
                                [&] { return CountingAf::applied >= want; });
    });
    t.env.clock = &lens.clock(); // the device, and so the controller, wait on the lens's clock
    FrameSource source;
    source.restart(256 * 128 + 68);
    // Images have their own pipe, 0x81, so frames and lens records do not mix. The source is
    // captured by reference and must outlive the transfers.
    t.usb.setBulkSource(1, 9, 0x81, [&source](uint32_t length, SimBulkPacket *packet) {
        return source.next(length, packet);
    });
    ClockPump pump(t.clock);

    WexocamDeviceV2 list[128] = {};
    ASSERT_EQ(Calvexcam_EnumV2(list), 1u);
    HCalvexcam h = Calvexcam_Open("wx-1-9-0547-ff52");
    ASSERT_NE(h, nullptr);
    int events = 0;
    EXPECT_EQ(Calvexcam_get_Option(h, 0x04000000, &events), S_OK);
    EXPECT_EQ(events, 1);
    std::vector<uint16_t> enabled;
    // Collects the indexes of the 0x94 requests made by the open, in order, so both a missing and
    // an extra one are noticed.
    for (const SimRegRequest &r : camera.regs.log(0x94))
        enabled.push_back(r.plainIndex);
    EXPECT_EQ(enabled, (std::vector<uint16_t>{0xF001, 0xF002}));
    EXPECT_TRUE(lens.commands().empty()) << "nothing reaches the lens before a mode is set";

    ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, &noEvent, nullptr), S_OK);
    {
        // The baseline is taken while the lens is still silent, then streaming is set, and only
        // then do records flow. A record sent before the flag would be applied without being
        // counted as sent, and later waits would end one record early.
        std::lock_guard<std::mutex> lock(CountingAf::mutex);
        baseline = CountingAf::applied;
    }
    streaming.store(true);
    lens.stopFrames(false);
    AFState state = {};
    ASSERT_EQ(Calvexcam_put_AFMode(h, 0, 0, 0, 0), S_OK);
    ASSERT_TRUE(eventually([&] {
        return Calvexcam_get_AFState(h, &state) == S_OK && state.status == 1 && state.state == 1;
    })) << "the lens is ready and held in manual mode";
    // Mode 2 starts the one-shot search. It is requested only after the lens has reported ready,
    // and it has ended when position reads 1.
    ASSERT_EQ(Calvexcam_put_AFMode(h, 2, 0, 0, 0), S_OK);
    ASSERT_TRUE(eventually([&] {
        return Calvexcam_get_AFState(h, &state) == S_OK && state.state == 1 && state.position == 1;
    })) << state.state << " " << state.position;
    // The search only has to stop near the peak: 20 steps either way out of a travel of 3000.
    EXPECT_LE(std::abs(lens.position() - 1234), 20) << lens.position();
    streaming.store(false); // the close stops the event thread before the controller
    Calvexcam_Close(h);
    setAutoFocusFactory(nullptr);
}

} // namespace
} // namespace calvex::test
