// Shape and unit vocabulary, column lists and the CSV row of one measurement.

#include <optional>

#include <gtest/gtest.h>

#include "app/measure/shape_item.h"
#include "app/shape_vocabulary.h"
#include "tests/app/support/string_table_fixture.h"

namespace calvex::test
{
namespace
{

// Checks the tables that turn shape kinds and units into text and colours, and the CSV output
// built from them. The fixture fills the string table before each test, and the expected localized
// text is then the id itself, so no test depends on the wording of a language. The kind and unit
// tests cast a loop index to the enum, which makes the order of their tables the numeric order of
// the enum. The later tests climb from single cells, through csvField, to the whole row of
// formatShapeItem.
class ShapeVocabulary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        identityStrings({"ids_rect",     "ids_ellipse",    "ids_polygon",     "ids_line",
                         "ids_hline",    "ids_vline",      "ids_arrow",       "ids_point",
                         "ids_angle",    "ids_angle3p",    "ids_angle4p",     "ids_parallel",
                         "ids_line4",    "ids_vertical",   "ids_vertical3p",  "ids_vertical4p",
                         "ids_circle",   "ids_circle2",    "ids_circle3",     "ids_curve",
                         "ids_annulus",  "ids_twocircles", "ids_twocircle2p", "ids_arc",
                         "ids_text",     "ids_scalebar",   "ids_calibrate",   "ids_abbrum",
                         "ids_label",    "ids_sheet2",     "ids_sheet7",      "ids_sheet8",
                         "ids_sheet3",   "ids_perimeter",  "ids_sheet4",      "ids_sheet5",
                         "ids_sheet9",   "ids_width",      "ids_layer0",      "ids_lock",
                         "ids_type",     "ids_name",       "ids_linewidth",   "ids_linecolor",
                         "ids_linestyle"});
    }
};

TEST_F(ShapeVocabulary, EveryKindHasItsNamesPrefixAndColour)
{
    struct Row {
        const char *shortId;
        const char *fullId;
        const char *prefix;
        const char *colour; // "" = invalid
    };
    // The index of a row is the numeric value of its eShapeType, so a kind inserted in the enum
    // shifts the rows after it. Related kinds share a short name and prefix and differ in full
    // name and colour: rows 3, 4 and 5 are all ids_line with L, but pink, deeppink and red. Row 24
    // has a full name and colour but no short name or prefix, rows 25 and 26 the reverse, and row
    // 27 has nothing.
    const Row rows[28] = {
        {"ids_rect", "ids_rect", "R", "blue"},
        {"ids_ellipse", "ids_ellipse", "E", "darkred"},
        {"ids_polygon", "ids_polygon", "Py", "darkgreen"},
        {"ids_line", "ids_hline", "L", "pink"},
        {"ids_line", "ids_vline", "L", "deeppink"},
        {"ids_line", "ids_line", "L", "red"},
        {"ids_arrow", "ids_arrow", "Ao", "brown"},
        {"ids_point", "ids_point", "Pt", "green"},
        {"ids_angle", "ids_angle3p", "A", "yellow"},
        {"ids_angle", "ids_angle4p", "A", "gold"},
        {"ids_parallel", "ids_parallel", "P", "orangered"},
        {"ids_line4", "ids_line4", "P", "lightblue"},
        {"ids_vertical", "ids_vertical3p", "V", "orangered"},
        {"ids_vertical", "ids_vertical4p", "V", "lightblue"},
        {"ids_circle", "ids_circle", "C", "green"},
        {"ids_circle", "ids_circle2", "C", "lime"},
        {"ids_circle", "ids_circle3", "C", "forestgreen"},
        {"ids_curve", "ids_curve", "Cv", "black"},
        {"ids_annulus", "ids_annulus", "An", "purple"},
        {"ids_twocircles", "ids_twocircles", "Tc", "darkblue"},
        {"ids_twocircles", "ids_twocircle2p", "Tc", "mediumblue"},
        {"ids_arc", "ids_arc", "Ar", "purple"},
        {"ids_text", "ids_text", "T", "red"},
        {"ids_scalebar", "ids_scalebar", "S", "red"},
        {"", "ids_calibrate", "", "red"},
        {"ids_line", "", "L", ""},
        {"ids_line", "", "L", ""},
        {"", "", "", ""},
    };
    for (int t = 0; t < 28; ++t) {
        SCOPED_TRACE(t);
        const eShapeType type = eShapeType(t);
        EXPECT_EQ(rows[t].shortId, typeToString(type).toStdString());
        EXPECT_EQ(rows[t].fullId, typeToStringFull(type).toStdString());
        EXPECT_EQ(rows[t].prefix, typeToShortString(type).toStdString());
        // An empty string starts with its terminator, so this is false for the kinds without a
        // colour. Those must give an invalid QColor, not some fallback colour.
        if (*rows[t].colour)
            EXPECT_EQ(QColor(rows[t].colour), getDefColor(type));
        else
            EXPECT_FALSE(getDefColor(type).isValid());
    }
}

