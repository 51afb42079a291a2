#include "app/measure/wxmeasurebar.h"

#include <QAction>
#include <QComboBox>
#include <QIcon>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/shape_vocabulary.h"

WxMeasureBar::WxMeasureBar(QWidget *parent) : QToolBar(parent)
{
    setIconSize(QSize(TOOLBARSIZE, TOOLBARSIZE));
    setAllowedAreas(Qt::TopToolBarArea);
    setFloatable(false);

    m_selectAction = addAction(g_ml->value("ids_toolbarselect"));
    m_selectAction->setCheckable(true);
    m_selectAction->setChecked(true);
    connect(m_selectAction, &QAction::triggered, this, [this] { emit clicked(eActSelect); });

    m_calibrationAction =
        addAction(QIcon(":/images/measure/calibration.svg"), g_ml->value("ids_calibrate"));
    connect(m_calibrationAction, &QAction::triggered, this, &WxMeasureBar::calibrationClicked);
    m_scaleBarAction =
        addAction(QIcon(":/images/measure/scalebar.svg"), g_ml->value("ids_scalebar"));
    connect(m_scaleBarAction, &QAction::triggered, this, &WxMeasureBar::scaleBarClicked);

    m_magnifyCombo = new QComboBox(this);
    addWidget(m_magnifyCombo);
    m_unitCombo = new QComboBox(this);
    for (int u = ePx; u <= eInch; ++u)
        m_unitCombo->addItem(getUnitStr(eUnit(u)));
    addWidget(m_unitCombo);

    m_deleteAction = addAction(QIcon(":/images/measure/delete.svg"), g_ml->value("ids_del"));
    connect(m_deleteAction, &QAction::triggered, this, &WxMeasureBar::deleteAllClicked);
    m_layerAction = addAction(QIcon(":/images/measure/layernorm.svg"), QString());
    m_layerAction->setCheckable(true);
    connect(m_layerAction, &QAction::toggled, this, [this](bool on) {
        m_layerAction->setIcon(
            QIcon(on ? ":/images/measure/layernorm.svg" : ":/images/measure/layerburn.svg"));
        emit saveWithLayer(on);
    });
    m_exportAction = addAction(QIcon(":/images/measure/export.svg"), g_ml->value("ids_exportcsv"));
    connect(m_exportAction, &QAction::triggered, this, &WxMeasureBar::exportClicked);

    connect(m_unitCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxMeasureBar::curUnitChanged);
    connect(m_magnifyCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxMeasureBar::curMagnifyChanged);
    addCalibrations({});
}

void WxMeasureBar::addCalibrations(const QList<Calibration> &calibrations)
{
    const QSignalBlocker block(m_magnifyCombo);
    m_magnifyCombo->clear();
    m_magnifyCombo->addItem(g_ml->value("ids_none"));
    for (const Calibration &c : calibrations)
        m_magnifyCombo->addItem(c.magnification);
}

void WxMeasureBar::setWithLayer(const bool &on)
{
    m_layerAction->setChecked(on);
}

void WxMeasureBar::setMagnifyIndex(const int &index)
{
    m_magnifyCombo->setCurrentIndex(qBound(0, index, m_magnifyCombo->count() - 1));
}

void WxMeasureBar::setUnitIndex(const int &index)
{
    m_unitCombo->setCurrentIndex(qBound(0, index, m_unitCombo->count() - 1));
}

void WxMeasureBar::enableBtn(bool on)
{
    m_selectAction->setEnabled(on);
    m_scaleBarAction->setEnabled(on);
    m_calibrationAction->setEnabled(on);
    m_magnifyCombo->setEnabled(on);
    m_unitCombo->setEnabled(on);
}

void WxMeasureBar::setEnable(bool on)
{
    m_scaleBarAction->setEnabled(on);
    m_deleteAction->setEnabled(on);
    m_exportAction->setEnabled(on);
}

void WxMeasureBar::setSelectMode()
{
    m_selectAction->setChecked(true);
}
