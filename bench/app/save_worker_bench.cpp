// The wait of a save the user asked for (SaveWorker::run writing one noisy camera frame as PNG,
// about 5.8 MB) with the write queue full of such time-lapse shots, against the same save with
// the queue empty. The save goes before every shot that has not started, so the wait beside a
// full queue is the one shot in progress plus the save itself, not the queue: counters say how
// many shots were queued and how long writing them all would take at the pace of one.
// Wall time of the wait, measured by hand (the GUI thread waits in an event loop).

#include <chrono>
#include <cstdint>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "app/save_worker.h"
#include "app/still_writer.h"
#include "bench/app/bench_qt_app.h"
#include "tests/support/app/noise_image.h"

namespace
{

using Clock = std::chrono::steady_clock;

// A camera frame of 1600 x 1200 in noise: PNG cannot shrink it, and encodes it slowly.
const QImage &frame()
{
    static const QImage image = calvex::test::noiseImage(1600, 1200, 7);
    return image;
}

// The seconds one hand save of frame() takes through the save worker.
double handSave(const QString &path)
{
    QString why;
    const Clock::time_point start = Clock::now();
    const bool saved = SaveWorker::run([&] { return writeStill(frame(), path, nullptr, &why); });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(saved);
    return seconds;
}

// Fills the queue with shots of frame() (the default limit, 256 MiB) and answers how many.
int fillQueue(QObject &context, const QString &folder, int run)
{
    int shots = 0;
    const int64_t bytes = frame().sizeInBytes();
    while (SaveWorker::hasRoom(bytes)) {
        const QString path = QDir(folder).filePath(QString("r%1_%2.png").arg(run).arg(shots));
        const QImage shot = frame();
        SaveWorker::queue(&context, path, bytes,
                          [shot, path](QString &why) { return writeShot(shot, path, why); }, {});
        ++shots;
    }
    return shots;
}

void BM_HandSaveWithTheQueueEmpty(benchmark::State &state)
{
    calvex::bench::ensureQtApp("bench_app");
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state) {
        state.SetIterationTime(handSave(QDir(dir.path()).filePath(QString("save%1.png").arg(n++))));
    }
}
BENCHMARK(BM_HandSaveWithTheQueueEmpty)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HandSaveBesideAFullQueueOfShots(benchmark::State &state)
{
    calvex::bench::ensureQtApp("bench_app");
    QTemporaryDir dir;
    QObject context;
    // The pace of one shot, measured once: what the whole queue would have cost the wait.
    const double oneWrite = handSave(QDir(dir.path()).filePath("pace.png"));
    int n = 0;
    int shots = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shots = fillQueue(context, dir.path(), n);
        state.ResumeTiming();
        state.SetIterationTime(handSave(QDir(dir.path()).filePath(QString("save%1.png").arg(n))));
        state.PauseTiming();
        // The shots behind the save are not what is measured: dropped, and the one that runs
        // finishes.
        SaveWorker::cancelWaiting();
        SaveWorker::finish();
        while (SaveWorker::pending() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        ++n;
        state.ResumeTiming();
    }
    state.counters["shots_queued"] = shots;
    state.counters["one_write_ms"] = oneWrite * 1e3;
    state.counters["whole_queue_ms"] = oneWrite * 1e3 * shots;
}
BENCHMARK(BM_HandSaveBesideAFullQueueOfShots)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
