/*
 * Declares two shapes that differ in whether the last point joins back to the first, which decides
 * what each can measure.
 */
#pragma once
// Shapes of any number of points: the closed polygon (area, perimeter) and the open freehand
// curve (length).

#include "app/measure/wxshape.h"

class WxPolygon : public WxShape
{
public:
    WxPolygon();
    CALVEX_SHAPE_COPY(WxPolygon, WxShape)
    bool isMoved(const QPointF &pt) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    double getPerimeter() const override;
    double getArea() const override;

protected:
    void paintShapePrivate(QPainter &painter) override;

private:
    // Builds the area and perimeter lines for both label methods.
    QVector<LabelLine> labelLines() const;
};

// Points cannot be dragged singly, as isResized() is always false; the handles from
// getResizeRects() merely mark the two ends.
class WxCurve : public WxShape
{
public:
    WxCurve();
    CALVEX_SHAPE_COPY(WxCurve, WxShape)
    bool isMoved(const QPointF &pt) override;
    bool isResized(const QPointF &) const override { return false; }
    QList<QRectF> getResizeRects() override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    double getLength() const override;

protected:
    void paintShapePrivate(QPainter &painter) override;
};
