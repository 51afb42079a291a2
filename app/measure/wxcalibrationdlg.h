#pragma once
// The magnification calibration dialog: the user lays the calibration segment over a structure
// of known size, types that size and its unit, and gets the resolution in pixels per metre.
// Modeless, deleted when closed; it reports once when it finishes.

#include <QDialog>
#include <QList>
#include <QString>

#include "app/measure/measure_types.h"

class QLineEdit;

class WxCalibrationDlg : public QDialog
{
    Q_OBJECT
public:
    WxCalibrationDlg(const QList<Calibration> &calibrations, bool withApply, QWidget *parent);

signals:
    void calibrationComplete(Calibration calibration = Calibration());
    void calibrationApply(const double &resolution);

public slots:
    // The segment's length in pixels, reported on every repaint of the canvas.
    void onLengthChanged(double length);

private slots:
    void onOk(bool check);
    void onFinished(int result);
    void onApply();
    void onActualLengthEditTextChanged(QString text);
    void onCurUnitIndexChanged(int index);
    void onMagnificationEditChanged(QString text);

private:
    friend struct WxCalibrationDlgTestAccess;
    QLineEdit *m_pixelEdit;
    double m_pixelLength = 0;
    double m_resolution = 0;
    QList<QString> m_names;
};