TEST_F(ShapeVocabulary, UnitsAndUnitsPerPixel)
{
    // Indexed by the value of eUnit. The first and the last entry both read px, and the third is
    // the one text expected from the string table.
    const char *const texts[] = {"px", "nm", "ids_abbrum", "mm", "cm", "m", "inch", "px"};
    for (int u = 0; u < 8; ++u)
        EXPECT_EQ(texts[u], getUnitStr(eUnit(u)).toStdString()) << u;
    // The first argument is a resolution in pixels per metre, the result the size of one pixel in
    // the unit. At 1e6 a pixel covers 1e-6 m, which is 0.001 mm, 1000 nm or, with 0.0254 m to the
    // inch, 1/25400 inch.
    EXPECT_DOUBLE_EQ(0.001, px2UnitRatio(1e6, eMm));
    EXPECT_DOUBLE_EQ(1000.0, px2UnitRatio(1e6, eNm));
    EXPECT_DOUBLE_EQ(1.0, px2UnitRatio(1e6, eUm));
    EXPECT_DOUBLE_EQ(1e-4, px2UnitRatio(1e6, eCm));
    EXPECT_DOUBLE_EQ(1e-6, px2UnitRatio(1e6, eM));
    EXPECT_DOUBLE_EQ(1 / (0.0254 * 1e6), px2UnitRatio(1e6, eInch));
    // In pixels the ratio is exactly 1 whatever the resolution, so a resolution of zero must not
    // end in a division.
    for (double r : {0.0, -5.0, 1e6, 3.3})
        EXPECT_EQ(1.0, px2UnitRatio(r, ePx));
    // A value past the eight listed units also falls back to 1.
    EXPECT_EQ(1.0, px2UnitRatio(1e6, eUnit(9)));
}

TEST_F(ShapeVocabulary, ColumnListsPairByPosition)
{
    // The flag chooses between string table text and fixed English. An index found in one list
    // serves in the other only while both keep the same length and order.
    const QStringList english = getMeasureList(false);
    const QStringList localized = getMeasureList(true);
    ASSERT_EQ(12, english.size());
    ASSERT_EQ(12, localized.size());
    EXPECT_EQ("Label", english.first().toStdString());
    EXPECT_EQ("ids_label", localized.first().toStdString());
    EXPECT_EQ("ids_perimeter", localized.at(6).toStdString());
    EXPECT_EQ("Width", english.last().toStdString());
    EXPECT_EQ(19, getInfoList(true).size());
    EXPECT_EQ(19, getInfoList(false).size());
    EXPECT_EQ("LineStyle", getInfoList(false).last().toStdString());
    // Type and name come before the measure columns, so a measure's index grows by two here: the
    // perimeter moves from 6 to 8.
    EXPECT_EQ((QStringList{"ids_type", "ids_name"} + localized), getExportHeader(true));
    EXPECT_EQ((QStringList{"Type", "Name"} + english), getExportHeader(false));
}

TEST_F(ShapeVocabulary, ItemTypeOfEveryHeader)
{
    // Several headers may share one kind. The last row is the default: an unknown header gets 8,
    // the same as ids_width, and is not reported as an error.
    const std::pair<const char *, int> rows[] = {
        {"ids_layer0", 0},    {"ids_lock", 1},      {"ids_label", 2},  {"ids_linewidth", 3},
        {"ids_linecolor", 4}, {"ids_linestyle", 5}, {"ids_text", 7},   {"ids_type", 6},
        {"ids_name", 6},      {"ids_sheet5", 6},    {"ids_sheet2", 9}, {"ids_sheet7", 9},
        {"ids_sheet8", 9},    {"ids_sheet3", 8},    {"ids_width", 8},  {"anything", 8},
    };
    for (const auto &[header, kind] : rows)
        EXPECT_EQ(kind, itemType(header)) << header;
}

