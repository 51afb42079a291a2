// The shape base and the factory: the table of kinds, deep copies, point access, regions,
// clamped moves, handles, label texts, the table record and label placement.

#include <cmath>
#include <typeinfo>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "app/measure/angle_shapes.h"
#include "app/measure/arc_shape.h"
#include "app/measure/circle_shapes.h"
#include "app/measure/line_shapes.h"
#include "app/measure/parallel_shapes.h"
#include "app/measure/point_text_shapes.h"
#include "app/measure/poly_shapes.h"
#include "app/measure/rect_shapes.h"
#include "app/measure/scale_shapes.h"
#include "app/measure/shape_factory.h"
#include "app/measure/two_circle_shapes.h"
#include "app/shape_vocabulary.h"
#include "tests/app/measure/shape_test_util.h"

namespace calvex::test
{
namespace
{

// Exercises what the shape classes share, starting from a table with one Kind per type number: the
// class the factory must build and its label flags. The table drives the creation and copy tests.
// The other tests build single shapes and check point access, regions, moves, flips, handles,
// pens, labels and records. A shape keeps its points apart from what it derives from them, and
// asks the current host for defaults, zoom and units; tests that need special answers put up a
// FakeMeasureHost before making their shapes.
struct Kind {
    int type;
    const std::type_info &cls;
    quint32 support, show;
};

// The rows are in type order without gaps, 0 to 26. The flags in show are a subset of those in
// support: a circle can show the labels of 0x083 but starts with 0x080 alone. Kinds with 0 in both
// have no labels.
const Kind kKinds[] = {
    {0, typeid(WxRect), 0x103, 0x100},
    {1, typeid(WxEllipse), 0x004, 0x004},
    {2, typeid(WxPolygon), 0x003, 0x003},
    {3, typeid(WxHLine), 0x008, 0x008},
    {4, typeid(WxVLine), 0x008, 0x008},
    {5, typeid(WxArbLine), 0x008, 0x008},
    {6, typeid(WxArrow), 0x008, 0x008},
    {7, typeid(WxPoint), 0x010, 0x010},
    {8, typeid(WxAngle), 0x020, 0x020},
    {9, typeid(Wx4PtAngle), 0x020, 0x020},
    {10, typeid(WxParallel), 0x040, 0x040},
    {11, typeid(WxTwoParallels), 0x040, 0x040},
    {12, typeid(WxVertical), 0x040, 0x040},
    {13, typeid(Wx4PtVertical), 0x008, 0x008},
    {14, typeid(WxCircle), 0x083, 0x080},
    {15, typeid(Wx2PtCircle), 0x083, 0x080},
    {16, typeid(Wx3PtCircle), 0x083, 0x080},
    {17, typeid(WxCurve), 0x008, 0x008},
    {18, typeid(WxAnnulus), 0x080, 0x080},
    {19, typeid(WxTwoCircles), 0x0C0, 0x040},
    {20, typeid(Wx3PtTwoCircles), 0x0C0, 0x040},
    {21, typeid(WxArc), 0x0A8, 0x080},
    {22, typeid(WxText), 0, 0},
    {23, typeid(WxScaleBar), 0x008, 0x008},
    {24, typeid(WxCalibrationShape), 0, 0},
    {25, typeid(WxCrossHLine), 0, 0},
    {26, typeid(WxCrossVLine), 0, 0},
};

TEST(WxShapeFactory, MakesEveryKindWithItsDefaults)
{
    FakeMeasureHost host;
    // Widths and styles repeat, as rows 0 and 20 show, but each row has a colour of its own, so a
    // shape that read the wrong row is noticed. Row 3 gets width 4, style 3 and colour (27, 197,
    // 3).
    for (int t = 0; t < 25; ++t)
        host.setRow(t, t % 5 + 1, t % 4, QColor(t * 9, 200 - t, 3));
    for (const Kind &k : kKinds) {
        std::unique_ptr<WxShape> s(WxShapeFactory::createShape(k.type));
        ASSERT_TRUE(s) << k.type;
        // Applied to a reference to a polymorphic object, typeid gives the class actually built
        // and not WxShape.
        const WxShape &ref = *s;
        EXPECT_EQ(k.cls, typeid(ref)) << k.type;
        EXPECT_EQ(k.type, s->getType());
        EXPECT_TRUE(s->isFocused() && s->isVisible() && !s->isLocked()) << k.type;
        EXPECT_TRUE(s->getName().isNull()) << k.type;
        EXPECT_TRUE(s->regionStale_) << k.type;
        EXPECT_TRUE(s->getPts().isEmpty()) << k.type;
        EXPECT_EQ(k.support, s->labelSupport_.flags) << k.type;
        EXPECT_EQ(k.show, s->labelShow_.flags) << k.type;
        // The cross lines have no row of their own and start like the free line.
        const int row = k.type >= 25 ? 5 : k.type;
        EXPECT_EQ(host.rows_[row].width, s->getPenWidth()) << k.type;
        EXPECT_EQ(host.rows_[row].style, s->getPenStyle()) << k.type;
        EXPECT_EQ(host.rows_[row].color, s->getColor()) << k.type;
    }
    // The valid types end at 26; a number outside the range gives null, so callers must test the
    // result.
    EXPECT_EQ(nullptr, WxShapeFactory::createShape(27));
    EXPECT_EQ(nullptr, WxShapeFactory::createShape(-1));
    EXPECT_EQ(nullptr, WxShapeFactory::copyShape(nullptr));
}

TEST(WxShapeFactory, WithoutAWindowTheBuiltInColoursApply)
{
    std::unique_ptr<WxShape> rect(WxShapeFactory::createShape(0));
    EXPECT_EQ(QColor("blue"), rect->getColor());
    EXPECT_EQ(0, rect->getPenWidth());
    std::unique_ptr<WxShape> cross(WxShapeFactory::createShape(26));
    EXPECT_EQ(QColor("red"), cross->getColor());
}

TEST(WxShapeFactory, CopiesAreDeepAndKeepEveryKindsState)
{
    imageSize(1000, 1000);
    const QList<QPointF> pts = {{100, 100}, {200, 120}, {150, 300}, {260, 330},
                                {300, 200}, {420, 230}, {380, 400}, {500, 420}};
    for (const Kind &k : kKinds) {
        std::unique_ptr<WxShape> s(WxShapeFactory::createShape(k.type));
        // The length must be in place before the points, since the bar's ticks are derived when
        // its centre is set.
        if (auto *bar = dynamic_cast<WxScaleBar *>(s.get()))
            bar->m_fLength = 77;
        s->setText("note");
        // Eight points are enough for the most demanding kind, the two parallels, so every kind
        // gets its derived points.
        for (int i = 0; i < pts.size(); ++i)
            s->setPt(i, pts[i]);
        s->setName("n");
        s->setLocked(true);
        s->setFocused(false);
        s->setPenWidth(3);
        s->setPenStyle(2);
        s->setColor(Qt::cyan);
        // No kind starts with the value 0x1, so a copy that fell back to its defaults would differ
        // here.
        s->labelShow_.flags = 0x1;
        s->labelOffset_ = QPointF(4, -6);
        s->savedPts_ = {QPointF(1, 1)};
        // Fills handles_ first; otherwise the comparison further down would only match two empty
        // lists.
        s->getResizeRects();

        std::unique_ptr<WxShape> c(WxShapeFactory::copyShape(s.get()));
        const WxShape &ref = *c;
        EXPECT_EQ(k.cls, typeid(ref)) << k.type;
        EXPECT_EQ(s->getType(), c->getType());
        EXPECT_EQ("n", c->getName().toStdString());
        EXPECT_TRUE(c->isLocked() && !c->isFocused() && c->isVisible()) << k.type;
        EXPECT_EQ(3, c->getPenWidth());
        EXPECT_EQ(2, c->getPenStyle());
        EXPECT_EQ(QColor(Qt::cyan), c->getColor());
        EXPECT_EQ(s->labelSupport_, c->labelSupport_);
        EXPECT_EQ(s->labelShow_, c->labelShow_);
        EXPECT_EQ(s->labelOffset_, c->labelOffset_);
        EXPECT_EQ(s->pts_, c->pts_) << k.type;
        EXPECT_EQ(s->distPts_, c->distPts_) << k.type;
        EXPECT_EQ(s->externPts_, c->externPts_) << k.type;
        EXPECT_EQ(s->handles_, c->handles_) << k.type;
        // The saved points are the one part left behind: a copy starts without them.
        EXPECT_TRUE(c->savedPts_.isEmpty());
        EXPECT_EQ(s->getText(), c->getText()) << k.type;
        EXPECT_EQ(s->getLength(), c->getLength()) << k.type;

        const QPointF first = s->pts_[0];
        // QList shares its data until one side writes, so only a write to the copy shows that the
        // original keeps its own points.
        c->pts_[0] = QPointF(-5, -5);
        c->setName("other");
        EXPECT_EQ(first, s->pts_[0]) << k.type;
        EXPECT_EQ("n", s->getName().toStdString());
    }
}

TEST(WxShape, PointAccessIgnoresIndicesOutside)
{
    WxAngle s;
    s.setPts({{1, 1}, {2, 2}, {3, 3}});
    // Valid indices run from 0 to the current size. With three points, 5 and -1 change nothing,
    // while 3 below appends. Reads outside the range return a default point, and popBackPt on an
    // empty shape does nothing.
    s.setPt(5, {9, 9});
    s.setPt(-1, {9, 9});
    EXPECT_EQ(3, s.getPts().size());
    s.setPt(3, {4, 4});
    ASSERT_EQ(4, s.getPts().size());
    EXPECT_EQ(QPointF(4, 4), s.getPt(3));
    EXPECT_EQ(QPointF(), s.getPt(9));
    EXPECT_EQ(QPointF(), s.getDistPt(9));
    EXPECT_EQ(QPointF(), s.getExternPt(-1));
    WxAngle empty;
    empty.popBackPt();
    EXPECT_TRUE(empty.getPts().isEmpty());
}

TEST(WxShape, LineRegionsAreAxisBoxesOrTiltedBands)
{
    WxArbLine s;
    // The box grows by 5 on every side: x from 10 - 5 = 5 with width 100 + 10 = 110, y from 20 - 5
    // = 15 with height 10.
    EXPECT_EQ(QRect(5, 15, 110, 10), s.lineRegion({10, 20}, {110, 20}, 5).boundingRect());
    EXPECT_EQ(QRect(5, 15, 10, 110), s.lineRegion({10, 20}, {10, 120}, 5).boundingRect());
    const QRegion band = s.lineRegion({10, 10}, {20, 20}, 5);
    EXPECT_TRUE(band.contains(QPoint(15, 15)));
    // The point is inside the bounding box of the segment, but 10 / sqrt(2) = 7.07 away from the
    // line, beyond the 5 of the band.
    EXPECT_FALSE(band.contains(QPoint(10, 20)));
    // Ends swapped give the same band.
    EXPECT_EQ(band, s.lineRegion({20, 20}, {10, 10}, 5));
}

TEST(WxShape, MovesStayInsideTheImageAndPullTheLabelBack)
{
    imageSize(100, 100);
    labelIds();
    auto line = holding<WxArbLine>({{90, 10}, {110, 30}});
    // The step is cut so that the shape ends up inside. In x the far end is already at 110, so 30
    // turns into 100 - 110 = -10; in y only 10 is left above, so -20 turns into -10.
    line->moveDiff({30, -20});
    EXPECT_EQ(QPointF(80, 0), line->getPt(0));
    EXPECT_EQ(QPointF(100, 20), line->getPt(1));

    imageSize(600, 400);
    auto l2 = holding<WxArbLine>({{100, 200}, {200, 200}});
    l2->labelOffset_ = QPointF(-500, -600);
    // Confirms that the offset really pushes the label out of the image, as adjustLabel would
    // otherwise have nothing to correct.
    ASSERT_LT(l2->getLabelUpdateRect().top(), 0);
    l2->adjustLabel();
    const QRectF r = l2->getLabelUpdateRect();
    EXPECT_GE(r.left(), 0);
    EXPECT_GE(r.top(), 0);
    // A shape without labels leaves its offset alone.
    WxCrossHLine cross;
    cross.labelOffset_ = QPointF(-900, 0);
    cross.adjustLabel();
    EXPECT_EQ(QPointF(-900, 0), cross.labelOffset_);
}

TEST(WxShape, FlipsMarkTheRegionStaleAndRebuildDerivedPoints)
{
    imageSize(480, 480);
    auto arrow = holding<WxArrow>({{0, 100}, {100, 100}});
    // New shapes start out stale, so the flag is cleared by hand to see whether the flip sets it.
    arrow->regionStale_ = false;
    arrow->hFlip();
    EXPECT_EQ(QPointF(478, 100), arrow->getPt(0));
    EXPECT_EQ(QPointF(378, 100), arrow->getPt(1));
    // The flip maps x to 478 - x, so the tip moves from 100 to 378 and the arrow points left. The
    // head is behind the tip, now at 378 + 24 = 402.
    EXPECT_NEAR(402, arrow->getExternPt(0).x(), 1e-9);
    EXPECT_TRUE(arrow->regionStale_);
    arrow->setLocked(true);
    arrow->regionStale_ = false;
    arrow->vFlip();
    EXPECT_EQ(QPointF(478, 378), arrow->getPt(0));
    // On a locked shape the flip still moves the points but leaves the stale flag as it was.
    EXPECT_FALSE(arrow->regionStale_);
}

TEST(WxShape, HandlesAreAboutEightScreenPixels)
{
    FakeMeasureHost host;
    WxArbLine s;
    // Without a view the handle is 8 wide, as at zoom 1.
    EXPECT_EQ(QRectF(6, 6, 8, 8), s.handleRect({10, 10}));
    host.hasView_ = true;
    const struct {
        double zoom;
        double half;
    } cases[] = {{0.5, 8}, {1, 4}, {3, 1}, {10, 0}};
    // Half the width is 4 / zoom in whole pixels: zoom 3 gives 1.33 and so 1, zoom 10 gives 0.4
    // and so 0. The handle then has no width but is still centred on its point.
    for (const auto &c : cases) {
        host.zoom_ = c.zoom;
        EXPECT_EQ(2 * c.half, s.handleRect({10, 10}).width()) << c.zoom;
        EXPECT_EQ(QPointF(10, 10), s.handleRect({10, 10}).center()) << c.zoom;
    }
}

TEST(WxShape, PenFollowsStyleAndOneScreenPixel)
{
    FakeMeasureHost host;
    WxArbLine s;
    s.setColor(Qt::magenta);
    const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                   Qt::DashDotDotLine, Qt::SolidLine, Qt::SolidLine};
    // Codes 0 to 4 have a style each; 5 and -1 fall outside and draw a solid line.
    const int codes[] = {0, 1, 2, 3, 4, 5, -1};
    for (int i = 0; i < 7; ++i) {
        s.setPenStyle(codes[i]);
        EXPECT_EQ(styles[i], s.getPen().style()) << codes[i];
    }
    EXPECT_EQ(QColor(Qt::magenta), s.getPen().color());
    EXPECT_EQ(0, s.getPen().widthF());
    host.hasView_ = true;
    host.zoom_ = 4;
    // Width 0 means one screen pixel, which at zoom 4 is 1 / 4 = 0.25 in image units. A width set
    // explicitly, as below, is not scaled.
    EXPECT_EQ(0.25, s.getPen().widthF());
    s.setPenWidth(3);
    EXPECT_EQ(3, s.getPen().widthF());

