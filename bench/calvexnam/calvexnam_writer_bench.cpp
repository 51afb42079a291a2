// Cost of one _WriteVideo call of the network library's video writer, loaded as the
// application loads it. SER goes to /dev/shm so that the disk does not set the pace: what is
// measured is the padding strip and the write. MP4 measures conversion and encoding.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "calvexnam/wexonam.h"
#include "tests/support/paths/test_paths.h"

namespace
{

struct Nam {
    void *handle =
        dlopen((std::string(CALVEX_OUT_DIR) + "/libcalvexnam.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    decltype(&Calvexnam_OpenVideo) openVideo =
        handle ? reinterpret_cast<decltype(openVideo)>(dlsym(handle, "Calvexnam_OpenVideo"))
               : nullptr;
    decltype(&Calvexnam_WriteVideo) writeVideo =
        handle ? reinterpret_cast<decltype(writeVideo)>(dlsym(handle, "Calvexnam_WriteVideo"))
               : nullptr;
    decltype(&Calvexnam_CloseVideo) closeVideo =
        handle ? reinterpret_cast<decltype(closeVideo)>(dlsym(handle, "Calvexnam_CloseVideo"))
               : nullptr;
};

Nam &nam()
{
    static Nam n;
    return n;
}

// Two different frames of a moving gradient, padded rows as the camera objects deliver them.
std::vector<std::vector<uint8_t>> makeFrames(int w, int h)
{
    const size_t stride = size_t((24 * w + 31) / 32) * 4;
    std::vector<std::vector<uint8_t>> frames(2, std::vector<uint8_t>(stride * h));
    for (int f = 0; f < 2; ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *p = frames[f].data() + y * stride + x * 3;
                p[0] = uint8_t(x + f * 7);
                p[1] = uint8_t(y * 2 + x / 3);
                p[2] = uint8_t((x ^ y) + f * 13);
            }
    return frames;
}

// framesPerFile > 0 starts a fresh file after that many frames (0: one file throughout).
void writeFrames(benchmark::State &state, const char *dir, const char *suffix, int framesPerFile)
{
    Nam &n = nam();
    if (!n.openVideo || !n.writeVideo || !n.closeVideo) {
        state.SkipWithError("libcalvexnam.so not found");
        return;
    }
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const auto frames = makeFrames(w, h);
    const std::string path =
        std::string(dir) + "/calvexnam-bench-" + std::to_string(getpid()) + suffix;
    void *writer = n.openVideo(w, h, 25, 10000000, 100, path.c_str(), 0);
    if (!writer) {
        state.SkipWithError("writer refused");
        return;
    }
    int64_t ms = 0;
    int inFile = 0;
    for (auto _ : state) {
        if (n.writeVideo(writer, frames[size_t(ms / 40) & 1].data(), ms) != 0) {
            state.SkipWithError("write failed");
            break;
        }
        ms += 40;
        if (++inFile == framesPerFile) {
            state.PauseTiming();
            n.closeVideo(writer);
            writer = n.openVideo(w, h, 25, 10000000, 100, path.c_str(), 0);
            inFile = 0;
            ms = 0;
            state.ResumeTiming();
            if (!writer) {
                state.SkipWithError("writer refused");
                break;
            }
        }
    }
    if (writer)
        n.closeVideo(writer);
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 3);
}

void BM_SerWrite(benchmark::State &state)
{
    // Raw frames fill /dev/shm fast: a fresh file every 10 frames keeps it small, and SER
    // has nothing buffered that closing would still have to write.
    writeFrames(state, access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp", ".ser", 10);
}

void BM_Mp4Write(benchmark::State &state)
{
    // One file throughout: the encoder holds frames back, so closing early would hide work.
    writeFrames(state, "/tmp", ".mp4", 0);
}

} // namespace

BENCHMARK(BM_SerWrite)
    ->Args({1920, 1080})
    ->Args({1917, 1079})
    ->Args({5440, 3648})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp4Write)
    ->Args({1920, 1080})
    ->Args({5440, 3648})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
