/*
 * Keeps the points of a measurement shape in image pixels and derives its hit areas, label texts
 * and drawing from them. Values are scaled to the chosen unit when they are read out, in
 * getLabelValue and getInfo, so a new resolution needs no change to the points. Painting also
 * prepares hit testing: paintShape stores the font that label rectangles are measured with, and
 * paintFocusRect refills the handles that getResizeHandleIndex searches. The body region is cached
 * and rebuilt on demand once marked stale. Zoom, unit and default pens come from the current
 * MeasureHost, which must exist before a shape is created.
 */
#include "app/measure/wxshape.h"

#include <cmath>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPolygon>
#include <QVarLengthArray>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/measure/measure_host.h"
#include "app/shape_vocabulary.h"

// Bounds shared by all shapes for moving and flipping. They must be set before a move: while they
// are 0, adjustDiff pulls the right and bottom edges of a shape to 0.
double WxShape::m_fW = 0;
double WxShape::m_fH = 0;
// Added when drawing; points and hit tests work without it.
QPointF WxShape::m_offset;

namespace
{

QFont labelFont()
{
    // A starting size, used for measuring until the first paintShape replaces it by one that fits
    // the zoom.
    QFont f = QGuiApplication::font();
    f.setPixelSize(20);
    return f;
}

QString lookUp(const char *id)
{
    return g_ml ? g_ml->value(id) : QString();
}

// A value counts as whole when it is within rounding noise of an integer: a bar entered as
// 100 units may come back from pixels as 99.99999999999999.
bool isWhole(double v)
{
    // The tolerance is relative above 1 and fixed at 1e-9 below: at 2000 it is 0.000002. Infinity
    // and NaN are not whole.
    return std::isfinite(v) && std::fabs(v - std::round(v)) <= 1e-9 * std::max(1.0, std::fabs(v));
}

// Label widths: measuring a text shapes it, which costs about as much as drawing it, and the
// same few texts are measured at every paint. One font at a time is kept (all shapes share the
// label size of the current zoom), named by its key: no font object outlives the application.
struct TextMetrics {
    int width;
    double rowHeight;
};

TextMetrics measure(const QFont &font, const QString &text)
{
    thread_local QString cachedFont;
    thread_local double rowHeight = 0;
    thread_local QHash<QString, int> widths;
    const QString key = font.key();
    // Widths belong to one font, so a new key, as after a zoom, drops them all and renews the row
    // height.
    if (key != cachedFont) {
        cachedFont = key;
        widths.clear();
        rowHeight = 1.2 * QFontMetrics(font).height();
    }
    auto it = widths.constFind(text);
    if (it == widths.constEnd()) {
        // Values that change during a drag keep adding new texts, so the table is emptied when it
        // has grown too large. That happens before the insert, which keeps the iterator used below
        // valid.
        if (widths.size() > 4096)
            widths.clear();
        it = widths.insert(text, QFontMetrics(font).horizontalAdvance(text));
    }
    return {it.value(), rowHeight};
}

} // namespace

WxShape::WxShape(int type) : type_(type), font_(labelFont())
{
    // The cross lines have no default row of their own; they start like the free line.
    const int row = (type == 25 || type == 26) ? 5 : type;
    // Fails without a current host, since the default pen is read from it.
    const tagShapeProperty prop = MeasureHost::current()->defaultProperty(row);
    penWidth_ = prop.width;
    penStyle_ = prop.style;
    color_ = prop.color;
    ++s_live;
}

// Takes over points, derived points, cached region, handles and the focus, so a copy of a selected
// shape is selected too. savedPts_ is not copied, and the font starts afresh until the next paint.
WxShape::WxShape(const WxShape *other)
    : type_(other->type_), font_(labelFont()), labelOffset_(other->labelOffset_),
      region_(other->region_), name_(other->name_), penStyle_(other->penStyle_),
      regionStale_(other->regionStale_), visible_(other->visible_), locked_(other->locked_),
      focused_(other->focused_), penWidth_(other->penWidth_), pts_(other->pts_),
      distPts_(other->distPts_), externPts_(other->externPts_), handles_(other->handles_),
      labelSupport_(other->labelSupport_), labelShow_(other->labelShow_), color_(other->color_)
{
    ++s_live;
}

WxShape::~WxShape()
{
    --s_live;
}

// Number of living shapes: both constructors raise it and the destructor lowers it.
int WxShape::s_live = 0;

