/*
 * Builds a tool bar from a table of drawing tools and turns what the user does on it into signals.
 * The constructor creates and fills the actions and the two lists before connecting them, so
 * building the bar emits nothing. A click on a tool passes through the action group to
 * onActionClicked, which emits the tool's type. The layer action flips m_withLayer, which
 * showLayer must follow, while the remaining actions and the lists are forwarded signal to signal.
 */
#include "app/measure/wxmeasurebar.h"

#include <QActionGroup>
#include <QComboBox>
#include <QIcon>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/measure/wxaction.h"

namespace
{

QIcon measureIcon(const char *file)
{
    return QIcon(QString(":/images/measure/%1").arg(file));
}

struct Alternative {
    int type;
    const char *icon;
};

// The tooltip is a key looked up in g_ml for both the text and the tool tip. The alternatives
// refer to arrays that live as long as kTools; copying a Tool does not copy them.
struct Tool {
    int type;
    const char *icon;
    const char *tooltip;
    std::initializer_list<Alternative> alternatives;
};

// Bar order; a tool with alternatives keeps its group icon whatever alternative is chosen.
const Tool kTools[] = {
    {0, "select.svg", "ids_toolbarselect", {}},
    {1, "point.svg", "ids_point", {}},
    {4, "arrow.svg", "ids_arrow", {}},
    {2, "angle.svg", "ids_angle", {{2, "angle1.svg"}, {3, "angle2.svg"}}},
    {5, "arbline.svg", "ids_line", {{5, "arbline.svg"}, {6, "hline.svg"}, {7, "vline.svg"}}},
    {8, "parallel.svg", "ids_parallel", {{8, "parallel.svg"}, {9, "twoParallel.svg"}}},
    {10, "vtline.svg", "ids_vertical", {{10, "vtline2.svg"}, {11, "vtline1.svg"}}},
    {12, "arc.svg", "ids_arc", {}},
    {13, "curve.svg", "ids_curve", {}},
    {14, "rectangle.svg", "ids_rect", {}},
    {15, "ellipse.svg", "ids_ellipse", {}},
    {16,
     "circle.svg",
     "ids_circle",
     {{16, "circle1.svg"}, {17, "circle2.svg"}, {18, "circle3.svg"}}},
    {19, "twoCircles.svg", "ids_twocircles", {{19, "twoCircles1.svg"}, {20, "twoCircles2.svg"}}},
    {21, "annulus.svg", "ids_annulus", {}},
    {22, "polygon.svg", "ids_polygon", {}},
    {23, "text.svg", "ids_text", {}},
};

} // namespace

WxMeasureBar::WxMeasureBar(QWidget *parent) : QToolBar(parent)
{
    setStyleSheet(";");
    setAllowedAreas(Qt::TopToolBarArea);
    setFloatable(false);
    setIconSize(QSize(TOOLBARSIZE, TOOLBARSIZE));

    m_toolGroup = new QActionGroup(this);
    m_toolGroup->setExclusive(true);
    for (const Tool &t : kTools) {
        WxAction *action;
        // An empty list makes a plain action. Otherwise types and icons run in parallel, entry by
        // entry: the angle tool, type 2, gets types 2 and 3 with angle1.svg and angle2.svg.
        if (t.alternatives.size() == 0) {
            action = new WxAction(eActType(t.type), this);
        } else {
            QList<eActType> types;
            QList<QIcon> icons;
            for (const Alternative &a : t.alternatives) {
                types << eActType(a.type);
                icons << measureIcon(a.icon);
            }
            action = new WxAction(eActType(t.type), types, icons, this);
        }
        action->setIcon(measureIcon(t.icon));
        action->setText(g_ml->value(t.tooltip));
        action->setToolTip(g_ml->value(t.tooltip));
        action->setCheckable(true);
        m_toolGroup->addAction(action);
        m_tools << action;
    }

    m_scaleBarAction = new QAction(measureIcon("scalebar.svg"), g_ml->value("ids_scalebar"), this);
    m_calibrationAction =
        new QAction(measureIcon("calibration.svg"), g_ml->value("ids_calibrate"), this);
    m_layerAction = new QAction(measureIcon("layernorm.svg"), "Layer Mode", this);
    m_deleteAction =
        new QAction(measureIcon("delete.svg"), g_ml->value("IDD_LAYER_DELETE.tl"), this);
    m_deleteAction->setEnabled(false);
    m_exportAction = new QAction(measureIcon("export.svg"), g_ml->value("ids_exportcsv"), this);
    m_exportAction->setEnabled(false);

    // Created without a parent; addWidget below hands both lists to the bar. The order of the
    // units matters, since curUnitChanged reports only the index: 0 is pixels, 3 millimetres, 6
    // inches.
    m_unitCombo = new QComboBox;
    m_unitCombo->setToolTip(g_ml->value("ids_unit"));
    m_unitCombo->addItem(g_ml->value("ids_pixel"));
    m_unitCombo->addItem(g_ml->value("ids_nm") + "(nm)");
    m_unitCombo->addItem(g_ml->value("ids_um") + "(" + g_ml->value("ids_abbrum") + ")");
    m_unitCombo->addItem(g_ml->value("ids_mm") + "(mm)");
    m_unitCombo->addItem(g_ml->value("ids_cm") + "(cm)");
    m_unitCombo->addItem(g_ml->value("ids_m") + "(m)");
    m_unitCombo->addItem(g_ml->value("ids_in") + "(in)");
    m_magnifyCombo = new QComboBox;
    m_magnifyCombo->setFixedWidth(DpiScale(90));
    m_magnifyCombo->setToolTip(g_ml->value("ids_beilv"));
    m_magnifyCombo->addItem("NA");

    addWidget(m_unitCombo);
    addWidget(m_magnifyCombo);
    addActions(m_toolGroup->actions());
    addAction(m_scaleBarAction);
    addAction(m_calibrationAction);
    addAction(m_layerAction);
    addAction(m_exportAction);
    // A separator goes before an action already on the bar, so this must follow the calls that add
    // them. The first two set the selection tool apart from its neighbours.
    insertSeparator(m_tools[0]);
    insertSeparator(m_tools[1]);
    insertSeparator(m_calibrationAction);
    insertSeparator(m_layerAction);
    addSeparator();

    // Connected after the lists are filled: the first addItem on an empty combo box moves its
    // index from -1 to 0, which would otherwise be reported as a change.
    connect(m_unitCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxMeasureBar::curUnitChanged);
    connect(m_magnifyCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxMeasureBar::curMagnifyChanged);
    connect(m_layerAction, &QAction::triggered, this, &WxMeasureBar::onLayerClicked);
    connect(m_toolGroup, &QActionGroup::triggered, this, &WxMeasureBar::onActionClicked);
    connect(m_scaleBarAction, &QAction::triggered, this, &WxMeasureBar::scaleBarClicked);
    connect(m_deleteAction, &QAction::triggered, this, &WxMeasureBar::deleteAllClicked);
    connect(m_calibrationAction, &QAction::triggered, this, &WxMeasureBar::calibrationClicked);
    connect(m_exportAction, &QAction::triggered, this, &WxMeasureBar::exportClicked);

    // enableBtn and setEnable switch only single items, so the bar itself has to be enabled as
    // well before it can be used.
    setEnabled(false);
}

