/*
 * Declares four shapes that share one scheme: setPt() places or drags a point, the update methods
 * derive helper points from the stored ones, and the measuring, label, region and paint overrides
 * read the result. Each shape ignores hits until its last point is placed.
 */
#pragma once
// Lines parallel or perpendicular to a reference segment drawn first (p0-p1), with the
// distances between them.

#include "app/measure/wxshape.h"

// Four points forming two parallel lines; the distance is measured across from the middle of the
// first.
class WxParallel : public WxShape
{
public:
    WxParallel();
    CALVEX_SHAPE_COPY(WxParallel, WxShape)
    bool isMoved(const QPointF &pt) override;
    void setPt(int i, const QPointF &pt) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    void updateDistPts() override;
    double getDistance() const override;

protected:
    void paintShapePrivate(QPainter &painter) override;
};

// Eight points forming four parallel lines, taken as two pairs; the distance is that between the
// centre lines of the pairs.
class WxTwoParallels : public WxShape
{
public:
    WxTwoParallels();
    CALVEX_SHAPE_COPY(WxTwoParallels, WxShape)
    bool isMoved(const QPointF &pt) override;
    void setPt(int i, const QPointF &pt) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    // Has to run before updateDistPts(), which measures between the centre lines built here.
    void updateExternShape() override;
    void updateDistPts() override;
    double getDistance() const override;

protected:
    void paintShapePrivate(QPainter &painter) override;
};

// Three points; the distance is from the third to the line through the first two, extended if
// needed.
class WxVertical : public WxShape
{
public:
    WxVertical();
    CALVEX_SHAPE_COPY(WxVertical, WxShape)
    bool isMoved(const QPointF &pt) override;
    void setPt(int i, const QPointF &pt) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    void updateDistPts() override;
    double getDistance() const override;

protected:
    void paintShapePrivate(QPainter &painter) override;
};

// Four points forming two segments at right angles; it gives each segment's length, the second
// through getLength2().
class Wx4PtVertical : public WxShape
{
public:
    Wx4PtVertical();
    CALVEX_SHAPE_COPY(Wx4PtVertical, WxShape)
    bool isMoved(const QPointF &pt) override;
    void setPt(int i, const QPointF &pt) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    double getLength() const override;
    void updateDistPts() override;
    double getLength2() const override;

protected:
    void paintShapePrivate(QPainter &painter) override;
};
