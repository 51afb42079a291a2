/*
 * Shows one still image on a canvas and keeps track of where it was saved. Most calls go straight
 * to the canvas. The view's own state is m_unsaved and m_strPath, both updated by a successful
 * saveWithFilePath(); the path then decides where the next save goes and whether the image can
 * carry measurements.
 */
#include "app/views/wximageview.h"

#include <QHBoxLayout>
#include <QUndoStack>

#include "app/app_globals.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/shell_helpers.h"
#include "app/views/wxpresentwidget.h"

WxImageView::WxImageView(bool unsaved, QWidget *parent)
    : WxView(parent), m_canvas(new WxPresentWidget(false, this)), m_unsaved(unsaved)
{
    m_rowLayout->insertWidget(0, m_canvas);
    connect(m_canvas, &WxWidget::postCustomMsg, this, &WxView::customMeasureMsg);
    connect(m_canvas, qOverload<int *, int, bool>(&WxWidget::postProMsg), this,
            &WxView::profileMsg);
    connect(m_canvas->getMManager()->undoStack(), &QUndoStack::canUndoChanged, this,
            &WxView::canUndoChanged);
}

WxImageView::~WxImageView()
{
    delete m_canvas;
}

void WxImageView::setInitSize(int width, int height)
{
    m_canvas->setInitSize(width, height);
}
void WxImageView::resetMManager()
{
    m_canvas->resetMManager();
}
WxMeasureManager *WxImageView::getMManager()
{
    return m_canvas->getMManager();
}
QPointF WxImageView::getCenter2Image() const
{
    return m_canvas->centerToImageCrood();
}

QString WxImageView::getCanvResInfo() const
{
    const double r = m_canvas->getMManager()->getResolution();
    return g_ml->value("ids_res") + ": " + (r > 0 ? QString::number(r, 'f', 2) : QString("NA")) +
           " " + g_ml->value("IDD_CALIBRATE.pm");
}

bool WxImageView::saveEnabled() const
{
    return m_canvas->getMManager()->undoStack()->canUndo() || m_unsaved;
}
double WxImageView::getScale() const
{
    return m_canvas->getScale();
}
void WxImageView::setScale(const double &scale)
{
    m_canvas->setScale(scale);
}
QPoint WxImageView::getOffsetPt() const
{
    return m_canvas->getOffsetPt();
}
void WxImageView::setOffsetX(const int &x)
{
    m_canvas->setXOffset(x);
}
void WxImageView::setOffsetY(const int &y)
{
    m_canvas->setYOffset(y);
}
// Raw frames are ignored: a still gets its picture through the QImage overload.
void WxImageView::present(void *, int, int) {}

QImage WxImageView::getCurImage()
{
    // A deep copy, so the caller may change it or keep it after the canvas shows something else.
    return m_canvas->image().copy();
}

bool WxImageView::supportMeasure() const
{
    // With no file yet nothing limits the measurements. Otherwise the text after the last dot
    // decides: "a.b.FITS" gives "FITS" and so false.
    if (m_strPath.isEmpty())
        return true;
    // A FITS file (in any case, as it is written) carries no shapes.
    return m_strPath.mid(m_strPath.lastIndexOf('.') + 1).compare("fits", Qt::CaseInsensitive) != 0;
}

bool WxImageView::closeView(bool save)
{
    if (!save)
        return true;
    // True tells the caller that the view may close; an empty string from saveImage() means
    // nothing was saved and keeps it open. Without a main window the layer is included.
    return !saveImage(false, g_mw ? g_mw->withLayer : true).isEmpty();
}

void WxImageView::setWatermark(const QString &text)
{
    m_canvas->setWatermark(text);
}
QString WxImageView::getWatermark() const
{
    return m_canvas->getWatermark();
}

QString WxImageView::getSavePath()
{
    if (!m_strPath.isEmpty()) {
        // Works on a copy of the main window's format, written back only once the path is
        // accepted; a refused path leaves imgFmt alone and falls through to the base class.
        QString filter = g_mw ? g_mw->imgFmt : QString();
        if (saveSupportFormat(m_strPath, filter)) {
            if (g_mw)
                g_mw->imgFmt = filter;
            return m_strPath;
        }
    }
    return WxView::getSavePath();
}

QSize WxImageView::getWidgetSize() const
{
    return m_canvas->size();
}
QSize WxImageView::getCanvasSize() const
{
    return m_canvas->frameSize();
}

bool WxImageView::saveWithFilePath(const QString &path, const bool &withLayer, QString *why)
{
    if (!m_canvas->saveImage(path, withLayer, why))
        return false;
    // Reached only after a successful save, so a failed one keeps the old path and the unsaved
    // mark.
    m_unsaved = false;
    m_strPath = path;
    return true;
}

void WxImageView::present(const QImage &image)
{
    m_canvas->present(image);
}

const QImage &WxImageView::presented() const
{
    // No copy is made here, unlike getCurImage(): the reference must not outlive the view.
    return m_canvas->image();
}
