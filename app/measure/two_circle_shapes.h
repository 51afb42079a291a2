/*
 * Declares three shapes that differ in how the circles are given, with the same interface for
 * diameters, distance and enclosing squares. The meaning of a point depends on its index in pts_,
 * so the order of placing is part of each class's contract.
 */
#pragma once
// Two circles: concentric (the annulus), or separate with the distance of their centres,
// given by centre and point or by three points each.

#include "app/measure/wxshape.h"

// Point 0 is the common centre, point 1 lies on the first circle and point 2 on the second, which
// may be the inner or the outer one.
class WxAnnulus : public WxShape
{
public:
    WxAnnulus();
    CALVEX_SHAPE_COPY(WxAnnulus, WxShape)
    bool isMoved(const QPointF &pt) override;
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    double getDiameter() const override;
    double getDiameter2() const override;
    double getArea() const override;
    double getDistance() const override;
    QRectF getRect1() const;
    QRectF getRect2() const;

protected:
    void paintShapePrivate(QPainter &painter) override;
};

// Points 0 and 2 are the centres, and points 1 and 3 lie on the first and second circle.
class WxTwoCircles : public WxShape
{
public:
    WxTwoCircles();
    CALVEX_SHAPE_COPY(WxTwoCircles, WxShape)
    bool isMoved(const QPointF &pt) override;
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    double getDiameter() const override;
    double getDiameter2() const override;
    double getDistance() const override;
    QRectF getRect1() const;
    QRectF getRect2() const;

protected:
    void paintShapePrivate(QPainter &painter) override;
};

// Points 0 to 2 define the first circle and points 3 to 5 the second; the centres are derived from
// them and stored separately.
class Wx3PtTwoCircles : public WxShape
{
public:
    Wx3PtTwoCircles();
    CALVEX_SHAPE_COPY(Wx3PtTwoCircles, WxShape)
    bool isMoved(const QPointF &pt) override;
    void setPt(int i, const QPointF &pt) override;
    QRectF getDrawRect() const override;
    QList<QRectF> getResizeRects() override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    // Must run after a change to pts_ that bypasses setPt, since diameters, distance and the
    // connecting line use the stored centres.
    void updateDistPts() override;
    double getDiameter() const override;
    double getDiameter2() const override;
    double getDistance() const override;

    static bool isCollinear(const QPointF &a, const QPointF &b, const QPointF &c);
    static QPointF calcCenter(const QPointF &a, const QPointF &b, const QPointF &c);
    QPointF getCenter1() const;
    QPointF getCenter2() const;
    // p may be any point on the circle; only its distance from the centre counts.
    static QRectF calcRect(const QPointF &centre, const QPointF &p);
    QRectF getRect1() const;
    QRectF getRect2() const;
    // The move of three points clamped so that they stay inside the image.
    static QPointF adjustDiff(const QPointF &delta, const QPointF &a, const QPointF &b,
                              const QPointF &c);

protected:
    void paintShapePrivate(QPainter &painter) override;
};
