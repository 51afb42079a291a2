#pragma once
// Angles: three points with the vertex in the middle, and the angle between two drawn
// directions given by four points.

#include <optional>

#include "app/measure/wxshape.h"

class WxAngle : public WxShape
{
public:
    WxAngle();
    CALVEX_SHAPE_COPY(WxAngle, WxShape)
    bool isMoved(const QPointF &pt) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    double getAngle() const override;

    static double distance(const QPointF &a, const QPointF &b);
    // Direction in degrees, counterclockwise on the screen, of the arm from the vertex b to a.
    static double calcAngle(const QPointF &a, const QPointF &b);
    // Start and sweep of the arc at the vertex, in degrees; false when there is no arc to draw.
    bool arcSpan(double &start, double &sweep) const;

protected:
    void paintShapePrivate(QPainter &painter) override;
    void drawAuxLine(QPainter &painter) const;
};

class Wx4PtAngle : public WxShape
{
public:
    Wx4PtAngle();
    CALVEX_SHAPE_COPY(Wx4PtAngle, WxShape)
    bool isMoved(const QPointF &pt) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    double getAngle() const override;

    static void getPara(double &A, double &B, double &C, const QPointF &a, const QPointF &b);
    // Intersection of the two lines; absent when they are parallel or not both placed. Lines
    // that meet at the image's origin have their node there.
    std::optional<QPointF> getNode() const;
    static bool nodeOnLine(const QPointF &node, const QPointF &a, const QPointF &b);
    static double calcAngle(const QPointF &p, const QPointF &origin);
    static void calArrowPt(const QPointF &a, const QPointF &b, QPointF &h0, QPointF &h1);
    // Start and sweep of the arc at the node, in degrees; false when none is drawn.
    bool arcSpan(double &start, double &sweep) const;

protected:
    void paintShapePrivate(QPainter &painter) override;
    void drawAuxLine(const QPointF &node, const QPointF &a, const QPointF &b, QPainter &painter,
                     bool towardA, bool towardB) const;

private:
    // The arc's rays and extension as the painting chooses them.
    struct Aux {
        QPointF node, a, b;
        bool towardA = false, towardB = false;
        bool on1 = true, on2 = true;
        QPointF near1, near2;
    };
    bool auxGeometry(Aux &aux) const;
};
