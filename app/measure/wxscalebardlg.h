#pragma once
// Asks for the length of a scale bar and, on a calibrated image, for its unit.

#include <QDialog>

class WxScaleBarDlg : public QDialog
{
    Q_OBJECT
public:
    WxScaleBarDlg(bool withUnit, int unit, QWidget *parent);

    float getLength();
    int getUnit();

private slots:
    void onAccept();
};
