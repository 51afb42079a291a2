#pragma once
// Shapes spanned by two opposite corners of an axis-aligned box: the rectangle and the ellipse
// inscribed in it.

#include "app/measure/wxshape.h"

class WxRect : public WxShape
{
public:
    WxRect();
    CALVEX_SHAPE_COPY(WxRect, WxShape)
    bool isMoved(const QPointF &pt) override;
    QList<QRectF> getResizeRects() override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    double getLength() const override;
    double getWidth() const override;
    bool hasEndPts() const override { return true; }
    QPointF getStartPt() const override { return getPt(0); }
    QPointF getEndPt() const override { return getPt(1); }
    double getPerimeter() const override;
    double getArea() const override;

protected:
    void paintShapePrivate(QPainter &painter) override;

private:
    QVector<LabelLine> labelLines() const;
};

class WxEllipse : public WxShape
{
public:
    WxEllipse();
    CALVEX_SHAPE_COPY(WxEllipse, WxShape)
    bool isMoved(const QPointF &pt) override;
    QList<QRectF> getResizeRects() override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    double getLongAxis() const override;
    double getShortAxis() const override;
    double getPerimeter() const override;
    double getArea() const override;
    void drawAxis(QPainter &painter) const;

protected:
    void paintShapePrivate(QPainter &painter) override;
};

// The eight handles of a two-corner box: corners and edge middles (shared with the text box).
QList<QRectF> boxHandles(const WxShape &shape, const QPointF &p0, const QPointF &p1);
