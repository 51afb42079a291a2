// The camera objects of the USB models: what their factories build, the first open, the
// destruction order, the curves, the sensor hooks, and whole frames through a simulated camera.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/front_buffer.h"
#include "camlib/models/c7415_models.h"
#include "camlib/models/ccd_models.h"
#include "camlib/models/cmos_curves.h"
#include "camlib/models/cmos_models.h"
#include "camlib/models/cmos_usb2_models.h"
#include "camlib/models/impl_usb.h"
#include "camlib/models/model_catalogue.h"
#include "camlib/models/model_factories.h"
#include "camlib/models/sony_cmos_models.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/usb_env.h"
#include "tests/camlib/models/model_test_support.h"
#include "tests/camlib/usb/usb_fixture.h"
#include "tests/support/sim_usb_device.h"
#include "tests/support/usb_test_models.h"

namespace calvex::test
{
namespace
{

// One row per model class, holding what an object from that factory must show after its open:
// whether an io interface is present, which bulk endpoint it uses (2 or 1), whether it runs in
// C7415 mode, and the address of its 8-bit curve. A null curve means the pipeline must have none.
struct ClassRow {
    const char *name;
    ModelFactory factory;
    bool io;
    bool endpoint2;
    bool c7415;
    const uint8_t *curve;
};

// Holds 70 rows: 17 CCD, 24 Sony, 14 CMOS and 15 C7415 classes. StopSensorEveryForm compares its
// own class count with the size of this table, so a new model class needs a row here and a place
// in that test's table too.
const ClassRow kClasses[] = {
    {"CcdModel01", NewCcdModel01, true, false, false, nullptr},
    {"CcdModel02", NewCcdModel02, false, false, false, nullptr},
    {"CcdModel03", NewCcdModel03, false, false, false, nullptr},
    {"CcdModel04", NewCcdModel04, false, false, false, nullptr},
    {"CcdModel05", NewCcdModel05, false, false, false, nullptr},
    {"CcdModel06", NewCcdModel06, false, false, false, nullptr},
    {"CcdModel07", NewCcdModel07, false, false, false, nullptr},
    {"CcdModel08", NewCcdModel08, false, false, false, nullptr},
    {"CcdModel09", NewCcdModel09, false, false, false, nullptr},
    {"CcdModel10", NewCcdModel10, false, false, false, nullptr},
    {"CcdModel11", NewCcdModel11, false, false, false, nullptr},
    {"CcdModel12", NewCcdModel12, false, false, false, nullptr},
    {"CcdModel13", NewCcdModel13, false, false, false, nullptr},
    {"CcdModel14", NewCcdModel14, false, false, false, nullptr},
    {"CcdModel15", NewCcdModel15, false, false, false, nullptr},
    {"CcdModel16", NewCcdModel16, false, false, false, nullptr},
    {"CcdModel17", NewCcdModel17, false, false, false, nullptr},
    {"SonyCmosModel01", NewSonyCmosModel01, false, false, false, nullptr},
    {"SonyCmosModel02", NewSonyCmosModel02, false, false, false, nullptr},
    {"SonyCmosModel03", NewSonyCmosModel03, false, false, false, nullptr},
    {"SonyCmosModel04", NewSonyCmosModel04, false, false, false, nullptr},
    {"SonyCmosModel05", NewSonyCmosModel05, false, false, false, nullptr},
    {"SonyCmosModel06", NewSonyCmosModel06, false, false, false, nullptr},
    {"SonyCmosModel07", NewSonyCmosModel07, false, false, false, nullptr},
    {"SonyCmosModel08", NewSonyCmosModel08, false, false, false, nullptr},
    {"SonyCmosModel09", NewSonyCmosModel09, false, false, false, nullptr},
    {"SonyCmosModel10", NewSonyCmosModel10, false, false, false, nullptr},
    {"SonyCmosModel11", NewSonyCmosModel11, false, false, false, nullptr},
    {"SonyCmosModel12", NewSonyCmosModel12, false, false, false, nullptr},
    {"SonyCmosModel13", NewSonyCmosModel13, false, false, false, nullptr},
    {"SonyCmosModel14", NewSonyCmosModel14, false, false, false, nullptr},
    {"SonyCmosModel15", NewSonyCmosModel15, false, false, false, nullptr},
    {"SonyCmosModel16", NewSonyCmosModel16, true, false, false, nullptr},
    {"SonyCmosModel17", NewSonyCmosModel17, false, false, false, nullptr},
    {"SonyCmosModel18", NewSonyCmosModel18, true, false, false, nullptr},
    {"SonyCmosModel19", NewSonyCmosModel19, false, false, false, nullptr},
    {"SonyCmosModel20", NewSonyCmosModel20, true, false, false, nullptr},
    {"SonyCmosModel21", NewSonyCmosModel21, false, false, false, nullptr},
    {"SonyCmosModel22", NewSonyCmosModel22, true, false, false, nullptr},
    {"SonyCmosModel23", NewSonyCmosModel23, false, false, false, nullptr},
    {"SonyCmosModel24", NewSonyCmosModel24, false, false, false, nullptr},
    {"CmosModel01", NewCmosModel01, false, false, false, kCurveA},
    {"CmosModel02", NewCmosModel02, false, false, false, kCurveB},
    {"CmosModel03", NewCmosModel03, false, false, false, kCurveC3},
    {"CmosModel04", NewCmosModel04, false, false, false, kCurveC4},
    {"CmosModel05", NewCmosModel05, false, false, false, kCurveD},
    {"CmosModel06", NewCmosModel06, false, false, false, nullptr},
    {"CmosModel07", NewCmosModel07, false, true, false, kCurveCmos07},
    {"CmosModel08", NewCmosModel08, false, true, false, nullptr},
    {"CmosModel09", NewCmosModel09, false, true, false, kCurveCmos09},
    {"CmosModel10", NewCmosModel10, false, true, false, nullptr},
    {"CmosModel11", NewCmosModel11, false, true, false, kCurveCmos11},
    {"CmosModel12", NewCmosModel12, false, true, false, nullptr},
    {"CmosModel13", NewCmosModel13, false, true, false, kCurveCmos13},
    {"CmosModel14", NewCmosModel14, false, true, false, nullptr},
    {"7415Model05", New7415Model05, false, false, true, nullptr},
    {"7415Model06", New7415Model06, false, false, true, nullptr},
    {"7415Model07", New7415Model07, false, false, true, nullptr},
    {"7415Model08", New7415Model08, false, false, true, nullptr},
    {"7415Model10", New7415Model10, false, false, true, nullptr},
    {"7415Model13", New7415Model13, false, false, true, nullptr},
    {"7415Model01", New7415Model01, false, false, true, kCurveB},
    {"7415Model02", New7415Model02, false, false, true, nullptr},
    {"7415Model03", New7415Model03, false, false, true, kCurveC3},
    {"7415Model04", New7415Model04, false, false, true, nullptr},
    {"7415Model09", New7415Model09, false, false, true, kCurveC3},
    {"7415Model11", New7415Model11, false, false, true, kCurveA},
    {"7415Model12", New7415Model12, false, false, true, kCurveB},
    {"7415Model14", New7415Model14, false, false, true, nullptr},
    {"7415Model15", New7415Model15, false, false, true, nullptr},
};

// Transfers in flight: 4 on the CCD and CMOS models, 14 on the C7415 models but for the two
// 10 MP models of the 0x2C01 sensor (24) and the 3.1 MP model (10).
uint32_t transfersOf(const ClassRow &row)
{
    // The mode decides first, so the name is looked at for C7415 rows alone. 7415Model03 yields
    // 24, 7415Model11 yields 10 and 7415Model05 falls through to 14.
    if (!row.c7415)
        return 4;
    const std::string name = row.name;
    if (name == "7415Model03" || name == "7415Model09")
        return 24;
    return name == "7415Model11" ? 10 : 14;
}

// The id repeats bus 1, address 5 and the ids 0547 and 1234 that camera() gives the simulated
// device by default. Change one of these without the others and the id no longer describes the
// device the tests plug in.
constexpr const char *kId = "wx-1-5-0547-1234";
constexpr uint8_t kBus = 1;
constexpr uint8_t kAddress = 5;

// A dynamic_cast to void pointer gives the address of the complete object, whichever base the
// pointer refers to. Two base pointers with the same result therefore belong to one object, which
// a plain address comparison could not show under multiple inheritance.
const void *objectOf(const BaseImpl *o)
{
    return dynamic_cast<const void *>(o);
}

// Gives each test its own model table, virtual clock and simulated USB bus, and installs them as
// the current USB environment. Tests plug in a device with camera(), build an object with open(),
// and may leave both behind, because the destructor clears up in the order they need.
class UsbModels : public ::testing::Test
{
protected:
    UsbModels()
    {
        RegisterModelsInto(own.table);
        env.usb = &usb;
        env.clock = &clock;
        // The environment is a process-wide pointer to a member of this fixture. It must be set
        // before an object is opened and taken back before the fixture dies.
        setCurrentUsbEnv(&env);
    }
    ~UsbModels() override
    {
        // Objects go first, while their simulated devices, the environment and the log sink still
        // exist, since their destructors close the device and write trace lines. Clearing the
        // cameras or the environment earlier would pull these away from under a running close.
        for (BaseImpl *o : objects)
            delete o;
        objects.clear();
        cameras.clear();
        setCurrentUsbEnv(nullptr);
        setLogSink(nullptr, 0);
        // The flags are global to the process, so the value found at construction is put back;
        // otherwise a bypass set by one test would change the opens of the next.
        g_privateFlags.store(savedFlags_);
    }

