/*
 * Answers the measurement shapes' questions about calibration, view, default pens and dialogs.
 * current() hands out the installed host, or a shared base-class host when none is installed. The
 * main-window host reads g_mw and its curView anew on each query and caches nothing, so its
 * answers follow a change of view; without a window or view it returns the same neutral values as
 * the base.
 */
#include "app/measure/measure_host.h"

#include "app/app_globals.h"
#include "app/mainwindow.h"
#include "app/measure/infodialog.h"
#include "app/measure/texteditdialog.h"
#include "app/shape_vocabulary.h"
#include "app/views/wxview.h"

namespace
{

MeasureHost &defaultHost()
{
    static MeasureHost host;
    return host;
}

// Not owned: install() only stores the pointer, so a host must be uninstalled before it is
// destroyed.
MeasureHost *g_host = nullptr;

} // namespace

tagShapeProperty MeasureHost::defaultProperty(int type) const
{
    tagShapeProperty row;
    row.type = type;
    row.color = getDefColor(eShapeType(type));
    return row;
}

MeasureHost *MeasureHost::current()
{
    return g_host ? g_host : &defaultHost();
}

void MeasureHost::install(MeasureHost *host)
{
    g_host = host;
}

double MainWindowMeasureHost::resolution() const
{
    return g_mw ? g_mw->getResolution() : 0;
}

int MainWindowMeasureHost::unit() const
{
    return g_mw ? g_mw->getUnit() : 0;
}

bool MainWindowMeasureHost::hasView() const
{
    return g_mw && g_mw->curView;
}

double MainWindowMeasureHost::zoom() const
{
    return hasView() ? g_mw->curView->getScale() : 1.0;
}

tagShapeProperty MainWindowMeasureHost::defaultProperty(int type) const
{
    // The table is indexed by shape type: with 5 entries, types 0 to 4 come from it, while -1 or 5
    // falls back to the built-in pen.
    if (g_mw && type >= 0 && type < g_mw->shapeProps.size())
        return g_mw->shapeProps[type];
    return MeasureHost::defaultProperty(type);
}

double MainWindowMeasureHost::visibleWidth() const
{
    return hasView() ? g_mw->curView->getWidth2Image() : 0;
}

QPointF MainWindowMeasureHost::visibleCentre() const
{
    return hasView() ? g_mw->curView->getCenter2Image() : QPointF();
}

QWidget *MainWindowMeasureHost::dialogParent() const
{
    return g_mw;
}

bool MainWindowMeasureHost::runTextDialog(QString *text)
{
    TextEditDialog dialog(QString(), dialogParent());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Reached only after acceptance, so a cancelled dialog leaves the target untouched; a null
    // target still reports the user's choice.
    if (text)
        *text = dialog.getTextString();
    return true;
}

bool MainWindowMeasureHost::runInfoDialog(const tagShapeItem &item, tagShapeItem *edited)
{
    InfoDialog dialog(dialogParent());
    dialog.setShapeItem(item);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (edited)
        *edited = dialog.m_shapeItem;
    return true;
}
