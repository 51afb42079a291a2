#pragma once
// One measurement shape as a row of values, in the current length unit: what the result
// table, the property dialog and the CSV export read.

#include <optional>

#include <QColor>
#include <QPointF>
#include <QString>
#include <QtMath>

// A set of label flags: 0x100 length and width, 0x80 diameter, 0x40 distance, 0x20 angle,
// 0x10 position, 0x08 length, 0x04 axes, 0x02 area, 0x01 perimeter.
struct tagShapeLabel {
    quint32 flags = 0;
    bool operator==(const tagShapeLabel &o) const { return flags == o.flags; }
    bool operator!=(const tagShapeLabel &o) const { return flags != o.flags; }
};

struct tagShapeItem {
    int index = 0; // position in the measurement manager's shape list
    int type = 0;  // eShapeType
    QString name;
    bool visible = false;
    bool lock = false;
    int penWidth = 0;
    int penStyle = 0; // ePenStyle
    QColor penColor;
    tagShapeLabel labels;     // labels the kind can show
    tagShapeLabel showLabels; // labels shown now
    QString text;             // null for shapes without text
    // Absent for a shape without such a point; a point at the image's origin is (0, 0).
    std::optional<QPointF> center;
    std::optional<QPointF> start;
    std::optional<QPointF> end;
    QString length; // one number, or two already quoted as "a,b"; null when none
    // Negative when the value does not apply to the kind of shape.
    double angle = 0; // degrees
    double diameter = 0;
    double perimeter = 0;
    double area = 0;
    double distance = 0;
    double width = 0;

    // Ignores index: two rows of the same shape at different places are the same record. Points
    // may carry rounding from unit conversion, so they compare relatively; measured values
    // within 1e-6 of each other are equal.
    bool operator==(const tagShapeItem &o) const;
    bool operator!=(const tagShapeItem &o) const { return !(*this == o); }
};

namespace shape_item_detail
{
inline bool sameCoord(double a, double b)
{
    const double d = qAbs(a - b);
    if (a == 0 || b == 0)
        return d <= 1e-12;
    return d * 1e12 <= qMin(qAbs(a), qAbs(b));
}
inline bool samePoint(const std::optional<QPointF> &a, const std::optional<QPointF> &b)
{
    if (!a || !b)
        return !a && !b;
    return sameCoord(a->x(), b->x()) && sameCoord(a->y(), b->y());
}
inline bool sameValue(double a, double b)
{
    return qAbs(a - b) < 1e-6;
}
} // namespace shape_item_detail

inline bool tagShapeItem::operator==(const tagShapeItem &o) const
{
    using namespace shape_item_detail;
    return visible == o.visible && lock == o.lock && type == o.type && name == o.name &&
           penColor == o.penColor && penWidth == o.penWidth && penStyle == o.penStyle &&
           labels == o.labels && showLabels == o.showLabels && text == o.text &&
           text.isNull() == o.text.isNull() && samePoint(center, o.center) &&
           samePoint(start, o.start) && samePoint(end, o.end) && length == o.length &&
           length.isNull() == o.length.isNull() && sameValue(angle, o.angle) &&
           sameValue(diameter, o.diameter) && sameValue(perimeter, o.perimeter) &&
           sameValue(area, o.area) && sameValue(distance, o.distance) && sameValue(width, o.width);
}
