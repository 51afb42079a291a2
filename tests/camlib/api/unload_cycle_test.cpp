// A program or a GenTL consumer may load and unload the library many times: each
// dlopen/dlclose cycle must hand back everything the cycle took, including what load and
// the first use of enumeration, hot plug, the luminance tables and the GenTL transport
// build on the heap.

#include <dlfcn.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "tests/support/paths/test_paths.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace
{

const std::string kLibrary = std::string(CALVEX_OUT_DIR) + "/libcalvexcam.so";
const std::string kProducer = std::string(CALVEX_TLSIM_DIR) + "/tlsim.cti";

template <class F> F sym(void *lib, const char *name)
{
    return reinterpret_cast<F>(dlsym(lib, name));
}

void onChange(void *) {}

bool listsGentlCamera(unsigned (*enumV2)(WexocamDeviceV2 *))
{
    WexocamDeviceV2 list[128] = {};
    const unsigned n = enumV2(list);
    for (unsigned i = 0; i < n && i < 128; ++i)
        if (std::strcmp(list[i].id, "^0^camA") == 0)
            return true;
    return false;
}

// Loads the library and uses what builds state on the heap: hot plug, enumeration, the
// luminance tables and the GenTL transport up to a described camera. 0 when every step
// worked, else the number of the failed step.
int loadAndUse(void **handle)
{
    void *lib = *handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return 2;
    auto version = sym<const char *(*)()>(lib, "Calvexcam_Version");
    auto enumV2 = sym<unsigned (*)(WexocamDeviceV2 *)>(lib, "Calvexcam_EnumV2");
    auto hotPlug = sym<void (*)(CalvexcamNotifyCallback, void *)>(lib, "Calvexcam_HotPlug");
    auto clarity =
        sym<double (*)(const void *, int, unsigned, unsigned)>(lib, "Calvexcam_calc_ClarityFactor");
    auto initGentl =
        sym<int (*)(const char *const *, CalvexcamNotifyCallback, void *)>(lib, "DllInitGenTL");
    if (!version || !enumV2 || !hotPlug || !clarity || !initGentl)
        return 3;
    if (!version() || !*version())
        return 4;
    hotPlug(onChange, nullptr);
    WexocamDeviceV2 list[128] = {};
    enumV2(list);
    // A 24-bit image: the factor weighs each pixel through the luminance tables.
    uint8_t bgr[16 * 16 * 3];
    for (size_t i = 0; i < sizeof bgr; ++i)
        bgr[i] = static_cast<uint8_t>(i * 37);
    if (!(clarity(bgr, 24, 16, 16) > 0.0))
        return 5;
    const char *producers[] = {kProducer.c_str(), nullptr};
    if (initGentl(producers, onChange, nullptr) != 1)
        return 6;
    // The transport's thread loads the producer and describes its cameras, which fills a
    // run-time model slot: wait (bounded) until enumeration lists one.
    bool listed = false;
    for (int i = 0; i < 10000 && !(listed = listsGentlCamera(enumV2)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return listed ? 0 : 7;
}

// One load, use and unload.
int cycle()
{
    void *lib = nullptr;
    if (const int err = loadAndUse(&lib))
        return err;
    if (dlclose(lib) != 0)
        return 8;
    // Really unmapped: a library that stayed loaded would hide whatever unload forgets.
    if (void *still = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        return 9;
    }
    return 0;
}

#ifdef CALVEX_SANITIZED
// LeakSanitizer names what a cycle kept: a few cycles show it.
constexpr int kWarmUpCycles = 1;
constexpr int kMeasuredCycles = 2;
#else
constexpr int kWarmUpCycles = 2;
constexpr int kMeasuredCycles = 8;
#endif

// One cycle on a thread of its own, then the test producer's state put back as it was.
// The thread's exit hands its allocator cache back, so the heap count afterwards holds only
// what the cycle kept; the producer stays loaded and would otherwise grow its call log.
int isolatedCycle()
{
    int err = 0;
    std::thread([&err] { err = cycle(); }).join();
    if (err)
        return err;
    void *sim = dlopen(kProducer.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!sim)
        return 20;
    auto reset = sym<void (*)()>(sim, "tlsim_reset");
    if (reset)
        reset();
    dlclose(sim);
    return reset ? 0 : 21;
}

// In a child process: the library's per-process state starts fresh, and the heap counts
// see only this scenario. Sends the heap growth over the measured cycles down fd.
int cycleAndMeasure(int fd)
{
    for (int i = 0; i < kWarmUpCycles; ++i)
        if (const int err = isolatedCycle())
            return err;
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < kMeasuredCycles; ++i)
        if (const int err = isolatedCycle())
            return 30 + err;
    const size_t after = mallinfo2().uordblks;
    const int64_t growth = static_cast<int64_t>(after) - static_cast<int64_t>(before);
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's allocator keeps its own counts: ask LeakSanitizer instead (it runs with
    // AddressSanitizer only).
    if (__lsan_do_recoverable_leak_check() != 0)
        return 60;
#endif
    return write(fd, &growth, sizeof growth) == sizeof growth ? 0 : 61;
}

TEST(LibraryUnload, RepeatedLoadAndUnloadKeepsTheHeapFlat)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        alarm(60); // a hang in load or unload fails the test instead of stalling it
        _exit(cycleAndMeasure(fds[1]));
    }
    close(fds[1]);
    int64_t growth = -1;
    const ssize_t got = read(fds[0], &growth, sizeof growth);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "failed step";
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof growth));
    // Every cycle repeats the same allocations, so after the warm-up a cycle that frees what
    // it took leaves the count where it was (the allocator may keep a chunk or so of its
    // own once). A cycle that keeps even one allocation adds at least the smallest chunk.
#ifndef CALVEX_SANITIZED
    // (A sanitizer's allocator bypasses these counts; LeakSanitizer judged the cycles above.)
    constexpr int64_t kSmallestChunk = 32;
    EXPECT_LT(growth, kMeasuredCycles * kSmallestChunk)
        << "bytes kept by " << kMeasuredCycles << " load/unload cycles";
#endif
}

// A program that ends without closing the library: unload runs from the exit sequence while
// the hot-plug and GenTL threads still run, after the static objects made since load are gone.
TEST(LibraryUnload, ProcessExitStopsTheRunningThreads)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(60);
        void *lib = nullptr;
        if (const int err = loadAndUse(&lib))
            _exit(err);
        // Nothing thrown from the exit sequence may reach the test framework in the child.
        []() noexcept { std::exit(0); }();
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step";
}

} // namespace
