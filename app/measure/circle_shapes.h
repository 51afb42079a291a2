#pragma once
// One circle each: from its centre and a point, from the two ends of a diameter, or through
// three points.

#include <QLineF>

#include "app/measure/wxshape.h"

// The ring about w pixels on both sides of the circle inscribed in a square; empty for an
// empty square.
QRegion circleRing(const QRectF &square, int w);

class WxCircle : public WxShape
{
public:
    WxCircle();
    CALVEX_SHAPE_COPY(WxCircle, WxShape)
    bool isMoved(const QPointF &pt) override;
    bool isResized(const QPointF &pt) const override;
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    double getDiameter() const override;
    double getPerimeter() const override;
    double getArea() const override;
    // The dashed diameter, through the centre.
    QLineF diameterLine() const;

protected:
    void paintShapePrivate(QPainter &painter) override;
    void drawDiameter(QPainter &painter) const;
};

class Wx2PtCircle : public WxShape
{
public:
    Wx2PtCircle();
    CALVEX_SHAPE_COPY(Wx2PtCircle, WxShape)
    bool isMoved(const QPointF &pt) override;
    bool isResized(const QPointF &pt) const override;
    QRectF getDrawRect() const override;
    QList<QRectF> getResizeRects() override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    double getDiameter() const override;
    double getPerimeter() const override;
    double getArea() const override;
    static QPointF calcCenter(const QPointF &a, const QPointF &b);
    QPointF getCenter() const;
    QLineF diameterLine() const;

protected:
    void paintShapePrivate(QPainter &painter) override;
    void drawDiameter(QPainter &painter) const;
};

class Wx3PtCircle : public WxShape
{
public:
    Wx3PtCircle();
    CALVEX_SHAPE_COPY(Wx3PtCircle, WxShape)
    bool isMoved(const QPointF &pt) override;
    bool isResized(const QPointF &pt) const override;
    QRectF getDrawRect() const override;
    QList<QRectF> getResizeRects() override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    double getDiameter() const override;
    double getPerimeter() const override;
    double getArea() const override;
    static bool isCollinear(const QPointF &a, const QPointF &b, const QPointF &c);
    // Circumcentre; the first point for collinear points.
    static QPointF calcCenter(const QPointF &a, const QPointF &b, const QPointF &c);
    QPointF getCenter() const;
    QLineF diameterLine() const;

protected:
    void paintShapePrivate(QPainter &painter) override;
    void drawDiameter(QPainter &painter) const;
};
