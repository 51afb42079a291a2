#include "app/measure/wxscalebardlg.h"

#include <cfloat>
#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/measure/calibration.h"
#include "app/shell_helpers.h"
#include "app/wxmessagebox.h"

WxScaleBarDlg::WxScaleBarDlg(bool withUnit, int unit, QWidget *parent)
    : QDialog(parent), m_withUnit(withUnit), m_lengthEdit(new QLineEdit)
{
    setWindowTitle(g_ml->value("ids_scalebar"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint &
                   ~Qt::WindowMaximizeButtonHint);
    m_lengthEdit->setObjectName("length");

    auto *first = new QHBoxLayout;
    first->addWidget(m_lengthEdit);
    if (withUnit) {
        m_unitCombo = new QComboBox;
        m_unitCombo->setObjectName("unit");
        // Index = eUnit: pixels first, then the six length units.
        m_unitCombo->addItem(g_ml->value("IDD_CALIBRATE.pi"));
        m_unitCombo->addItems(calibrationUnitTexts(QString()));
        m_unitCombo->setCurrentIndex(unit);
        // Editable with a read-only line: it looks like the length field but takes no typing.
        m_unitCombo->setEditable(true);
        m_unitCombo->lineEdit()->setReadOnly(true);
        first->addWidget(m_unitCombo);
    } else {
        first->addWidget(new QLabel(g_ml->value("IDD_CALIBRATE.pi")));
    }

    auto *cancel = new QPushButton(g_ml->value("ids_cancel"));
    cancel->setObjectName("cancel");
    cancel->setAutoDefault(false);
    auto *ok = new QPushButton(g_ml->value("ids_ok"));
    ok->setObjectName("ok");
    ok->setAutoDefault(true);
    auto *second = new QHBoxLayout;
    second->addWidget(cancel);
    second->addWidget(ok);
    // Both act on the press of the mouse button, not on its release.
    connect(ok, &QPushButton::pressed, this, &WxScaleBarDlg::onAccept);
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(first);
    layout->addLayout(second);
    m_lengthEdit->setFocus();
    setFixedSize(sizeHint());
}

float WxScaleBarDlg::getLength()
{
    bool ok = false;
    const float length = singleByteCharSet(m_lengthEdit->text()).toFloat(&ok);
    return ok ? length : 0;
}

int WxScaleBarDlg::getUnit()
{
    return m_withUnit ? m_unitCombo->currentIndex() : 0;
}

void WxScaleBarDlg::onAccept()
{
    // Below the smallest normal float a bar has no drawable length; "inf" reads as a number
    // but gives no bar either.
    const float length = getLength();
    if (std::isfinite(length) && length > FLT_MIN) {
        accept();
        return;
    }
    WxMessageBox box(this, g_ml->value("ids_inputv"), 128, 128);
    box.keepClearOf(this);
    box.display();
}
