/*
 * Turns a measured pixel length and a typed real length into a resolution, and reports it as a
 * named calibration. onLengthChanged brings in the pixel length and discards the typed one; typing
 * again, or changing the unit, runs updateRes, which fills m_resolution. OK is enabled from the
 * name, the typed text and that resolution, and onOk repeats the checks before it accepts. However
 * the dialog ends, onFinished sends the one calibrationComplete signal, while Apply sends the bare
 * resolution and leaves the dialog open.
 */
#include "app/measure/wxcalibrationdlg.h"

#include <cmath>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/format_id_text.h"
#include "app/map_loader.h"
#include "app/wxmessagebox.h"

namespace
{

constexpr unsigned kOk = 128;

// Pixels per unit into pixels per metre, by eUnit 1 nm ... 6 inch; anything else stays as is.
double toPerMetre(double perUnit, int unit)
{
    // 300 pixels per millimetre (unit 3) give 300000 per metre. An inch is 0.0254 m, so 100 pixels
    // per inch give about 3937.01.
    switch (unit) {
    case 1:
        return perUnit * 1e9;
    case 2:
        return perUnit * 1e6;
    case 3:
        return perUnit * 1000;
    case 4:
        return perUnit * 100;
    case 5:
        return perUnit;
    case 6:
        return perUnit / 0.0254;
    default:
        return perUnit;
    }
}

// A resolution that can be stored: one NaN or infinite calibration would spoil every
// measurement made with it.
bool usableResolution(double r)
{
    return std::isfinite(r) && r > 0;
}

} // namespace

WxCalibrationDlg::WxCalibrationDlg(const QList<Calibration> &calibrations, bool withApply,
                                   QWidget *parent)
    : QDialog(parent)
{
    // The record also travels through queued and string-based connections.
    qRegisterMetaType<Calibration>("Calibration");
    // Names already taken; onOk refuses them, since this dialog only adds calibrations.
    for (const Calibration &c : calibrations)
        m_names << c.magnification;
    setWindowTitle(g_ml->value("ids_calibrate"));
    setWindowFlags(
        (windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint) |
        Qt::WindowStaysOnTopHint);
    // The dialog deletes itself, so it has to be created with new, and a caller must not use its
    // pointer after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    // Creates the widgets that updateEdit fills and sizeHint measures, so it has to come first.
    initPanel(withApply);
    updateEdit();
    setFixedSize(sizeHint());
    // finished follows OK, Cancel and the window's close button alike, so this one connection
    // covers every way out.
    connect(this, &QDialog::finished, this, &WxCalibrationDlg::onFinished);
}

void WxCalibrationDlg::initPanel(bool withApply)
{
    m_magnificationCombo = new QComboBox;
    m_magnificationCombo->setObjectName("magnification");
    m_magnificationCombo->setEditable(true);
    m_magnificationCombo->addItems(magnificationPresets());
    // Drops the preset that addItems selected, so that the name starts empty and has to be chosen
    // or typed.
    m_magnificationCombo->setCurrentIndex(-1);
    m_magnificationCombo->setEditText(QString());

    m_unitCombo = new QComboBox;
    m_unitCombo->setObjectName("unit");
    m_unitCombo->addItems(calibrationUnitTexts(" "));
    m_unitCombo->setCurrentIndex(0);
    // Editable with a read-only line: it looks like the fields beside it but takes no typing.
    m_unitCombo->setEditable(true);
    m_unitCombo->lineEdit()->setReadOnly(true);

    m_actualEdit = new QLineEdit;
    m_actualEdit->setObjectName("actualLength");
    m_pixelEdit = new QLineEdit;
    m_pixelEdit->setObjectName("pixelLength");
    // The pixel length and the resolution are results, shown but never typed.
    m_pixelEdit->setEnabled(false);
    m_resolutionEdit = new QLineEdit;
    m_resolutionEdit->setObjectName("resolution");
    m_resolutionEdit->setEnabled(false);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(1, 1, 1, 1);
    grid->addWidget(new QLabel(g_ml->value("ids_beilv")), 0, 0);
    grid->addWidget(m_magnificationCombo, 0, 1);
    grid->addWidget(new QLabel(g_ml->value("IDD_CALIBRATE.ac")), 1, 0);
    grid->addWidget(m_actualEdit, 1, 1);
    grid->addWidget(m_unitCombo, 1, 2);
    grid->addWidget(new QLabel(g_ml->value("IDD_CALIBRATE.pi")), 2, 0);
    grid->addWidget(m_pixelEdit, 2, 1);
    grid->addWidget(new QLabel(g_ml->value("ids_res")), 3, 0);
    grid->addWidget(m_resolutionEdit, 3, 1);
    grid->addWidget(new QLabel(g_ml->value("IDD_CALIBRATE.pm")), 3, 2);

    m_cancelBtn = new QPushButton(g_ml->value("ids_cancel"));
    m_cancelBtn->setObjectName("cancel");
    m_okBtn = new QPushButton(g_ml->value("ids_ok"));
    m_okBtn->setObjectName("ok");
    m_okBtn->setAutoDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelBtn);
    buttons->addWidget(m_okBtn);
    // Without withApply the button is not created and m_applyBtn stays null.
    if (withApply) {
        m_applyBtn = new QPushButton(g_ml->value("ids_apply"));
        m_applyBtn->setObjectName("apply");
        buttons->addWidget(m_applyBtn);
        connect(m_applyBtn, &QPushButton::clicked, this, &WxCalibrationDlg::onApply);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // Connected once the widgets hold their start state, so that OK starts enabled.
    connect(m_magnificationCombo, &QComboBox::editTextChanged, this,
            &WxCalibrationDlg::onMagnificationEditChanged);
    connect(m_unitCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxCalibrationDlg::onCurUnitIndexChanged);
    connect(m_actualEdit, &QLineEdit::textChanged, this,
            &WxCalibrationDlg::onActualLengthEditTextChanged);
    connect(m_cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_okBtn, &QPushButton::clicked, this, &WxCalibrationDlg::onOk);
}

