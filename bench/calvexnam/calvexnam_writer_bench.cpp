// Sustained rate of the network library's video writer. Each row is pinned to the first one or
// two CPUs the process may use (sched_setaffinity before the writer is made, so every encoder
// and conversion thread inherits the mask) and reports frames per second as "fps"; its label
// says which CPUs ran and how the MP4 encoder was set.
//
// BM_SerWrite and BM_Mp4Write load libcalvexnam.so as the application loads it and use the
// library's own encoder choice. BM_Mp4Tuning drives the writer class directly to compare that
// choice with fixed settings in the same run: "before" is the setting the writer used to have
// (veryfast, libx264's own thread count, a single-threaded conversion). BM_Mp4Layout does the
// same for the file layout, with the encoder's own choice: the index written at close (the
// layout the writer used to have) beside fragments of half a second made one plain file at
// close, each size's two rows next to each other.
//
// SER goes to /dev/shm so that the disk does not set the pace: what is measured is the padding
// strip and the write. MP4 measures conversion and encoding.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_threads.h"
#include "calvexnam/video_writer.h"
#include "calvexnam/wexonam.h"
#include "tests/support/paths/test_paths.h"

namespace
{

using calvex::bench::CpuPin;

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

std::string tuningText(const calvex::Mp4Tuning &t)
{
    return "preset " + t.preset + ", x264 threads " +
           (t.encoderThreads < 0 ? std::string("libx264's own")
                                 : std::to_string(t.encoderThreads)) +
           ", convert threads " + std::to_string(t.convertThreads) + ", look-ahead " +
           (t.lookahead < 0 ? std::string("the preset's") : std::to_string(t.lookahead));
}

// Writes frames until the state ends. open() makes a writer; write(writer, frame, ms) appends
// one; framesPerFile > 0 starts a fresh file after that many frames (0: one file throughout).
template <typename Open, typename Write, typename Close>
void runWriter(benchmark::State &state, Open open, Write write, Close close, int framesPerFile)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const auto frames = makeFrames(w, h);
    auto writer = open();
    if (!writer) {
        state.SkipWithError("writer refused");
        return;
    }
    int64_t ms = 0;
    int inFile = 0;
    for (auto _ : state) {
        if (!write(writer, frames[size_t(ms / 40) & 1].data(), ms)) {
            state.SkipWithError("write failed");
            break;
        }
        ms += 40;
        if (++inFile == framesPerFile) {
            state.PauseTiming();
            close(writer);
            writer = open();
            inFile = 0;
            ms = 0;
            state.ResumeTiming();
            if (!writer) {
                state.SkipWithError("writer refused");
                break;
            }
        }
    }
    // The encoder holds frames back: their work is finished inside the timed part.
    if (writer)
        close(writer);
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 3);
}

std::string benchPath(const char *dir, const char *suffix)
{
    return std::string(dir) + "/calvexnam-bench-" + std::to_string(getpid()) + suffix;
}

// Arguments: width, height, cores.
void libraryWrite(benchmark::State &state, const char *dir, const char *suffix, int framesPerFile)
{
    Nam &n = nam();
    if (!n.openVideo || !n.writeVideo || !n.closeVideo) {
        state.SkipWithError("libcalvexnam.so not found");
        return;
    }
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const int cores = int(state.range(2));
    CpuPin pin(cores);
    if (!pin.ok()) {
        state.SkipWithError("fewer CPUs than asked for");
        return;
    }
    const std::string path = benchPath(dir, suffix);
    std::string label = "cpus " + pin.cpus();
    if (std::string(suffix) == ".mp4")
        label += ", " + tuningText(calvex::chooseMp4Tuning({}, w & ~1, h & ~1, 25, cores));
    state.SetLabel(label);
    runWriter(
        state, [&] { return n.openVideo(w, h, 25, 10000000, 100, path.c_str(), 0); },
        [&](void *wr, const uint8_t *frame, int64_t ms) {
            return n.writeVideo(wr, frame, ms) == 0;
        },
        [&](void *&wr) {
            n.closeVideo(wr);
            wr = nullptr;
        },
        framesPerFile);
    unlink(path.c_str());
}

