#pragma once
// The benchmark scene of 200 measurement shapes: every drawable kind, 60 to 300 pixels across,
// on a 1920 x 1080 image, with a Qt application and label ids ready.

#include <cmath>
#include <memory>
#include <vector>

#include <QApplication>
#include <QList>
#include <QPointF>

#include "app/map_loader.h"
#include "app/measure/scale_shapes.h"
#include "app/measure/shape_factory.h"
#include "app/measure/wxshape.h"

namespace calvex::bench
{

inline constexpr int kW = 1920, kH = 1080, kShapes = 200, kKinds = 24;

inline void ensureApp()
{
    // Never destroyed: Qt's own globals are gone by the time statics are torn down.
    // A widget application, so that benchmarks of the measurement table share the binary.
    static QApplication *app = nullptr;
    if (app || QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_app_measure";
    static char *argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    static MapLoader table;
    for (const char *id : {"ids_perimeter", "ids_sheet4", "ids_sheet3", "ids_sheet5", "ids_angle",
                           "ids_sheet9", "ids_width"})
        table.insert(id, id, false);
}

// The points of one shape of the given kind, s pixels across, around c.
inline QList<QPointF> pointsFor(int type, const QPointF &c, double s)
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

inline std::vector<std::unique_ptr<WxShape>> makeScene()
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

} // namespace calvex::bench