    // Labels keep 20 points on the screen at every zoom.
    labelIds();
    QImage img(10, 10, QImage::Format_RGB32);
    QPainter p(&img);
    s.paintShape(p);
    // Painting sets the font size from the zoom: 20 / 4 = 5, which the view enlarges back to 20.
    EXPECT_EQ(5, s.font_.pointSizeF());
}

TEST(WxShape, LabelTextsInCalibratedUnits)
{
    FakeMeasureHost host;
    labelIds();
    auto line = holding<WxArbLine>({{0, 0}, {12.5, 0}});
    auto angle = holding<WxAngle>({{10, 0}, {0, 0}, {10, -10}});
    auto rect = holding<WxRect>({{0, 0}, {10, 10}});
    WxScaleBar bar;
    bar.setPt(0, {50, 50});

    EXPECT_EQ("ids_sheet5:12.50px ", line->getLabelText(eLabelLength, 0).toStdString());
    EXPECT_EQ("ids_angle:45.00° ", angle->getLabelText(eLabelAngle, 0).toStdString());
    // A line has no diameter; the -1 that marks this is formatted like any other value.
    EXPECT_EQ("-1.00", line->getLabelValue(eLabelDiameter, 0).toStdString());
    EXPECT_EQ("ids_sheet3A:-1.00px ", line->getLabelText(eLabelLongAxis, 0).toStdString());
    // The second argument selects the caption: with 1 the same length appears under another string
    // id.
    EXPECT_EQ("ids_sheet51:12.50px ", line->getLabelText(eLabelLength, 1).toStdString());
    bar.m_fLength = 100;
    // The scale bar has no caption and drops the decimals of a whole number, so 100 stays short
    // while 99.5 keeps two places.
    EXPECT_EQ("100px ", bar.getLabelText(eLabelLength, 0).toStdString());
    bar.m_fLength = 99.5;
    EXPECT_EQ("99.50px ", bar.getLabelText(eLabelLength, 0).toStdString());
    auto point = holding<WxPoint>({{3, 4.5}});
    EXPECT_EQ("(3.00,4.50)px ", point->getLabelText(eLabelPosition, 0).toStdString());

    host.calibrateHalfMicron();
    // At half a micron per pixel the sides are 5 and the area is 25. Areas take the factor twice,
    // angles not at all.
    EXPECT_EQ("ids_sheet4:25.00ids_abbrum² ", rect->getLabelText(eLabelArea, 0).toStdString());
    EXPECT_EQ("ids_angle:45.00° ", angle->getLabelText(eLabelAngle, 0).toStdString());

    // 100 µm entered at 1,300,000 px/m is 130 px, which converts back to 99.99999999999999.
    host.resolution_ = 1300000;
    bar.m_fLength = 100 / px2UnitRatio(1300000, eUm);
    // The test for a whole number has to allow for this rounding error, or the text would read
    // 100.00.
    EXPECT_EQ("100ids_abbrum ", bar.getLabelText(eLabelLength, 0).toStdString());
}

TEST(WxShape, RecordsCarryValuesInUnits)
{
    FakeMeasureHost host;
    auto perpendicular = holding<Wx4PtVertical>({{0, 0}, {100, 0}, {50, 10}, {50, 60}});
    auto line = holding<WxArbLine>({{0, 0}, {30, 40}});

    tagShapeItem item;
    perpendicular->getInfo(4, &item);
    EXPECT_EQ(4, item.index);
    // This shape puts two lengths into one column, 100 for the reference and 60 - 10 = 50 for the
    // perpendicular. The quotes keep the comma between them from splitting the CSV field.
    EXPECT_EQ("\"100.00,50.00\"", item.length.toStdString());

    host.calibrateHalfMicron();
    // A fresh record, so that no value from the previous shape can pass for one of this shape.
    item = tagShapeItem();
    line->getInfo(0, &item);
    EXPECT_EQ("25.00", item.length.toStdString());
    // The -1 of a missing measurement is converted as well: -0.5 for a length, -0.25 for an area,
    // but -1 for an angle. In a calibrated record a missing value is therefore negative, not
    // necessarily -1.
    EXPECT_DOUBLE_EQ(-0.5, item.diameter);
    EXPECT_DOUBLE_EQ(-0.25, item.area);
    EXPECT_DOUBLE_EQ(-1, item.angle);
    EXPECT_TRUE(item.text.isNull());
    EXPECT_EQ(QPointF(0, 0), item.start);
    EXPECT_EQ(QPointF(15, 20), item.end);
    EXPECT_EQ(QPointF(7.5, 10), item.center);

    auto circle = holding<WxCircle>({{10, 10}, {13, 14}});
    item = tagShapeItem();
    circle->getInfo(0, &item);
    EXPECT_FALSE(item.start.has_value());
    EXPECT_FALSE(item.end.has_value());
    EXPECT_TRUE(item.length.isNull());
    // The rim point is (3, 4) away from the centre, so the radius is 5 pixels and the diameter 10,
    // which is 5 microns.
    EXPECT_DOUBLE_EQ(5, item.diameter);

    // The length column has the format of the width beside it, in the table and the CSV.
    identityStrings({}); // the row names the shape's kind
    auto rect = holding<WxRect>({{0, 0}, {600, 400}});
    item = tagShapeItem();
    rect->getInfo(0, &item);
    EXPECT_EQ("300.00", item.length.toStdString());
    EXPECT_EQ("200.00", double2String(item.width).toStdString());
    EXPECT_TRUE(formatShapeItem(item).endsWith(",300.00,,,200.00"))
        << formatShapeItem(item).toStdString();

    WxText text;
    item = tagShapeItem();
    text.getInfo(0, &item);
    // Empty but not null marks a text shape without content; the line above had a null text
    // because it cannot carry any.
    EXPECT_FALSE(item.text.isNull());
    EXPECT_TRUE(item.text.isEmpty());
}

TEST(WxShape, LabelRowsStackWithoutGaps)
{
    labelIds();
    // One label row takes 1.2 times the height of the shape's own font; the expected heights are
    // multiples of it.
    const double row = 1.2 * QFontMetrics(WxRect().font_).height();
    auto rect = holding<WxRect>({{100, 300}, {200, 400}});
    auto circle = holding<WxCircle>({{300, 300}, {320, 300}});
    circle->labelShow_.flags = 0x083;
    auto two = holding<WxTwoCircles>({{300, 300}, {300, 310}, {400, 300}, {400, 320}});
    two->labelShow_.flags = 0x080;
    const struct {
        const char *what;
        WxShape *shape;
        // Rows are not the same as flags: the single flag of the rectangle yields two rows, as
        // does that of the two circles, while the circle's three flags yield three.
        int rows;
    } cases[] = {{"rectangle", rect.get(), 2}, {"circle", circle.get(), 3}, {"two circles", two.get(), 2}};
    for (const auto &c : cases)
        EXPECT_NEAR(c.rows * row, c.shape->getLabelUpdateRect().height(), 2) << c.what;
    // The second circle lacks its fourth point, and the label area stays empty although the first
    // circle is complete.
    auto open = holding<WxTwoCircles>({{300, 300}, {300, 310}, {400, 300}});
    EXPECT_EQ(QRectF(0, 0, 0, 0), open->getLabelUpdateRect());
}

TEST(WxShape, LabelHitsStopAtTheTruncatedEdge)
{
    labelIds();
    auto line = holding<WxArbLine>({{100, 300}, {300, 300}});
    const QRectF r = line->getLabelUpdateRect();
    ASSERT_FALSE(r.isEmpty());
    const double y = r.center().y();
    // The left edge itself does not count as a hit, the next pixel does.
    EXPECT_FALSE(line->isLabelMoved({r.left(), y}));
    EXPECT_TRUE(line->isLabelMoved({r.left() + 1, y}));
    EXPECT_TRUE(line->isMoved({200, 300}));
    for (int hiddenOrLocked = 0; hiddenOrLocked < 2; ++hiddenOrLocked) {
        auto s = holding<WxArbLine>({{100, 300}, {300, 300}});
        // A free line that is hidden or locked is hit neither on its body nor on its label. The
        // label position comes from the visible line with the same points, so it is known to be a
        // hit otherwise.
        if (hiddenOrLocked)
            s->setLocked(true);
        else
            s->setVisible(false);
        EXPECT_FALSE(s->isMoved({200, 300}));
        EXPECT_FALSE(s->isLabelMoved({r.left() + 1, y}));
    }
}

} // namespace
} // namespace calvex::test
