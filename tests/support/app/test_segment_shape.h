/*
 * The painted line and the update region both come from the first two points; with fewer, nothing
 * is drawn and the region is empty.
 */
#pragma once
// A measurement shape that draws a line between its first two points.

#include <QPainter>

#include "app/measure/wxshape.h"

namespace calvex::test
{

class TestSegmentShape : public WxShape
{
public:
    explicit TestSegmentShape(int type = 5) : WxShape(type) {}
    explicit TestSegmentShape(const TestSegmentShape *other) : WxShape(other) {}
    // The copy is a new heap object to which this shape keeps no pointer.
    WxShape *clone() const override { return new TestSegmentShape(this); }
    QRegion getUpdateRegion(int w) const override
    {
        return getPts().size() >= 2 ? lineRegion(getPts()[0], getPts()[1], w) : QRegion();
    }

protected:
    void paintShapePrivate(QPainter &painter) override
    {
        if (getPts().size() >= 2)
            painter.drawLine(getPts()[0] + m_offset, getPts()[1] + m_offset);
    }
};

} // namespace calvex::test
