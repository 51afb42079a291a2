/*
 * Ties the result canvas to the view interface, mostly by passing calls on to it. Two picture
 * streams are kept apart here: present() sends live frames to the canvas's inset, presentResult()
 * sends composites to the canvas itself. Whether there is something to save follows from the
 * canvas's undo stack together with the saved flag, which a successful save sets.
 */
#include "app/views/wxedfview.h"

#include <QHBoxLayout>
#include <QUndoStack>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/views/wxedfwidget.h"

WxEdfView::WxEdfView(QWidget *parent, ePOS pos)
    : WxProView(parent), m_canvas(new WxEdfWidget(this, pos))
{
    m_rowLayout->insertWidget(0, m_canvas);
    connect(m_canvas, &WxWidget::postCustomMsg, this, &WxView::customMeasureMsg);
    connect(m_canvas, qOverload<int *, int, bool>(&WxWidget::postProMsg), this,
            &WxView::profileMsg);
    connect(m_canvas->getMManager()->undoStack(), &QUndoStack::canUndoChanged, this,
            &WxView::canUndoChanged);
}

WxEdfView::~WxEdfView()
{
    // Deleted while this object is still a whole WxEdfView, before the base destructors run; the
    // canvas leaves its parent's child list, so it is not deleted twice.
    delete m_canvas;
}

void WxEdfView::presentResult(void *data, int width, int height)
{
    // The canvas shows only a composite of its frame size.
    if (data && QSize(width, height) == m_canvas->frameSize())
        hasResult_ = true;
    // The qualified name runs the base canvas's own present(), without virtual dispatch.
    m_canvas->WxPresentWidget::present(data, width, height);
}

bool WxEdfView::hasResult() const
{
    return hasResult_;
}

void WxEdfView::setInitSize(int width, int height)
{
    m_canvas->setInitSize(width, height);
}
void WxEdfView::resetMManager()
{
    m_canvas->resetMManager();
}
WxMeasureManager *WxEdfView::getMManager()
{
    return m_canvas->getMManager();
}
QPointF WxEdfView::getCenter2Image() const
{
    return m_canvas->centerToImageCrood();
}

QString WxEdfView::getCanvResInfo() const
{
    const double r = m_canvas->getMManager()->getResolution();
    return g_ml->value("ids_res") + ": " + (r > 0 ? QString::number(r, 'f', 2) : QString("NA")) +
           " " + g_ml->value("IDD_CALIBRATE.pm");
}

bool WxEdfView::saveEnabled() const
{
    // A save does not by itself turn this off: measurements that can still be undone keep it true.
    return m_canvas->getMManager()->undoStack()->canUndo() || !saved;
}
double WxEdfView::getScale() const
{
    return m_canvas->getScale();
}
void WxEdfView::setScale(const double &scale)
{
    m_canvas->setScale(scale);
}
QPoint WxEdfView::getOffsetPt() const
{
    return m_canvas->getOffsetPt();
}
void WxEdfView::setOffsetX(const int &x)
{
    m_canvas->setXOffset(x);
}
void WxEdfView::setOffsetY(const int &y)
{
    m_canvas->setYOffset(y);
}
QSize WxEdfView::getWidgetSize() const
{
    return m_canvas->size();
}
QSize WxEdfView::getCanvasSize() const
{
    return m_canvas->frameSize();
}

void WxEdfView::present(void *data, int width, int height)
{
    m_canvas->presentAddtionWidget(data, width, height);
}

void WxEdfView::setProcessing(const bool &running)
{
    m_bProcessing = running;
    // Also clears the undo stack, at the start and at the end of a run, so saveEnabled() then
    // rests on the saved flag alone.
    m_canvas->setProcessing(running);
}

bool WxEdfView::saveWithFilePath(const QString &path, const bool &withLayer, QString *why)
{
    if (!m_canvas->saveImage(path, withLayer, why))
        return false;
    saved = true;
    return true;
}
