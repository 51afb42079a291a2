#pragma once
// The measurement tool bar: the length unit and magnification lists, the drawing tools (some
// with a drop-down of alternatives), the scale bar, calibration, layer/burn switch and CSV
// export. It decides nothing itself: actions become signals, and the main window mirrors its
// state back through the setters. GUI thread only.

#include <QList>
#include <QToolBar>

#include "app/measure/measure_types.h"

class QAction;
class QActionGroup;
class QComboBox;
class WxAction;

class WxMeasureBar : public QToolBar
{
    Q_OBJECT
public:
    explicit WxMeasureBar(QWidget *parent = nullptr);

    // Refills the calibration list: "NA" for no calibration, then one entry per record; the
    // selection climbs back towards the entry chosen before.
    void addCalibrations(const QList<Calibration> &calibrations);
    // Shows the flag without emitting.
    void setWithLayer(const bool &withLayer);
    // Select an entry, clamped to [0, count - 1].
    void setMagnifyIndex(const int &index);
    void setUnitIndex(const int &index);
    // All tools, the two lists and the scale-bar and calibration actions.
    void enableBtn(bool enable);
    // Export, delete-all and layer.
    void setEnable(bool enable);
    // Checks the selection tool without triggering it.
    void setSelectMode();

    QComboBox *unitList() const { return m_unitCombo; }
    QComboBox *calibrationList() const { return m_magnifyCombo; }

signals:
    void clicked(eActType type);
    void curUnitChanged(int index);
    void curMagnifyChanged(int index);
    void scaleBarClicked();
    void calibrationClicked();
    void deleteAllClicked();
    void exportClicked();
    void saveWithLayer(bool withLayer);

private slots:
    void onActionClicked(QAction *action);
    void onLayerClicked();

private:
    friend struct WxMeasureBarTestAccess;
    void showLayer();

    QActionGroup *m_toolGroup;
    QList<WxAction *> m_tools;
    QAction *m_scaleBarAction;
    QAction *m_deleteAction;
    QAction *m_layerAction;
    QAction *m_calibrationAction;
    QAction *m_exportAction;
    QComboBox *m_unitCombo;
    QComboBox *m_magnifyCombo;
    bool m_withLayer = true;
};