    SimCamera &camera(uint16_t bcdDevice = 0x0100, uint16_t productId = 0x1234)
    {
        // Each camera lives in its own allocation, so the reference returned stays good when the
        // vector grows. It ends with cameras.clear(), and objects opened on the camera should be
        // destroyed before that.
        cameras.push_back(std::make_unique<SimCamera>(
            usb, UsbDeviceInfo{kBus, kAddress, 0x0547, productId, bcdDevice}));
        return *cameras.back();
    }
    std::vector<const ModelEntry *> entriesOf(ModelFactory factory) const
    {
        // One factory may serve several table entries, so the whole table is scanned instead of
        // stopping at the first hit. Slots without a model name are passed over. The pointers lead
        // into the fixture's own table and live as long as it does.
        std::vector<const ModelEntry *> out;
        for (size_t i = 0; i < kModelSlots; ++i)
            if (own.table.slot(i).factory == factory && own.table.slot(i).model.name)
                out.push_back(&own.table.slot(i));
        return out;
    }
    const ModelEntry &entryOf(ModelFactory factory) const
    {
        // Takes the first of the factory's entries, enough for tests where any entry of the class
        // will do. The factory must have at least one named entry, because front() needs an
        // element.
        const auto entries = entriesOf(factory);
        EXPECT_FALSE(entries.empty());
        return *entries.front();
    }
    BaseImpl *open(const ModelEntry &e)
    {
        // The configuration record is handed over here: once the core's constructor has finished,
        // the object owns it and deletes it. The caller must not free it as well.
        BaseImpl *o = e.factory(kId, new CamCfg, &e.model);
        // Listing the object lets the fixture delete it even when an ASSERT leaves the test early.
        // A test that deletes an object by another way must take it off this list first.
        objects.push_back(o);
        return o;
    }
    void destroy(BaseImpl *o)
    {
        // The entry is removed before the delete, so that the fixture's destructor does not delete
        // the same object a second time.
        objects.erase(std::remove(objects.begin(), objects.end(), o), objects.end());
        delete o;
    }
    void trace(uint32_t flags)
    {
        // This replaces the whole flag word and does not add to it. A test that still needs the
        // bypass after its open has to pass PRIVFLAG_BYPASS again together with the log masks.
        g_privateFlags.store(flags);
        setLogSink(&sink, 0);
    }
    size_t count(const std::string &prefix) const
    {
        // Searching backwards from position 0 can match at the start of the line and nowhere else,
        // so this counts lines that begin with the prefix, not lines that merely contain it.
        return static_cast<size_t>(
            std::count_if(sink.lines.begin(), sink.lines.end(),
                          [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }));
    }

