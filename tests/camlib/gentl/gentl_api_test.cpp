// The GenTL transport through the exported C API of the built library, in a fresh process
// per scenario (only the first DllInitGenTL of a process acts).

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "tests/camlib/gentl/tlsim_access.h"
#include "tests/support/paths/test_paths.h"

namespace
{

using calvex::gentl::test::simPath;

std::atomic<int> g_notified{0};
std::string g_callLog;
void onChange(void *)
{
    ++g_notified;
}

template <class F> F sym(void *lib, const char *name)
{
    return reinterpret_cast<F>(dlsym(lib, name));
}

bool waitFor(const std::function<bool()> &pred, int ms = 10000)
{
    for (int i = 0; i < ms && !pred(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pred();
}

// The exports the streaming scenarios call, looked up in a library loaded for the scenario.
struct Api {
    using Init = int (*)(const char *const *, CalvexcamNotifyCallback, void *);
    using Open = HCalvexcam (*)(const char *);
    using Close = void (*)(HCalvexcam);
    using PutOption = HRESULT (*)(HCalvexcam, unsigned, int);
    using PutBinning = HRESULT (*)(HCalvexcam, const char *, const char *);
    using FinalSize = HRESULT (*)(HCalvexcam, int *, int *);
    using PutRoi = HRESULT (*)(HCalvexcam, unsigned, unsigned, unsigned, unsigned);
    using GetRoi = HRESULT (*)(HCalvexcam, unsigned *, unsigned *, unsigned *, unsigned *);
    using GetSize = HRESULT (*)(HCalvexcam, int *, int *);
    using StartPull = HRESULT (*)(HCalvexcam, CalvexcamEventCallback, void *);
    using Pull = HRESULT (*)(HCalvexcam, void *, int, unsigned *, unsigned *);
    using Stop = HRESULT (*)(HCalvexcam);

    void *lib =
        dlopen((std::string(CALVEX_OUT_DIR) + "/libcalvexcam.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    Init init = sym<Init>(lib, "DllInitGenTL");
    Open open = sym<Open>(lib, "Calvexcam_Open");
    Close close = sym<Close>(lib, "Calvexcam_Close");
    PutOption putOption = sym<PutOption>(lib, "Calvexcam_put_Option");
    PutBinning putBinning = sym<PutBinning>(lib, "Calvexcam_put_Binning");
    FinalSize finalSize = sym<FinalSize>(lib, "Calvexcam_get_FinalSize");
    PutRoi putRoi = sym<PutRoi>(lib, "Calvexcam_put_Roi");
    GetRoi getRoi = sym<GetRoi>(lib, "Calvexcam_get_Roi");
    GetSize getSize = sym<GetSize>(lib, "Calvexcam_get_Size");
    StartPull startPull = sym<StartPull>(lib, "Calvexcam_StartPullModeWithCallback");
    Pull pull = sym<Pull>(lib, "Calvexcam_PullImage");
    Stop stop = sym<Stop>(lib, "Calvexcam_Stop");

    // Loads the test producer and opens camera id of it; 0, or the scenario's exit code for the
    // step that failed (2: no library, 3: producer refused, 4: no arrival, 5: no camera).
    int openFirst(const char *id, HCalvexcam *h, void **sim) const
    {
        if (!lib)
            return 2;
        static const std::string a = simPath("tlsim");
        static const char *const paths[] = {a.c_str(), nullptr};
        if (init(paths, onChange, nullptr) != 1)
            return 3;
        if (!waitFor([] { return g_notified.load() > 0; }))
            return 4;
        *sim = dlopen(a.c_str(), RTLD_NOW | RTLD_NOLOAD);
        *h = open(id);
        return *h && *sim ? 0 : 5;
    }
};

// Runs body in a child process; its exit code (0 = passed) comes back.
int inChild(int (*body)())
{
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        // A normal exit: the library's unload routine runs with the process's end (the
        // scenarios load the library so that dlclose leaves it mapped).
        std::exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

int initTwiceAndList()
{
    // Kept mapped: an unmapped library takes its process-lifetime tables' owners with it, and
    // the unload under test is the one at the process's end.
    void *lib = dlopen((std::string(CALVEX_OUT_DIR) + "/libcalvexcam.so").c_str(),
                       RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib)
        return 2;
    auto init =
        sym<int (*)(const char *const *, CalvexcamNotifyCallback, void *)>(lib, "DllInitGenTL");
    auto enumV2 = sym<unsigned (*)(WexocamDeviceV2 *)>(lib, "Calvexcam_EnumV2");
    const std::string a = simPath("tlsim"), b = simPath("tlsim_b");
    const char *paths[] = {a.c_str(), b.c_str(), nullptr};
    setenv("TLSIM_LOG", g_callLog.c_str(), 1);
    if (init(paths, onChange, nullptr) != 2)
        return 3;
    if (init(paths, onChange, nullptr) != 1)
        return 4;
    if (!waitFor([] { return g_notified.load() > 0; }))
        return 5;
    WexocamDeviceV2 list[128] = {};
    const unsigned n = enumV2(list);
    std::vector<std::string> ids;
    for (unsigned i = 0; i < n; ++i) {
        if (list[i].id[0] == '^')
            ids.push_back(list[i].id);
    }
    if (ids != std::vector<std::string>{"^0^camA", "^0^camB", "^1^camC"})
        return 6;
    if (std::strcmp(list[n - 1].model->name, "TLSim camC") != 0)
        return 7;
    dlclose(lib);
    return 0;
}

int nullListCountsAsEmpty()
{
    void *lib =
        dlopen((std::string(CALVEX_OUT_DIR) + "/libcalvexcam.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return 2;
    auto init =
        sym<int (*)(const char *const *, CalvexcamNotifyCallback, void *)>(lib, "DllInitGenTL");
    return init(nullptr, onChange, nullptr) == 0 ? 0 : 3;
}

int openControlAndStream()
{
    const Api api;
    HCalvexcam h = nullptr;
    void *sim = nullptr;
    if (const int rc = api.openFirst("$^0^camA", &h, &sim))
        return rc;
    auto putExpo = sym<HRESULT (*)(HCalvexcam, unsigned)>(api.lib, "Calvexcam_put_ExpoTime");
    auto getTemp = sym<HRESULT (*)(HCalvexcam, short *)>(api.lib, "Calvexcam_get_Temperature");
    if (putExpo(h, 20000) < 0)
        return 6;
    short temp = 0;
    if (getTemp(h, &temp) < 0 || temp != 245)
        return 8;
    auto ioControl = sym<HRESULT (*)(HCalvexcam, unsigned, unsigned, int, int *)>(
        api.lib, "Calvexcam_IoControl");
    if (ioControl(h, 0, 14, 2, nullptr) < 0)
        return 14;
    uint32_t source = 0;
    sym<PtlsimPeek>(sim, "tlsim_peek")("camA", tlsim::kTriggerSource, &source, 4);
    if (source != 2)
        return 15;
    if (api.putOption(h, OPT_RAW, 1) < 0)
        return 9;
    if (api.startPull(h, nullptr, nullptr) < 0)
        return 10;

    std::vector<uint8_t> frame(640 * 480);
    int pulled = 0;
    for (int tries = 0; pulled < 100 && tries < 20000; ++tries) {
        unsigned w = 0, hgt = 0;
        if (api.pull(h, frame.data(), 8, &w, &hgt) != S_OK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (w != 640 || hgt != 480)
            return 11;
        uint32_t n;
        std::memcpy(&n, frame.data(), 4);
        if (frame[640 * 7 + 9] != static_cast<uint8_t>(7 + 9 + n))
            return 12;
        ++pulled;
    }
    if (pulled < 100)
        return 13;

    // The FPGA version comes from the device's description ("0102ABCDEFGH"), formatted.
    auto fpga = sym<HRESULT (*)(HCalvexcam, char *)>(api.lib, "Calvexcam_get_FpgaVersion");
    char version[64] = {};
    if (fpga(h, version) < 0 || std::strcmp(version, "1.2.ABCDEFGH") != 0) {
        std::fprintf(stderr, "FPGA version = '%s'\n", version);
        return 16;
    }
    // Hardware binning: refused while streaming, taken when stopped, sent at the next start.
    if (api.putBinning(h, "2x2", "Add") != E_UNEXPECTED)
        return 17;
    if (api.stop(h) != S_OK || api.putBinning(h, "3x3", nullptr) != E_INVALIDARG ||
        api.putBinning(h, "2x2", "Add") != S_OK || api.putBinning(h, "2x2", "Add") != S_FALSE)
        return 18;
    if (api.startPull(h, nullptr, nullptr) < 0)
        return 19;
    uint32_t binning = 0, binningMode = 0;
    sym<PtlsimPeek>(sim, "tlsim_peek")("camA", tlsim::kBinning, &binning, 4);
    sym<PtlsimPeek>(sim, "tlsim_peek")("camA", tlsim::kBinningMode, &binningMode, 4);
    if (binning != 1 || binningMode != 1) {
        std::fprintf(stderr, "Binning = %u, BinningMode = %u\n", binning, binningMode);
        return 20;
    }
    // The exposure time reaches the device by the start at the latest.
    uint32_t expo = 0;
    sym<PtlsimPeek>(sim, "tlsim_peek")("camA", tlsim::kExposure, &expo, 4);
    if (expo != 20000) {
        std::fprintf(stderr, "ExposureTime = %u\n", expo);
        return 7;
    }
    api.close(h);
    return 0;
}

// A raw frame of the test producer: row y of frame n holds x + y + n (the frame number
// stands in the first four bytes, in place of row 0's pixels).
bool holdsDevicePattern(const std::vector<uint8_t> &image, unsigned w, unsigned h)
{
    uint32_t n;
    std::memcpy(&n, image.data(), 4);
    for (unsigned y = 1; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            if (image[size_t{y} * w + x] != static_cast<uint8_t>(x + y + n))
                return false;
    return true;
}

// Pixel (x, y) of a 24-bit image pulled bottom-up, first byte.
uint8_t at24(const std::vector<uint8_t> &image, unsigned width, unsigned x, unsigned y)
{
    const size_t stride = (size_t{width} * 3 + 3) & ~size_t{3};
    return image[y * stride + size_t{x} * 3];
}

// Hardware binning chosen while stopped: with "2x2" the device is programmed for 320 x 240
// frames of its 640 x 480 resolution, and those frames reach the caller at that size, raw and
// processed; back at "1x1" the whole size comes again at the same resolution.
int hardwareBinnedFramesReachTheCaller()
{
    const Api api;
    HCalvexcam h = nullptr;
    void *sim = nullptr;
    if (const int rc = api.openFirst("$^0^camA", &h, &sim))
        return rc;
    const auto peek = sym<PtlsimPeek>(sim, "tlsim_peek");
    const struct {
        const char *name;
        unsigned width, height;
        uint32_t index;
    } steps[] = {{"2x2", 320, 240, 1}, {"1x1", 640, 480, 0}};
    std::vector<uint8_t> image(640 * 480 * 3);
    int step = 0;
    for (const auto &b : steps) {
        const int fail = 10 + 20 * step++;
        if (api.putBinning(h, b.name, nullptr) != S_OK)
            return fail;
        int fw = 0, fh = 0;
        if (api.finalSize(h, &fw, &fh) != S_OK || fw != int(b.width) || fh != int(b.height))
            return fail + 1;
        for (const int raw : {1, 0}) {
            const int bits = raw ? 8 : 24;
            if (api.putOption(h, OPT_RAW, raw) < 0 || api.startPull(h, nullptr, nullptr) < 0)
                return fail + 2;
            uint32_t reg[3] = {};
            peek("camA", tlsim::kWidth, &reg[0], 4);
            peek("camA", tlsim::kHeight, &reg[1], 4);
            peek("camA", tlsim::kBinning, &reg[2], 4);
            if (reg[0] != b.width || reg[1] != b.height || reg[2] != b.index) {
                std::fprintf(stderr, "device %u x %u, binning %u\n", reg[0], reg[1], reg[2]);
                return fail + 3;
            }
            unsigned w = 0, hgt = 0;
            bool pulled = false;
            if (!waitFor([&] {
                    return pulled || (pulled = api.pull(h, image.data(), bits, &w, &hgt) == S_OK);
                }))
                return fail + 4 + raw;
            if (w != b.width || hgt != b.height) {
                std::fprintf(stderr, "%s: pulled %u x %u\n", raw ? "raw" : "24 bits", w, hgt);
                return fail + 6;
            }
            if (raw) {
                if (!holdsDevicePattern(image, w, hgt))
                    return fail + 7;
            } else {
                // The processing treats every pixel alike, so the pattern's diagonals of equal
                // value stay equal (rows bottom-up: rising to the right and up); a frame read
                // with another row length would break them. The borders and the frame counter
                // in the top row stay out.
                size_t wrong = 0;
                for (unsigned y = 4; y + 6 < hgt; ++y)
                    for (unsigned x = 4; x + 5 < w; ++x)
                        wrong += at24(image, w, x, y) != at24(image, w, x + 1, y + 1);
                if (wrong != 0) {
                    std::fprintf(stderr, "%zu pixels off their diagonal\n", wrong);
                    return fail + 8;
                }
            }
            if (api.stop(h) != S_OK)
                return fail + 9;
        }
    }
    api.close(h);
    return 0;
}

// With device binning the ROI counts in binned pixels, as the device's OffsetX/Width are
// programmed and its frames arrive: with "2x2" on the 640 x 480 camera the frame is 320 x 240,
// a rectangle that does not fit it is refused, and an accepted one reaches the device as given
// and the caller at get_FinalSize's size, raw and processed. The whole frame, named by zeros,
// by the binned frame or by the unbinned size get_Size reports, clears the ROI. A binning
// change resizes the frame, so the ROI goes with it.
int binnedRoiCountsInBinnedPixels()
{
    const Api api;
    HCalvexcam h = nullptr;
    void *sim = nullptr;
    if (const int rc = api.openFirst("$^0^camA", &h, &sim))
        return rc;
    const auto peek = sym<PtlsimPeek>(sim, "tlsim_peek");
    // The device's region after a start: OffsetX, OffsetY, Width, Height.
    auto region = [&](const std::vector<uint32_t> &want) {
        std::vector<uint32_t> reg(4, 0);
        peek("camA", tlsim::kOffsetX, &reg[0], 4);
        peek("camA", tlsim::kOffsetY, &reg[1], 4);
        peek("camA", tlsim::kWidth, &reg[2], 4);
        peek("camA", tlsim::kHeight, &reg[3], 4);
        if (reg != want)
            std::fprintf(stderr, "device region %u, %u, %u x %u\n", reg[0], reg[1], reg[2], reg[3]);
        return reg == want;
    };
    auto finalSizeIs = [&](int w, int hgt) {
        int fw = 0, fh = 0;
        return api.finalSize(h, &fw, &fh) == S_OK && fw == w && fh == hgt;
    };
    if (api.putBinning(h, "2x2", nullptr) != S_OK)
        return 10;
    unsigned x = 1, y = 1, w = 0, hgt = 0;
    if (api.getRoi(h, &x, &y, &w, &hgt) != S_OK || x != 0 || y != 0 || w != 320 || hgt != 240)
        return 11;
    struct Rectangle {
        unsigned x, y, w, h;
    };
    const Rectangle outside[] = {{400, 300, 200, 100}, {0, 0, 640, 240}, {200, 100, 200, 100},
                                 {0, 200, 64, 64},     {2, 0, 640, 480}, {0, 0, 320, 480}};
    for (const auto &r : outside)
        if (api.putRoi(h, r.x, r.y, r.w, r.h) != E_INVALIDARG)
            return 12;
    int sizeW = 0, sizeH = 0;
    if (api.getSize(h, &sizeW, &sizeH) != S_OK || sizeW != 640 || sizeH != 480)
        return 15;
    const Rectangle whole[] = {
        {0, 0, unsigned(sizeW), unsigned(sizeH)}, {0, 0, 320, 240}, {0, 0, 0, 0}};
    for (const auto &r : whole) {
        if (api.putRoi(h, 100, 60, 200, 100) != S_OK || api.putRoi(h, r.x, r.y, r.w, r.h) != S_OK)
            return 16;
        if (api.getRoi(h, &x, &y, &w, &hgt) != S_OK || x != 0 || y != 0 || w != 320 || hgt != 240 ||
            !finalSizeIs(320, 240))
            return 17;
    }
    if (api.putRoi(h, 100, 60, 200, 100) != S_OK || !finalSizeIs(200, 100))
        return 13;
    if (api.getRoi(h, &x, &y, &w, &hgt) != S_OK || x != 100 || y != 60 || w != 200 || hgt != 100)
        return 14;
    std::vector<uint8_t> image(640 * 480 * 3);
    for (const int raw : {1, 0}) {
        const int fail = 20 + 10 * raw;
        if (api.putOption(h, OPT_RAW, raw) < 0 || api.startPull(h, nullptr, nullptr) < 0)
            return fail;
        if (!region({100, 60, 200, 100}))
            return fail + 1;
        bool pulled = false;
        if (!waitFor([&] {
                return pulled ||
                       (pulled = api.pull(h, image.data(), raw ? 8 : 24, &w, &hgt) == S_OK);
            }))
            return fail + 2;
        if (w != 200 || hgt != 100) {
            std::fprintf(stderr, "%s: pulled %u x %u\n", raw ? "raw" : "24 bits", w, hgt);
            return fail + 3;
        }
        // The device sends the region itself.
        if (raw && !holdsDevicePattern(image, w, hgt))
            return fail + 4;
        if (api.stop(h) != S_OK)
            return fail + 5;
    }
    // Back at "1x1": the binned ROI is gone, the whole frame comes.
    if (api.putBinning(h, "1x1", nullptr) != S_OK || !finalSizeIs(640, 480))
        return 40;
    if (api.putOption(h, OPT_RAW, 1) < 0 || api.startPull(h, nullptr, nullptr) < 0 ||
        !region({0, 0, 640, 480}) || api.stop(h) != S_OK)
        return 41;
    // A ROI that fits the whole frame but not the binned one does not survive the binning.
    if (api.putRoi(h, 400, 300, 200, 100) != S_OK || !finalSizeIs(200, 100))
        return 42;
    if (api.putBinning(h, "2x2", nullptr) != S_OK || !finalSizeIs(320, 240))
        return 43;
    if (api.startPull(h, nullptr, nullptr) < 0 || !region({0, 0, 320, 240}) || api.stop(h) != S_OK)
        return 44;
    api.close(h);
    return 0;
}

std::atomic<int> g_lost{0};
void onEvent(unsigned event, void *)
{
    if (event == EVT_DISCONNECTED)
        ++g_lost;
}

// The zipped camera streams Bayer frames; losing it raises one disconnection event.
int zippedCameraStreamsAndReportsLoss()
{
    const Api api;
    HCalvexcam first = nullptr;
    void *sim = nullptr;
    if (const int rc = api.openFirst("$^0^camA", &first, &sim))
        return rc;
    api.close(first);
    HCalvexcam h = api.open("$^0^camB");
    if (!h)
        return 6;
    if (api.putOption(h, OPT_RAW, 1) < 0 || api.startPull(h, onEvent, nullptr) < 0)
        return 7;
    std::vector<uint8_t> frame(1280 * 960);
    int pulled = 0;
    for (int tries = 0; pulled < 10 && tries < 20000; ++tries) {
        unsigned w = 0, hgt = 0;
        if (api.pull(h, frame.data(), 8, &w, &hgt) != S_OK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        uint32_t n;
        std::memcpy(&n, frame.data(), 4);
        if (w != 1280 || hgt != 960 || frame[1280 * 3 + 5] != static_cast<uint8_t>(8 + n))
            return 8;
        ++pulled;
    }
    if (pulled < 10)
        return 9;
    uint32_t format = 99;
    sym<PtlsimPeek>(sim, "tlsim_peek")("camB", tlsim::kPixelFormat, &format, 4);
    if (format != 0)
        return 10; // BayerRG8
    sym<PtlsimLose>(sim, "tlsim_lose")("camB");
    if (!waitFor([] { return g_lost.load() > 0; }))
        return 11;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (g_lost.load() != 1)
        return 12;
    api.close(h);
    return 0;
}

} // namespace

TEST(GentlApi, ZippedCameraStreamsAndReportsItsLossOnce)
{
    EXPECT_EQ(inChild(zippedCameraStreamsAndReportsLoss), 0);
}

TEST(GentlApi, InitOnceListsEveryProducersCamerasAndUnloadClosesThem)
{
    char path[] = "/tmp/tlsim-calls-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    g_callLog = path;
    EXPECT_EQ(inChild(initTwiceAndList), 0);
    // The call log of the first producer ends with its closing at unload.
    std::string log;
    if (FILE *f = std::fopen(path, "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            log.append(buf, n);
        std::fclose(f);
    }
    unlink(path);
    const std::string tail = "IFClose if0\nTLClose\nGCCloseLib\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    EXPECT_EQ(inChild(nullListCountsAsEmpty), 0);
}

TEST(GentlApi, OpenControlsAndStreamsRawFrames)
{
    EXPECT_EQ(inChild(openControlAndStream), 0);
}

TEST(GentlApi, HardwareBinnedFramesReachTheCallerAtTheBinnedSize)
{
    EXPECT_EQ(inChild(hardwareBinnedFramesReachTheCaller), 0);
}

TEST(GentlApi, HardwareBinnedRoiCountsInBinnedPixels)
{
    EXPECT_EQ(inChild(binnedRoiCountsInBinnedPixels), 0);
}