bool WxShape::isMoved(const QPointF &pt)
{
    if (!visible_ || locked_)
        return false;
    // The region is built when first asked for after a change, so a drag does not pay for it at
    // each step.
    if (regionStale_) {
        region_ = getUpdateRegion(5);
        regionStale_ = false;
    }
    return region_.contains(QPoint(qRound(pt.x()), qRound(pt.y())));
}

bool WxShape::isResized(const QPointF &pt) const
{
    // Searches the handles as they were last built by getResizeRects.
    return visible_ && !locked_ && getResizeHandleIndex(pt) >= 0;
}

void WxShape::moveDiff(const QPointF &diff)
{
    // The step is limited by the box around all points, so at the border the whole shape stops and
    // keeps its form.
    const QPointF d = adjustDiff(diff, getInsets(pts_));
    for (QPointF &p : pts_)
        p += d;
    // The derived points must follow the moved ones before the label is pulled back into the
    // image.
    updateExternShape();
    updateDistPts();
    adjustLabel();
}

void WxShape::setPt(int i, const QPointF &pt)
{
    // An index equal to the count appends, which is how a shape grows while it is placed; anything
    // beyond is ignored, so no gaps arise. Derived points are not updated here.
    if (i < 0 || i > pts_.size())
        return;
    if (i == pts_.size())
        pts_.append(pt);
    else
        pts_[i] = pt;
}

QRectF WxShape::getDrawRect() const
{
    return getInsets(pts_);
}

QList<QRectF> WxShape::getResizeRects()
{
    // One handle for each point in the same order, so a handle index is also a point index.
    handles_.clear();
    for (const QPointF &p : pts_)
        handles_.append(handleRect(p));
    return handles_;
}

QRectF WxShape::getLabelUpdateRect() const
{
    // A rectangle without size stands for no label; adjustLabel and paintFocusRect test for it.
    return QRectF(0, 0, 0, 0);
}

QPointF WxShape::getLabelRoot() const
{
    return QPointF();
}

QPointF WxShape::getDistPt(int i) const
{
    return i >= 0 && i < distPts_.size() ? distPts_[i] : QPointF();
}

QPointF WxShape::getCenterPt() const
{
    return getDrawRect().center();
}

QPointF WxShape::getPt(int i) const
{
    // An index out of range gives (0,0), which can't be told from a real point there.
    return i >= 0 && i < pts_.size() ? pts_[i] : QPointF();
}

QPointF WxShape::getExternPt(int i) const
{
    return i >= 0 && i < externPts_.size() ? externPts_[i] : QPointF();
}

void WxShape::popBackPt()
{
    if (!pts_.isEmpty())
        pts_.removeLast();
}

