/*
 * Turns a kind number into a new shape through a table of function pointers, and copies a shape
 * through its virtual clone, so copying needs no kind number. A new kind needs its class's header
 * here and an entry at the position of its number.
 */
#include "app/measure/shape_factory.h"

#include "app/measure/angle_shapes.h"
#include "app/measure/arc_shape.h"
#include "app/measure/circle_shapes.h"
#include "app/measure/line_shapes.h"
#include "app/measure/parallel_shapes.h"
#include "app/measure/point_text_shapes.h"
#include "app/measure/poly_shapes.h"
#include "app/measure/rect_shapes.h"
#include "app/measure/scale_shapes.h"
#include "app/measure/two_circle_shapes.h"

namespace
{

// Gives the constructors one common signature, so that they can be stored in a table.
template <typename T> WxShape *make()
{
    return new T;
}

using Maker = WxShape *(*)();

// Indexed by eShapeType.
constexpr Maker kMakers[] = {
    make<WxRect>,        make<WxEllipse>,       make<WxPolygon>,      make<WxHLine>,
    make<WxVLine>,       make<WxArbLine>,       make<WxArrow>,        make<WxPoint>,
    make<WxAngle>,       make<Wx4PtAngle>,      make<WxParallel>,     make<WxTwoParallels>,
    make<WxVertical>,    make<Wx4PtVertical>,   make<WxCircle>,       make<Wx2PtCircle>,
    make<Wx3PtCircle>,   make<WxCurve>,         make<WxAnnulus>,      make<WxTwoCircles>,
    make<Wx3PtTwoCircles>, make<WxArc>,         make<WxText>,         make<WxScaleBar>,
    make<WxCalibrationShape>, make<WxCrossHLine>, make<WxCrossVLine>,
};
// This catches a missing or extra entry but not two swapped ones; the position must equal the
// number the class passes to WxShape, such as 18 for WxAnnulus.
static_assert(sizeof(kMakers) / sizeof(kMakers[0]) == 27, "one maker per shape kind");

} // namespace

WxShape *WxShapeFactory::createShape(int type)
{
    if (type < 0 || type >= 27)
        return nullptr;
    return kMakers[type]();
}

WxShape *WxShapeFactory::copyShape(const WxShape *shape)
{
    return shape ? shape->clone() : nullptr;
}
