// Stand-in body: the read dialog offers its entries and answers the chosen entry's resolution;
// typing a custom value is not built yet.
#include "app/measure/wxcalibmanager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/map_loader.h"

WxReadCalibDlg::WxReadCalibDlg(QList<Calibration> calibrations, double resolution, QWidget *parent)
    : QDialog(parent), m_combo(new QComboBox), m_edit(new QLineEdit)
{
    setWindowTitle(g_ml->value("ids_res"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint &
                   ~Qt::WindowMaximizeButtonHint);
    m_resolutions << resolution;
    m_combo->addItem(g_ml->value("ids_customize"));
    for (const Calibration &c : calibrations) {
        m_resolutions << c.resolution;
        m_combo->addItem(c.magnification);
    }
    m_combo->setCurrentIndex(0);
    m_edit->setText(QString::number(resolution, 'f', 2));

    auto *cancel = new QPushButton(g_ml->value("ids_cancel"));
    cancel->setAutoDefault(false);
    auto *ok = new QPushButton(g_ml->value("ids_ok"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    connect(ok, &QPushButton::released, this, &WxReadCalibDlg::onAccept);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);
    connect(m_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxReadCalibDlg::onMagnificationIndexChanged);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_combo);
    layout->addWidget(m_edit);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
}

double WxReadCalibDlg::getResolution() const
{
    return m_resolutions.value(qMax(0, m_combo->currentIndex()));
}

void WxReadCalibDlg::onMagnificationIndexChanged(int) {}

void WxReadCalibDlg::onAccept()
{
    accept();
}