void WxMeasureBar::onActionClicked(QAction *action)
{
    if (auto *tool = qobject_cast<WxAction *>(action))
        emit clicked(tool->actType());
}

void WxMeasureBar::showLayer()
{
    m_layerAction->setIcon(measureIcon(m_withLayer ? "layernorm.svg" : "layerburn.svg"));
    const QString text = m_withLayer ? "Layer Mode" : "Burn Mode";
    m_layerAction->setText(text);
    m_layerAction->setToolTip(text);
}

// The flag is flipped and shown before the signal goes out, so a receiver that calls setWithLayer
// has the last word.
void WxMeasureBar::onLayerClicked()
{
    m_withLayer = !m_withLayer;
    showLayer();
    emit saveWithLayer(m_withLayer);
}

void WxMeasureBar::setWithLayer(const bool &withLayer)
{
    m_withLayer = withLayer;
    showLayer();
}

// The old index is read before clear, which drops the selection to -1. With 3 remembered and four
// calibrations, the index then runs 0, 1, 2, 3 and stays there; with one calibration it ends at 1.
// The list is already connected, so these steps are emitted as curMagnifyChanged.
void WxMeasureBar::addCalibrations(const QList<Calibration> &calibrations)
{
    const int remembered = m_magnifyCombo->currentIndex();
    m_magnifyCombo->clear();
    m_magnifyCombo->addItem("NA");
    for (const Calibration &c : calibrations) {
        m_magnifyCombo->addItem(c.magnification);
        setMagnifyIndex(remembered);
    }
}

void WxMeasureBar::setMagnifyIndex(const int &index)
{
    m_magnifyCombo->setCurrentIndex(qMax(0, qMin(index, m_magnifyCombo->count() - 1)));
}

void WxMeasureBar::setUnitIndex(const int &index)
{
    m_unitCombo->setCurrentIndex(qMax(0, qMin(index, m_unitCombo->count() - 1)));
}

void WxMeasureBar::enableBtn(bool enable)
{
    for (WxAction *tool : m_tools)
        tool->setEnabled(enable);
    m_scaleBarAction->setEnabled(enable);
    m_calibrationAction->setEnabled(enable);
    m_unitCombo->setEnabled(enable);
    m_magnifyCombo->setEnabled(enable);
}

void WxMeasureBar::setEnable(bool enable)
{
    m_exportAction->setEnabled(enable);
    m_deleteAction->setEnabled(enable);
    m_layerAction->setEnabled(enable);
}

// Relies on the selection tool being the first entry of kTools. The exclusive group unchecks the
// previous tool, and setChecked does not raise triggered, so clicked is not emitted.
void WxMeasureBar::setSelectMode()
{
    m_tools.first()->setChecked(true);
}