    OwnModelTable own;
    // Declared ahead of the recording clock and the simulated bus, which are both built from it.
    // Members are constructed in declaration order, so moving it below them would hand them a
    // clock that does not exist yet.
    VirtualClock virtualClock{1000, true};
    RecordingClock clock{virtualClock};
    SimUsb usb{virtualClock};
    UsbEnv env;
    CaptureSink sink;
    std::vector<std::unique_ptr<SimCamera>> cameras;
    std::vector<BaseImpl *> objects;

private:
    // Read by the member initialiser, which runs before the constructor body and before a test can
    // store flags of its own. That makes it the value to restore.
    uint32_t savedFlags_ = g_privateFlags.load();
};

// Opens each table entry of each class and checks that the core, device and processing parts are
// bases of one object and point at one another, then compares the class's traits with its row in
// kClasses.
TEST_F(UsbModels, EveryFactoryBuildsAWiredObject)
{
    camera();
    // Any chip id is taken, so that every model's open gets through.
    g_privateFlags.store(PRIVFLAG_BYPASS);
    size_t built = 0;
    for (const ClassRow &row : kClasses) {
        const auto entries = entriesOf(row.factory);
        ASSERT_FALSE(entries.empty()) << row.name;
        for (const ModelEntry *e : entries) {
            BaseImpl *o = open(*e);
            ASSERT_NE(o, nullptr) << row.name;
            ++built;
            // Compares the complete object's address with the plain value of the core pointer.
            // They are equal only when BaseImpl sits at offset 0 of the object.
            EXPECT_EQ(objectOf(o), static_cast<const void *>(o)) << "the core starts the object";
            ASSERT_NE(o->cam, nullptr);
            EXPECT_EQ(dynamic_cast<const void *>(o->cam), objectOf(o)) << row.name;
            EXPECT_EQ(static_cast<Cam *>(o->usb), o->cam) << row.name;
            ASSERT_NE(o->pl, nullptr);
            EXPECT_EQ(dynamic_cast<const void *>(o->pl), objectOf(o)) << row.name;
            EXPECT_EQ(o->pl->Device, o->cam) << row.name;
            // The device part holds a pointer to the pipeline's resolution index, not a copy, so a
            // change made by the pipeline is seen by the device part at once.
            EXPECT_EQ(o->cam->resIndex_, &o->pl->ResolutionIndex) << row.name;
            EXPECT_EQ(o->io != nullptr, row.io) << row.name;
            EXPECT_EQ(o->wheel, nullptr) << row.name;
            EXPECT_EQ(o->usb->endpoint_, row.endpoint2 ? 2 : 1) << row.name;
            EXPECT_EQ(o->usb->transferCount_, transfersOf(row)) << row.name;
            EXPECT_EQ(o->usb->c7415Mode_, row.c7415 ? 1 : 0) << row.name;
            EXPECT_EQ(o->pl->Is7415(), row.c7415) << row.name;
            // The pointer is compared, not the 256 bytes. A model wired to a different array with
            // equal contents fails here, as CmosModel03 would with kCurveC4 in place of kCurveC3.
            EXPECT_EQ(o->pl->ModelTable8, row.curve) << row.name;
            EXPECT_EQ(o->pl->ModelTable16, nullptr) << row.name;
            // The object is closed before the next one opens, because the whole loop shares a
            // single simulated camera. The counters after the loop then show that no handle or
            // transfer outlived its object.
            destroy(o);
        }
    }
    EXPECT_GE(built, 53u);
    EXPECT_EQ(usb.liveTransfers(), 0u);
    EXPECT_EQ(usb.counters(kBus, kAddress).openHandles, 0);
}

// Without the bypass flag a wrong chip id fails the open, but the factory still returns an object.
// The failure is kept in openResult_ and traced, and the lack of PlbOpen lines shows that the
// restore step was not entered.
TEST_F(UsbModels, FailedFirstOpenStillGivesAHandleWithoutTheRestore)
{
    camera(); // its chip-id register answers 0: never the expected sensor
    trace(kLogErrorMask);
    BaseImpl *o = open(entryOf(NewSonyCmosModel14));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->cam->openResult_, E_GEN_FAILURE);
    EXPECT_TRUE(sink.has("FirstOpen: HrOpen = 0x8007001f"));
    EXPECT_EQ(count("PlbOpen"), 0u);
}

TEST_F(UsbModels, AcceptAnyFlagSkipsTheRestoreAfterAGoodOpen)
{
    SimCamera &cam = camera();
    cam.regs.setReg(0xFFFF, 0x511A);
    // The bypass flag is the point of this test: the open itself succeeds with S_OK, yet no
    // PlbOpen line may appear. Success of the open is thus not enough for the restore to run.
    trace(kLogErrorMask | PRIVFLAG_BYPASS);
    BaseImpl *o = open(entryOf(NewSonyCmosModel14));
    EXPECT_EQ(o->cam->openResult_, S_OK);
    EXPECT_TRUE(sink.has("FirstOpen: HrOpen = 0x00000000"));
    EXPECT_EQ(count("PlbOpen"), 0u);
}

// Deletes one object through each of its three base pointers in turn. Every route must run the
// same four destructors, in the reverse order of construction, and leave no handle open, which
// depends on the virtual destructors of the bases.
TEST_F(UsbModels, EveryDestructorEntryDestroysTheWholeObjectInOrder)
{
    camera();
    enum Entry { Core, Device, Processing };
    for (Entry entry : {Core, Device, Processing}) {
        g_privateFlags.store(PRIVFLAG_BYPASS);
        BaseImpl *o = open(entryOf(NewCcdModel02));
        // The test deletes this object itself, through a pointer of its choice, so it has to leave
        // the fixture's list first.
        objects.erase(std::remove(objects.begin(), objects.end(), o), objects.end());
        trace(kLogInfoMask | PRIVFLAG_BYPASS);
        // Tracing starts only after the open, and the sink is emptied of the previous round's
        // lines, so the order below comes from this round's destruction alone.
        sink.lines.clear();
        switch (entry) {
        case Core:
            delete o;
            break;
        case Device:
            delete o->cam;
            break;
        case Processing:
            delete o->pl;
            break;
        }
        std::vector<std::string> order;
        // A line counts when it is exactly the tag or the tag followed by a colon. A line such as
        // "~CameraX" would begin with "~Cam" but is not taken for it, because the next character
        // is not a colon.
        for (const auto &l : sink.lines)
            for (const char *tag : {"~PlBase", "~CUsb", "~Cam", "~BaseImpl"})
                if (l.rfind(tag, 0) == 0 &&
                    (l.size() == std::strlen(tag) || l[std::strlen(tag)] == ':'))
                    order.push_back(tag);
        EXPECT_EQ(order, (std::vector<std::string>{"~PlBase", "~CUsb", "~Cam", "~BaseImpl"}))
            << entry;
        EXPECT_EQ(usb.counters(kBus, kAddress).openHandles, 0) << entry;
        setLogSink(nullptr, 0);
    }
}

// Checks the curves' shape, not their exact bytes: they start at 0, never fall, stay within a
// tolerance of the straight line and join it exactly from a given input upwards.
TEST(CmosCurves, RiseMonotonicallyAndMeetTheIdentity)
{
    struct Case {
        const char *name;
        const uint8_t *curve;
        int tolerance;
        int identityFrom;
    };
    // Curve A may differ from its input by at most 4 and must return the input unchanged from 173
    // to 255. Curve D may stray by 15 and meets the line at 224.
    const Case cases[] = {{"A", kCurveA, 4, 173},
                          {"B", kCurveB, 5, 216},
                          {"C", kCurveC3, 5, 216},
                          {"D", kCurveD, 15, 224}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.curve[0], 0) << c.name;
        for (int i = 1; i < 256; ++i)
            EXPECT_GE(c.curve[i], c.curve[i - 1]) << c.name << " at " << i;
        for (int i = 0; i < 256; ++i) {
            EXPECT_LE(std::abs(c.curve[i] - i), c.tolerance) << c.name << " at " << i;
            if (i >= c.identityFrom) {
                EXPECT_EQ(c.curve[i], i) << c.name << " at " << i;
            }
        }
    }
    // The first check compares addresses and the second compares contents. The two curves are
    // separate arrays with the same 256 bytes, which is why the class table can tell CmosModel03
    // from CmosModel04 by pointer.
    EXPECT_NE(kCurveC3, kCurveC4);
    EXPECT_EQ(std::memcmp(kCurveC3, kCurveC4, 256), 0);
    // Curve D maps its lowest ten inputs to black. At input 9 that is a distance of 9 from the
    // line, still inside the tolerance of 15 given above.
    for (int i = 0; i <= 9; ++i)
        EXPECT_EQ(kCurveD[i], 0) << i;
}

