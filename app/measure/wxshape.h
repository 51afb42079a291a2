#pragma once
// Base of the measurement shapes. A shape lives in the image pixels of one canvas; the base
// keeps what every kind shares (points and derived points, pen, name, flags, label sets and
// offset, the cached hit region and handles) and does the shared work: hit tests, clamped
// moves, flips, labels in calibrated units, the table record and the painting frame. Each kind
// overrides the geometry it needs and paints itself in image coordinates shifted by m_offset.

#include <initializer_list>
#include <utility>

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QVector>

#include "app/measure/shape_item.h"

class QPainter;

// The kinds of measurement label.
enum eLabel : int {
    eLabelPerimeter = 0,
    eLabelArea,
    eLabelLongAxis,
    eLabelShortAxis,
    eLabelLength,
    eLabelPosition,
    eLabelAngle,
    eLabelDistance,
    eLabelDiameter,
    eLabelWidth,
};

class WxShape
{
public:
    explicit WxShape(int type);
    // Deep copy of the shared members; a kind copies its own members after this.
    explicit WxShape(const WxShape *other);
    virtual ~WxShape();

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

    // --- Operations a kind may override ---
    virtual bool isMoved(const QPointF &pt);
    virtual bool isResized(const QPointF &pt) const;
    virtual void moveDiff(const QPointF &diff);
    // Replaces point i, appends when i is the point count, ignores any other index.
    virtual void setPt(int i, const QPointF &pt);
    virtual QRectF getDrawRect() const;
    // Rebuilds the handle cache and returns a copy of it.
    virtual QList<QRectF> getResizeRects();
    virtual QRectF getLabelUpdateRect() const;
    virtual QPointF getLabelRoot() const;
    virtual QPointF getDistPt(int i) const;
    // The drawing widened by w image pixels on every side.
    virtual QRegion getUpdateRegion(int w) const = 0;
    virtual double getLength() const { return -1; }
    virtual double getWidth() const { return -1; }
    // Whether the kind has a start and an end point (lines and rectangles): without them the
    // two getters answer (0, 0), which is also a real point at the image's origin.
    virtual bool hasEndPts() const { return false; }
    virtual QPointF getStartPt() const { return QPointF(); }
    virtual QPointF getEndPt() const { return QPointF(); }
    virtual QPointF getCenterPt() const;
    virtual QString getText() const { return QString(); }
    virtual void setText(const QString &) {}
    virtual void updateExternShape() {}
    virtual void updateDistPts() {}
    virtual double getAngle() const { return -1; }
    virtual double getLongAxis() const { return -1; }
    virtual double getShortAxis() const { return -1; }
    virtual double getDiameter() const { return -1; }
    virtual double getDiameter2() const { return -1; }
    virtual double getPerimeter() const { return -1; }
    virtual double getArea() const { return -1; }
    virtual double getLength2() const { return -1; }
    virtual double getDistance() const { return -1; }
    virtual QPointF getPosition() const { return QPointF(); }

    // --- Points ---
    QPointF getPt(int i) const;
    QPointF getExternPt(int i) const;
    void popBackPt();
    QRectF getInsets(const QList<QPointF> &pts) const;

    // --- Hit tests and handles ---
    QRectF handleRect(const QPointF &pt) const;
    int getResizeHandleIndex(const QPointF &pt) const;
    bool isLabelMoved(const QPointF &pt) const;
    QRegion lineRegion(const QPointF &p, const QPointF &q, int w) const;

    // --- Geometry ---
    QPointF adjustDiff(const QPointF &diff, const QRectF &rect) const;
    void adjustLabel();
    // Mirrors every point inside the image: x' = E - x with E the largest even number not
    // above width - 1 (for vFlip the same with y and the height).
    void hFlip();
    void vFlip();
    static void hFlip(QPointF &pt);
    static void vFlip(QPointF &pt);

    // --- Labels and measurements ---
    QRectF getLabelRect(const QString &text, int row) const;
    QString getLabelName(eLabel label) const;
    // n selects the value of two-valued kinds: 0 the only value, 1 the first, 2 the second.
    QString getLabelValue(eLabel label, int n) const;
    QString getLabelText(eLabel label, int n) const;
    double getResolution() const;
    int getUnit() const;
    double pixel2UnitRatio() const;
    // Fills the table row of this shape.
    void getInfo(const int &index, tagShapeItem *item) const;

    // --- Painting ---
    QPen getPen() const;
    // The font labels and texts are drawn in: the application's font at 20 points on the
    // screen at the current view's zoom.
    QFont paintFont() const;
    // Paints a visible shape: its drawing, then its focus marks when focused and unlocked.
    void paintShape(QPainter &painter);
    void paintFocusRect(QPainter &painter);

    // --- The shared state; the manager, the undo commands and the maker note use it directly ---
    int type_;
    QFont font_;
    QList<QPointF> savedPts_;
    QPointF labelOffset_;
    QRegion region_;
    QString name_;
    int penStyle_ = 0;
    bool regionStale_ = true;
    bool visible_ = true;
    bool locked_ = false;
    bool focused_ = true;
    int penWidth_ = 0;
    QList<QPointF> pts_;
    QList<QPointF> distPts_;
    QList<QPointF> externPts_;
    QList<QRectF> handles_;
    tagShapeLabel labelSupport_;
    tagShapeLabel labelShow_;
    QColor color_;

private:
    friend struct WxShapeTestAccess;
    // Shapes alive now; shows leaks and double frees of the shape owners.
    static int s_live;

protected:
    virtual void paintShapePrivate(QPainter &painter) = 0;

    // One label line: the label, its value index and its row above the label root.
    struct LabelLine {
        eLabel label;
        int index;
        int row;
    };
    bool shows(quint32 bit) const { return (labelShow_.flags & bit) != 0; }
    // Labels stacked from row 0 upwards in the given order, each kept when its bit is shown.
    QVector<LabelLine> stackLabels(std::initializer_list<std::pair<quint32, eLabel>> order) const;
    // Bounding rectangle of the lines' label rectangles, each widened to whole pixels.
    QRectF labelLinesRect(const QVector<LabelLine> &lines) const;
    // Draws the lines in red, left-aligned and vertically centred, shifted by m_offset.
    void drawLabelLines(QPainter &painter, const QVector<LabelLine> &lines) const;
    // Draws a segment shifted by m_offset.
    static void drawSeg(QPainter &painter, const QPointF &a, const QPointF &b);
    // Draws several segments in one call (one stroker set-up instead of one per segment).
    static void drawSegs(QPainter &painter, std::initializer_list<QLineF> segs);
    // Draws a segment dashed with a copy of the painter's pen, leaving the painter as it was.
    static void drawDashedSeg(QPainter &painter, const QPointF &a, const QPointF &b);
};

// The copy constructor and clone() of a kind whose state is all in its base.
#define CALVEX_SHAPE_COPY(Cls, Base)                                                             \
    explicit Cls(const Cls *other) : Base(other) {}                                              \
    WxShape *clone() const override { return new Cls(this); }
