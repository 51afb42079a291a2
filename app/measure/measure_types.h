#pragma once
// Value records and code sets of the measurement subsystem that the shell, the views and the
// dialogs pass around.

#include <QColor>
#include <QMetaType>
#include <QString>

#include "app/measure/calibration.h"

// Measurement messages of a manager, its canvas and the result table (codes 1 to 8).
enum eMMsg : int {
    eMMsgNone = 0,
    eMMsgChanged = 1,
    eMMsgCursor = 2,
    eMMsgSelectMode = 3,
    eMMsgInserted = 4,
    eMMsgRemoved = 5,
    eMMsgCurrent = 6,
    eMMsgAppended = 7,
};
// Measure modes (the tool picked); 1 is selection, 2 to 22, 25 and 26 place shapes.
enum eMMode : int {
    eMModeNone = 0,
    eMModeSelect = 1,
    eMModeRect,
    eMModeEllipse,
    eMModePolygon,
    eMModeCurve,
    eMModeHLine,
    eMModeVLine,
    eMModeLine,
    eMModeArrow,
    eMModePoint,
    eMModeAngle3P,
    eMModeAngle4P,
    eMModeParallel,
    eMModeTwoParallels,
    eMModeCircle,
    eMModeCircle2P,
    eMModeCircle3P,
    eMModeAnnulus,
    eMModeTwoCircles,
    eMModeTwoCircles3P,
    eMModeArc,
    eMModeText,
    eMModeScaleBar,
    eMModeCalibration,
    eMModeVertical3P,
    eMModeVertical4P,
};
// Measurement tools of the tool bar; 28 to 31 move, 32 deletes.
enum eActType : int { eActSelect = 0, eActMoveLeft = 28, eActDelete = 32 };
// Nudge directions: 1 left, 2 right, 3 up, 4 down.
enum eDirection : int { eDirLeft = 1, eDirRight = 2, eDirUp = 3, eDirDown = 4 };
// Pen style of a shape: 0 solid, 1 dashed, 2 dotted, 3 dash-dot, 4 dash-dot-dot.
enum ePenStyle : int { ePenSolid = 0, ePenDash, ePenDot, ePenDashDot, ePenDashDotDot };

// Default pen of one shape kind.
struct tagShapeProperty {
    int type = 0; // eShapeType
    int width = 0;
    int style = 0; // ePenStyle
    QColor color;
};

Q_DECLARE_METATYPE(eMMsg)
Q_DECLARE_METATYPE(eActType)