TEST_F(UsbModels, InitSensorRunsThePipelineStepFirst)
{
    // The sensor answers 0 to every read; the bypass flag lets the models whose start honours it
    // go on, the others time out.
    camera();
    g_privateFlags.store(PRIVFLAG_BYPASS);
    struct Case {
        ModelFactory factory;
        HRESULT result;
    };
    // The expected result also settles the trace: E_GEN_FAILURE must come with the chip id timeout
    // line and S_OK without it, as the comparison of timedOut with the result checks in both
    // directions.
    const Case cases[] = {
        {New7415Model01, E_GEN_FAILURE}, {New7415Model02, E_GEN_FAILURE},
        {New7415Model03, E_GEN_FAILURE}, {New7415Model04, S_OK},
        {New7415Model05, E_GEN_FAILURE}, {New7415Model06, E_GEN_FAILURE},
        {New7415Model07, S_OK},          {New7415Model08, S_OK},
        {New7415Model09, E_GEN_FAILURE}, {New7415Model10, S_OK},
        {New7415Model11, E_GEN_FAILURE}, {New7415Model12, E_GEN_FAILURE},
        {New7415Model13, E_GEN_FAILURE}, {New7415Model14, S_OK},
        {New7415Model15, S_OK},
    };
    for (const Case &c : cases) {
        BaseImpl *o = open(entryOf(c.factory));
        const std::string name = o->model->name;
        // Switched on after the open, so that the first line in the sink belongs to InitSensor.
        // Lines from the open would otherwise stand before InitPipeLineStep1 and break the order
        // check.
        trace(kLogErrorMask | kLogInfoMask | PRIVFLAG_BYPASS);
        sink.lines.clear();
        // Cleared by hand so that the 1 read afterwards can only have been set during InitSensor.
        // The index check works the same way with the argument 1. Both must hold even for the
        // models whose sensor start then fails.
        o->pl->DeviceReady = 0;
        EXPECT_EQ(o->InitSensor(1), c.result) << name;
        EXPECT_EQ(o->pl->ResolutionIndex, 1) << "the pipeline step ran";
        EXPECT_EQ(o->pl->DeviceReady, 1);
        const bool timedOut =
            std::any_of(sink.lines.begin(), sink.lines.end(), [](const std::string &l) {
                return l.rfind("InitSensor: chipid timeout, chipid = 0x0000", 0) == 0;
            });
        EXPECT_EQ(timedOut, c.result == E_GEN_FAILURE) << name;
        // Stops the test here if nothing was traced, because front() on the next line needs at
        // least one line.
        ASSERT_FALSE(sink.lines.empty());
        EXPECT_EQ(sink.lines.front().rfind("InitPipeLineStep1", 0), 0u) << sink.lines.front();
        destroy(o);
        setLogSink(nullptr, 0);
    }
}

TEST_F(UsbModels, CcdAndUsb3CmosModelsHaveTheirOwnStart)
{
    const ModelFactory factories[] = {
        NewCcdModel01,  NewCcdModel02,  NewCcdModel03,  NewCcdModel04,  NewCcdModel05,
        NewCcdModel06,  NewCcdModel07,  NewCcdModel08,  NewCcdModel09,  NewCcdModel10,
        NewCcdModel11,  NewCcdModel12,  NewCcdModel13,  NewCcdModel14,  NewCcdModel15,
        NewCcdModel16,  NewCcdModel17,  NewCmosModel01, NewCmosModel02, NewCmosModel03,
        NewCmosModel04, NewCmosModel05, NewCmosModel06};
    // Each factory gets a new simulated camera and drops it again after its object is destroyed,
    // so register values written by one model's start cannot influence the next model's.
    for (ModelFactory f : factories) {
        camera();
        g_privateFlags.store(PRIVFLAG_BYPASS);
        BaseImpl *o = open(entryOf(f));
        trace(kLogErrorMask | PRIVFLAG_BYPASS);
        sink.lines.clear();
        // Whatever the simulated sensor answers, the start is the model's own.
        EXPECT_NE(o->InitSensor(0), E_NOTIMPL);
        EXPECT_EQ(count("InitSensor: pending"), 0u);
        destroy(o);
        cameras.clear();
        setLogSink(nullptr, 0);
    }
}

// One stop step as the device saw it.
std::string describe(const SimRegRequest &r)
{
    char text[48];
    // Turns a request into the short text used in the step tables. Request 0x0B with index 0x0a00
    // and value 0 becomes "reg 0a00=0000". Request 0x26 keeps a prefix of its own, so that the two
    // kinds of register write cannot be confused in a table.
    switch (r.request) {
    case 0x0B:
        std::snprintf(text, sizeof text, "reg %04x=%04x", r.plainIndex, r.plainValue);
        break;
    case 0x26:
        std::snprintf(text, sizeof text, "r26 %04x=%04x", r.plainIndex, r.plainValue);
        break;
    case 0x0E:
        std::snprintf(text, sizeof text, "fpga %04x=%04x", r.plainIndex, r.plainValue);
        break;
    case 0x01:
        std::snprintf(text, sizeof text, "stage %u", r.value);
        break;
    default:
        // Other requests are shown by their code alone, for example "req 2a". Their index and
        // value do not appear in the text, so the tables do not check them.
        std::snprintf(text, sizeof text, "req %02x", r.request);
        break;
    }
    return text;
}