QRectF WxShape::getInsets(const QList<QPointF> &pts) const
{
    if (pts.isEmpty())
        return QRectF(0, 0, 0, 0);
    // Starts from the first point and not from zero, which would draw the origin into the box. A
    // single point gives a box without size.
    double x0 = pts[0].x(), x1 = x0, y0 = pts[0].y(), y1 = y0;
    for (const QPointF &p : pts) {
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    }
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

QRectF WxShape::handleRect(const QPointF &pt) const
{
    // About 8 screen pixels wide at any zoom; at zooms above 4 it shrinks to its point.
    const MeasureHost *host = MeasureHost::current();
    // Half the width in image pixels, cut to whole numbers: zoom 1 gives 8 / 2 = 4, zoom 0.5 gives
    // 16 / 2 = 8, zoom 3 gives 2 / 2 = 1.
    const int h = host->hasView() ? int(int(8 / host->zoom()) / 2) : 4;
    return QRectF(pt.x() - h, pt.y() - h, 2 * h, 2 * h);
}

int WxShape::getResizeHandleIndex(const QPointF &pt) const
{
    // Where handles overlap, the one with the lowest index wins.
    for (int i = 0; i < handles_.size(); ++i)
        if (handles_[i].contains(pt))
            return i;
    return -1;
}

bool WxShape::isLabelMoved(const QPointF &pt) const
{
    if (!visible_ || locked_)
        return false;
    const QRectF r = getLabelUpdateRect();
    // Points in the border pixels do not count as hits, though QRectF::contains includes its
    // edges. For a label from x 10.4 to 50.7, both 10.6 and 50.2 are cut to a border value and
    // rejected.
    const int left = int(r.x()), top = int(r.y());
    const int right = int(r.x() + r.width()), bottom = int(r.y() + r.height());
    const int x = int(pt.x()), y = int(pt.y());
    if (x == left || x == right || y == top || y == bottom)
        return false;
    return r.contains(pt);
}

QRegion WxShape::lineRegion(const QPointF &p, const QPointF &q, int w) const
{
    // Level and upright segments become a rectangle widened by w. Equal end points also land here,
    // which keeps the division by the length below from dividing by zero.
    if (std::fabs(p.x() - q.x()) < 1e-6 || std::fabs(p.y() - q.y()) < 1e-6) {
        const QPointF tl(std::min(p.x(), q.x()) - w, std::min(p.y(), q.y()) - w);
        const QPointF br(std::max(p.x(), q.x()) + w, std::max(p.y(), q.y()) + w);
        return QRegion(QRectF(tl, br).toAlignedRect());
    }
    const QPointF a = p.x() < q.x() ? p : q;
    const QPointF b = p.x() < q.x() ? q : p;
    const QPointF v = b - a;
    const double len = std::hypot(v.x(), v.y());
    // d runs along the segment and n across it, both w long, so the region reaches w beyond the
    // ends and to either side. From (0,0) to (30,40) with w 5, d is (3,4), n is (-4,3), and the
    // first corner is (-7,-1).
    const QPointF d = v / len * w;
    const QPointF n(-d.y(), d.x());
    QPolygon poly;
    poly << (a - d + n).toPoint() << (a - d - n).toPoint() << (b + d - n).toPoint()
         << (b + d + n).toPoint();
    return QRegion(poly, Qt::OddEvenFill);
}

QPointF WxShape::adjustDiff(const QPointF &diff, const QRectF &r) const
{
    double dx = diff.x(), dy = diff.y();
    // Shortens the step so that the box ends at the border. With a bound of 100, a box from 80 to
    // 95 and a step of 10, 105 is too far and the step becomes 5. The right and bottom edges are
    // tested first, so a box larger than the image is aligned to them.
    if (r.x() + r.width() + dx > m_fW)
        dx = m_fW - (r.x() + r.width());
    else if (r.x() + dx < 0)
        dx = -r.x();
    if (r.y() + r.height() + dy > m_fH)
        dy = m_fH - (r.y() + r.height());
    else if (r.y() + dy < 0)
        dy = -r.y();
    return QPointF(dx, dy);
}

void WxShape::adjustLabel()
{
    const QRectF r = getLabelUpdateRect();
    if (r.width() == 0 && r.height() == 0)
        return;
    // With a step of zero, adjustDiff returns just the correction needed: a label starting at x -6
    // is moved by 6, one inside stays.
    labelOffset_ += adjustDiff(QPointF(0, 0), r);
}

void WxShape::hFlip(QPointF &pt)
{
    // The mirror axis sits on a whole pixel: E is even, so integer points stay integer.
    const double e = 2 * ((int(m_fW) - 1) / 2);
    pt.setX(e - pt.x());
}

void WxShape::vFlip(QPointF &pt)
{
    const double e = 2 * ((int(m_fH) - 1) / 2);
    pt.setY(e - pt.y());
}

void WxShape::hFlip()
{
    for (QPointF &p : pts_)
        hFlip(p);
    updateExternShape();
    updateDistPts();
    if (focused_ && !locked_ && visible_)
        regionStale_ = true;
}

void WxShape::vFlip()
{
    for (QPointF &p : pts_)
        vFlip(p);
    updateExternShape();
    updateDistPts();
    if (focused_ && !locked_ && visible_)
        regionStale_ = true;
}

QRectF WxShape::getLabelRect(const QString &text, int row) const
{
    const TextMetrics m = measure(font_, text);
    const int w = m.width;
    const double h = m.rowHeight;
    const QPointF root = getLabelRoot();
    // Rows stack upwards from the root and are centred on it. With root (100,200), width 45 and
    // row height 24, row 0 starts at (78,176) and row 1 at (78,152); half the width is cut to 22.
    return QRectF(root.x() - w / 2 + labelOffset_.x(), root.y() - (row + 1) * h + labelOffset_.y(),
                  w, h);
}

QString WxShape::getLabelName(eLabel label) const
{
    // These two kinds show the bare value; getLabelText then leaves out the colon as well.
    if (type_ == 23 || type_ == 24)
        return QString();
    switch (label) {
    case eLabelPerimeter:
        return lookUp("ids_perimeter");
    case eLabelArea:
        return lookUp("ids_sheet4");
    case eLabelLongAxis:
        return lookUp("ids_sheet3") + "A";
    case eLabelShortAxis:
        return lookUp("ids_sheet3") + "B";
    case eLabelLength:
        return lookUp("ids_sheet5");
    case eLabelAngle:
        return lookUp("ids_angle");
    case eLabelDistance:
        return lookUp("ids_sheet9");
    case eLabelDiameter:
        return lookUp("ids_sheet3");
    case eLabelWidth:
        return lookUp("ids_width");
    default:
        return QString();
    }
}

QString WxShape::getLabelValue(eLabel label, int n) const
{
    // Lengths are scaled once, areas twice, and angles not at all.
    const double r = pixel2UnitRatio();
    auto num = [](double v) { return QString::number(v, 'f', 2); };
    switch (label) {
    case eLabelPerimeter:
        return num(getPerimeter() * r);
    case eLabelArea:
        return num(getArea() * r * r);
    case eLabelLongAxis:
        return num(getLongAxis() * r);
    case eLabelShortAxis:
        return num(getShortAxis() * r);
    case eLabelLength: {
        // n picks the second quantity of a shape that has two; any value but 2 means the first.
        // Type 23 drops the decimals of a whole length, so it shows 100 and not 100.00.
        const double v = (n == 2 ? getLength2() : getLength()) * r;
        if (type_ == 23 && isWhole(v))
            return QString::number(std::round(v), 'f', 0);
        return num(v);
    }
    case eLabelPosition: {
        const QPointF p = getPosition();
        return "(" + num(p.x() * r) + "," + num(p.y() * r) + ")";
    }
    case eLabelAngle:
        return num(getAngle()) + QString::fromUtf8("°");
    case eLabelDistance:
        return num(getDistance() * r);
    case eLabelDiameter:
        return num((n == 2 ? getDiameter2() : getDiameter()) * r);
    case eLabelWidth:
        return num(getWidth() * r);
    }
    return QString();
}

QString WxShape::getLabelText(eLabel label, int n) const
{
    QString name = getLabelName(label);
    // An n of 0 adds no digit. With the name L, n 2, the value 3.50 and the unit mm, the text is
    // "L2:3.50mm" and a closing space, which also counts in the measured width.
    if (n > 0)
        name += QString::number(n);
    QString unit = getUnitStr(eUnit(getUnit()));
    if (label == eLabelArea)
        unit += QString::fromUtf8("²");
    QString text = name;
    if (!name.isEmpty())
        text += ":";
    text += getLabelValue(label, n);
    if (label != eLabelAngle)
        text += unit;
    return text + " ";
}

double WxShape::getResolution() const
{
    return MeasureHost::current()->resolution();
}

int WxShape::getUnit() const
{
    return MeasureHost::current()->unit();
}

double WxShape::pixel2UnitRatio() const
{
    const double res = getResolution();
    // Without a resolution the factor is 1, so values stay in pixels.
    return res > 0 ? px2UnitRatio(res, eUnit(getUnit())) : 1.0;
}

void WxShape::getInfo(const int &index, tagShapeItem *item) const
{
    if (!item)
        return;
    // The same scaling as in the labels, areas twice. A length of -1 means that the shape has
    // none, and item->length is then left as it was. Two lengths are wrapped in quotes, so their
    // comma does not split a CSV field.
    const double r = pixel2UnitRatio();
    item->index = index;
    item->type = type_;
    item->name = name_;
    item->visible = visible_;
    item->lock = locked_;
    item->penWidth = penWidth_;
    item->penStyle = penStyle_;
    item->penColor = color_;
    item->labels = labelSupport_;
    item->showLabels = labelShow_;
    item->text = getText();
    item->center = getCenterPt() * r;
    // Shapes without end points leave these empty, so they can't be mistaken for a point at (0,0).
    item->start = hasEndPts() ? std::optional<QPointF>(getStartPt() * r) : std::nullopt;
    item->end = hasEndPts() ? std::optional<QPointF>(getEndPt() * r) : std::nullopt;
    // Two decimals, as every other measured column of the table and the CSV has: a rectangle's
    // length beside its width reads "300.00" and "200.00", not "300" and "200.00".
    if (getLength2() != -1)
        item->length = QString::asprintf("\"%.2f,%.2f\"", getLength() * r, getLength2() * r);
    else if (getLength() != -1)
        item->length = QString::number(getLength() * r, 'f', 2);
    item->angle = getAngle();
    item->diameter = getDiameter() * r;
    item->perimeter = getPerimeter() * r;
    item->area = getArea() * r * r;
    item->distance = getDistance() * r;
    item->width = getWidth() * r;
}

QPen WxShape::getPen() const
{
    static const Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                           Qt::DashDotLine, Qt::DashDotDotLine};
    const MeasureHost *host = MeasureHost::current();
    QPen pen(color_);
    double w = penWidth_;
    // Width 0 means one screen pixel at any zoom: at zoom 4 the pen is 0.25 image pixels wide.
    if (penWidth_ == 0 && host->hasView())
        w = 1.0 / host->zoom();
    pen.setWidthF(w);
    // A style outside the table is drawn solid and never read past its end.
    pen.setStyle(penStyle_ >= 0 && penStyle_ < 5 ? kStyles[penStyle_] : Qt::SolidLine);
    return pen;
}

