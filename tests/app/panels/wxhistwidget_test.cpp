// The histogram drawing and its panel: normalisation, channels and their level pairs, the
// marker drags, what is painted, and the panel's channel list.

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/panels/wxhistpanel.h"
#include "app/panels/wxhistwidget.h"
#include "tests/app/support/string_table_fixture.h"

// Checks the histogram widget's level state, mouse handling and painted pixels, then the panel
// that chooses its channel. The access struct reads private members, which needs a friend
// declaration for this exact global name, so it stays outside the namespaces. Tests load data with
// setHistogram and setPairs, send synthetic events through mouse, and compare the stored low and
// high pairs with what LevelSpy copied from levelChanged. Pairs 0 to 2 belong to the colours and
// pair 3 to grey. Channel 3 drives the three colour pairs together, and channel 4 shows grey with
// pair 3.
struct WxHistWidgetTestAccess {
    static int channel(const WxHistWidget &w) { return w.channel_; }
    // Returns a copy, so a pair read before an event does not follow later changes. The index must
    // be 0 to 3.
    static std::pair<int, int> pair(const WxHistWidget &w, int i)
    {
        return {w.low_[i], w.high_[i]};
    }
    static bool draggingLow(const WxHistWidget &w) { return w.dragLow_; }
    static bool draggingHigh(const WxHistWidget &w) { return w.dragHigh_; }
    static auto axisLabels(int w, int y, const QFontMetrics &metrics)
    {
        return WxHistWidget::axisLabels(w, y, metrics);
    }
};

namespace calvex::test
{
namespace
{
namespace wxhistwidget_test
{

using A = WxHistWidgetTestAccess;
using Pair = std::pair<int, int>;

// Fills the pairs from index 0 upwards, and those not given get the full range 0 to 255. The
// arrays have four entries, so the list may hold at most four pairs.
void setPairs(WxHistWidget &w, std::initializer_list<Pair> pairs)
{
    unsigned short low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
    int i = 0;
    for (const Pair &p : pairs) {
        low[i] = static_cast<unsigned short>(p.first);
        high[i++] = static_cast<unsigned short>(p.second);
    }
    w.setLevel(low, high);
}

void mouse(QWidget &w, QEvent::Type type, int x, Qt::MouseButton button = Qt::LeftButton)
{
    // A move carries no pressed button, so a drag in these tests rests on the flags the widget
    // keeps from press to release, not on the button mask of the event.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                     : type == QEvent::MouseMove        ? Qt::MouseButtons()
                                                                        : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(x, 10), type == QEvent::MouseMove ? Qt::NoButton : button, buttons,
                  Qt::NoModifier);
    // sendEvent delivers before it returns, so callers can check the result at once and the event
    // can live on the stack.
    QApplication::sendEvent(&w, &e);
}

// The last levelChanged as (low, high) pairs 0 to 3; the arrays live only during delivery.
struct LevelSpy {
    explicit LevelSpy(WxHistWidget &w)
    {
        // The lambda captures this, so the spy must stay at its address while the widget emits.
        QObject::connect(&w, &WxHistWidget::levelChanged, [this](ushort *low, ushort *high) {
            ++count;
            for (int i = 0; i < 4; ++i)
                last[i] = {low[i], high[i]};
        });
    }
    int count = 0;
    Pair last[4];
};

TEST(WxHistWidget, NormalisesColoursTogetherAndGreyAlone)
{
    WxHistWidget w;
    // The three colours share one peak, 8, so 2 becomes 0.25 and 4 becomes 0.5. Grey is divided by
    // its own peak, 0.5, so its 0.25 becomes 0.5; the shared peak would give 0.03125.
    float h[4][256] = {};
    h[0][10] = 2;
    h[1][20] = 8; // the colour peak
    h[2][30] = 4;
    h[3][40] = 0.5f;
    h[3][41] = 0.25f;
    w.setHistogram(h);
    EXPECT_FLOAT_EQ(0.25f, w.bins()[0][10]);
    EXPECT_FLOAT_EQ(1.0f, w.bins()[1][20]);
    EXPECT_FLOAT_EQ(0.5f, w.bins()[2][30]);
    EXPECT_FLOAT_EQ(1.0f, w.bins()[3][40]);
    EXPECT_FLOAT_EQ(0.5f, w.bins()[3][41]);

    // All zero: divided by the smallest normal float, so zero rather than NaN.
    const float zero[4][256] = {};
    w.setHistogram(zero);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(0.0f, w.bins()[c][i]) << c << "," << i;
}

TEST(WxHistWidget, ChannelThreeJoinsTheColourPairs)
{
    WxHistWidget w;
    LevelSpy spy(w);
    setPairs(w, {{10, 200}, {20, 240}, {5, 230}, {7, 100}});
    EXPECT_EQ(0, spy.count) << "setLevel emits nothing";
    // Channel 3 joins the colours to their widest span: the lowest low is min(10, 20, 5) = 5 and
    // the highest high is max(200, 240, 230) = 240. Grey keeps 7 to 100.
    w.setHistogramChannel(3);
    ASSERT_EQ(1, spy.count);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Pair(5, 240), A::pair(w, i)) << i;
        EXPECT_EQ(Pair(5, 240), spy.last[i]) << i;
    }
    EXPECT_EQ(Pair(7, 100), spy.last[3]);
    for (int c : {0, 1, 2, 4}) {
        w.setHistogramChannel(static_cast<unsigned char>(c));
        EXPECT_EQ(1, spy.count) << "channel " << c << " emits nothing";
    }
}