void BM_SerWrite(benchmark::State &state)
{
    // Raw frames fill /dev/shm fast: a fresh file every 8 frames keeps it small, and SER
    // has nothing buffered that closing would still have to write.
    libraryWrite(state, access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp", ".ser", 8);
}

void BM_Mp4Write(benchmark::State &state)
{
    // One file throughout: the encoder holds frames back, so closing early would hide work.
    libraryWrite(state, "/tmp", ".mp4", 0);
}

// Arguments: width, height, cores, setting (0 before, 1 the writer's choice, 2.. the fixed
// settings of kFixed).
// A zero thread count is the writer's choice for that field.
const calvex::Mp4Tuning kFixed[] = {
    {-1, 1, "veryfast"}, // before
    {},                  // chosen
    {-1, 1, "ultrafast"},
    {-1, 0, "ultrafast"},
    {0, 0, "ultrafast"},
    {-1, 1, "superfast"},
    {-1, 0, "superfast"},
    {0, 0, "superfast"},
    {-1, 0, "veryfast"},
};

// Writes one file of frames through the writer class with the given tuning; the label
// starts with what.
void tunedWrite(benchmark::State &state, const calvex::Mp4Tuning &tuning, const std::string &what)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const int cores = int(state.range(2));
    CpuPin pin(cores);
    if (!pin.ok()) {
        state.SkipWithError("fewer CPUs than asked for");
        return;
    }
    const calvex::Mp4Tuning resolved = calvex::chooseMp4Tuning(tuning, w & ~1, h & ~1, 25, cores);
    state.SetLabel(what + ": cpus " + pin.cpus() + ", " + tuningText(resolved));
    const std::string path = benchPath("/tmp", "-tuning.mp4");
    calvex::VideoWriterArgs args;
    args.width = w;
    args.height = h;
    args.fps = 25;
    args.bitRate = 10000000;
    args.gop = 100;
    args.path = path;
    args.tuning = tuning;
    runWriter(
        state, [&] { return calvex::VideoWriter::open(args); },
        [](std::unique_ptr<calvex::VideoWriter> &wr, const uint8_t *frame, int64_t ms) {
            return wr->write(frame, ms);
        },
        [](std::unique_ptr<calvex::VideoWriter> &wr) {
            wr->close();
            wr.reset();
        },
        0);
    unlink(path.c_str());
}

void BM_Mp4Tuning(benchmark::State &state)
{
    const size_t setting = size_t(state.range(3));
    if (setting >= std::size(kFixed)) {
        state.SkipWithError("no such setting");
        return;
    }
    tunedWrite(state, kFixed[setting], setting == 0 ? "before" : setting == 1 ? "chosen" : "fixed");
}

// Arguments: width, height, cores, layout (0 index at close, as before; 1 fragments).
void BM_Mp4Layout(benchmark::State &state)
{
    calvex::Mp4Tuning tuning;
    const bool fragments = state.range(3) != 0;
    tuning.layout = fragments ? calvex::Mp4Layout::Fragments : calvex::Mp4Layout::AtClose;
    tunedWrite(state, tuning, fragments ? "fragments" : "index at close");
}

// The sizes the program records most (1080p, the 3.1 MP sensor's 2048 x 1534, 4K), each on
// one and on two CPUs.
void writerSizes(benchmark::internal::Benchmark *b)
{
    for (const auto &size : {std::pair{1920, 1080}, {2048, 1534}, {3840, 2160}})
        for (int cores : {1, 2})
            b->Args({size.first, size.second, cores});
}

void tuningSizes(benchmark::internal::Benchmark *b)
{
    for (const auto &size : {std::pair{1920, 1080}, {2048, 1534}, {3840, 2160}})
        for (int cores : {1, 2})
            for (int setting = 0; setting < int(std::size(kFixed)); ++setting)
                b->Args({size.first, size.second, cores, setting});
}

void layoutSizes(benchmark::internal::Benchmark *b)
{
    for (const auto &size : {std::pair{1920, 1080}, {2048, 1534}, {3840, 2160}})
        for (int cores : {1, 2})
            for (int layout : {0, 1})
                b->Args({size.first, size.second, cores, layout});
}

[[maybe_unused]] const int kCoresAtStart = [] {
    benchmark::AddCustomContext("cpus in the mask", std::to_string(calvex::usableCpus()));
    return 0;
}();

} // namespace

// SER also at an odd size and a 20 MP frame, on one CPU.
BENCHMARK(BM_SerWrite)
    ->Apply(writerSizes)
    ->Args({1917, 1079, 1})
    ->Args({5440, 3648, 1})
    ->ArgNames({"w", "h", "cores"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// MP4 also with a 20 MP frame, on two CPUs.
BENCHMARK(BM_Mp4Write)
    ->Apply(writerSizes)
    ->Args({5440, 3648, 2})
    ->ArgNames({"w", "h", "cores"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Mp4Layout)
    ->Apply(layoutSizes)
    ->ArgNames({"w", "h", "cores", "layout"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Mp4Tuning)
    ->Apply(tuningSizes)
    ->ArgNames({"w", "h", "cores", "setting"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