// Runs StopSensor for each model class and compares both the requests the device received and the
// pauses between them with a table row. Classes that stop alike share a row; an empty list states
// that nothing may be sent.
TEST_F(UsbModels, StopSensorEveryForm)
{
    struct Case {
        std::vector<ModelFactory> factories; // every class of the row
        const char *name;
        std::vector<std::string> steps; // 32-bit FPGA writes show their low half
        std::vector<uint32_t> sleeps;
    };
    // Steps and sleeps are two separate lists, so a row fixes the order within each but not how
    // they interleave. CmosModel05 and CmosModel06 show that order counts: both send "stage 0" and
    // "reg 0100=0000", but the other way round, with the pauses swapped as well.
    const Case cases[] = {
        {{NewCcdModel04, NewCcdModel05, NewCcdModel06, NewCcdModel07, NewCcdModel08, NewCcdModel09,
          NewCcdModel12, NewCcdModel13, NewCcdModel14, NewCcdModel15, NewCcdModel16, NewCcdModel17},
         "CCD",
         {"fpga 1500=0000", "fpga 1500=0000"},
         {10}},
        {{NewCcdModel01, NewCcdModel02, NewCcdModel03},
         "CCD with trigger pause",
         {"fpga 1500=0000", "fpga 1500=0000"},
         {10, 10}},
        {{NewCcdModel10, NewCcdModel11},
         "CCD 10/11",
         {"fpga 0000=0003", "fpga 1500=0000", "fpga 1500=0000"},
         {10, 10}},
        {{NewSonyCmosModel05},
         "CSonyCmosModel05",
         {"reg 0a00=0000", "reg 0a00=0000", "r26 3009=0001"},
         {20}},
        {{NewSonyCmosModel06}, "CSonyCmosModel06", {"reg 0a00=0000", "reg 0a00=0000"}, {10}},
        {{NewSonyCmosModel13}, "CSonyCmosModel13", {"reg 0a00=0000", "reg 0a00=0000"}, {10}},
        {{NewSonyCmosModel07, NewSonyCmosModel08, NewSonyCmosModel09},
         "standby table",
         {"r26 3002=0001", "r26 3000=0001"},
         {20}},
        {{NewSonyCmosModel10, NewSonyCmosModel12},
         "CSonyCmosModel10/12",
         {"reg 0a00=0000", "reg 1002=0001"},
         {}},
        {{NewSonyCmosModel11},
         "CSonyCmosModel11",
         {"reg 0a00=0000", "reg 0a00=0000", "reg 1000=0003"},
         {10}},
        {{NewSonyCmosModel14},
         "CSonyCmosModel14",
         {"reg 0a00=0000", "reg 0a00=0000", "reg 1000=0001"},
         {10}},
        {{NewSonyCmosModel15, NewSonyCmosModel17},
         "CSonyCmosModel15/17",
         {"reg 0a00=0000", "reg 2700=0000", "reg e000=0000", "reg f000=0000"},
         {20, 20, 100, 20, 20}},
        {{NewSonyCmosModel16, NewSonyCmosModel18}, "CSonyCmosModel16/18", {"reg 1002=0001"}, {10}},
        {{NewSonyCmosModel19, NewSonyCmosModel21},
         "CSonyCmosModel19/21",
         // The readout stop (stop table, flush, restart with count 0), then the fan.
         {"reg b600=0000", "reg 1000=0800", "reg 1000=0000", "reg 0a00=0000", "req 2a",
          "reg e800=0000", "reg e800=0001", "reg 0a00=0000", "req 2a", "reg e800=0000",
          "reg e800=0001", "reg 0a00=0000", "reg 2700=0000", "reg e000=0000", "reg f000=0000"},
         {1, 1, 1, 1, 1, 1, 1, 1, 20, 20, 100, 20, 20}},
        {{NewSonyCmosModel20, NewSonyCmosModel22}, "CSonyCmosModel20/22", {"reg 0100=0000"}, {10}},
        {{NewSonyCmosModel23},
         "CSonyCmosModel23",
         {"reg 0a00=0000", "reg 1000=0000", "reg 1100=0000"},
         {}},
        {{NewCmosModel01}, "CCmosModel01", {"stage 0", "reg 301a=10c8"}, {10, 20}},
        {{NewCmosModel02}, "CCmosModel02", {"stage 0", "reg 000d=0001", "reg 000d=0000"}, {10, 30}},
        {{NewCmosModel03, NewCmosModel04},
         "CCmosModel03/04",
         {"stage 0", "reg 0103=0100"},
         {10, 30, 20}},
        {{NewCmosModel05}, "CCmosModel05", {"stage 0", "reg 0100=0000"}, {10, 20}},
        {{NewCmosModel06}, "CCmosModel06", {"reg 0100=0000", "stage 0"}, {20, 10}},
        {{New7415Model05, New7415Model06, New7415Model07, New7415Model08, New7415Model10,
          New7415Model13, New7415Model01, New7415Model02, New7415Model03, New7415Model04,
          New7415Model09, New7415Model11, New7415Model12, New7415Model14, New7415Model15},
         "C7415 models (nothing to do at stop)",
         {},
         {}},
        {{NewCmosModel07}, "CCmosModel07", {}, {}},
        {{NewCmosModel09}, "CCmosModel09", {"reg 000d=0001"}, {}},
        {{NewCmosModel10}, "CCmosModel10 (FPGA 0x0A00 writes not shown)", {"reg 3003=0001"}, {10}},
        {{NewCmosModel11}, "CCmosModel11", {"reg 000d=0001", "reg 000d=0000"}, {10}},
        {{NewCmosModel12}, "CCmosModel12", {"reg 0103=0001"}, {100}},
        {{NewCmosModel13}, "CCmosModel13 (request 0x13)", {"req 13", "req 13"}, {}},
        {{NewCmosModel14}, "CCmosModel14", {"reg 0103=0001"}, {10}},
        {{NewSonyCmosModel24},
         "CSonyCmosModel24",
         {"reg 0a00=0000", "reg 0a00=0000", "reg 1000=0000", "reg 1100=0000"},
         {10}},
        {{NewCmosModel08}, "CCmosModel08", {"reg 0a00=0000", "reg 1000=0000", "reg 1100=0000"}, {}},
        {{NewSonyCmosModel01, NewSonyCmosModel03, NewSonyCmosModel04},
         "CSonyCmosModel01/03/04",
         {"reg 0a00=0000", "reg 1002=0001"},
         {}},
        {{NewSonyCmosModel02},
         "CSonyCmosModel02",
         {"reg 0a00=0000", "reg 0a00=0000", "r26 3003=0001"},
         {10, 10}},
    };
    size_t classes = 0;
    for (const Case &c : cases) {
        for (size_t k = 0; k < c.factories.size(); ++k) {
            SimCamera &cam = camera();
            g_privateFlags.store(PRIVFLAG_BYPASS);
            BaseImpl *o = open(entryOf(c.factories[k]));
            // The open has already sent requests and may have slept. Both records are emptied here
            // so that they hold the stop sequence and nothing before it.
            cam.regs.clearLog();
            clock.sleeps.clear();
            o->StopSensor();
            std::vector<std::string> steps;
            // Requests with code 0x0D are left out of the comparison, so a row does not claim to
            // list the complete traffic of a stop.
            for (const auto &r : cam.regs.log())
                if (r.request != 0x0D)
                    steps.push_back(describe(r));
            EXPECT_EQ(steps, c.steps) << c.name << " #" << k;
            EXPECT_EQ(clock.sleeps, c.sleeps) << c.name << " #" << k;
            destroy(o);
            cameras.clear();
            ++classes;
        }
    }
    // Adds up the factories over the rows and compares the sum with the 70 classes of kClasses. A
    // model class added there but forgotten here makes the test fail instead of going untested.
    EXPECT_EQ(classes, std::size(kClasses)) << "every class has its row";
}

// The stop sequence and the software trigger treat a failed write differently: the stop goes on to
// its last step and reports that step's result, while the CCD trigger gives up at once and returns
// the error.
TEST_F(UsbModels, StopSensorCarriesOnAfterAFailureAndReturnsTheLastResult)
{
    SimCamera &cam = camera();
    g_privateFlags.store(PRIVFLAG_BYPASS);
    BaseImpl *o = open(entryOf(NewSonyCmosModel14));
    auto *model = dynamic_cast<CSonyCmosModel14 *>(o);
    ASSERT_NE(model, nullptr);
    cam.regs.clearLog();
    // The first of the three writes fails. The result is still S_OK, since the last write
    // succeeded, and the log of three entries shows that the two later writes were sent after the
    // failure.
    cam.regs.failRequest(1, kUsbErrorPipe);
    EXPECT_EQ(model->StopSensorSteps(), S_OK);
    EXPECT_EQ(cam.regs.log().size(), 3u);

    cam.regs.clearLog();
    // This time the third and last write fails, so its error becomes the result of the whole
    // sequence.
    cam.regs.failRequest(3, kUsbErrorTimeout);
    EXPECT_EQ(model->StopSensorSteps(), UsbErrorToHresult(kUsbErrorTimeout));

    // The CCD trigger stops at a failing first write.
    destroy(o);
    // The Sony object was destroyed just before, so that this one opens the same simulated device
    // with no other handle on it.
    BaseImpl *ccd = open(entryOf(NewCcdModel02));
    cam.regs.clearLog();
    cam.regs.failRequest(1, kUsbErrorPipe);
    EXPECT_EQ(ccd->cam->TriggerSoft(5), UsbErrorToHresult(kUsbErrorPipe));
    // A failed request is logged too. One entry therefore means that the failing write was sent
    // and nothing followed it.
    EXPECT_EQ(cam.regs.log().size(), 1u);
}

TEST_F(UsbModels, ProcessStillReturnsThePipelinesRecord)
{
    camera();
    g_privateFlags.store(PRIVFLAG_BYPASS);
    BaseImpl *o = open(entryOf(NewCcdModel02));
    std::atomic<uint8_t> still{1};
    StillResult result;
    // A value the pipeline is not expected to return, so that the -1 checked below proves the
    // record was overwritten and not left as it was.
    result.status = 5;
    // Without its work buffer the pipeline reads nothing and says so.
    setStillWorkGate([](size_t) { return false; });
    o->ProcessStill(&result, nullptr, nullptr, 0x118, &still, 1);
    setStillWorkGate(nullptr);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.pixelFormat, PIXELFORMAT_NONE);
}

