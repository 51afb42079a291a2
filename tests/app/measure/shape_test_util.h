#pragma once
// Small helpers of the shape tests: shapes with given points, and the image they live in.

#include <memory>

#include <QList>
#include <QPointF>

#include "app/measure/wxshape.h"
#include "tests/app/support/fake_measure_host.h"
#include "tests/app/support/string_table_fixture.h"

namespace calvex::test
{

// A shape of kind T whose points are placed one by one through setPt, as the mouse places them.
template <typename T> std::unique_ptr<T> placed(const QList<QPointF> &pts)
{
    auto s = std::make_unique<T>();
    for (int i = 0; i < pts.size(); ++i)
        s->setPt(i, pts[i]);
    return s;
}

// A shape of kind T holding exactly these points, derived points recomputed.
template <typename T> std::unique_ptr<T> holding(const QList<QPointF> &pts)
{
    auto s = std::make_unique<T>();
    s->setPts(pts);
    s->updateExternShape();
    s->updateDistPts();
    return s;
}

inline void imageSize(double w, double h)
{
    WxShape::m_fW = w;
    WxShape::m_fH = h;
    WxShape::m_offset = QPointF();
}

// Every label name and unit id the shapes look up maps to itself.
inline void labelIds()
{
    identityStrings({"ids_perimeter", "ids_sheet4", "ids_sheet3", "ids_sheet5", "ids_angle",
                     "ids_sheet9", "ids_width", "ids_abbrum"});
}

} // namespace calvex::test
