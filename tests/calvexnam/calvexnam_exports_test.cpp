// The stand-in network library's camera calls: looked up through its own DllPrefix, every
// answer with null arguments, and no thread or callback after _Init.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/calvexnam/nam_library.h"
#include "tests/support/task_count.h"

namespace calvex::test
{
namespace
{

// Loads the library for each test, asks it for its export prefix and looks the camera calls up by
// that prefix. One test walks a table of calls with null arguments, checking both the answers and
// what happens to the caller's memory; another starts the library with a real callback and checks
// that nothing runs behind it. A separate test covers the two helpers that read the text fields of
// a device record.
class NamExports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fatal failures here keep the test body from running, so the tests can use lib and prefix
        // without checking them again.
        ASSERT_TRUE(lib.loaded());
        auto prefixFn = lib.get<const char *(*)()>("DllPrefix");
        ASSERT_NE(prefixFn, nullptr);
        ASSERT_NE(prefixFn(), nullptr);
        prefix = prefixFn();
    }

    // The export prefix + "_" + op, typed like its declaration.
    template <typename F> F op(const char *name) const
    {
        // With the prefix Calvexnam, the name Init becomes Calvexnam_Init. F is not checked
        // against the export, so a wrong type shows only when the call is made.
        return lib.get<F>((prefix + "_" + name).c_str());
    }

    NamLibrary lib;
    std::string prefix;
};

TEST_F(NamExports, PrefixIsCalvexnam)
{
    EXPECT_EQ(prefix, "Calvexnam");
}

TEST_F(NamExports, EveryCameraCallAnswersWithoutCrashingOnNullArguments)
{
    WexonamDevice dev;
    // A pattern other than zero makes a write visible, even one that only clears the record;
    // before keeps the copy to compare with.
    std::memset(&dev, 0xAB, sizeof dev);
    const WexonamDevice before = dev;
    uint8_t buf[64];
    std::memset(buf, 0x5C, sizeof buf);
    // The start values are nonzero so that an output set to 0 can be told from one left alone: w
    // and h must become 0, v must stay 3.
    int w = 7, h = 9, v = 3;

    struct Case {
        const char *name;
        // The pointer arrives untyped because the entries have different signatures; each lambda
        // casts it back to its own declaration before calling.
        std::function<void(void *fn)> check;
    };
    // Order matters: Init comes first and Fini last, so the calls between them run on a started
    // library.
    const Case cases[] = {
        {"Init",
         [](void *f) {
             EXPECT_EQ(0, reinterpret_cast<decltype(&Calvexnam_Init)>(f)(nullptr, nullptr));
         }},
        {"PriFlag",
         [](void *f) { EXPECT_EQ(0, reinterpret_cast<decltype(&Calvexnam_PriFlag)>(f)(0, 1)); }},
        {"Enum",
         [&](void *f) {
             EXPECT_EQ(0, reinterpret_cast<decltype(&Calvexnam_Enum)>(f)(&dev, 64));
             EXPECT_EQ(0, std::memcmp(&dev, &before, sizeof dev)) << "array must stay untouched";
             EXPECT_EQ(0, reinterpret_cast<decltype(&Calvexnam_Enum)>(f)(nullptr, 64));
         }},
        {"Open",
         [&](void *f) {
             auto fn = reinterpret_cast<decltype(&Calvexnam_Open)>(f);
             EXPECT_EQ(nullptr, fn(&dev));
             EXPECT_EQ(nullptr, fn(nullptr));
         }},
        {"Close",
         [](void *f) { EXPECT_EQ(-1, reinterpret_cast<decltype(&Calvexnam_Close)>(f)(nullptr)); }},
        {"Stop",
         [](void *f) { EXPECT_EQ(-1, reinterpret_cast<decltype(&Calvexnam_Stop)>(f)(nullptr)); }},
        {"StartPullModeWithCallback",
         [](void *f) {
             EXPECT_EQ(-1, reinterpret_cast<decltype(&Calvexnam_StartPullModeWithCallback)>(f)(
                               nullptr, nullptr));
         }},
        {"get_Para",
         [&](void *f) {
             auto fn = reinterpret_cast<decltype(&Calvexnam_get_Para)>(f);
             EXPECT_EQ(-1, fn(nullptr, 1, &v));
             // A failed get_Para leaves the output as it was, unlike get_Size below, which clears
             // both of its outputs and still answers -1.
             EXPECT_EQ(3, v);
             EXPECT_EQ(-1, fn(nullptr, 1, nullptr));
         }},
        {"put_Para",
         [](void *f) {
             EXPECT_EQ(-1, reinterpret_cast<decltype(&Calvexnam_put_Para)>(f)(nullptr, 1, 5));
         }},
        {"get_Device",
         [&](void *f) {
             auto fn = reinterpret_cast<decltype(&Calvexnam_get_Device)>(f);
             EXPECT_EQ(-1, fn(nullptr, &dev));
             EXPECT_EQ(0, std::memcmp(&dev, &before, sizeof dev));
             EXPECT_EQ(-1, fn(nullptr, nullptr));
         }},
        {"get_Size",
         [&](void *f) {
             auto fn = reinterpret_cast<decltype(&Calvexnam_get_Size)>(f);
             EXPECT_EQ(-1, fn(nullptr, &w, &h));
             EXPECT_EQ(0, w);
             EXPECT_EQ(0, h);
             EXPECT_EQ(-1, fn(nullptr, nullptr, nullptr));
         }},
        {"get_Resolution",
         [&](void *f) {
             auto fn = reinterpret_cast<decltype(&Calvexnam_get_Resolution)>(f);
             WexonamResolution res;
             // This call answers 0 even for null arguments, where the neighbouring getters answer
             // -1; the contents of res are not checked.
             EXPECT_EQ(0, fn(&dev, &res));
             EXPECT_EQ(0, fn(nullptr, nullptr));
         }},
        {"PullImage",
         [&](void *f) {
             auto fn = reinterpret_cast<decltype(&Calvexnam_PullImage)>(f);
             EXPECT_EQ(-1, fn(nullptr, buf, 24, nullptr, nullptr));
             // The ASSERT returns from the lambda at the first changed byte, which avoids up to 64
             // repeated failures; the table goes on with the next case.
             for (uint8_t b : buf)
                 ASSERT_EQ(0x5C, b) << "buffer must stay untouched";
             EXPECT_EQ(-1, fn(nullptr, nullptr, 24, nullptr, nullptr));
         }},
        {"Record",
         [](void *f) {
             auto fn = reinterpret_cast<decltype(&Calvexnam_Record)>(f);
             EXPECT_EQ(-1, fn(nullptr, "/tmp/x.avi"));
             EXPECT_EQ(-1, fn(nullptr, nullptr));
         }},
        {"WriteVideo",
         [](void *f) {
             EXPECT_EQ(-1,
                       reinterpret_cast<decltype(&Calvexnam_WriteVideo)>(f)(nullptr, nullptr, 0));
         }},
        {"CloseVideo",
         [](void *f) {
             EXPECT_EQ(-1, reinterpret_cast<decltype(&Calvexnam_CloseVideo)>(f)(nullptr));
         }},
        {"VideoFrames",
         [](void *f) {
             EXPECT_EQ(-1, reinterpret_cast<decltype(&Calvexnam_VideoFrames)>(f)(nullptr));
         }},
        {"OpenVideo",
         [](void *f) {
             EXPECT_EQ(nullptr, reinterpret_cast<decltype(&Calvexnam_OpenVideo)>(f)(8, 8, 25, 0, 0,
                                                                                    nullptr, 0));
         }},
        {"Fini", [](void *f) { reinterpret_cast<decltype(&Calvexnam_Fini)>(f)(); }},
    };
    for (const Case &c : cases) {
        // Names the table entry in each failure message, since the checks themselves do not say
        // which call they belong to.
        SCOPED_TRACE(c.name);
        void *fn = op<void *>(c.name);
        // A missing export ends the whole test here, because the check would otherwise call a null
        // pointer.
        ASSERT_NE(fn, nullptr);
        c.check(fn);
    }

    // The decoder entries carry fixed names.
    auto decOpen = NAM_FN(lib, MJPGDecoderOpen);
    auto decDecode = NAM_FN(lib, MJPGDecoderDecode);
    auto decClose = NAM_FN(lib, MJPGDecoderClose);
    ASSERT_TRUE(decOpen && decDecode && decClose);
    EXPECT_EQ(nullptr, decOpen(640, 480));
    EXPECT_EQ(-1, decDecode(nullptr, nullptr, 0, nullptr));
    // The buffer and its length are valid here, so the null decoder alone must bring the -1.
    EXPECT_EQ(-1, decDecode(nullptr, buf, sizeof buf, buf));
    decClose(nullptr);
}