// A model whose still pipeline records what the still hook hands it. The hook calls the
// pipeline unqualified, so an overload for this exact class, in the class's own namespace,
// is the better match and takes the call.
class CStillModel : public UsbModel<CStillModel, CSonyCmos>
{
public:
    // Borrows the pipeline traits of an existing Sony model. What matters in this class is the
    // call that reaches the still pipeline, so it needs no traits of its own.
    static constexpr const PlUsbTraits &kPlUsb = kPlUsbSonyCmosModel14;
    static constexpr UsbTransport kTransport = {1, 4, 0};
    using UsbModel::UsbModel;
    // Both sensor hooks report success and send nothing to the device, so the simulated sensor's
    // answers play no part in starting or stopping this model.
    int32_t InitSensorSequence(uint8_t) { return S_OK; }
    int32_t StopSensorSteps() { return S_OK; }
};

class ImplStillModel final : public ImplUsb<CStillModel, uint8_t>
{
public:
    using ImplUsb<CStillModel, uint8_t>::ImplUsb;
};

// The arguments of one StillPipeline call. The pointers are kept to be compared with what the test
// passed in; they are not followed and own nothing.
struct StillCall {
    const BaseImpl *camera;
    const PlBase *pl;
    const uint8_t *rgb;
    const uint8_t *raw;
    uint8_t bits;
    const std::atomic<uint8_t> *flag;
    int32_t resIndex;
};
// Global because StillPipeline is a free function without access to the fixture. The test clears
// it before each case, so the size also tells how many calls that case made.
std::vector<StillCall> g_stillCalls;

StillResult StillPipeline(ImplUsb<CStillModel, uint8_t> &camera, PlBase *pl, uint8_t *rgb,
                          uint8_t *raw, uint8_t bits, const std::atomic<uint8_t> *flag,
                          int32_t resIndex)
{
    g_stillCalls.push_back(StillCall{&camera, pl, rgb, raw, bits, flag, resIndex});
    StillResult r{};
    r.status = 1;
    r.pixelFormat = RAW8;
    // The number depends on how many calls were recorded since the last clear: the first gives
    // 7001, a second would give 7002. The test expects 7001, which ties the returned record to
    // that single call.
    r.frame.seq = 7000 + static_cast<uint32_t>(g_stillCalls.size());
    r.frame.timestamp = 123456789;
    return r;
}

TEST_F(UsbModels, ProcessStillHandsItsArgumentsToThePipelineUnchanged)
{
    camera();
    g_privateFlags.store(PRIVFLAG_BYPASS);
    // This class is not in the model table, so the object is built directly with the model data of
    // SonyCmosModel14. It is then listed by hand, because open() is not there to do it.
    BaseImpl *o = NewUsbCamera<ImplStillModel>(kId, new CamCfg, &entryOf(NewSonyCmosModel14).model);
    objects.push_back(o);
    uint8_t rgb[4] = {}, raw[4] = {};
    std::atomic<uint8_t> still{1};
    struct Case {
        uint8_t *rgb;
        uint8_t *raw;
        int32_t bits;
        uint32_t resIndex;
        uint8_t expectedBits;
        int32_t expectedIndex;
    };
    // The bits argument arrives as 32 bits and is passed on as 8: 0x118 is 280, and its low byte
    // 0x18 is 24. The index changes from unsigned to signed, so 0xFFFFFFFF reaches the pipeline as
    // -1.
    const Case cases[] = {
        {rgb, raw, 24, 2, 24, 2},
        {nullptr, nullptr, 0x118, 0, 0x18, 0}, // bits narrowed to 8; both buffers null
        {rgb, nullptr, 48, 0xFFFFFFFFu, 48, -1},
        {nullptr, raw, 8, 5, 8, 5},
    };
    for (const Case &c : cases) {
        g_stillCalls.clear();
        StillResult result{};
        // Set to 9 so that the 1 from the recording pipeline shows that the hook stored the
        // returned record in the caller's result.
        result.status = 9;
        o->ProcessStill(&result, c.rgb, c.raw, c.bits, &still, c.resIndex);
        // Ends the test if the overload was not chosen or was called more than once, before
        // front() is used on the list.
        ASSERT_EQ(g_stillCalls.size(), 1u) << c.bits;
        const StillCall &call = g_stillCalls.front();
        EXPECT_EQ(call.camera, o);
        EXPECT_EQ(call.pl, o->pl);
        EXPECT_EQ(call.rgb, c.rgb);
        EXPECT_EQ(call.raw, c.raw);
        EXPECT_EQ(call.bits, c.expectedBits);
        EXPECT_EQ(call.flag, &still);
        EXPECT_EQ(call.resIndex, c.expectedIndex);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.pixelFormat, RAW8);
        EXPECT_EQ(result.frame.seq, 7001u);
        EXPECT_EQ(result.frame.timestamp, 123456789u);
    }
}

// --- Whole frames ------------------------------------------------------------------------------

struct FrameBuffer {
    // Allocates 64 bytes more than the record admits to and fills the memory with 0xCD. A write
    // past the frame lands in this margin, where a test can notice that the pattern has changed,
    // instead of damaging other memory.
    explicit FrameBuffer(uint32_t bytes) : memory(bytes + 64, 0xCD)
    {
        std::memset(&record, 0, sizeof(record));
        // The record points into the vector next to it and owns nothing. The vector must not be
        // resized, and a copy of this struct would still point into the original's memory.
        record.base = memory.data();
        record.data = memory.data();
        record.size = bytes;
        record.pixelFormat = RAW8;
    }
    std::vector<uint8_t> memory;
    FrontBuffer record;
};

