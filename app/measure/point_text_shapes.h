#pragma once
// A marked image position with its coordinates, and a text placed in a box.

#include "app/measure/wxshape.h"

class WxPoint : public WxShape
{
public:
    WxPoint();
    CALVEX_SHAPE_COPY(WxPoint, WxShape)
    // Found by a click on its square even when hidden or locked.
    bool isMoved(const QPointF &pt) override;
    bool isResized(const QPointF &) const override { return false; }
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int w) const override;
    QPointF getPosition() const override { return getPt(0); }

protected:
    void paintShapePrivate(QPainter &painter) override;
};

class WxText : public WxShape
{
public:
    WxText();
    explicit WxText(const WxText *other) : WxShape(other), m_text(other->m_text) {}
    WxShape *clone() const override { return new WxText(this); }
    bool isMoved(const QPointF &pt) override;
    QList<QRectF> getResizeRects() override;
    QRegion getUpdateRegion(int w) const override;
    // Never null: empty text is "".
    QString getText() const override { return m_text; }
    void setText(const QString &text) override;
    // The size the text takes as it is drawn, in image pixels: a box of this size shows it
    // whole.
    QSizeF drawnTextSize(const QString &text) const;

    QString m_text;

protected:
    void paintShapePrivate(QPainter &painter) override;
};
