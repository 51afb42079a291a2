#pragma once
// Dialogs that maintain the list of magnification calibrations and apply one of them to the
// image on show.

#include <QDialog>
#include <QList>

#include "app/measure/measure_types.h"

class QComboBox;
class QLineEdit;

// Shows the resolution of the image on show and lets the user replace it by a stored
// calibration's resolution or a typed value.
class WxReadCalibDlg : public QDialog
{
    Q_OBJECT
public:
    WxReadCalibDlg(QList<Calibration> calibrations, double resolution, QWidget *parent);

    // After acceptance: the resolution of the chosen entry.
    double getResolution() const;

public slots:
    void onMagnificationIndexChanged(int index);
    void onAccept();

private:
    QList<double> m_resolutions;
    QComboBox *m_combo;
    QLineEdit *m_edit;
};
