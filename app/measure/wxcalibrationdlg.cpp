// Stand-in body: a plain OK/Cancel dialog that shows the segment's length; the computation of the
// resolution from a typed length is not built yet, so the dialog always finishes without a
// calibration.
#include "app/measure/wxcalibrationdlg.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/map_loader.h"

WxCalibrationDlg::WxCalibrationDlg(const QList<Calibration> &calibrations, bool withApply,
                                   QWidget *parent)
    : QDialog(parent), m_pixelEdit(new QLineEdit)
{
    for (const Calibration &c : calibrations)
        m_names << c.magnification;
    setWindowTitle(g_ml->value("ids_calibrate"));
    setWindowFlags(
        (windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint) |
        Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    m_pixelEdit->setEnabled(false);

    auto *cancel = new QPushButton(g_ml->value("ids_cancel"));
    auto *ok = new QPushButton(g_ml->value("ids_ok"));
    ok->setAutoDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &WxCalibrationDlg::onOk);
    if (withApply) {
        auto *apply = new QPushButton(g_ml->value("ids_apply"));
        apply->setObjectName("apply");
        buttons->addWidget(apply);
        connect(apply, &QPushButton::clicked, this, &WxCalibrationDlg::onApply);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(m_pixelEdit);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
    connect(this, &QDialog::finished, this, &WxCalibrationDlg::onFinished);
}

void WxCalibrationDlg::onLengthChanged(double length)
{
    if (qAbs(m_pixelLength - length) <= 1e-6)
        return;
    m_pixelLength = length;
    m_pixelEdit->setText(QString::number(length, 'f', 2));
}

void WxCalibrationDlg::onOk(bool)
{
    accept();
}

void WxCalibrationDlg::onFinished(int)
{
    emit calibrationComplete(Calibration{QString(), 1.0, 0});
}

void WxCalibrationDlg::onApply()
{
    emit calibrationApply(m_resolution);
}

void WxCalibrationDlg::onActualLengthEditTextChanged(QString) {}
void WxCalibrationDlg::onCurUnitIndexChanged(int) {}
void WxCalibrationDlg::onMagnificationEditChanged(QString) {}