void WxCalibrationDlg::updateEdit()
{
    m_magnificationCombo->setEditText(m_magnification);
    m_magnificationCombo->setFocus();
}

void WxCalibrationDlg::updateRes(double actualLength)
{
    // The pixel length as shown, two decimals, so the user can redo the sum.
    const double pixels = typedNumber(m_pixelEdit->text());
    // The combo index counts from 0 and the unit from 1. With 150.00 pixels, a typed 0.5 and
    // millimetres: 150 / 0.5 = 300 per millimetre, times 1000 gives 300000.
    m_resolution = toPerMetre(pixels / actualLength, m_unitCombo->currentIndex() + 1);
    // Only the display is rounded; m_resolution keeps the full value for the signals.
    m_resolutionEdit->setText(QString::number(m_resolution, 'f', 2));
}

// The name is a parameter because onMagnificationEditChanged asks before it has updated
// m_magnification.
bool WxCalibrationDlg::okAllowed(const QString &name) const
{
    // Refusing every unusable resolution also covers the "inf" that a zero length shows.
    return !m_actualText.isEmpty() && !name.isEmpty() && usableResolution(m_resolution);
}

void WxCalibrationDlg::onLengthChanged(double length)
{
    // Repaints report the same length again and again; without this test each one would discard
    // what the user has typed. Written as a negation, it ignores a NaN length too.
    if (!(std::fabs(m_pixelLength - length) > 1e-6))
        return;
    m_pixelLength = length;
    m_pixelEdit->setText(QString::number(length, 'f', 2));
    // The typed length no longer matches the segment: the user retypes it to get a resolution.
    onActualLengthEditTextChanged(QString());
}

// Also called with an empty text by onLengthChanged, which clears the resolution field and
// disables OK while the characters in the input field stay visible.
void WxCalibrationDlg::onActualLengthEditTextChanged(QString text)
{
    // Kept because a later change of unit recomputes the resolution from it.
    m_actualText = text;
    if (!text.isEmpty())
        updateRes(typedNumber(text));
    else
        m_resolutionEdit->clear();
    // Comes last, since okAllowed reads the text and the resolution set above.
    m_okBtn->setEnabled(okAllowed(m_magnificationCombo->currentText()));
}

void WxCalibrationDlg::onCurUnitIndexChanged(int)
{
    if (!m_actualText.isEmpty())
        updateRes(typedNumber(m_actualText));
}

void WxCalibrationDlg::onMagnificationEditChanged(QString text)
{
    m_okBtn->setEnabled(okAllowed(text));
    m_magnification = m_magnificationCombo->currentText();
}

void WxCalibrationDlg::onOk(bool)
{
    // Refuses a name that exists, with the dialog left open so that the user can change it.
    for (const QString &name : qAsConst(m_names)) {
        if (name == m_magnification) {
            WxMessageBox box(
                this,
                formatIdText(g_ml->value("ids_calibratedlgmagnificationexists"), {m_magnification}),
                kOk, kOk);
            box.display();
            return;
        }
    }
    // An empty name finishes without a calibration; a named one needs a usable resolution.
    if (!m_magnification.isEmpty() && !usableResolution(m_resolution)) {
        WxMessageBox box(this, g_ml->value("ids_inputv"), kOk, kOk);
        box.display();
        return;
    }
    accept();
}

void WxCalibrationDlg::onFinished(int result)
{
    // Acceptance passes on the fields as they stand, so an empty name can arrive here with OK as
    // well; a receiver has to look at the name, not only at the fact that the signal came.
    if (result == QDialog::Accepted)
        emit calibrationComplete(
            Calibration{m_magnification, m_resolution, m_unitCombo->currentIndex() + 1});
    else
        emit calibrationComplete(Calibration{QString(), 1.0, 0});
}

void WxCalibrationDlg::onApply()
{
    emit calibrationApply(m_resolution);
}
