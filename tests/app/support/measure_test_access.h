#pragma once
// Test access to the measurement table and its tool bar, shared by every test binary that needs
// it, and (from ctrl_panel_test_access.h) to the control panel.

#include <QList>

#include "app/measure/infotable.h"
#include "app/measure/wxaction.h"
#include "app/measure/wxmeasurebar.h"
#include "app/measure/wxmeasureinfo.h"
#include "tests/app/support/ctrl_panel_test_access.h"

struct WxMeasureInfoTestAccess {
    static InfoTable *table(WxMeasureInfo &i) { return i.m_table; }
    static int anchor(WxMeasureInfo &i) { return i.m_anchor; }
};

struct WxMeasureBarTestAccess {
    static QList<WxAction *> tools(WxMeasureBar &b) { return b.m_tools; }
    static QAction *layer(WxMeasureBar &b) { return b.m_layerAction; }
    static QAction *deleteAll(WxMeasureBar &b) { return b.m_deleteAction; }
    static QAction *exportCsv(WxMeasureBar &b) { return b.m_exportAction; }
    static QAction *scaleBar(WxMeasureBar &b) { return b.m_scaleBarAction; }
    static QAction *calibrate(WxMeasureBar &b) { return b.m_calibrationAction; }
};
