#pragma once
// Shapes that are not drawn point by point: the scale bar of a chosen length, and the segment
// with which a magnification is calibrated.

#include "app/measure/wxshape.h"

class WxScaleBar : public WxShape
{
public:
    WxScaleBar();
    explicit WxScaleBar(const WxScaleBar *other) : WxShape(other), m_fLength(other->m_fLength) {}
    WxShape *clone() const override { return new WxScaleBar(this); }
    bool isMoved(const QPointF &pt) override;
    bool isResized(const QPointF &) const override { return false; }
    void setPt(int i, const QPointF &pt) override;
    QRectF getDrawRect() const override;
    QList<QRectF> getResizeRects() override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    double getLength() const override { return m_fLength; }
    void updateExternShape() override;

    // Length of the bar in image pixels.
    double m_fLength = 0;

protected:
    void paintShapePrivate(QPainter &painter) override;
};

class WxCalibrationShape : public WxShape
{
public:
    WxCalibrationShape();
    CALVEX_SHAPE_COPY(WxCalibrationShape, WxShape)
    bool isMoved(const QPointF &pt) override;
    void setPt(int i, const QPointF &pt) override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    double getLength() const override;
    void updateExternShape() override;
    // The length in pixels with two decimals, as "153.00 px".
    QString getCalibrationText() const;

protected:
    void paintShapePrivate(QPainter &painter) override;
};
