#pragma once
// Mirrors an ROI rectangle of inclusive corners within a w x h image, as a flipped image shows
// it: x becomes w - 1 - x and y becomes h - 1 - y. Mirroring twice gives the rectangle back.

#include <QRect>

inline QRect mirrorAuxRect(const QRect &r, int w, int h, bool horizontal, bool vertical)
{
    int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    if (horizontal) {
        const int l = w - 1 - x2;
        x2 = w - 1 - x1;
        x1 = l;
    }
    if (vertical) {
        const int t = h - 1 - y2;
        y2 = h - 1 - y1;
        y1 = t;
    }
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}