class HistWidgetMouse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // At a width of 255 one pixel equals one level, so the x positions in these tests can be
        // read as levels. The markers of pair 0 then sit at x 100 and x 200.
        w.resize(255, 120);
        setPairs(w, {{100, 200}, {0, 255}, {0, 255}, {0, 255}});
    }
    WxHistWidget w;
};

TEST_F(HistWidgetMouse, PressGrabsOnlyWithinThreePixels)
{
    // A grab needs a distance below 3. Positions 102 and 98 are 2 away from the low marker and
    // take it, while 103 and 97 are 3 away and miss. The high marker at 200 is taken from 198 but
    // not from 203.
    struct Case {
        int x;
        bool low, high;
    } cases[] = {{102, true, false}, {98, true, false},  {103, false, false},
                 {97, false, false}, {198, false, true}, {203, false, false}};
    for (const Case &c : cases) {
        mouse(w, QEvent::MouseButtonPress, c.x);
        EXPECT_EQ(c.low, A::draggingLow(w)) << c.x;
        EXPECT_EQ(c.high, A::draggingHigh(w)) << c.x;
        // The release clears both flags, so each case starts without a drag left over from the one
        // before.
        mouse(w, QEvent::MouseButtonRelease, c.x);
        EXPECT_FALSE(A::draggingLow(w) || A::draggingHigh(w));
    }
    mouse(w, QEvent::MouseButtonPress, 100, Qt::RightButton);
    EXPECT_FALSE(A::draggingLow(w)) << "only the left button drags";
}

TEST_F(HistWidgetMouse, DraggingLowPastHighSwapsAndCarriesOn)
{
    LevelSpy spy(w);
    mouse(w, QEvent::MouseButtonPress, 100);
    mouse(w, QEvent::MouseMove, 150);
    EXPECT_EQ(Pair(150, 200), A::pair(w, 0));
    ASSERT_GE(spy.count, 1);
    EXPECT_EQ(Pair(150, 200), spy.last[0]);
    // At 220 the low marker has passed the high one at 200. The old high becomes the low, the
    // dragged marker becomes the high, and the drag flags swap with them, so low never ends up
    // above high.
    mouse(w, QEvent::MouseMove, 220);
    EXPECT_EQ(Pair(200, 220), A::pair(w, 0));
    EXPECT_TRUE(A::draggingHigh(w));
    EXPECT_FALSE(A::draggingLow(w));
    mouse(w, QEvent::MouseMove, 230);
    EXPECT_EQ(Pair(200, 230), A::pair(w, 0)) << "the drag continues on the high marker";
    EXPECT_EQ(Pair(200, 230), spy.last[0]);
    mouse(w, QEvent::MouseButtonRelease, 230);
    // Taken after the release, so only the move that follows could raise it.
    const int count = spy.count;
    mouse(w, QEvent::MouseMove, 10);
    EXPECT_EQ(count, spy.count) << "no drag after the release";
}

