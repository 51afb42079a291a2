#pragma once
// The magnification calibration dialog: the user lays the calibration segment over a structure
// of known size, types that size and its unit, and gets the resolution in pixels per metre.
// Modeless, deleted when closed; it reports once when it finishes. GUI thread only; the segment
// length arrives by a direct signal from the measurement manager while the canvas paints.

#include <QDialog>
#include <QList>
#include <QString>

#include "app/measure/calibration.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class WxCalibrationDlg : public QDialog
{
    Q_OBJECT
public:
    WxCalibrationDlg(const QList<Calibration> &calibrations, bool withApply, QWidget *parent);

signals:
    // Once, when the dialog finishes: the new calibration when accepted, {"", 1.0, 0} otherwise.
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
    void initPanel(bool withApply);
    void updateEdit();
    void updateRes(double actualLength);
    bool okAllowed(const QString &name) const;

    QComboBox *m_magnificationCombo = nullptr;
    QComboBox *m_unitCombo = nullptr;
    QLineEdit *m_actualEdit = nullptr;
    QLineEdit *m_pixelEdit = nullptr;
    QLineEdit *m_resolutionEdit = nullptr;
    QPushButton *m_okBtn = nullptr;
    QPushButton *m_cancelBtn = nullptr;
    QPushButton *m_applyBtn = nullptr;
    QString m_magnification;
    QString m_actualText;
    double m_resolution = 0;
    double m_pixelLength = 0;
    QList<QString> m_names;
};
