#pragma once
// One measurement shape as a row of values, in the current length unit: what the result
// table, the property dialog and the CSV export read.

#include <QColor>
#include <QPointF>
#include <QString>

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
    QPointF center;           // (0, 0) when none
    QPointF start;
    QPointF end;
    QString length; // one number, or two already quoted as "a,b"; null when none
    // Negative when the value does not apply to the kind of shape.
    double angle = 0; // degrees
    double diameter = 0;
    double perimeter = 0;
    double area = 0;
    double distance = 0;
    double width = 0;
};
