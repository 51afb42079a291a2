// Painting a scene of 200 measurement shapes, every drawable kind with its default labels,
// onto a 1080p image, against drawing only the same label texts in the same font and
// rectangles. Text dominates, so the scene should cost no more than about twice the texts.

#include <cmath>
#include <memory>
#include <vector>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "app/map_loader.h"
#include "app/measure/scale_shapes.h"
#include "app/measure/shape_factory.h"
#include "app/measure/wxshape.h"
#include "bench/app/measure/shape_scene.h"

using namespace calvex::bench;

namespace
{

// A device that only records the texts painted on it.
struct TextRun {
    QPointF baseline;
    QString text;
    QFont font;
};

// Keeps text and discards all other drawing through empty overrides. The font is read from the
// text item itself, so updateState has nothing to track.
class TextRecorder : public QPaintEngine
{
public:
    std::vector<TextRun> runs;
    // QPainter does not become active on the device unless this returns true.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath &) override {}
    void drawLines(const QLineF *, int) override {}
    void drawRects(const QRectF *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawPoints(const QPointF *, int) override {}
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        // The point is the left end of the text's baseline, not a corner of its rectangle;
        // labelsOf converts it.
        runs.push_back({p, item.text(), item.font()});
    }
    Type type() const override { return QPaintEngine::User; }
};

class TextDevice : public QPaintDevice
{
public:
    TextRecorder engine;
    // The engine is a member of the device, so its runs can still be read after the painter has
    // ended. The cast is needed because Qt declares this method const but wants a mutable engine.
    QPaintEngine *paintEngine() const override { return const_cast<TextRecorder *>(&engine); }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        // The resolution is borrowed from an image of the format the benchmarks paint on, so that
        // a font given in points has the same pixel size here as there. Another resolution would
        // record labels of the wrong size.
        static const QImage like(1, 1, QImage::Format_RGB32);
        switch (m) {
        case PdmWidth:
            return kW;
        case PdmHeight:
            return kH;
        case PdmWidthMM:
            // Width in millimetres at 96 dots per inch: 1920 * 254 / 960 = 508.
            return kW * 254 / 960;
        case PdmHeightMM:
            return kH * 254 / 960;
        case PdmNumColors:
            return 0;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return like.logicalDpiX();
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return like.logicalDpiY();
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt expects this ratio as a scaled integer, so a ratio of 1 is the scale factor
            // itself.
            return int(devicePixelRatioFScale());
        }
        return 0;
    }
};

// The label rectangles the shapes drew into: left-aligned, vertically centred rows 1.2 font
// heights tall.
struct Label {
    QRectF rect;
    QString text;
    QFont font;
};

// Paints the scene once on the recording device and turns each recorded text back into a rectangle
// in which drawText puts it at the same place.
std::vector<Label> labelsOf(std::vector<std::unique_ptr<WxShape>> &scene)
{
    TextDevice device;
    {
        // The inner block ends the painter before the runs are read and before the device it
        // paints on is destroyed.
        QPainter p(&device);
        for (auto &s : scene)
            s->paintShape(p);
    }
    std::vector<Label> labels;
    for (const TextRun &r : device.engine.runs) {
        const QFontMetricsF fm(r.font);
        const double h = 1.2 * QFontMetrics(r.font).height();
        // Undoes the vertical centring. With ascent 16, height 20 and baseline 100, h is 24 and
        // top is 100 - 16 - 2 = 82; centring 20 in 24 starts the text at 84, and its baseline is
        // again at 100.
        const double top = r.baseline.y() - fm.ascent() - (h - fm.height()) / 2;
        labels.push_back({QRectF(r.baseline.x(), top, fm.horizontalAdvance(r.text), h), r.text, r.font});
    }
    return labels;
}

void BM_ShapeScene(benchmark::State &state)
{
    auto scene = makeScene();
    QImage img(kW, kH, QImage::Format_RGB32);
    for (auto _ : state) {
        // The fill is timed here and in the two benchmarks below alike, so it does not distort the
        // difference between them.
        img.fill(Qt::white);
        QPainter p(&img);
        for (auto &s : scene)
            s->paintShape(p);
    }
    state.counters["shapes"] = kShapes;
}
BENCHMARK(BM_ShapeScene)->Unit(benchmark::kMillisecond);

void BM_LabelTextsOnly(benchmark::State &state)
{
    auto scene = makeScene();
    // Recorded before the loop, so neither the shapes' drawing nor the font measuring counts
    // towards the text time.
    const std::vector<Label> labels = labelsOf(scene);
    QImage img(kW, kH, QImage::Format_RGB32);
    for (auto _ : state) {
        img.fill(Qt::white);
        QPainter p(&img);
        p.setPen(Qt::red);
        for (const Label &l : labels) {
            p.setFont(l.font);
            p.drawText(l.rect, Qt::AlignLeft | Qt::AlignVCenter, l.text);
        }
    }
    // The number of recorded texts, which need not equal the number of shapes.
    state.counters["labels"] = double(labels.size());
}
BENCHMARK(BM_LabelTextsOnly)->Unit(benchmark::kMillisecond);

// The same scene with every label hidden: what the drawing itself costs.
void BM_SceneNoLabels(benchmark::State &state)
{
    auto scene = makeScene();
    // Clears every label flag before timing starts; the gap to BM_ShapeScene is then what the
    // labels cost.
    for (auto &s : scene)
        s->labelShow_.flags = 0;
    QImage img(kW, kH, QImage::Format_RGB32);
    for (auto _ : state) {
        img.fill(Qt::white);
        QPainter p(&img);
        for (auto &s : scene)
            s->paintShape(p);
    }
}
BENCHMARK(BM_SceneNoLabels)->Unit(benchmark::kMillisecond);


} // namespace
