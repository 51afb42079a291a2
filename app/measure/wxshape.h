#pragma once
// Base of the measurement shapes. This is the part the shell and the views rely on now: the
// shared image size and paint offset, the pen, name, flags and points, the row record, the
// flips and the painting frame; the kinds and the hit tests come with the measurement work.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

class QPainter;
struct tagShapeItem;

class WxShape
{
public:
    explicit WxShape(int type);
    // Deep copy of the shared members; a kind copies its own members after this.
    explicit WxShape(const WxShape *other);
    virtual ~WxShape() = default;

    // A new shape of the same kind with the same state; the caller owns it.
    virtual WxShape *clone() const = 0;

    // Size of the image the shapes are drawn on, and the offset added to every painted point.
    static double m_fW;
    static double m_fH;
    static QPointF m_offset;

    int getType() const { return type_; }
    const QString &getName() const { return name_; }
    void setName(const QString &name) { name_ = name; }
    bool isVisible() const { return visible_; }
    void setVisible(bool on) { visible_ = on; }
    bool isLocked() const { return locked_; }
    void setLocked(bool on) { locked_ = on; }
    bool isFocused() const { return focused_; }
    void setFocused(bool on) { focused_ = on; }
    int getPenWidth() const { return penWidth_; }
    void setPenWidth(int w) { penWidth_ = w; }
    int getPenStyle() const { return penStyle_; }
    void setPenStyle(int s) { penStyle_ = s; }
    const QColor &getColor() const { return color_; }
    void setColor(const QColor &c) { color_ = c; }
    const QList<QPointF> &getPts() const { return pts_; }
    void setPts(const QList<QPointF> &pts) { pts_ = pts; }

    // Fills the table row of this shape (index, kind, name, flags, pen).
    void getInfo(const int &index, tagShapeItem *item) const;

    // Mirrors every point inside the image: x' = E - x with E the largest even number not
    // above width - 1 (for vFlip the same with y and the height).
    void hFlip();
    void vFlip();
    static void hFlip(QPointF &pt);
    static void vFlip(QPointF &pt);

    // Paints a visible shape with its pen; hidden shapes paint nothing.
    void paintShape(QPainter &painter);

protected:
    virtual void paintShapePrivate(QPainter &painter) = 0;

private:
    int type_;
    QString name_;
    int penStyle_ = 0;
    bool visible_ = true;
    bool locked_ = false;
    bool focused_ = true;
    int penWidth_ = 0;
    QList<QPointF> pts_;
    QColor color_;
};