TEST_F(HistWidgetMouse, MovesOutsideTheWidthChangeNothing)
{
    LevelSpy spy(w);
    mouse(w, QEvent::MouseButtonPress, 100);
    // These positions are ignored rather than clamped. Clamping 400 to 255 would drag the low
    // marker past the high one and give (200, 255).
    for (int x : {256, 400, -1}) {
        mouse(w, QEvent::MouseMove, x);
        EXPECT_EQ(Pair(100, 200), A::pair(w, 0)) << x;
    }
    EXPECT_EQ(0, spy.count);
    // The drag survives the ignored moves. Level 255 lies beyond the high marker at 200, so the
    // two swap and the old high becomes the low.
    mouse(w, QEvent::MouseMove, 255);
    EXPECT_EQ(Pair(200, 255), A::pair(w, 0)) << "the right edge itself counts";
}

TEST_F(HistWidgetMouse, ChannelThreeDragMovesAllColourPairs)
{
    w.setHistogramChannel(3); // pairs 0-2 become (0, 255)
    // The joined high marker is at level 255, which is x 255 at this width, so the press takes it
    // and not the low marker at 0.
    mouse(w, QEvent::MouseButtonPress, 255);
    mouse(w, QEvent::MouseMove, 128);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Pair(0, 128), A::pair(w, i)) << i;
    EXPECT_EQ(Pair(0, 255), A::pair(w, 3));
}

// Columns of a grab that hold a colour close to `c` anywhere above the axis.
std::vector<int> columnsWith(const QImage &img, QColor c, int tolerance = 40)
{
    std::vector<int> xs;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height() / 3; ++y) {
            const QColor p = img.pixelColor(x, y);
            // The difference is summed over red, green and blue and must stay below the tolerance,
            // which admits slightly blended pixels. The break after the first hit adds a column
            // once, so the result is ascending and has no duplicates.
            if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) +
                    std::abs(p.blue() - c.blue()) <
                tolerance) {
                xs.push_back(x);
                break;
            }
        }
    return xs;
}

bool near(const std::vector<int> &xs, int x)
{
    // One pixel of slack allows for rounding when a level is scaled to an x position.
    for (int v : xs)
        if (std::abs(v - x) <= 1)
            return true;
    return false;
}

TEST(WxHistWidgetPaint, MarkersAndChannels)
{
    WxHistWidget w;
    w.resize(320, 120);
    setPairs(w, {{51, 204}, {0, 255}, {0, 255}, {102, 153}});
    // Equal bins normalise to 1.0, so the bars reach full height at every x and a single pixel is
    // enough to probe the fill colour.
    float h[4][256];
    for (auto &c : h)
        std::fill(c, c + 256, 1.0f);
    w.setHistogram(h);

    const QImage red = w.grab().toImage();
    EXPECT_TRUE(near(columnsWith(red, QColor(255, 0, 255)), 64)) << "magenta low at 320*51/255";
    EXPECT_TRUE(near(columnsWith(red, QColor(0, 255, 255)), 256)) << "cyan high at 320*204/255";
    // Red at alpha 100 over white, filling the full height of a flat histogram.
    EXPECT_EQ(QColor(255, 155, 155), red.pixelColor(160, 20));

    // Pair 3 is 102 to 153, so the markers move to 320 * 102 / 255 = 128 and 320 * 153 / 255 =
    // 192. Column 160 lies between them, clear of both.
    w.setHistogramChannel(4);
    const QImage grey = w.grab().toImage();
    EXPECT_TRUE(near(columnsWith(grey, QColor(255, 0, 255)), 128)) << "grey uses pair 3";
    EXPECT_TRUE(near(columnsWith(grey, QColor(0, 255, 255)), 192));
    const QColor g = grey.pixelColor(160, 20);
    EXPECT_EQ(g.red(), g.green());
    EXPECT_EQ(g.green(), g.blue());
    EXPECT_LT(g.red(), 255) << "grey histogram drawn";

    const float zero[4][256] = {};
    w.setHistogram(zero);
    const QImage flat = w.grab().toImage();
    EXPECT_EQ(QColor(Qt::white), flat.pixelColor(160, 60)) << "an empty histogram lies on the axis";

    w.setHistogramChannel(7); // beyond grey: nothing to draw, no pair to mark
    const QImage none = w.grab().toImage();
    EXPECT_TRUE(columnsWith(none, QColor(255, 0, 255)).empty());
}

