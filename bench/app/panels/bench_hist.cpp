// The histogram panel's drawing on the GUI thread: one histogram handed in (copied and
// normalised) plus one paint of a 320 x 120 widget, as for every live histogram.

#include <cmath>

#include <QImage>

#include <benchmark/benchmark.h>

#include "app/panels/wxhistwidget.h"
#include "bench/app/bench_qt_app.h"

namespace
{

void BM_HistogramSetAndPaint(benchmark::State &state)
{
    calvex::bench::ensureQtApp("bench_app_panels");
    WxHistWidget w;
    w.resize(320, 120);
    w.setHistogramChannel(static_cast<unsigned char>(state.range(0)));
    QImage target(w.size(), QImage::Format_ARGB32_Premultiplied);
    float hist[4][256];
    int n = 0;
    for (auto _ : state) {
        // A slowly changing bell shape per channel, so every frame differs.
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 256; ++i)
                hist[c][i] = std::exp(
                    -0.0005f * float((i - 128 - c * 10 - n % 7) * (i - 128 - c * 10 - n % 7)));
        ++n;
        w.setHistogram(hist);
        w.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
// Channel 3 draws the three colour histograms, channel 4 only grey.
BENCHMARK(BM_HistogramSetAndPaint)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
