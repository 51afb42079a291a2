// A buttonless mouse move over the 200-shape scene in one manager, missing every shape (so the
// whole hit and label scan runs), against painting the same scene. A hover must stay far
// cheaper than a repaint.

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"
#include "bench/app/measure/shape_scene.h"

using namespace calvex::bench;

namespace
{

// The scene handed to a manager in the select mode.
struct SceneManager {
    SceneManager()
    {
        auto scene = makeScene();
        QList<WxShape *> shapes;
        for (auto &s : scene)
            shapes << s.release();
        m.addExifShapes(shapes);
        m.clearFocus();
        m.setCurShape(nullptr);
        m.setMeasureMode(eMModeSelect);
    }
    // An image point that no shape, label or handle covers; hit regions built on the way.
    QPointF miss()
    {
        for (int y = 5; y < kH; y += 7)
            for (int x = 5; x < kW; x += 7) {
                const QPointF p(x, y);
                if (!m.shapeAt(p) && !m.isLabelMoved(p) && !m.isMoved(p))
                    return p;
            }
        return QPointF(1, 1);
    }
    WxMeasureManager m;
};

void BM_HoverMissingEveryShape(benchmark::State &state)
{
    SceneManager scene;
    const QPointF p = scene.miss();
    for (auto _ : state)
        scene.m.mouseMove(p);
    state.counters["shapes"] = kShapes;
}
BENCHMARK(BM_HoverMissingEveryShape)->Unit(benchmark::kMicrosecond);

void BM_PaintScene(benchmark::State &state)
{
    SceneManager scene;
    QImage img(kW, kH, QImage::Format_RGB32);
    for (auto _ : state) {
        img.fill(Qt::white);
        QPainter painter(&img);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        scene.m.paint(painter);
    }
}
BENCHMARK(BM_PaintScene)->Unit(benchmark::kMicrosecond);

} // namespace
