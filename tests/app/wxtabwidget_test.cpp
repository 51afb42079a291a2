// Closing views from the tab widget: questions asked, answers applied, tabs kept or removed.

#include <QLabel>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include "app/views/wxview.h"
#include "app/wxtabwidget.h"
#include "tests/app/support/message_box_script.h"
#include "tests/app/support/string_table_fixture.h"

namespace calvex::test
{
namespace
{

// A view that logs what the tab widget does to it.
class FakeView : public WxView
{
public:
    FakeView(QString name, bool dirty, QStringList *log, bool saveSucceeds = true)
        : name_(std::move(name)), dirty_(dirty), saveSucceeds_(saveSucceeds), log_(log)
    {
    }
    ~FakeView() override { *log_ << "delete " + name_; }
    bool saveEnabled() const override { return dirty_; }
    eViewType type() const override { return eImageView; }
    void present(void *, int, int) override {}
    bool closeView(bool save) override
    {
        *log_ << QString("close %1 %2").arg(name_, save ? "save" : "discard");
        return !save || saveSucceeds_;
    }

private:
    QString name_;
    bool dirty_;
    bool saveSucceeds_;
    QStringList *log_;
};

class TabWidget : public ::testing::Test
{
protected:
    void SetUp() override
    {
        identityStrings({"nccls", "nccla", "ids_yes", "ids_no", "ids_cancel", "IDD_PROMTSAVE.yes",
                         "IDD_PROMTSAVE.no"})
            .insert("ids_promptsavetab", "unsaved %s?", false);
        tabs = new WxTabWidget(nullptr);
        tabs->resize(600, 400);
        tabs->show();
    }
    void TearDown() override { delete tabs; }

    // Adds views named A, B, C... with the given dirty flags.
    void addViews(std::initializer_list<bool> dirty, bool saveSucceeds = true)
    {
        for (bool d : dirty) {
            const QString name(QChar('A' + tabs->count()));
            tabs->addTab(new FakeView(name, d, &log, saveSucceeds), name);
        }
    }
    QStringList titles() const
    {
        QStringList t;
        for (int i = 0; i < tabs->count(); ++i)
            t << tabs->tabText(i);
        return t;
    }
    static std::vector<unsigned> masks(const MessageBoxScript &s)
    {
        std::vector<unsigned> m;
        for (const auto &seen : s.seen) {
            unsigned mask = 0;
            for (unsigned id : seen.ids)
                mask |= id;
            m.push_back(mask);
        }
        return m;
    }

    // A message box's text as the reader sees it.
    static QString shown(const QString &text)
    {
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    }

