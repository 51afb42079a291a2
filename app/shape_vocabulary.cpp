/*
 * Turns shape kinds and units into names, prefixes, colours and scale factors, and a measurement
 * into a CSV row. The kind lookups share one bounds-checked step into a constant table, so an
 * unknown kind yields an empty result instead of a bad read. Localized words are fetched through
 * g_ml at the time of the call, so it must point to a loaded string table by then. The column
 * lists are built around one shared block of measurement columns, and a row is joined from cells
 * that are already valid CSV fields.
 */
#include "app/shape_vocabulary.h"

#include <QColor>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/measure/shape_item.h"

namespace
{

struct ShapeKind {
    const char *shortId;
    const char *fullId;
    const char *prefix;
    const char *colour; // SVG colour name; null for none
};

// The row position is the eShapeType value, so rows must stay in enum order: eCircle is 14 and
// finds the row with prefix "C" and green. Row 24 has no short name or prefix, and rows 25 and 26
// have no full name or colour; the null entries make the lookups return empty values.
const ShapeKind kShapeKinds[27] = {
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
    {nullptr, "ids_calibrate", nullptr, "red"},
    {"ids_line", nullptr, "L", nullptr},
    {"ids_line", nullptr, "L", nullptr},
};

const ShapeKind *kind(eShapeType type)
{
    const int t = int(type);
    // Both ends are tested because the type can be a cast from a stored number, as in
    // formatShapeItem; -1 or 27 gives null, which callers must check.
    return t >= 0 && t < 27 ? &kShapeKinds[t] : nullptr;
}

QString text(const char *id)
{
    // A null id skips the string table and gives a null string.
    return id ? g_ml->value(id) : QString();
}

// The measurement columns: string-table id and English name.
struct Column {
    const char *id;
    const char *english;
};

const Column kMeasureColumns[12] = {
    {"ids_label", "Label"},         {"ids_text", "Text"},       {"ids_sheet2", "Center"},
    {"ids_sheet7", "Start"},        {"ids_sheet8", "End"},      {"ids_sheet3", "Diameter"},
    {"ids_perimeter", "Perimeter"}, {"ids_sheet4", "Area"},     {"ids_sheet5", "Length"},
    {"ids_angle", "Angle"},         {"ids_sheet9", "Distance"}, {"ids_width", "Width"},
};

void append(QStringList &list, const Column *cols, int n, bool localized)
{
    // n is passed by hand and must not exceed the length of cols, since nothing here checks it.
    for (int i = 0; i < n; ++i)
        list << (localized ? g_ml->value(cols[i].id) : QString::fromLatin1(cols[i].english));
}

// A user-entered text cell: an RFC 4180 field, with a leading apostrophe when a spreadsheet
// would otherwise read it as a formula.
QString textCell(const QString &s)
{
    QString t = string2String(s);
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
    // The apostrophe goes in before the CSV quoting so that it ends up inside the quotes: =A1,B1
    // becomes "'=A1,B1". A plain negative number typed as text, such as -5, gets one too.
    if (!t.isEmpty() && kFormulaStarts.contains(t.at(0)))
        t.prepend('\'');
    return csvField(t);
}

} // namespace

QString typeToString(eShapeType type)
{
    const ShapeKind *k = kind(type);
    return k ? text(k->shortId) : QString();
}

QString typeToStringFull(eShapeType type)
{
    const ShapeKind *k = kind(type);
    return k ? text(k->fullId) : QString();
}

QString typeToShortString(eShapeType type)
{
    const ShapeKind *k = kind(type);
    return k && k->prefix ? QString::fromLatin1(k->prefix) : QString();
}

QColor getDefColor(eShapeType type)
{
    const ShapeKind *k = kind(type);
    return k && k->colour ? QColor(QLatin1String(k->colour)) : QColor();
}

QString getUnitStr(eUnit unit)
{
    switch (unit) {
    case eNm:
        return "nm";
    case eUm:
        // Only the micrometre sign comes from the string table; the other units read the same in
        // every language.
        return g_ml->value("ids_abbrum");
    case eMm:
        return "mm";
    case eCm:
        return "cm";
    case eM:
        return "m";
    case eInch:
        return "inch";
    default:
        return "px";
    }
}