// Writes the lowest n bytes of the value, least significant first. With n = 4, the value 41
// becomes 29 00 00 00 in hexadecimal. The caller must leave room for at + n bytes, since the index
// is not checked.
void putLe(std::vector<uint8_t> &bytes, size_t at, uint64_t value, int n)
{
    for (int i = 0; i < n; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Sends three small frames through the simulated bulk endpoint and checks that the pixels, the
// sequence number and the timestamp of each come out of its own block, then that closing leaves
// neither handles nor transfers.
TEST_F(UsbModels, SonyCmosModel14ReadsFramesWithSequenceAndTimestamp)
{
    SimCamera &cam = camera();
    cam.regs.setReg(0xFFFF, 0x511A);
    g_privateFlags.store(PRIVFLAG_BYPASS);
    BaseImpl *o = open(entryOf(NewSonyCmosModel14));
    ASSERT_EQ(o->cam->openResult_, S_OK);

    constexpr uint32_t kWidth = 64, kHeight = 32;
    // The image takes 64 * 32 = 2048 bytes and the trailer 68, which makes 2116 bytes. This must
    // stay below the transport's block size, so that a frame arrives as one short block.
    constexpr uint32_t kBytes = kWidth * kHeight + 68;
    ASSERT_LT(kBytes, o->usb->blockSize_) << "one short block per frame";
    // The jump from 42 to 44 is deliberate input: the reader has to hand on the number found in
    // the trailer and not count frames itself.
    const uint32_t seqs[3] = {41, 42, 44};
    // Raw counter values, which the reader divides by 115.2: 115200 stands for about 1000, 230400
    // for about 2000 and 1152000000 for about 10000000 in the frame's timestamp.
    const uint64_t counters[3] = {115200, 230400, 1152000000};
    for (int i = 0; i < 3; ++i) {
        // Each block is filled with its own number, 1 to 3, so the first byte of a frame tells
        // which block it was read from.
        std::vector<uint8_t> block(kBytes, static_cast<uint8_t>(i + 1));
        // In a block of 2116 bytes the sequence number starts at 2096 and the 8-byte counter at
        // 2104. Both lie in the trailer, which begins at 2048, so they leave the pixels alone.
        putLe(block, kBytes - 20, seqs[i], 4);
        putLe(block, kBytes - 12, counters[i], 8);
        usb.queueBulk(kBus, kAddress, 0x81, SimBulkPacket{block, {}, 0});
    }
    std::atomic<uint8_t> run{1};
    for (int i = 0; i < 3; ++i) {
        FrameBuffer frame(kBytes);
        EXPECT_EQ(o->pl->ReadFrame(&frame.record, kWidth, kHeight, &run), 1) << i;
        EXPECT_EQ(frame.record.trailerBytes, 68u);
        EXPECT_EQ(frame.record.frame.flag & 3u, 3u);
        EXPECT_EQ(frame.record.frame.seq, seqs[i]);
        // The expectation uses the same division in double and the same cut to an integer as the
        // reader must use. Writing round numbers here instead could fail by one where the quotient
        // falls just below a whole number.
        EXPECT_EQ(frame.record.frame.timestamp,
                  static_cast<uint64_t>(static_cast<double>(counters[i]) / 115.2))
            << i;
        EXPECT_EQ(frame.memory[0], i + 1);
    }

    cam.regs.clearLog();
    // Closed explicitly first, so that the log shows the single 0x88 request of the close. The
    // destroy that follows then has to cope with a device that is already closed.
    o->usb->CloseUSB();
    EXPECT_EQ(cam.regs.log(0x88).size(), 1u);
    destroy(o);
    EXPECT_EQ(usb.counters(kBus, kAddress).openHandles, 0);
    EXPECT_EQ(usb.liveTransfers(), 0u);
}

TEST_F(UsbModels, C7415Model05FrameOfCaseCIsByteExact)
{
    camera();
    g_privateFlags.store(PRIVFLAG_BYPASS);
    BaseImpl *o = open(entryOf(New7415Model05));
    ASSERT_EQ(o->cam->openResult_, S_OK);
    constexpr uint32_t kWidth = 3664, kHeight = 2748;
    const uint32_t bytes = kWidth * kHeight;
    const uint32_t block = o->usb->blockSize_;
    // The frame has 3664 * 2748 = 10068672 bytes. The check makes sure that the part left after
    // the full blocks is not a multiple of 16384, which is the case this test is named for; a
    // changed block size could silently turn it into another one.
    ASSERT_NE(bytes % block % 16384, 0u) << "case c";
    std::vector<uint8_t> expected(bytes);
    // The first term alone repeats every 256 bytes. Adding the number of the 4096-byte page makes
    // neighbouring pages differ: byte 0 is 0 and byte 4096 is 1. Data placed one page too early or
    // too late is therefore noticed.
    for (uint32_t i = 0; i < bytes; ++i)
        expected[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
    // Cuts the frame into packets of the transport's block size. The last packet carries only what
    // remains, which std::min takes care of.
    for (uint32_t at = 0; at < bytes; at += block) {
        const uint32_t n = std::min(block, bytes - at);
        usb.queueBulk(
            kBus, kAddress, 0x81,
            SimBulkPacket{
                std::vector<uint8_t>(expected.begin() + at, expected.begin() + at + n), {}, 0});
    }
    usb.queueBulk(kBus, kAddress, 0x81, SimBulkPacket{{}, {}, 0});
    std::atomic<uint8_t> run{1};
    FrameBuffer frame(bytes);
    EXPECT_EQ(o->pl->ReadFrame(&frame.record, kWidth, kHeight, &run), 1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame.memory.begin()));
    // The first byte behind the frame must still hold the fill pattern, which shows that the last,
    // partial block was not written in full past the end.
    EXPECT_EQ(frame.memory[bytes], 0xCD);
}

// Uses a model registered by test code to cover what the built-in classes do not have: a wheel
// pointer, and counters that show how often the start and stop hooks were reached through the
// core.
TEST_F(UsbModels, TestModelWithFilterWheelFlagGetsItsWheelPointer)
{
    const ModelEntry &e = RegisterUsbTestModel();
    EXPECT_EQ(e.fieldCount, 2);
    EXPECT_EQ(e.fanOffAtClose, 0);
    SimCamera &cam = camera();
    g_privateFlags.store(PRIVFLAG_BYPASS);
    BaseImpl *o = open(e);
    ASSERT_NE(o->wheel, nullptr);
    EXPECT_EQ(dynamic_cast<const void *>(dynamic_cast<CUsbTestModel *>(o)), objectOf(o));
    EXPECT_EQ(o->cam->openResult_, S_OK);
    EXPECT_EQ(o->io, nullptr);
    auto *model = dynamic_cast<CUsbTestModel *>(o);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(o->InitSensor(0), S_OK);
    // Exactly one call each: InitSensor and StopSensor on the core must reach the model's own
    // hooks, once and not twice.
    EXPECT_EQ(model->initCalls, 1u);
    o->StopSensor();
    EXPECT_EQ(model->stopCalls, 1u);

    // Fan left running at close: the close says so and sends no fan request.
    trace(kLogInfoMask | PRIVFLAG_BYPASS);
    cam.regs.clearLog();
    o->usb->CloseUSB();
    EXPECT_TRUE(sink.has("CloseUSB: fan remain"));
    EXPECT_EQ(cam.regs.log(0x88).size(), 1u);
}

// --- Failures while the object is built ----------------------------------------------------

// A trace sink that throws once, from inside whichever constructor writes the chosen line, so
// that the parts' own constructors can be made to fail where they stand.
class ThrowingSink final : public LogSink
{
public:
    void writeLine(const char *line, size_t len, size_t stampLen) override
    {
        // The time stamp in front and the line ends behind are cut off, so that the text begins
        // with the tag the test looks for.
        std::string text(line + stampLen, len - stampLen);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // Stored before the throw, so the line that triggers the failure is on record as well.
        lines.push_back(text);
        if (throwOn && text.rfind(throwOn, 0) == 0) {
            // Cleared before throwing, for two reasons. Destructors write trace lines while the
            // exception unwinds, and a second throw from there would end the program. The test
            // also reads the null afterwards as proof that the chosen line was reached.
            throwOn = nullptr;
            throw std::runtime_error("trace line");
        }
    }
    const char *throwOn = nullptr;
    std::vector<std::string> lines;
};

enum class ThrowAt { Nothing, DevicePart, ProcessingPart };
// A global switch, because the classes below are built deep inside NewUsbCamera, where the test
// cannot pass them an argument. It must be set just before the construction and reset right after
// it.
ThrowAt g_throwAt = ThrowAt::Nothing;

// Stands in the place of the sensor family and throws from its constructor body, when its base
// CSonyCmos is already complete. The device part must then be undone, while no processing part
// exists yet.
class ThrowingFamily : public CSonyCmos
{
public:
    template <class... Args>
    explicit ThrowingFamily(Args &&...args) : CSonyCmos(std::forward<Args>(args)...)
    {
        if (g_throwAt == ThrowAt::DevicePart)
            throw std::runtime_error("device part");
    }
};

// Members are constructed after the base classes. As a member of the model below, this throws when
// the processing part is finished, so that part has to be undone too.
struct ThrowingMember {
    ThrowingMember()
    {
        if (g_throwAt == ThrowAt::ProcessingPart)
            throw std::runtime_error("after the processing part");
    }
};

class CThrowingModel : public UsbModel<CThrowingModel, ThrowingFamily>
{
public:
    static constexpr const PlUsbTraits &kPlUsb = kPlUsbSonyCmosModel14;
    static constexpr UsbTransport kTransport = {1, 4, 0};
    using UsbModel::UsbModel;
    int32_t InitSensorSequence(uint8_t) { return S_OK; }
    int32_t StopSensorSteps() { return S_OK; }
    ThrowingMember member;
};

// The object's one allocation, watched: what was handed out and what came back.
struct ObjectMemory {
    void *block = nullptr;
    int allocations = 0;
    int frees = 0;
};
ObjectMemory g_objectMemory;

class ImplThrowingModel final : public ImplUsb<CThrowingModel, uint8_t>
{
public:
    using ImplUsb<CThrowingModel, uint8_t>::ImplUsb;

    // Being a member of the most derived class, this serves the object's own allocation and not
    // those of its parts. It keeps the address so that the matching release can be recognised.
    static void *operator new(std::size_t bytes)
    {
        void *p = ::operator new(bytes);
        g_objectMemory.block = p;
        ++g_objectMemory.allocations;
        return p;
    }
    // Runs both for an ordinary delete and when a constructor throws inside the new expression,
    // where the language releases the memory by itself. The test can thus count the release in
    // either case.
    static void operator delete(void *p) noexcept
    {
        if (p == g_objectMemory.block)
            ++g_objectMemory.frees;
        ::operator delete(p);
    }
};

} // namespace
} // namespace calvex::test