TEST(WxHistWidgetPaint, AxisNumbersKeepClearOfEachOther)
{
    WxHistWidget w;
    const QFontMetrics metrics = w.fontMetrics();
    auto values = [](const auto &labels) {
        std::vector<int> out;
        for (const auto &l : labels)
            out.push_back(l.value);
        return out;
    };
    for (int width = 100; width <= 1600; width += 9) {
        SCOPED_TRACE(width);
        const auto labels = A::axisLabels(width, 100, metrics);
        ASSERT_GE(labels.size(), 2u);
        EXPECT_EQ(0, labels.front().value);
        EXPECT_EQ(0, labels.front().box.left());
        EXPECT_EQ(255, labels.back().value);
        // QRect::right() is left + width - 1, so 1 is added to get the edge that must meet the
        // full width.
        EXPECT_EQ(width, labels.back().box.right() + 1);
        for (size_t i = 0; i < labels.size(); ++i) {
            EXPECT_EQ(100, labels[i].box.top());
            EXPECT_EQ(metrics.horizontalAdvance(QString::number(labels[i].value)),
                      labels[i].box.width());
            // Starting at i + 1 compares each pair of labels once and never a label with itself.
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(labels[i].box.intersects(labels[j].box))
                    << labels[i].value << " and " << labels[j].value;
        }
    }
    // At the width of the dock the hundreds stay; "250" would run into "255".
    EXPECT_EQ((std::vector<int>{0, 50, 100, 150, 200, 255}),
              values(A::axisLabels(320, 0, metrics)));
}

TEST(WxHistPanel, ChannelListFollowsTheMode)
{
    identityStrings({"ids_red", "ids_green", "ids_blue", "ids_rgb", "ids_gray"});
    WxHistPanel panel;
    auto *box = panel.findChild<QComboBox *>();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(4, box->count());
    EXPECT_EQ(3, box->currentIndex());
    EXPECT_EQ(3, A::channel(*panel.histWidget()));

    QSignalSpy index(&panel, &WxHistPanel::currentIndexChanged);
    // Mode 1 leaves one row, and that row 0 stands for channel 4. The list index and the channel
    // number agree in mode 0 but not here.
    panel.setHistMode(1);
    ASSERT_EQ(1, box->count());
    EXPECT_EQ("ids_gray", box->itemText(0).toStdString());
    EXPECT_EQ(4, A::channel(*panel.histWidget()));
    EXPECT_GE(index.count(), 1) << "the refill reaches the camera like a choice";

    panel.setHistMode(0);
    ASSERT_EQ(4, box->count());
    EXPECT_EQ("ids_rgb", box->itemText(3).toStdString());
    EXPECT_EQ(3, box->currentIndex());
    EXPECT_EQ(3, A::channel(*panel.histWidget()));
    EXPECT_EQ(3, index.last()[0].toInt());

    // Mode 2 has no channel list. The combo box ends up empty, and the widget goes on drawing the
    // channel it had.
    panel.setHistMode(2);
    EXPECT_EQ(0, box->count());
    EXPECT_EQ(3, A::channel(*panel.histWidget())) << "channel unchanged";
}

TEST(WxHistPanel, CollapsingReportsNine)
{
    WxHistPanel panel;
    QSignalSpy hide(&panel, &WxHistPanel::histPanelHideStatusChanged);
    // Two calls in a row both report 9, so a receiver cannot tell from the value which state the
    // panel is in.
    panel.changePanelStatus();
    panel.changePanelStatus();
    ASSERT_EQ(2, hide.count());
    EXPECT_EQ(9, hide[0][0].toInt());
    EXPECT_EQ(9, hide[1][0].toInt());
}

}  // namespace wxhistwidget_test
} // namespace
} // namespace calvex::test