TEST(WexonamDevice, TextsAreReadWithoutTrustingATerminator)
{
    WexonamDevice d;
    std::memset(&d, 'x', sizeof d); // no NUL anywhere: both texts fill their fields
    // The expected lengths are the field sizes, 128 and 516: a reader that ran on past the id
    // would also pick up the x bytes of the name.
    EXPECT_EQ(std::string(128, 'x'), wexonamDeviceId(d));
    EXPECT_EQ(std::string(516, 'x'), wexonamDeviceName(d));
    std::strcpy(d.id, "tcp://10.0.0.7");
    // Only nine bytes are overwritten, eight letters and the NUL; the 507 x bytes behind them must
    // not appear in the result.
    std::strcpy(d.name, "Camera 1");
    EXPECT_EQ("tcp://10.0.0.7", wexonamDeviceId(d));
    EXPECT_EQ("Camera 1", wexonamDeviceName(d));
}

// Receives the library's events: the context pointer given to init leads the static function back
// to this object, where the count is raised under the mutex and the waiting test is woken.
struct CallbackProbe {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    static void onEvent(unsigned, unsigned, void *ctx, WexonamEventExtra *)
    {
        auto *p = static_cast<CallbackProbe *>(ctx);
        std::lock_guard<std::mutex> lock(p->m);
        ++p->calls;
        p->cv.notify_all();
    }
};

TEST_F(NamExports, InitStartsNoThreadAndNeverCallsBack)
{
    auto init = op<decltype(&Calvexnam_Init)>("Init");
    auto priFlag = op<decltype(&Calvexnam_PriFlag)>("PriFlag");
    auto fini = op<decltype(&Calvexnam_Fini)>("Fini");
    ASSERT_TRUE(init && priFlag && fini);

    // Constructed before init, so that a thread started by init would count as new.
    const NewTasks tasks;
    CallbackProbe probe;
    EXPECT_EQ(0, init(&CallbackProbe::onEvent, &probe));
    EXPECT_EQ(0, priFlag(0, 1));
    EXPECT_EQ(tasks.settleAt(0), 0u);

    // Waiting out the whole window is the point: a callback may come at any time in it.
    std::unique_lock<std::mutex> lock(probe.m);
    // With a predicate, wait_for returns the predicate's last value, so false means no call was
    // counted by the end of the 200 ms. A spurious wake-up does not end the wait, and a call made
    // before the lock was taken is seen too.
    EXPECT_FALSE(
        probe.cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return probe.calls > 0; }));
    // Released before fini, since a callback arriving during the shutdown would otherwise block on
    // the mutex this thread holds.
    lock.unlock();
    fini();
}

} // namespace
} // namespace calvex::test
