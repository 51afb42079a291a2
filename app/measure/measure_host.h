#pragma once
// The one door through which the measurement shapes ask the application about the image they
// are drawn on: its calibration, the zoom of the current view and the default pens. The base
// answers for a program without a window (uncalibrated, no view, built-in colours); the main
// window installs its own host while it exists.

#include "app/measure/measure_types.h"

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
};
