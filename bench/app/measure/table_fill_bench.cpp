// Filling the measurement result table with 100 and with 1000 rows, offscreen. Adding a row
// lays out only that row, so the time per row must not grow with the table: the per-row time
// at 1000 rows should stay within twice that at 100 (compare items_per_second of one run).

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/measure/wxmeasureinfo.h"
#include "bench/app/measure/shape_scene.h"

namespace
{

void ensureTableStrings()
{
    calvex::bench::ensureApp();
    for (const char *id :
         {"ids_layer0", "ids_lock", "ids_type", "ids_name", "ids_label", "ids_text",
          "ids_sheet2", "ids_sheet7", "ids_sheet8", "ids_sheet3", "ids_perimeter", "ids_sheet4",
          "ids_sheet5", "ids_angle", "ids_sheet9", "ids_width", "ids_linewidth", "ids_linecolor",
          "ids_linestyle", "ids_position", "ids_labelaxis"})
        g_ml->insert(id, id, false);
}

tagShapeItem record(int i)
{
    tagShapeItem r;
    r.index = -1;
    r.type = i % 24;
    r.name = QString("S%1").arg(i);
    r.visible = true;
    r.penColor = QColor("red");
    r.labels = {0x0B};
    r.showLabels = {0x08};
    r.center = QPointF(10 + i % 900, 20 + i % 700);
    r.start = QPointF(5, 6);
    r.end = QPointF(100 + i % 800, 60);
    r.length = "123.456";
    r.area = 12.5 * i;
    r.angle = r.diameter = r.perimeter = r.distance = r.width = -1;
    return r;
}

void BM_TableFill(benchmark::State &state)
{
    ensureTableStrings();
    const int rows = int(state.range(0));
    QList<tagShapeItem> records;
    for (int i = 0; i < rows; ++i)
        records << record(i);
    for (auto _ : state) {
        auto *table = new WxMeasureInfo;
        for (const tagShapeItem &r : records)
            table->addShapeItem(r);
        benchmark::DoNotOptimize(table->rowCount());
        state.PauseTiming(); // the event loop's turn and tearing down are not filling
        QCoreApplication::sendPostedEvents();
        delete table;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_TableFill)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
