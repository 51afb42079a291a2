#pragma once
// The measurement tool bar. This holds the lists and the buttons the main window drives;
// the shape tool families come with the measurement work. GUI thread only.

#include <QList>
#include <QToolBar>

#include "app/measure/measure_types.h"

class QAction;
class QComboBox;

class WxMeasureBar : public QToolBar
{
    Q_OBJECT
public:
    explicit WxMeasureBar(QWidget *parent = nullptr);

    // Refills the calibration list: entry 0 for no calibration, then one entry per name.
    void addCalibrations(const QList<Calibration> &calibrations);
    void setWithLayer(const bool &on);
    // Select an entry, clamped to [0, count - 1].
    void setMagnifyIndex(const int &index);
    void setUnitIndex(const int &index);
    // All tools, the two list boxes and the scale-bar and calibration buttons.
    void enableBtn(bool on);
    // Scale bar, delete-all and export.
    void setEnable(bool on);
    // Checks the selection tool.
    void setSelectMode();

    QComboBox *unitList() const { return m_unitCombo; }
    QComboBox *calibrationList() const { return m_magnifyCombo; }

signals:
    void clicked(eActType act);
    void scaleBarClicked();
    void calibrationClicked();
    void deleteAllClicked();
    void exportClicked();
    void saveWithLayer(bool on);
    void curUnitChanged(int index);
    void curMagnifyChanged(int index);

private:
    QAction *m_selectAction;
    QAction *m_scaleBarAction;
    QAction *m_calibrationAction;
    QAction *m_deleteAction;
    QAction *m_exportAction;
    QAction *m_layerAction;
    QComboBox *m_magnifyCombo;
    QComboBox *m_unitCombo;
};
