// Equality of measurement records: index ignored, tolerances on values and points.

#include <gtest/gtest.h>

#include "app/measure/shape_item.h"

namespace calvex::test
{
namespace
{

// Compares a record that has one field changed with an unchanged one and checks which changes
// still count as equal. record() builds the same baseline on each call, and a table of small edits
// is applied to fresh copies of it. The baseline mixes set, null and absent fields so that the
// table can tell these states apart.
tagShapeItem record()
{
    tagShapeItem r;
    r.index = 3;
    r.type = 14;
    r.name = "Circle1";
    r.visible = true;
    r.penColor = QColor("red");
    r.labels = {0x80};
    r.showLabels = {0x80};
    r.center = QPointF(1e6, 0);
    r.start = QPointF(0, 0); // a point at the origin; the end is absent
    r.length = QString();
    r.area = 12.5;
    r.angle = -1;
    return r;
}

TEST(ShapeItem, EqualityToleratesRoundingOnly)
{
    struct Case {
        const char *what;
        void (*change)(tagShapeItem &);
        bool equal;
    };
    // The allowance for a point grows with its coordinate: at x = 1e6 a shift of 1e-7 is equal,
    // while at 0 even 2e-12 is a difference. An absent point differs from one at (0, 0), and an
    // empty text from a null one, although QString's own == treats those two as equal.
    const Case cases[] = {
        {"index", [](tagShapeItem &r) { r.index = 7; }, true},
        {"area +5e-7", [](tagShapeItem &r) { r.area += 5e-7; }, true},
        {"area +2e-6", [](tagShapeItem &r) { r.area += 2e-6; }, false},
        {"width +2e-6", [](tagShapeItem &r) { r.width += 2e-6; }, false},
        {"centre 1e6 + 1e-7", [](tagShapeItem &r) { r.center->rx() += 1e-7; }, true},
        {"centre 1e6 + 1e-3", [](tagShapeItem &r) { r.center->rx() += 1e-3; }, false},
        {"start (1e-13, 0)", [](tagShapeItem &r) { r.start = QPointF(1e-13, 0); }, true},
        {"start (2e-12, 0)", [](tagShapeItem &r) { r.start = QPointF(2e-12, 0); }, false},
        {"start (0, 0) gone", [](tagShapeItem &r) { r.start.reset(); }, false},
        {"end (0, 0) where none was", [](tagShapeItem &r) { r.end = QPointF(0, 0); }, false},
        {"end (0, 2e-12)", [](tagShapeItem &r) { r.end = QPointF(0, 2e-12); }, false},
        {"penColor", [](tagShapeItem &r) { r.penColor = QColor("gold"); }, false},
        {"showLabels", [](tagShapeItem &r) { r.showLabels = {0}; }, false},
        {"text", [](tagShapeItem &r) { r.text = "a"; }, false},
        {"text empty, not null", [](tagShapeItem &r) { r.text = ""; }, false},
        {"length", [](tagShapeItem &r) { r.length = "1.5"; }, false},
        {"lock", [](tagShapeItem &r) { r.lock = true; }, false},
        {"name", [](tagShapeItem &r) { r.name = "Circle2"; }, false},
        {"penStyle", [](tagShapeItem &r) { r.penStyle = 1; }, false},
    };
    for (const Case &c : cases) {
        tagShapeItem changed = record();
        c.change(changed);
        // Both operand orders are compared, so an asymmetric operator== shows up, and != has to
        // give the opposite result.
        EXPECT_EQ(c.equal, changed == record()) << c.what;
        EXPECT_EQ(c.equal, record() == changed) << c.what;
        EXPECT_NE(c.equal, changed != record()) << c.what;
    }
}

} // namespace
} // namespace calvex::test
