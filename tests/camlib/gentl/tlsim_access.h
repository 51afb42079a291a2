/*
 * Loads a simulated producer library into the test process and drives a TLMngr against it one scan
 * at a time. Sim calls the library's exported functions by name, resets them on construction and
 * reads the log back as text. With ManagerFixture a test calls start, which returns once loading
 * is done, then pass to move the scan on, and listed or notified to see the outcome. The manager
 * is given plain pointers to the fixture's clock and model table, so it has to stop before they
 * are destroyed.
 */
#pragma once
// The test producer's controls, reached through dlopen of its own path, and a manager on a
// virtual clock with its own model table.

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/trace_log.h"
#include "camlib/gentl/tl_registry.h"
#include "camlib/models/model_table.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/gentl/producer/tlsim_control.h"
#include "tests/support/paths/test_paths.h"
#include "tests/support/virtual_clock.h"

namespace calvex::gentl::test
{

inline std::string simPath(const char *name)
{
    return std::string(CALVEX_TLSIM_DIR) + "/" + name + ".cti";
}

struct Sim {
    void *dl = nullptr;
    explicit Sim(const char *name)
    {
        dl = dlopen(simPath(name).c_str(), RTLD_NOW);
        EXPECT_NE(dl, nullptr) << dlerror();
        // dlopen of a library that is still loaded returns the same image with its old state, so
        // the reset keeps an earlier test's log out of this one.
        fn<PtlsimReset>("tlsim_reset")();
    }
    ~Sim()
    {
        if (dl)
            dlclose(dl);
    }
    template <class F> F fn(const char *name) const { return reinterpret_cast<F>(dlsym(dl, name)); }
    std::string log() const
    {
        // The first call only asks for the length; the second gets one byte more, room for a
        // terminator that resize then cuts off.
        const size_t n = fn<PtlsimLog>("tlsim_log")(nullptr, 0);
        std::string s(n + 1, '\0');
        fn<PtlsimLog>("tlsim_log")(s.data(), s.size());
        s.resize(n);
        return s;
    }
    size_t count(const std::string &line) const
    {
        const std::string log = this->log();
        size_t n = 0;
        // This matches substrings, not whole lines, and restarts one character after each hit, so
        // overlapping hits count too: "aa" in "aaa" gives 2.
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    }
};

// Waits with a bound for pred.
template <class Pred> bool pollUntil(Pred pred, int timeoutMs = 10000)
{
    // The bound counts 1 ms sleeps, not elapsed time, so a slow pred stretches it. The check after
    // the loop covers the last sleep.
    for (int i = 0; i < timeoutMs; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

struct ManagerFixture : ::testing::Test {
    VirtualClock clock;
    std::vector<ModelEntry> slots = std::vector<ModelEntry>(kModelSlots);
    std::vector<const WexocamModelV2 *> list = std::vector<const WexocamModelV2 *>(kModelSlots);
    std::unique_ptr<ModelTable> models;
    std::shared_ptr<TLMngr> mngr;
    CaptureLogSink log;
    uint32_t savedFlags = g_privateFlags.load();
    int notifications = 0;
    std::mutex notifyMutex;

    ManagerFixture()
    {
        std::memset(static_cast<void *>(slots.data()), 0, slots.size() * sizeof(ModelEntry));
        models = std::make_unique<ModelTable>(slots.data(), list.data());
        g_privateFlags.store(savedFlags | 0x8300);
        log.install();
    }
    ~ManagerFixture() override
    {
        // The manager is null if start was not called. Shutdown comes first because the scan uses
        // the table that TLReleaseModels empties below.
        if (mngr)
            mngr->shutdown();
        setGentlManager(nullptr);
        g_privateFlags.store(savedFlags);
        // A run-time camera's resolution list lives with its slot, and these slots end here.
        TLReleaseModels(*models);
    }

    void start(std::vector<std::string> paths, std::string dumpDir = {})
    {
        TLMngrOptions options;
        options.clock = &clock;
        options.models = models.get();
        options.dumpDir = std::move(dumpDir);
        mngr = std::make_shared<TLMngr>(
            std::move(paths),
            [this] {
                std::lock_guard<std::mutex> lock(notifyMutex);
                ++notifications;
            },
            options);
        setGentlManager(mngr);
        ASSERT_TRUE(pollUntil([this] { return mngr->loaded(); }));
    }
    int notified()
    {
        std::lock_guard<std::mutex> lock(notifyMutex);
        return notifications;
    }
    // One scan pass: the thread is in its wait, 100 ms pass, the pass completes and the
    // thread waits again.
    void pass()
    {
        ASSERT_FALSE(mngr->modules().empty());
        // The target comes from the first module, yet all must reach it: with the first at 4, each
        // has to show 5 or more.
        const uint32_t target = mngr->modules()[0]->pass.load() + 1;
        clock.waitForWaiters(1);
        clock.Advance(100);
        ASSERT_TRUE(pollUntil([&] {
            for (const auto &m : mngr->modules()) {
                if (m->pass.load() < target)
                    return false;
            }
            return true;
        }));
        clock.waitForWaiters(1);
    }
    std::vector<std::string> listed()
    {
        std::vector<WexocamDeviceV2> devices;
        TLEnumCams(devices);
        std::vector<std::string> ids;
        for (const auto &d : devices)
            ids.push_back(d.id);
        return ids;
    }
};

} // namespace calvex::gentl::test