    WxTabWidget *tabs = nullptr;
    QStringList log;
};

TEST_F(TabWidget, CloseAllRuns)
{
    struct Case {
        const char *what;
        std::initializer_list<bool> dirty;
        int except;
        std::vector<unsigned> answers;
        bool saveSucceeds;
        bool result;
        QStringList log;
        QStringList remaining;
        std::vector<unsigned> masks;
    };
    const Case cases[] = {
        {"yes to all at the first question",
         {true, true, true},
         -1,
         {8},
         true,
         true,
         {"close C save", "delete C", "close B save", "delete B", "close A save", "delete A"},
         {},
         {79}},
        {"no then cancel",
         {true, true, true},
         -1,
         {1, 64},
         true,
         false,
         {"close C discard", "delete C"},
         {"A", "B"},
         {79, 79}},
        {"no to all",
         {true, true, true},
         -1,
         {4},
         true,
         true,
         {"close C discard", "delete C", "close B discard", "delete B", "close A discard",
          "delete A"},
         {},
         {79}},
        {"yes to all also saves a clean view",
         {false, true, true},
         -1,
         {8},
         true,
         true,
         {"close C save", "delete C", "close B save", "delete B", "close A save", "delete A"},
         {},
         {79}},
        {"clean views close without a question",
         {false, false},
         -1,
         {},
         true,
         true,
         {"close B discard", "delete B", "close A discard", "delete A"},
         {},
         {}},
        {"the except index is skipped; index 0 gets no to-all buttons",
         {true, true, true},
         1,
         {2, 2},
         true,
         true,
         {"close C save", "delete C", "close A save", "delete A"},
         {"B"},
         {79, 67}},
        {"a failed save keeps the tab and ends the run",
         {true, true, true},
         -1,
         {2},
         false,
         false,
         {"close C save"},
         {"A", "B", "C"},
         {79}},
        {"a failed save under yes to all",
         {true, true},
         -1,
         {8},
         false,
         false,
         {"close B save"},
         {"A", "B"},
         {79}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        addViews(c.dirty, c.saveSucceeds);
        MessageBoxScript script(c.answers);
        EXPECT_EQ(c.result, tabs->closeAll(c.except));
        EXPECT_TRUE(script.faults.isEmpty()) << script.faults.join("; ").toStdString();
        EXPECT_EQ(c.log, log);
        EXPECT_EQ(c.remaining, titles());
        EXPECT_EQ(c.masks, masks(script));
        for (const auto &seen : script.seen)
            EXPECT_TRUE(QRegularExpression("^unsaved [ABC]\\?$").match(shown(seen.text)).hasMatch())
                << shown(seen.text).toStdString();
        // Leave the widget empty for the next case, without questions.
        while (tabs->count() > 0) {
            QWidget *w = tabs->widget(0);
            tabs->removeTab(0);
            delete w;
        }
    }
}

TEST_F(TabWidget, CloseAllOnAnEmptyWidget)
{
    EXPECT_TRUE(tabs->closeAll(-1));
}

TEST_F(TabWidget, CloseWidgetAt)
{
    addViews({false, true});
    tabs->addTab(new QLabel("not a view"), "L");
    {
        MessageBoxScript script({});
        tabs->closeWidgetAt(0); // clean: no question
        EXPECT_TRUE(script.seen.empty());
    }
    EXPECT_EQ((QStringList{"close A discard", "delete A"}), log);
    EXPECT_EQ((QStringList{"B", "L"}), titles());

    log.clear();
    {
        MessageBoxScript script({64});
        tabs->closeWidgetAt(0); // Cancel keeps tab and view
        EXPECT_EQ(std::vector<unsigned>{67}, masks(script));
    }
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ((QStringList{"B", "L"}), titles());

    {
        MessageBoxScript script({});
        tabs->closeWidgetAt(1); // not a view: never closed
        tabs->closeWidgetAt(7); // no tab there
        EXPECT_TRUE(script.seen.empty());
    }
    EXPECT_EQ((QStringList{"B", "L"}), titles());

    {
        MessageBoxScript script({2});
        tabs->closeWidgetAt(0);
    }
    EXPECT_EQ((QStringList{"close B save", "delete B"}), log);
    EXPECT_EQ((QStringList{"L"}), titles());
}

// Each question names the tab it means, as the tab shows it without its unsaved marker and with
// whatever characters the file name holds.
TEST_F(TabWidget, QuestionsNameTheirTabs)
{
    for (const char *name : {"Untitled1*", "a<b>&c.png", "Video[SimCam C1]"})
        tabs->addTab(new FakeView(name, true, &log), name);
    tabs->setCurrentIndex(0);
    {
        MessageBoxScript script({1, 1, 64});
        EXPECT_FALSE(tabs->closeAll(-1));
        ASSERT_EQ(3u, script.seen.size());
        EXPECT_EQ("unsaved Video[SimCam C1]?", shown(script.seen[0].text).toStdString());
        EXPECT_EQ("unsaved a<b>&c.png?", shown(script.seen[1].text).toStdString());
        EXPECT_EQ("unsaved Untitled1?", shown(script.seen[2].text).toStdString());
    }
    MessageBoxScript script({64});
    tabs->closeWidgetAt(0);
    ASSERT_EQ(1u, script.seen.size());
    EXPECT_EQ("unsaved Untitled1?", shown(script.seen[0].text).toStdString());
}

TEST_F(TabWidget, FailedSaveKeepsTheTab)
{
    addViews({true}, false);
    MessageBoxScript script({2});
    tabs->closeWidgetAt(0);
    EXPECT_EQ((QStringList{"close A save"}), log);
    EXPECT_EQ((QStringList{"A"}), titles());
}

TEST_F(TabWidget, SaveMark)
{
    addViews({false});
    tabs->setTabText(0, "a*b");
    tabs->setToSave(true);
    tabs->setToSave(true);
    EXPECT_EQ("a*b*", tabs->tabText(0).toStdString());
    tabs->setToSave(false);
    EXPECT_EQ("ab", tabs->tabText(0).toStdString());
    tabs->setTabText(0, "");
    tabs->setToSave(true);
    EXPECT_EQ("", tabs->tabText(0).toStdString());
}

// A paint device that keeps every text item painted on it: its text and whether it runs right
// to left.
class TextRecorder : public QPaintDevice
{
public:
    struct Item {
        QString text;
        bool rightToLeft;
    };
    QVector<Item> items;

    QPaintEngine *paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default: // sizes
            return 1000;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        explicit Engine(QVector<Item> &items) : QPaintEngine(AllFeatures), items_(items) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawTextItem(const QPointF &, const QTextItem &item) override
        {
            items_.append({item.text(), bool(item.renderFlags() & QTextItem::RightToLeft)});
        }
        Type type() const override { return User; }

    private:
        QVector<Item> &items_;
    };
    mutable Engine engine_{items};
};

// A title in right-to-left script that ends in a number and the unsaved marker (an Arabic
// depth-of-field tab) keeps "1*" together: the number and the marker are drawn as one
// left-to-right run. Plain text sets the marker apart from its number ("*1" in a right-to-left
// paragraph, the number before the words and the marker after them in a left-to-right one).
// The titles stay as they are.
TEST_F(TabWidget, NumberedTitlesKeepTheirMarkerInRightToLeftText)
{
    const QString arabic = QString::fromUtf8("عمق الميدان");
    addViews({true, true});
    tabs->setTabText(0, arabic + "1*");
    tabs->setTabText(1, "2*");
    TextRecorder recorder;
    tabs->tabBar()->render(&recorder);
    EXPECT_EQ(arabic + "1*", tabs->tabText(0));

    // An item may carry the invisible direction marks next to its letters.
    const auto find = [&](const QString &text) {
        static const QRegularExpression kMarks("[\\x{2066}-\\x{2069}]");
        for (const TextRecorder::Item &item : recorder.items)
            if (QString(item.text).remove(kMarks) == text)
                return &item;
        return static_cast<const TextRecorder::Item *>(nullptr);
    };
    QStringList drawn;
    for (const TextRecorder::Item &item : recorder.items)
        drawn << item.text;
    const TextRecorder::Item *words = find(arabic);
    const TextRecorder::Item *number = find("1*");
    ASSERT_NE(nullptr, words) << drawn.join(" | ").toStdString();
    ASSERT_NE(nullptr, number) << "the marker is apart from its number: "
                               << drawn.join(" | ").toStdString();
    EXPECT_FALSE(number->rightToLeft);
    EXPECT_TRUE(words->rightToLeft);
    EXPECT_NE(nullptr, find("2*")) << drawn.join(" | ").toStdString();
}

TEST_F(TabWidget, DoubleClicksOnTheTabBar)
{
    addViews({false, false});
    QTabBar *bar = tabs->tabBar();
    // The widget sizes its bar to the tabs; widen it to get an area without a tab.
    bar->setExpanding(false);
    bar->resize(bar->width() + 200, bar->height());
    const QPoint empty(bar->width() - 2, bar->height() / 2);
    ASSERT_EQ(-1, bar->tabAt(empty));

    // The tab bar reports every double click it receives; the filter keeps left ones away.
    QSignalSpy reached(bar, &QTabBar::tabBarDoubleClicked);
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_EQ(0, reached.count()); // swallowed, nothing closed
    QTest::mouseDClick(bar, Qt::RightButton, Qt::NoModifier, bar->tabRect(0).center());
    EXPECT_EQ(1, reached.count()); // not handled by the filter
    EXPECT_EQ(2, tabs->count());

    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
    EXPECT_EQ((QStringList{"A"}), titles());
}

} // namespace
} // namespace calvex::test
