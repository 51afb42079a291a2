#pragma once
// Asks for the length of a scale bar and, on a calibrated image, for its unit. Modal, GUI
// thread only.

#include <QDialog>

class QComboBox;
class QLineEdit;

class WxScaleBarDlg : public QDialog
{
    Q_OBJECT
public:
    // withUnit: offer the unit combo, preset to unit (an eUnit); otherwise the length is in pixels.
    WxScaleBarDlg(bool withUnit, int unit, QWidget *parent);

    // The typed length (full-width digits accepted); 0 when the text is no number.
    float getLength();
    // The chosen eUnit; 0 (pixels) without the unit combo.
    int getUnit();

private slots:
    void onAccept();

private:
    friend struct WxScaleBarDlgTestAccess;
    bool m_withUnit;
    QLineEdit *m_lengthEdit;
    QComboBox *m_unitCombo = nullptr;
};
