// The shape base and the measurement manager as the shell and the views use them: mirroring,
// row records, deep copies, modes and messages, and painting only visible shapes.

#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/measure/shape_item.h"
#include "app/measure/wxmeasuremanager.h"
#include "tests/support/app/test_segment_shape.h"

namespace calvex::test
{
namespace
{

TEST(WxShape, FlipsMirrorOnTheLargestEvenAxis)
{
    struct Case {
        double w, h;
        QPointF in, hOut, vOut;
    };
    const Case cases[] = {
        {640, 480, {5, 7}, {633, 7}, {5, 471}},
        {641, 479, {5, 7}, {635, 7}, {5, 471}},
        {1, 1, {0, 0}, {0, 0}, {0, 0}},
    };
    for (const Case &c : cases) {
        WxShape::m_fW = c.w;
        WxShape::m_fH = c.h;
        TestSegmentShape s;
        s.setPts({c.in, c.in});
        s.hFlip();
        EXPECT_EQ(c.hOut, s.getPts()[0]) << c.w;
        s.setPts({c.in});
        s.vFlip();
        EXPECT_EQ(c.vOut, s.getPts()[0]) << c.h;
    }
}

TEST(WxMeasureManager, RowsCopiesModesAndMessages)
{
    WxMeasureManager m;
    QSignalSpy msgs(&m, &WxMeasureManager::postMeasureMsg);
    auto *a = new TestSegmentShape;
    a->setName("a");
    a->setColor(Qt::red);
    a->setPenWidth(3);
    auto *b = new TestSegmentShape;
    b->setName("b");
    b->setVisible(false);
    m.addExifShapes({a, b});
    EXPECT_EQ(b, m.getCurShape());

    QList<tagShapeItem> rows;
    m.getShapeItemList(rows);
    ASSERT_EQ(2, rows.size());
    EXPECT_EQ(1, rows[1].index);
    EXPECT_EQ("a", rows[0].name.toStdString());
    EXPECT_EQ(QColor(Qt::red), rows[0].penColor);
    EXPECT_EQ(3, rows[0].penWidth);
    EXPECT_FALSE(rows[1].visible);

    // Deep copies: changing a copy leaves the manager's shape alone.
    QList<WxShape *> copies;
    m.getShapeList(copies);
    ASSERT_EQ(2, copies.size());
    EXPECT_NE(a, copies[0]);
    copies[0]->setName("changed");
    EXPECT_EQ("a", a->getName().toStdString());
    qDeleteAll(copies);

    msgs.clear();
    m.setMeasureMode(eMMode(10));
    EXPECT_EQ(0, msgs.count());
    m.setMeasureMode(eMModeSelect);
    ASSERT_EQ(1, msgs.count());
    EXPECT_EQ(3, msgs[0][0].value<eMMsg>());
    m.updateAll();
    ASSERT_EQ(2, msgs.count());
    EXPECT_EQ(1, msgs[1][0].value<eMMsg>());
    EXPECT_EQ(0, msgs[1][1].toInt());

    // Only visible shapes are painted.
    WxShape::m_offset = QPointF();
    a->setPts({{1, 5}, {8, 5}});
    b->setPts({{1, 2}, {8, 2}});
    a->setPenWidth(1);
    // Without focus marks, whose handles would reach the probed rows.
    a->setFocused(false);
    b->setFocused(false);
    QImage img(10, 10, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        m.paint(p);
    }
    EXPECT_NE(QColor(Qt::white), img.pixelColor(4, 5));
    EXPECT_EQ(QColor(Qt::white), img.pixelColor(4, 2));
}

} // namespace
} // namespace calvex::test