TEST_F(ShapeVocabulary, CellFormatters)
{
    // Only an absent point is an empty cell; the origin is a point, whatever its zeros' signs.
    EXPECT_EQ("", point2String(std::nullopt).toStdString());
    EXPECT_EQ("\"(0.00,0.00)\"", point2String(QPointF(0, 0)).toStdString());
    EXPECT_EQ("\"(0.00,0.00)\"", point2String(QPointF(-0.0, -0.0)).toStdString());
    EXPECT_EQ("\"(1.00,0.00)\"", point2String(QPointF(1, 0)).toStdString());
    // 3.125 is exact in binary and so a true tie at two decimals; it must round up to 3.13, not to
    // the even 3.12. The quotes are part of the cell because a point contains a comma.
    EXPECT_EQ("\"(-2.50,3.13)\"", point2String(QPointF(-2.5, 3.125)).toStdString());
    // -1 marks a measure that is absent and leaves the cell empty, while zero is a real value and
    // is printed.
    EXPECT_EQ("", double2String(-1).toStdString());
    EXPECT_EQ("0.00", double2String(0).toStdString());
    EXPECT_EQ("12.50", double2String(12.5).toStdString());
    // A null string must come back as an empty one that is not null; comparing the text alone
    // would not show the difference.
    EXPECT_FALSE(string2String(QString()).isNull());
    EXPECT_EQ("a,b", string2String("a,b").toStdString()); // unchanged: quoting is csvField's
}

TEST_F(ShapeVocabulary, CsvFieldFollowsRfc4180)
{
    // A field is quoted only when it holds a comma, a quote, a line feed or a carriage return, and
    // inner quotes are doubled. An empty field stays bare.
    const std::pair<const char *, const char *> rows[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"", ""},
    };
    for (const auto &[in, out] : rows)
        EXPECT_EQ(out, csvField(in).toStdString()) << in;
}

TEST_F(ShapeVocabulary, RowOfOneShape)
{
    tagShapeItem item;
    item.type = eLine;
    item.name = "L1";
    item.center = QPointF(1, 2);
    item.end = QPointF(3, 4.5); // the start is absent
    // The length is text and reaches the row with its own digits, unlike the angle, a number cut
    // to two decimals: 56.3099 becomes 56.31.
    item.length = "5.40833";
    item.diameter = -1;
    item.perimeter = -1;
    item.area = -1;
    item.angle = 56.3099;
    item.distance = -1;
    item.width = -1;

    struct Case {
        const char *what;
        QString name, text;
        const char *row;
    };
    // A name or text that starts with =, +, -, @ or a tab gets a leading apostrophe, so that a
    // spreadsheet takes it as text and not as a formula. The apostrophe goes in before the
    // quoting: @x,y becomes '@x,y and then, for its comma, is quoted as a whole.
    const Case cases[] = {
        {"plain", "L1", QString(),
         "ids_line,L1,,\"(1.00,2.00)\",,\"(3.00,4.50)\",,,,5.40833,56.31,,"},
        {"comma", "a,b", "t",
         "ids_line,\"a,b\",t,\"(1.00,2.00)\",,\"(3.00,4.50)\",,,,5.40833,56.31,,"},
        {"quotes", "say \"hi\"", "",
         "ids_line,\"say \"\"hi\"\"\",,\"(1.00,2.00)\",,\"(3.00,4.50)\",,,,5.40833,56.31,,"},
        {"two lines", "one\ntwo", "",
         "ids_line,\"one\ntwo\",,\"(1.00,2.00)\",,\"(3.00,4.50)\",,,,5.40833,56.31,,"},
        {"formula", "=SUM(A1)", "+1",
         "ids_line,'=SUM(A1),'+1,\"(1.00,2.00)\",,\"(3.00,4.50)\",,,,5.40833,56.31,,"},
        {"formula with comma", "@x,y", "-2",
         "ids_line,\"'@x,y\",'-2,\"(1.00,2.00)\",,\"(3.00,4.50)\",,,,5.40833,56.31,,"},
        {"tab start", "\tx", "",
         "ids_line,'\tx,,\"(1.00,2.00)\",,\"(3.00,4.50)\",,,,5.40833,56.31,,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        item.name = c.name;
        item.text = c.text;
        EXPECT_EQ(c.row, formatShapeItem(item).toStdString());
    }

    // Two lengths arrive already as one quoted field; the row keeps them as they are.
    item.name = "P1";
    item.text = QString();
    item.type = eTwoParallels;
    // Another pass through csvField would double these quotes and wrap the field again.
    item.length = "\"1.000000,2.000000\"";
    item.width = 0;
    EXPECT_EQ("ids_line4,P1,,\"(1.00,2.00)\",,\"(3.00,4.50)\",,,,\"1.000000,2.000000\",56.31,,0.00",
              formatShapeItem(item).toStdString());
}

} // namespace
} // namespace calvex::test
