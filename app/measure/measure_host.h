#pragma once
// The one door through which the measurement shapes ask the application about the image they
// are drawn on: its calibration, the zoom of the current view and the default pens. The base
// answers for a program without a window (uncalibrated, no view, built-in colours); the main
// window installs its own host while it exists.

#include <QPointF>

#include "app/measure/measure_types.h"

class QWidget;
struct tagShapeItem;

class MeasureHost
{
public:
    virtual ~MeasureHost() = default;

    // Pixels per metre of the current view; 0 or less when uncalibrated.
    virtual double resolution() const { return 0; }
    // The length unit (eUnit) of the current view; 0 pixels when uncalibrated.
    virtual int unit() const { return 0; }
    // Whether a view is current, and its zoom factor.
    virtual bool hasView() const { return false; }
    virtual double zoom() const { return 1.0; }
    // Default pen of a shape kind: colour getDefColor(type), width 0, solid.
    virtual tagShapeProperty defaultProperty(int type) const;
    // Width and centre, in image pixels, of what the current view shows.
    virtual double visibleWidth() const { return 0; }
    virtual QPointF visibleCentre() const { return QPointF(); }
    // Parent of the measurement dialogs.
    virtual QWidget *dialogParent() const { return nullptr; }
    // Asks for the text of a new text shape (starting empty); true when the user accepted it.
    virtual bool runTextDialog(QString *) { return false; }
    // Shows the properties of a shape; true only when the user accepted a changed record,
    // which is then in edited.
    virtual bool runInfoDialog(const tagShapeItem &, tagShapeItem *) { return false; }

    // The host in use; never null.
    static MeasureHost *current();
    // Installs a host; null restores the default.
    static void install(MeasureHost *host);
};

// Forwards every query to the main window (g_mw) and its current view.
class MainWindowMeasureHost : public MeasureHost
{
public:
    double resolution() const override;
    int unit() const override;
    bool hasView() const override;
    double zoom() const override;
    tagShapeProperty defaultProperty(int type) const override;
    double visibleWidth() const override;
    QPointF visibleCentre() const override;
    QWidget *dialogParent() const override;
    bool runTextDialog(QString *text) override;
    bool runInfoDialog(const tagShapeItem &item, tagShapeItem *edited) override;
};
