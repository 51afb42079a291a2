#pragma once
// A region drawn on the live view, in the sensor's coordinates when the image is flipped, and
// back: the mapping is its own inverse. Corners are inclusive (QRect's right and bottom), so a
// column x becomes width - 1 - x; mirroring the corners and keeping the size exact means a
// region read back from the camera lands on the pixels it was drawn on.

#include <QPoint>
#include <QRect>

inline QRect mirrorRoi(const QRect &r, int width, int height, bool hFlip, bool vFlip)
{
    int x1 = r.left(), x2 = r.right(), y1 = r.top(), y2 = r.bottom();
    if (hFlip) {
        const int left = width - 1 - x2;
        x2 = width - 1 - x1;
        x1 = left;
    }
    if (vFlip) {
        const int top = height - 1 - y2;
        y2 = height - 1 - y1;
        y1 = top;
    }
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}