// Counts how often one watched block (the configuration record) is given back.
namespace
{
// Both atomics are initialised at compile time, so the replaced operator delete can read them even
// when it is called before main or during static initialisation.
std::atomic<const void *> g_watchedBlock{nullptr};
std::atomic<int> g_watchedFrees{0};
} // namespace

// Kept out of line: the compiler must see only the operator pair, never malloc and free.
__attribute__((noinline)) void *operator new(std::size_t bytes)
{
    // A request for 0 bytes asks malloc for 1, because malloc may answer 0 with null, while
    // operator new must return a usable pointer or throw.
    if (void *p = std::malloc(bytes ? bytes : 1))
        return p;
    throw std::bad_alloc();
}

__attribute__((noinline)) void operator delete(void *p) noexcept
{
    // No block is watched most of the time and the watched pointer is then null. Testing p first
    // keeps deletes of null from being counted as releases of the record.
    if (p && p == g_watchedBlock.load())
        g_watchedFrees.fetch_add(1);
    std::free(p);
}

// The compiler may choose the sized form for a delete. It forwards to the plain form, so the
// watched record is counted once whichever form is used.
__attribute__((noinline)) void operator delete(void *p, std::size_t) noexcept
{
    ::operator delete(p);
}

namespace calvex::test
{
namespace
{

// Makes the construction fail at six successive points. For each one it checks which destructors
// ran and in what order, who freed the configuration record, and that the object's memory, the
// device handle and the transfers were all given back.
TEST_F(UsbModels, ThrowDuringConstructionUndoesWhatWasBuiltInOrder)
{
    struct Case {
        const char *what;
        const char *throwOnLine; // a constructor's own trace line, or null
        ThrowAt at;
        bool inFirstOpen;
        std::vector<std::string> undone;
        int configDeletes; // the core owns the record only once its constructor is done
    };
    // A part whose constructor throws gets no destructor call; only the finished ones are undone,
    // last first. Failing in the CUsb constructor thus leaves "~Cam" and "~BaseImpl", while a
    // failure in the first open, with the object complete, brings all four.
    const Case cases[] = {
        {"core constructor", "BaseImpl", ThrowAt::Nothing, false, {}, 0},
        {"CUsb constructor", "ctor: ", ThrowAt::Nothing, false, {"~Cam", "~BaseImpl"}, 1},
        {"sensor family", nullptr, ThrowAt::DevicePart, false, {"~CUsb", "~Cam", "~BaseImpl"}, 1},
        {"PlBase constructor",
         "PlBase",
         ThrowAt::Nothing,
         false,
         {"~CUsb", "~Cam", "~BaseImpl"},
         1},
        {"after the processing part",
         nullptr,
         ThrowAt::ProcessingPart,
         false,
         {"~PlBase", "~CUsb", "~Cam", "~BaseImpl"},
         1},
        {"first open",
         nullptr,
         ThrowAt::Nothing,
         true,
         {"~PlBase", "~CUsb", "~Cam", "~BaseImpl"},
         1},
    };
    const ModelEntry &e = entryOf(NewSonyCmosModel14);
    for (const Case &c : cases) {
        camera();
        if (c.inFirstOpen) {
            auto inner = usb.responder(kBus, kAddress);
            // Wraps the device's present responder: request 0x16 throws and the rest goes to the
            // original, copied into the lambda. The exception thus comes from inside the USB
            // traffic of the first open, after the constructors are done.
            usb.setResponder(kBus, kAddress, [inner](const SimControlRequest &r, uint8_t *data) {
                if (r.request == 0x16)
                    throw std::runtime_error("device fault");
                return inner(r, data);
            });
        }
        ThrowingSink throwing;
        throwing.throwOn = c.throwOnLine;
        // The information lines must be on, since the constructors' and destructors' trace lines
        // both trigger the failure and record the undoing.
        g_privateFlags.store(kLogInfoMask | PRIVFLAG_BYPASS);
        setLogSink(&throwing, 0);
        g_objectMemory = ObjectMemory{};
        auto *cfg = new CamCfg;
        g_watchedFrees.store(0);
        // The watch starts once the counter is zero and the record exists, so the count covers
        // this record and this construction only.
        g_watchedBlock.store(cfg);
        g_throwAt = c.at;

        EXPECT_THROW(NewUsbCamera<ImplThrowingModel>(kId, cfg, &e.model), std::runtime_error)
            << c.what;

        // Switch, sink and watch are reset before the checks. The sink is a local of this loop and
        // must not stay installed beyond it, and the record's address may be reused by later
        // allocations, whose release must not count.
        g_throwAt = ThrowAt::Nothing;
        setLogSink(nullptr, 0);
        g_watchedBlock.store(nullptr);
        EXPECT_EQ(throwing.throwOn, nullptr) << c.what << ": the line was written";
        std::vector<std::string> undone;
        for (const auto &l : throwing.lines)
            for (const char *tag : {"~PlBase", "~CUsb", "~Cam", "~BaseImpl"})
                if (l.rfind(tag, 0) == 0 &&
                    (l.size() == std::strlen(tag) || l[std::strlen(tag)] == ':'))
                    undone.push_back(tag);
        EXPECT_EQ(undone, c.undone) << c.what;
        EXPECT_EQ(g_watchedFrees.load(), c.configDeletes) << c.what;
        // When the core's constructor failed, nobody took over the record and the test still owns
        // it. In the other cases it has been freed already, and a delete here would free it twice.
        if (g_watchedFrees.load() == 0)
            delete cfg;
        // One allocation and one release of the same block: the failed construction neither leaked
        // the object's memory nor freed it twice.
        EXPECT_EQ(g_objectMemory.allocations, 1) << c.what;
        EXPECT_EQ(g_objectMemory.frees, 1) << c.what;
        EXPECT_EQ(usb.counters(kBus, kAddress).openHandles, 0) << c.what;
        EXPECT_EQ(usb.liveTransfers(), 0u) << c.what;
        cameras.clear();
    }
}

} // namespace
} // namespace calvex::test
