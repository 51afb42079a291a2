#pragma once
// Straight segments between two points: horizontal, vertical and free lines, the arrow, and
// the two cross lines that guide without measuring.

#include "app/measure/wxshape.h"

// What the four measuring lines share: length, label above the midpoint, the segment band.
class WxLineShape : public WxShape
{
public:
    explicit WxLineShape(int type);
    explicit WxLineShape(const WxLineShape *other) : WxShape(other) {}
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    double getLength() const override;
    bool hasEndPts() const override { return true; }
    QPointF getStartPt() const override { return getPt(0); }
    QPointF getEndPt() const override { return getPt(1); }

protected:
    void paintShapePrivate(QPainter &painter) override;
    void paintLengthLabel(QPainter &painter) const;
};

class WxHLine : public WxLineShape
{
public:
    WxHLine() : WxLineShape(3) {}
    CALVEX_SHAPE_COPY(WxHLine, WxLineShape)
    bool isMoved(const QPointF &pt) override;
    void setPt(int i, const QPointF &pt) override;
};

class WxVLine : public WxLineShape
{
public:
    WxVLine() : WxLineShape(4) {}
    CALVEX_SHAPE_COPY(WxVLine, WxLineShape)
    bool isMoved(const QPointF &pt) override;
    void setPt(int i, const QPointF &pt) override;
};

class WxArbLine : public WxLineShape
{
public:
    WxArbLine() : WxLineShape(5) {}
    CALVEX_SHAPE_COPY(WxArbLine, WxLineShape)
    bool isMoved(const QPointF &pt) override;
};

class WxArrow : public WxLineShape
{
public:
    WxArrow() : WxLineShape(6) {}
    CALVEX_SHAPE_COPY(WxArrow, WxLineShape)
    bool isMoved(const QPointF &pt) override;
    void setPt(int i, const QPointF &pt) override;
    QRegion getUpdateRegion(int w) const override;
    void updateExternShape() override;

protected:
    void paintShapePrivate(QPainter &painter) override;
};

// Guide lines: hit along their whole box even when hidden or locked, moved along one axis only,
// never resized. Without both points they are inert.
class WxCrossLine : public WxShape
{
public:
    explicit WxCrossLine(int type) : WxShape(type) {}
    explicit WxCrossLine(const WxCrossLine *other) : WxShape(other) {}
    bool isMoved(const QPointF &pt) override;
    bool isResized(const QPointF &) const override { return false; }
    void moveDiff(const QPointF &diff) override;
    QList<QRectF> getResizeRects() override;
    QRegion getUpdateRegion(int w) const override;

protected:
    void paintShapePrivate(QPainter &painter) override;
    bool horizontal() const { return type_ == 25; }
};

class WxCrossHLine : public WxCrossLine
{
public:
    WxCrossHLine() : WxCrossLine(25) {}
    CALVEX_SHAPE_COPY(WxCrossHLine, WxCrossLine)
};

class WxCrossVLine : public WxCrossLine
{
public:
    WxCrossVLine() : WxCrossLine(26) {}
    CALVEX_SHAPE_COPY(WxCrossVLine, WxCrossLine)
};
