// One shot's name under the counter rule, as a time-lapse asks for it at every frame with
// interval 0: the next file name, its folder made, and the example line that follows it, in a
// folder that already holds 20,000 numbered stills of earlier runs.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "app/panels/wxsavepanel.h"
#include "app/wxtypes.h"
#include "bench/app/bench_qt_app.h"

namespace
{

void BM_CounterNameInAFullFolder(benchmark::State &state)
{
    calvex::bench::ensureQtApp("bench_app_panels");
    QTemporaryDir dir;
    const QString folder = dir.path() + "/shots";
    QDir().mkpath(folder);
    const int files = int(state.range(0));
    for (int i = 1; i <= files; ++i) {
        QFile f(folder + QString::asprintf("/P%04d.jpg", i));
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot fill the folder");
            return;
        }
    }
    SSParam params;
    params.imagePath = folder;
    params.imagePrefix = "P";
    params.imageRule = 4;
    WxSavePanel panel(false);
    panel.setParams(params); // a run starts
    for (auto _ : state) {
        const QString name = panel.getFileName(false);
        benchmark::DoNotOptimize(name.constData());
    }
}
BENCHMARK(BM_CounterNameInAFullFolder)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

} // namespace
