// Writing a 1080p packed RGB still as FITS into memory-backed storage, on one core.

#include <unistd.h>

#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include "app/views/cfits.h"

namespace
{

void BM_FitsWrite1080pRgb(benchmark::State &state)
{
    std::vector<unsigned char> rgb(size_t(1920) * 1080 * 3);
    // Only the low byte is kept, so values wrap: i = 9 gives 279, stored as 23.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>(i * 31);
    // The process id in the name keeps two runs at once from sharing a file.
    const QByteArray path = QFile::encodeName(QString("/dev/shm/bench_fits_%1.fits").arg(getpid()));
    for (auto _ : state) {
        if (!CFits::io().write(path.constData(), 1920, 1080, rgb.data(), 3, 8)) {
            state.SkipWithError("write failed");
            break;
        }
        state.PauseTiming();
        unlink(path.constData()); // the writer never overwrites
        state.ResumeTiming();
    }
    // A failed write leaves the loop before the unlink there, so whatever it left is removed here.
    unlink(path.constData());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgb.size()));
}
BENCHMARK(BM_FitsWrite1080pRgb)->Unit(benchmark::kMillisecond);

} // namespace
