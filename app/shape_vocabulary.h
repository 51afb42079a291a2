#pragma once
// Vocabulary of the measurement shapes and length units, the column lists of the measurement
// table and the CSV row of one measurement. Pure functions apart from the string-table reads.

#include <optional>

#include <QColor>
#include <QPointF>
#include <QString>
#include <QStringList>

struct tagShapeItem;

// The 27 shape kinds; the numbers are stored with the measurements inside saved images.
enum eShapeType {
    eRect = 0,
    eEllipse,
    ePolygon,
    eHLine,
    eVLine,
    eLine,
    eArrow,
    ePoint,
    eAngle3P,
    eAngle4P,
    eParallel,
    eTwoParallels,
    eVertical3P,
    eVertical4P,
    eCircle,
    eCircle2P,
    eCircle3P,
    eCurve,
    eAnnulus,
    eTwoCircles,
    eTwoCircles3P,
    eArc,
    eText,
    eScaleBar,
    eCalibration,
    eCrossHLine,
    eCrossVLine,
};

// Length units; a resolution is given in pixels per metre, 0 or less meaning uncalibrated.
enum eUnit { ePx = 0, eNm, eUm, eMm, eCm, eM, eInch };

QString typeToString(eShapeType type);
QString typeToStringFull(eShapeType type);
// Fixed prefix of default shape names.
QString typeToShortString(eShapeType type);
// Default pen colour; invalid for kinds 25, 26 and any value above 24.
QColor getDefColor(eShapeType type);
QString getUnitStr(eUnit unit);
// Units per pixel for a resolution r in pixels per metre (r divided first, then inverted).
double px2UnitRatio(double resolution, eUnit unit);
// Row kind of an entry of the info list.
int itemType(const QString &text);

QStringList getMeasureList(bool localized);
QStringList getInfoList(bool localized);
QStringList getExportHeader(bool localized);

// One CSV row of 13 cells, no line end. Texts are written as RFC 4180 fields and guarded
// against acting as spreadsheet formulas.
QString formatShapeItem(const tagShapeItem &item);
QString string2String(const QString &text);
// Empty for an absent point (the cell a shape without that point has always had); any point,
// the origin too, as the quoted pair "(x,y)".
QString point2String(const std::optional<QPointF> &point);
QString double2String(const double &value);
// An RFC 4180 field: quoted (inner quotes doubled) when it holds a comma, quote, CR or LF.
QString csvField(const QString &text);
