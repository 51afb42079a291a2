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

namespace
{

constexpr int kW = 1920, kH = 1080, kShapes = 200, kKinds = 24;

void ensureApp()
{
    // Never destroyed: Qt's own globals are gone by the time statics are torn down.
    static QGuiApplication *app = nullptr;
    if (app)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_shape_paint";
    static char *argv[] = {name, nullptr};
    app = new QGuiApplication(argc, argv);
    static MapLoader table;
    for (const char *id : {"ids_perimeter", "ids_sheet4", "ids_sheet3", "ids_sheet5", "ids_angle",
                           "ids_sheet9", "ids_width"})
        table.insert(id, id, false);
}

// The points of one shape of the given kind, s pixels across, around c.
QList<QPointF> pointsFor(int type, const QPointF &c, double s)
{
    const double h = s / 2;
    auto at = [&](double dx, double dy) { return c + QPointF(dx * h, dy * h); };
    switch (type) {
    case 2:
        return {at(-1, -1), at(1, -0.6), at(0.6, 1), at(-0.8, 0.7)};
    case 7:
        return {c};
    case 8:
        return {at(1, 0), at(0, 0), at(0.5, -1)};
    case 9:
        return {at(-1, -1), at(1, -1), at(-1, 0), at(1, 1)};
    case 10:
    case 13:
        return {at(-1, -1), at(1, -1), at(-0.5, 0.5), at(0.8, 0.9)};
    case 11:
        return {at(-1, -1), at(1, -1), at(1, -0.7), at(-1, -0.6),
                at(-1, 0.6), at(1, 0.6), at(1, 0.9), at(-1, 1)};
    case 12:
        return {at(-1, -1), at(1, 1), at(-1, 1)};
    case 14:
        return {c, at(1, 0)};
    case 15:
        return {at(-1, 0), at(1, 0)};
    case 16:
    case 21:
        return {at(1, 0), at(0, 1), at(-1, 0)};
    case 17: {
        QList<QPointF> pts;
        for (int i = 0; i <= 40; ++i)
            pts << at(-1 + i / 20.0, std::sin(i / 4.0) * 0.5);
        return pts;
    }
    case 18:
        return {c, at(0.5, 0), at(1, 0)};
    case 19:
        return {at(-0.6, 0), at(-0.6, 0.4), at(0.6, 0), at(0.6, 0.3)};
    case 20:
        return {at(-1, 0), at(-0.6, -0.4), at(-0.2, 0), at(0.2, 0), at(0.6, 0.4), at(1, 0)};
    case 23:
        return {c};
    default:
        return {at(-1, -1), at(1, 1)};
    }
}

std::vector<std::unique_ptr<WxShape>> makeScene()
{
    ensureApp();
    WxShape::m_fW = kW;
    WxShape::m_fH = kH;
    WxShape::m_offset = QPointF();
    std::vector<std::unique_ptr<WxShape>> scene;
    for (int i = 0; i < kShapes; ++i) {
        const int type = i % kKinds;
        const double size = 60 + (i * 37) % 241;
        const QPointF centre(160 + (i % 10) * 170, 150 + (i / 10 % 5) * 190);
        std::unique_ptr<WxShape> s(WxShapeFactory::createShape(type));
        if (auto *bar = dynamic_cast<WxScaleBar *>(s.get()))
            bar->m_fLength = size;
        const QList<QPointF> pts = pointsFor(type, centre, size);
        for (int k = 0; k < pts.size(); ++k)
            s->setPt(k, pts[k]);
        s->setText("note");
        s->setFocused(false);
        scene.push_back(std::move(s));
    }
    return scene;
}

// A device that only records the texts painted on it.
struct TextRun {
    QPointF baseline;
    QString text;
    QFont font;
};

class TextRecorder : public QPaintEngine
{
public:
    std::vector<TextRun> runs;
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
        runs.push_back({p, item.text(), item.font()});
    }
    Type type() const override { return QPaintEngine::User; }
};

class TextDevice : public QPaintDevice
{
public:
    TextRecorder engine;
    QPaintEngine *paintEngine() const override { return const_cast<TextRecorder *>(&engine); }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        static const QImage like(1, 1, QImage::Format_RGB32);
        switch (m) {
        case PdmWidth:
            return kW;
        case PdmHeight:
            return kH;
        case PdmWidthMM:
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

std::vector<Label> labelsOf(std::vector<std::unique_ptr<WxShape>> &scene)
{
    TextDevice device;
    {
        QPainter p(&device);
        for (auto &s : scene)
            s->paintShape(p);
    }
    std::vector<Label> labels;
    for (const TextRun &r : device.engine.runs) {
        const QFontMetricsF fm(r.font);
        const double h = 1.2 * QFontMetrics(r.font).height();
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
    state.counters["labels"] = double(labels.size());
}
BENCHMARK(BM_LabelTextsOnly)->Unit(benchmark::kMillisecond);

// The same scene with every label hidden: what the drawing itself costs.
void BM_SceneNoLabels(benchmark::State &state)
{
    auto scene = makeScene();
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