// For a metric or inch unit r must be above zero, as zero would divide to infinity. With r =
// 1000000 pixels per metre, eUm gives 1 / (1000000 / 1e6) = 1 per pixel and eMm gives 1 / (1000000
// / 1000) = 0.001. Pixels and unknown units ignore r and give 1.
double px2UnitRatio(double r, eUnit unit)
{
    switch (unit) {
    case eNm:
        return 1 / (r / 1e9);
    case eUm:
        return 1 / (r / 1e6);
    case eMm:
        return 1 / (r / 1000);
    case eCm:
        return 1 / (r / 100);
    case eM:
        return 1 / r;
    case eInch:
        return 1 / (0.0254 * r);
    default:
        return 1.0;
    }
}

int itemType(const QString &t)
{
    struct Row {
        const char *id;
        int kind;
    };
    static const Row kRows[] = {
        {"ids_layer0", 0},    {"ids_lock", 1},      {"ids_label", 2},  {"ids_linewidth", 3},
        {"ids_linecolor", 4}, {"ids_linestyle", 5}, {"ids_text", 7},   {"ids_type", 6},
        {"ids_name", 6},      {"ids_sheet5", 6},    {"ids_sheet2", 9}, {"ids_sheet7", 9},
        {"ids_sheet8", 9},
    };
    // The comparison is with the localized text, so t has to be in the language g_ml serves now,
    // as getInfoList(true) returns it. The first match wins, which makes the row order count if
    // two ids share a translation. Entries without a row, such as the diameter, fall through to 8.
    for (const Row &r : kRows)
        if (t == g_ml->value(r.id))
            return r.kind;
    return 8;
}

QStringList getMeasureList(bool localized)
{
    QStringList list;
    append(list, kMeasureColumns, 12, localized);
    return list;
}

QStringList getInfoList(bool localized)
{
    static const Column kHead[] = {{"ids_layer0", "Visible"},
                                   {"ids_lock", "Lock"},
                                   {"ids_type", "Type"},
                                   {"ids_name", "Name"}};
    static const Column kTail[] = {{"ids_linewidth", "LineWidth"},
                                   {"ids_linecolor", "LineColor"},
                                   {"ids_linestyle", "LineStyle"}};
    QStringList list;
    append(list, kHead, 4, localized);
    // The order is four leading columns, the twelve shared ones, then three for the line style, 19
    // in all.
    append(list, kMeasureColumns, 12, localized);
    append(list, kTail, 3, localized);
    return list;
}

QStringList getExportHeader(bool localized)
{
    static const Column kHead[] = {{"ids_type", "Type"}, {"ids_name", "Name"}};
    QStringList list;
    append(list, kHead, 2, localized);
    append(list, kMeasureColumns, 12, localized);
    return list;
}

QString csvField(const QString &s)
{
    const bool quote = s.contains(',') || s.contains('"') || s.contains('\r') || s.contains('\n');
    if (!quote)
        return s;
    QString q = s;
    // Inner quotes are doubled before the outer pair is added, otherwise the outer pair would be
    // doubled as well: 5" wide becomes "5"" wide".
    q.replace('"', QLatin1String("\"\""));
    return '"' + q + '"';
}

QString string2String(const QString &text)
{
    return text.isNull() ? QString("") : text;
}

QString point2String(const std::optional<QPointF> &p)
{
    if (!p)
        return QString("");
    // + 0.0 turns -0.0 into 0.0: the origin reads "(0.00,0.00)" whichever sign it came with.
    return QString("\"(%1,%2)\"").arg(p->x() + 0.0, 0, 'f', 2).arg(p->y() + 0.0, 0, 'f', 2);
}

QString double2String(const double &value)
{
    // A negative value gives an empty cell, while zero is still written, as 0.00.
    if (value < 0)
        return QString("");
    return QString::number(value, 'f', 2);
}

// A type number outside the table leaves the first cell empty but keeps it in the row, so the
// later columns do not shift.
QString formatShapeItem(const tagShapeItem &item)
{
    // The point cells and the length text arrive as valid fields already (a quoted pair or a
    // plain number), so only the free texts need quoting.
    const QStringList cells = {
        csvField(typeToString(eShapeType(item.type))),
        textCell(item.name),
        textCell(item.text),
        point2String(item.center),
        point2String(item.start),
        point2String(item.end),
        double2String(item.diameter),
        double2String(item.perimeter),
        double2String(item.area),
        string2String(item.length),
        double2String(item.angle),
        double2String(item.distance),
        double2String(item.width),
    };
    return cells.join(',');
}