QFont WxShape::paintFont() const
{
    QFont f = font_;
    const MeasureHost *host = MeasureHost::current();
    // Dividing by the zoom keeps labels at one size on the screen; without a usable zoom the font
    // stays as it is.
    if (host->hasView() && host->zoom() > 0)
        f.setPointSizeF(20 / host->zoom());
    return f;
}

void WxShape::paintShape(QPainter &painter)
{
    if (!visible_)
        return;
    // Stored before drawing, because getLabelRect measures with font_, both for the drawing below
    // and for later label hits.
    font_ = paintFont();
    painter.setFont(font_);
    painter.save();
    painter.setPen(getPen());
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintShapePrivate(painter);
    painter.restore();
    if (focused_ && !locked_ && visible_)
        paintFocusRect(painter);
}

void WxShape::paintFocusRect(QPainter &painter)
{
    painter.save();
    QPen pen(Qt::blue);
    // Width 0 makes a cosmetic pen, one pixel wide whatever the scale of the painter.
    pen.setWidth(0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // getResizeRects also refills handles_, so the handles that can be grabbed are the ones drawn
    // here.
    for (const QRectF &r : getResizeRects())
        painter.drawRect(r.translated(m_offset));
    const QRectF label = getLabelUpdateRect();
    if (label.width() != 0 || label.height() != 0) {
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawRect(label.translated(m_offset));
    }
    painter.restore();
}

QVector<WxShape::LabelLine>
WxShape::stackLabels(std::initializer_list<std::pair<quint32, eLabel>> order) const
{
    QVector<LabelLine> lines;
    // The row is the number of lines so far, so a label switched off leaves no gap: with the
    // second of three hidden, the others get rows 0 and 1. The first one shown sits lowest, next
    // to the root.
    for (const auto &o : order)
        if (shows(o.first))
            lines.append({o.second, 0, lines.size()});
    return lines;
}

QRectF WxShape::labelLinesRect(const QVector<LabelLine> &lines) const
{
    QRectF all;
    for (const LabelLine &l : lines) {
        // Widened to whole pixels, so the result covers the text completely.
        const QRectF r = QRectF(getLabelRect(getLabelText(l.label, l.index), l.row).toAlignedRect());
        all = all.isNull() ? r : all.united(r);
    }
    return all.isNull() ? QRectF(0, 0, 0, 0) : all;
}

void WxShape::drawLabelLines(QPainter &painter, const QVector<LabelLine> &lines) const
{
    painter.setPen(QPen(Qt::red));
    for (const LabelLine &l : lines) {
        // Text and rectangle are built as in labelLinesRect, and must stay so for the drawn label
        // to match the area that can be grabbed.
        const QString text = getLabelText(l.label, l.index);
        painter.drawText(getLabelRect(text, l.row).translated(m_offset),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

void WxShape::drawSeg(QPainter &painter, const QPointF &a, const QPointF &b)
{
    painter.drawLine(a + m_offset, b + m_offset);
}

void WxShape::drawSegs(QPainter &painter, std::initializer_list<QLineF> segs)
{
    // Up to eight segments need no heap allocation; longer lists still work.
    QVarLengthArray<QLineF, 8> lines;
    for (const QLineF &l : segs)
        lines.append(l.translated(m_offset));
    painter.drawLines(lines.constData(), lines.size());
}

void WxShape::drawDashedSeg(QPainter &painter, const QPointF &a, const QPointF &b)
{
    // Saving the painter gives the caller its own pen style back after the dashes.
    painter.save();
    QPen pen = painter.pen();
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    drawSeg(painter, a, b);
    painter.restore();
}
