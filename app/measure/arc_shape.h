#pragma once
// A circular arc from point 0 through point 1 to point 2: its length, central angle and the
// diameter of its circle.

#include "app/measure/wxshape.h"

class WxArc : public WxShape
{
public:
    WxArc();
    CALVEX_SHAPE_COPY(WxArc, WxShape)
    bool isMoved(const QPointF &pt) override;
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    double getLength() const override;
    double getAngle() const override;
    double getDiameter() const override;

    static QPointF getCenter(const QPointF &a, const QPointF &b, const QPointF &c);
    QPointF getCenter() const;
    // Direction of p around the centre c, counterclockwise on the screen, in degrees.
    static double calcAngle(const QPointF &p, const QPointF &c);
    static void getAng(const QPointF &a, const QPointF &b, const QPointF &c, double &start,
                       double &end);
    void getAng(double &start, double &end) const;
    QRectF getBorderRect(const QPointF &a, const QPointF &b, const QPointF &c) const;
    double getRadius() const;
    QRectF getPaintRect() const;
    // Three points that define a circle (not in line); only then are there a centre and an arc.
    bool hasCentre() const;

protected:
    void paintShapePrivate(QPainter &painter) override;

private:
    QVector<LabelLine> labelLines() const;
};
