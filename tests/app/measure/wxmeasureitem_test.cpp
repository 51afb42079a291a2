// The editor cells: one table over the ten kinds, the text and number cell, the point cell,
// locks, the colour and label choices and the text dialog.

#include <cmath>
#include <optional>

#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/measure/measure_cells.h"
#include "app/measure/texteditdialog.h"
#include "app/measure/wxmeasureitem.h"
#include "tests/app/support/measure_strings.h"
#include "tests/app/support/modal_script.h"
#include "tests/support/paths/test_paths.h"

namespace calvex::test
{
namespace
{

// Every getter over one cell, as text, so that "touches nothing" can be compared at once.
QString allContents(const WxMeasureItem &item)
{
    // The start values are ones that the tested cells do not hold, so an untouched variable shows
    // in the text: 0xDEAD prints as 57005 and the colour as #010203. The bool has no such spare
    // value, so its 0 may be untouched or a real false.
    bool b = false;
    int i = -7;
    tagShapeLabel l{0xDEAD};
    QColor c(1, 2, 3);
    ePenStyle s = ePenStyle(9);
    QString t("untouched");
    double d = -7;
    std::optional<QPointF> p = QPointF(-7, -7);
    item.getContent(&b);
    item.getContent(&i);
    item.getContent(&l);
    item.getContent(&c);
    item.getContent(&s);
    item.getContent(&t);
    item.getContent(&d);
    item.getContent(&p);
    return QString("%1|%2|%3|%4|%5|%6|%7|%8")
        .arg(b)
        .arg(i)
        .arg(l.flags)
        .arg(c.name())
        .arg(int(s))
        .arg(t)
        .arg(d)
        .arg(p ? QString("%1,%2").arg(p->x()).arg(p->y()) : QString("none"));
}

// The argument's type picks the overload: 5 goes in as a whole number, 2.5 as a number with
// decimals. A cell has to ignore the kinds that are not its own, whatever order they arrive in.
void setEveryKind(WxMeasureItem &item)
{
    item.setContent(true);
    item.setContent(5);
    item.setContent(ePenDot);
    item.setContent(QColor("gold"));
    item.setContent(QString("text"));
    item.setContent(2.5);
    item.setContent(QPointF(3, 4));
    // The supported set comes first because it fills the label cell's entries; 0x08 is one of the
    // bits in 0x0B, so the next call finds an entry to show.
    item.setLabelContent(tagShapeLabel{0x0B});
    item.setContent(tagShapeLabel{0x08});
}

// Each case reads a cell twice, fresh and after values of every kind were pushed at it. A single
// differing field in the long text shows both that the cell took its own value and that the others
// left it alone. The visible cell starts true and is set to true, so its two texts are equal.
TEST(WxMeasureItem, TenKindsWithTheirEditorWidthAndValue)
{
    measureStrings();
    struct Case {
        eItemType type;
        const char *inner;
        int width;
        const char *initial;  // allContents right after construction
        const char *afterAll; // allContents after setEveryKind
    };
    // Only the getter of the cell's own kind writes its out-parameter.
    const Case cases[] = {
        {eItemVisible, "VisibleItem", 60, "1|-7|57005|#010203|9|untouched|-7|-7,-7",
         "1|-7|57005|#010203|9|untouched|-7|-7,-7"},
        {eItemLock, "LockItem", 60, "0|-7|57005|#010203|9|untouched|-7|-7,-7",
         "1|-7|57005|#010203|9|untouched|-7|-7,-7"},
        // The label cell is at least 90 wide and as wide as its longest entry (its own test).
        {eItemLabel, "LabelItem", 0, "0|-7|0|#010203|9|untouched|-7|-7,-7",
         "0|-7|8|#010203|9|untouched|-7|-7,-7"},
        {eItemPenWidth, "PenWidthItem", 90, "0|0|57005|#010203|9|untouched|-7|-7,-7",
         "0|5|57005|#010203|9|untouched|-7|-7,-7"},
        {eItemPenColor, "PenColorItem", 90, "0|-7|57005|#ff0000|9|untouched|-7|-7,-7",
         "0|-7|57005|#ffd700|9|untouched|-7|-7,-7"},
        {eItemPenStyle, "PenStyleItem", 90, "0|-7|57005|#010203|0|untouched|-7|-7,-7",
         "0|-7|57005|#010203|2|untouched|-7|-7,-7"},
        {eItemString, "InfoBaseItem", 100, "0|-7|57005|#010203|9||-7|-7,-7",
         "0|-7|57005|#010203|9|text|-7|-7,-7"},
        {eItemText, "InfoBaseItem", 100, "0|-7|57005|#010203|9||-7|-7,-7",
         "0|-7|57005|#010203|9|text|-7|-7,-7"},
        {eItemNumber, "InfoBaseItem", 100, "0|-7|57005|#010203|9|untouched|-1|-7,-7",
         "0|-7|57005|#010203|9|untouched|2.5|-7,-7"},
        {eItemPoint, "InfoPointItem", 140, "0|-7|57005|#010203|9|untouched|-7|none",
         "0|-7|57005|#010203|9|untouched|-7|3,4"},
    };
    for (const Case &c : cases) {
        WxMeasureItem item(c.type, nullptr);
        // The name comes from Qt's meta object, so an editor class needs its own Q_OBJECT; without
        // it the name of its base class would be reported.
        EXPECT_STREQ(c.inner, item.innerWidget()->metaObject()->className()) << c.type;
        if (c.width != 0)
            EXPECT_EQ(c.width, item.minimumWidth()) << c.type;
        else
            EXPECT_LE(90, item.minimumWidth()) << c.type;
        EXPECT_EQ(c.initial, allContents(item).toStdString()) << c.type;
        QSignalSpy changed(&item, &WxMeasureItem::contentChanged);
        setEveryKind(item);
        EXPECT_EQ(c.afterAll, allContents(item).toStdString()) << c.type;
    }
}

// Types text into a number or text cell's line editor and finishes with Return.
void typeInto(InfoBaseItem *cell, const QString &text)
{
    // The cell must be editable before this is called. A failed ASSERT leaves this helper but not
    // the test that called it, so the checks after the call still run.
    cell->setEditState(true);
    ASSERT_TRUE(cell->isEditing());
    cell->lineEdit()->setText(text);
    QTest::keyClick(cell->lineEdit(), Qt::Key_Return);
}

// A cell keeps its value apart from the text it shows. 3.14159 shows as 3.14 and reads back in
// full, so showing a number loses no digits, and -1 stands for no value and shows as "--".
TEST(InfoBaseItem, NumbersAndTextsShowAndParse)
{
    measureStrings();
    {
        InfoBaseItem n(eItemNumber, nullptr);
        n.setNumber(3.14159);
        EXPECT_EQ("3.14", n.text().toStdString());
        EXPECT_EQ(3.14159, n.number());
        n.setNumber(-1);
        EXPECT_EQ("--", n.text().toStdString());
        EXPECT_EQ(-1, n.number());
    }
    struct Typed {
        const char *typed;
        const char *shown;
        double number;
    };
    // Full-width digits fold; what is not a finite number keeps the number but still reports.
    const Typed typed[] = {
        {"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x8e\xef\xbc\x95", "12.50", 12.5},
        {"abc", "7.00", 7},
        {"nan", "7.00", 7},
        {"inf", "7.00", 7},
        {"-inf", "7.00", 7},
        {"1e999", "7.00", 7},
    };
    // A new cell starts at 7 for each text, so a kept number is easy to tell from a parsed one.
    // Qt's number parsing accepts "nan" and "inf" as valid, so a successful parse is not enough:
    // the result must also be finite.
    for (const Typed &t : typed) {
        InfoBaseItem n(eItemNumber, nullptr);
        n.setEditable(true);
        n.setNumber(7);
        // Made after setNumber, so the count covers the typed edit alone.
        QSignalSpy changed(&n, &InfoBaseItem::contentDidChange);
        typeInto(&n, QString::fromUtf8(t.typed));
        EXPECT_EQ(t.shown, n.text().toStdString()) << t.typed;
        EXPECT_EQ(t.number, n.number()) << t.typed;
        // A number cell reports a finished edit even when the value stayed at 7. Text cells
        // differ: they stay silent when the text is the same.
        EXPECT_EQ(1, changed.count()) << t.typed;
        EXPECT_FALSE(n.isEditing());
        EXPECT_TRUE(n.lineEdit()->isReadOnly());
    }
    {
        // Null and empty are two values here: null means nothing is known and shows as "--", while
        // an empty string shows as nothing and must stay non-null when it is read back.
        InfoBaseItem s(eItemString, nullptr);
        s.setString(QString());
        EXPECT_EQ("--", s.text().toStdString());
        s.setString(QString(""));
        EXPECT_EQ("", s.text().toStdString());
        EXPECT_FALSE(s.string().isNull());
        s.setEditable(true);
        s.setString(QString());
        EXPECT_EQ("", s.text().toStdString()); // an editable cell shows its null as nothing
    }
    {
        // Unchanged text: no report; a renamed text: one.
        InfoBaseItem s(eItemString, nullptr);
        s.setEditable(true);
        s.setString("Line1");
        QSignalSpy changed(&s, &InfoBaseItem::contentDidChange);
        // The owner would take a report as a change, so leaving the editor with the same text must
        // stay silent.
        typeInto(&s, "Line1");
        EXPECT_EQ(0, changed.count());
        typeInto(&s, "Edge");
        EXPECT_EQ(1, changed.count());
        EXPECT_EQ("Edge", s.string().toStdString());
    }
}

// Two conditions guard the editor and both must hold: the cell is editable and it is not locked.
// The calls go through the three states in turn, and the last one shows that unlocking is enough
// to edit again.
TEST(InfoBaseItem, LockedOrReadOnlyCellsOpenNoEditor)
{
    measureStrings();
    WxMeasureItem number(eItemNumber, nullptr);
    auto *cell = static_cast<InfoBaseItem *>(number.innerWidget());
    number.setContent(4.0);
    number.beginEdit(QPoint(1, 1)); // not editable
    EXPECT_FALSE(cell->isEditing());
    number.setEditable(true);
    number.setLock(true);
    number.beginEdit(QPoint(1, 1));
    EXPECT_FALSE(cell->isEditing());
    number.setLock(false);
    number.beginEdit(QPoint(1, 1));
    EXPECT_TRUE(cell->isEditing());

    WxMeasureItem visible(eItemVisible, nullptr);
    WxMeasureItem lock(eItemLock, nullptr);
    WxMeasureItem color(eItemPenColor, nullptr);
    // The three cells get the same calls, and the lock cell alone stays enabled; a lock that
    // disabled its own button could not be taken off.
    for (WxMeasureItem *w : {&visible, &lock, &color}) {
        w->setEditable(true);
        w->setLock(true);
    }
    EXPECT_FALSE(visible.innerWidget()->isEnabled());
    EXPECT_FALSE(color.innerWidget()->isEnabled());
    EXPECT_TRUE(lock.innerWidget()->isEnabled());
}

// Accepting an empty text counts as no change: the cell keeps "old" and reports nothing. Escape
// does the same, so the one report comes from the dialog that was accepted with real text.
TEST(InfoBaseItem, TextDialogOkWithEmptyTextKeepsTheText)
{
    measureStrings();
    WxMeasureItem text(eItemText, nullptr);
    text.setEditable(true);
    text.setContent(QString("old"));
    QSignalSpy changed(&text, &WxMeasureItem::contentChanged);
    auto typeAndOk = [](const QString &typed) {
        // The text is captured by value because the returned function runs later, when the dialog
        // opens and the outer call has long ended.
        return [typed](QWidget *w) {
            auto *edit = w->findChild<QPlainTextEdit *>();
            edit->setPlainText(typed);
            for (QPushButton *b : w->findChildren<QPushButton *>())
                if (b->text() == "ids_ok")
                    QTest::mouseClick(b, Qt::LeftButton);
        };
    };
    // The answers are used in order, one for each beginEdit below, so the calls and the script
    // must stay in step.
    ModalScript script({{"TextEditDialog", typeAndOk("")},
                        {"TextEditDialog", typeAndOk("new\nlines")},
                        {"TextEditDialog", ModalScript::escape()}});
    QString shown;
    text.beginEdit(QPoint());
    text.getContent(&shown);
    EXPECT_EQ("old", shown.toStdString());
    EXPECT_EQ(0, changed.count());
    text.beginEdit(QPoint());
    text.getContent(&shown);
    EXPECT_EQ("new\nlines", shown.toStdString());
    EXPECT_EQ(1, changed.count());
    text.beginEdit(QPoint());
    EXPECT_EQ(1, changed.count());
    EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join("; ").toStdString();
}

TEST(InfoPointItem, ShowsBracketsOnlyForAPointAndEditsTheClickedHalf)
{
    measureStrings();
    WxMeasureItem item(eItemPoint, nullptr);
    auto *point = static_cast<InfoPointItem *>(item.innerWidget());
    // The cell has to be on screen: Qt reports the children of a hidden window as not visible, and
    // the halves get their places from the layout.
    item.resize(200, 30);
    item.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&item));
    auto visibleTexts = [&] {
        QList<QLabel *> shown;
        // Looking at direct children alone keeps out labels that sit deeper inside the halves.
        for (QLabel *l : point->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
            if (l->isVisible())
                shown << l;
        // Layout order, left to right.
        std::sort(shown.begin(), shown.end(),
                  [](const QLabel *a, const QLabel *b) { return a->x() < b->x(); });
        QStringList texts;
        for (const QLabel *l : shown)
            texts << l->text();
        return texts.join(" ");
    };
    EXPECT_EQ("--", visibleTexts().toStdString());
    item.setContent(QPointF(1.5, 2));
    EXPECT_EQ("( 1.50 , 2.00 )", visibleTexts().toStdString());

    item.setEditable(true);
    QSignalSpy changed(&item, &WxMeasureItem::contentChanged);
    // The click's x against the middle decides which half opens: one pixel to the left edits x,
    // one to the right edits y.
    const int half = point->width() / 2;
    item.beginEdit(QPoint(half - 1, 5));
    EXPECT_TRUE(point->xItem()->isEditing());
    EXPECT_FALSE(point->yItem()->isEditing());
    point->xItem()->lineEdit()->setText("0");
    QTest::keyClick(point->xItem()->lineEdit(), Qt::Key_Return);
    std::optional<QPointF> p;
    item.getContent(&p);
    // Editing x must leave y alone: (1.5, 2) becomes (0, 2). One edit gives one report from the
    // outer cell, although the change came from a half.
    EXPECT_EQ(QPointF(0, 2), p);
    EXPECT_EQ(1, changed.count());

    // The image's origin is a point like any other.
    item.beginEdit(QPoint(half + 1, 5));
    EXPECT_TRUE(point->yItem()->isEditing());
    point->yItem()->lineEdit()->setText("0");
    QTest::keyClick(point->yItem()->lineEdit(), Qt::Key_Return);
    item.getContent(&p);
    EXPECT_EQ(QPointF(0, 0), p);
    EXPECT_EQ("( 0.00 , 0.00 )", visibleTexts().toStdString());
    EXPECT_EQ(2, changed.count());

    // No point: nothing to show, nothing that an edit could make one of.
    item.setContent(std::nullopt);
    EXPECT_EQ("--", visibleTexts().toStdString());
    // Calls the slot as if a half had reported an edit. With no point set it must not build one
    // from the halves' contents, and it must not report.
    point->onBaseContentChanged();
    item.getContent(&p);
    EXPECT_FALSE(p.has_value());
    EXPECT_EQ(2, changed.count());
}

// The position in the list is the value that other code selects by, such as 9 for gold, so the
// order is checked along with the colours.
TEST(PenColorItem, TwentyOneNamedColoursMatchedByRgb)
{
    measureStrings();
    const unsigned rgb[21] = {0xFF0000, 0xA52A2A, 0x8B0000, 0xFF4500, 0xFFC0CB, 0xFF1493, 0x800080,
                              0x4B0082, 0xFFFF00, 0xFFD700, 0x006400, 0x228B22, 0x008000, 0x00FF00,
                              0x00008B, 0x0000FF, 0x0000CD, 0xADD8E6, 0x808080, 0x000000, 0xFFFFFF};
    PenColorItem combo(QColor("red"), nullptr);
    ASSERT_EQ(21, combo.count());
    EXPECT_EQ(QSize(64, 16), combo.iconSize());
    for (int i = 0; i < 21; ++i) {
        // Three ways to one colour have to agree: its name, the middle of its icon and the lookup
        // from colour to entry. The mask drops the alpha byte, which QRgb keeps above the red.
        EXPECT_EQ(rgb[i], QColor(PenColorItem::colorNames()[i]).rgb() & 0xFFFFFFu) << i;
        EXPECT_EQ(rgb[i], combo.itemIcon(i).pixmap(64, 14).toImage().pixel(30, 7) & 0xFFFFFFu) << i;
        EXPECT_EQ(i, combo.getColorFromQColor(QColor(QRgb(rgb[i])))) << i;
    }
    QSignalSpy changed(&combo, &PenColorItem::penColorDidChange);
    QColor gold("gold");
    // Alpha is left out of the match: an almost transparent gold still finds entry 9.
    gold.setAlpha(10);
    combo.setPenColor(gold);
    EXPECT_EQ(9, combo.currentIndex());
    // A colour outside the list falls back to entry 0, red, so the caller's colour is not kept.
    // The index went 0 to 9 and back to 0, which makes the two reports.
    combo.setPenColor(QColor("#123456"));
    EXPECT_EQ(0, combo.currentIndex());
    EXPECT_EQ(QColor("red"), combo.currentColor());
    EXPECT_EQ(2, changed.count());
}

// The first two entries stand for no label and for the whole set; the single labels follow from
// the high bit to the low. 0x0B is 0x08, 0x02 and 0x01, which gives entries 2, 3 and 4.
TEST(LabelItem, EntriesFollowTheSupportedSet)
{
    measureStrings();
    LabelItem label(nullptr);
    auto entries = [&] {
        QStringList e;
        for (int i = 0; i < label.count(); ++i)
            e << label.itemText(i);
        return e.join("|").toStdString();
    };
    EXPECT_EQ("ids_none", entries());
    label.setShapeLabel(tagShapeLabel{0x0B});
    EXPECT_EQ("ids_none|ids_allsupport|ids_sheet5|ids_sheet4|ids_perimeter", entries());
    // 0x02 is the second of the three bits and so sits at entry 3, after the two fixed ones. The
    // full set 0x0B matches entry 1 instead of a single label.
    label.setShowLabel(tagShapeLabel{0x02});
    EXPECT_EQ(3, label.currentIndex());
    label.setShowLabel(tagShapeLabel{0x0B});
    EXPECT_EQ(1, label.currentIndex());
    QSignalSpy changed(&label, &LabelItem::labelStatesDidChange);
    // Going the other way, entry 4 reads back as the lowest bit, 0x01, and entry 0 as no bits at
    // all.
    label.setCurrentIndex(4);
    EXPECT_EQ(0x01u, label.showLabel().flags);
    EXPECT_EQ(1, changed.count());
    label.setCurrentIndex(0);
    EXPECT_EQ(0u, label.showLabel().flags);

    label.setShapeLabel(tagShapeLabel{0}); // another shape without labels: entries stay
    EXPECT_EQ("ids_none|ids_allsupport|ids_sheet5|ids_sheet4|ids_perimeter", entries());
    EXPECT_EQ(0x0Bu, label.shapeLabel().flags);
    // A set with labels replaces the old entries instead of adding to them. The bit 0x100 has an
    // entry that joins two names.
    label.setShapeLabel(tagShapeLabel{0x100 | 0x20});
    EXPECT_EQ("ids_none|ids_allsupport|ids_sheet5 & ids_width|ids_angle", entries());
}

TEST(LabelItem, CellShowsEveryEntryWholeInEachLanguage)
{
    // The loaders in the loop make themselves the global table and die at the end of their round,
    // so the earlier pointer is kept here and put back at the end.
    MapLoader *const before = g_ml;
    for (const char *code : {"en", "de", "ru", "fr", "ja", "th"}) {
        SCOPED_TRACE(code);
        MapLoader table; // becomes g_ml
        QString language = code;
        // Loads the real strings from the source tree; the short ids that the other tests use
        // would say nothing about the widths of a language.
        table.init(language, CALVEX_SOURCE_DIR, QLocale::c());
        WxMeasureItem cell(eItemLabel, nullptr);
        auto *box = static_cast<LabelItem *>(cell.innerWidget());
        // 0x1FF has nine bits set, and with the two fixed entries that makes 11.
        box->setShapeLabel(tagShapeLabel{0x1FF}); // every label there is
        ASSERT_EQ(11, box->count());
        EXPECT_EQ(table.value("ids_none"), box->itemText(0));
        EXPECT_EQ(table.value("ids_allsupport"), box->itemText(1));
        // The width the box would ask for to show its longest entry.
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // The hint follows the longest entry once the policy is set, so a cell narrower than it
        // would cut off a text in that language.
        EXPECT_LE(box->sizeHint().width(), cell.minimumWidth());
    }
    g_ml = before;
}

} // namespace
} // namespace calvex::test
