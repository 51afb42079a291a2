/*
 * Wraps a stitching canvas in a view with scroll bars: most calls go straight to the canvas, which
 * holds image, zoom, offsets and measurements. During a run, engine reports and live frames enter
 * through the two present overloads; setProcessing(false) ends the run and has the canvas take the
 * cropped panorama. Canvas signals come back to move the scroll bars and announce size changes.
 */
#include "app/views/wxstitchview.h"

#include <cmath>

#include <QHBoxLayout>
#include <QScrollBar>
#include <QUndoStack>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/views/wxstitchwidget.h"

WxStitchView::WxStitchView(QWidget *parent) : WxProView(parent), m_canvas(new WxStitchWidget(this))
{
    m_rowLayout->insertWidget(0, m_canvas);
    connect(m_canvas, &WxStitchWidget::canvasSizeChanged, this,
            &WxStitchView::onCanvasSizeChanged);
    connect(m_canvas, &WxStitchWidget::trackModeChanged, this, &WxStitchView::onTrackModeChanged);
    // The canvas sends its offset divided by 10: an offset of 250 image pixels sets the bar to 25.
    connect(m_canvas, &WxStitchWidget::changeVerScrollValue, m_vBar, &QScrollBar::setValue);
    connect(m_canvas, &WxStitchWidget::changeHorScrollValue, m_hBar, &QScrollBar::setValue);
    connect(m_canvas, &WxWidget::postCustomMsg, this, &WxView::customMeasureMsg);
    connect(m_canvas, qOverload<int *, int, bool>(&WxWidget::postProMsg), this,
            &WxView::profileMsg);
    // Comes after the connections, since the signal it emits is what disables the scroll bars at
    // the start.
    m_canvas->setTrack(true);
    connect(m_canvas->getMManager()->undoStack(), &QUndoStack::canUndoChanged, this,
            &WxView::canUndoChanged);
}

WxStitchView::~WxStitchView()
{
    delete m_canvas;
}

void WxStitchView::onTrackModeChanged(bool bTrack)
{
    // While tracking, the canvas derives its offsets from the newest frame and would overwrite a
    // manual scroll.
    m_vBar->setEnabled(!bTrack);
    m_hBar->setEnabled(!bTrack);
}

void WxStitchView::onCanvasSizeChanged(double scale)
{
    updateScrollBar(scale);
    emit canvChanged();
}

void WxStitchView::installProcessor(CWxProcessor *processor)
{
    // Needed before the first report: the canvas drops reports while it has no engine, and forgets
    // the engine when the run ends.
    m_canvas->installProcessor(processor);
}

CWxProcessor *WxStitchView::processor() const
{
    return m_canvas->processor();
}

void WxStitchView::present(void *outData, int outW, int outH, int curW, int curH, int posX,
                           int posY, int quality, float sharpness, int bupdate, int bsize)
{
    m_canvas->present(outData, outW, outH, curW, curH, posX, posY, quality, sharpness, bupdate,
                      bsize);
}

void WxStitchView::setExpanding(bool on)
{
    m_canvas->m_bExpanding = on;
    m_canvas->update();
}

void WxStitchView::setProcessing(const bool &running)
{
    // Set before endStitch, which can emit canvasSizeChanged: a listener asking getFrameSize then
    // gets the full size, not the quarter.
    m_bProcessing = running;
    if (!running)
        m_canvas->endStitch();
}

bool WxStitchView::hasResult() const
{
    return !m_bProcessing && !m_canvas->image().isNull();
}

QSize WxStitchView::getFrameSize() const
{
    const QSize f = m_canvas->frameSize();
    if (!m_bProcessing)
        return f;
    // Rounds halves up: 4002 gives 1000.5, so 1001.
    auto quarter = [](int v) { return int(std::floor(v * 0.25 + 0.5)); };
    return QSize(quarter(f.width()), quarter(f.height()));
}

void WxStitchView::present(void *data, int width, int height)
{
    // Dropped by the canvas until a stitch report has set the visible region.
    m_canvas->present(data, width, height);
}

void WxStitchView::setInitSize(int width, int height)
{
    m_canvas->setInitSize(width, height);
}

bool WxStitchView::saveEnabled() const
{
    return m_canvas->getMManager()->undoStack()->canUndo() || !saved;
}

QString WxStitchView::getCanvResInfo() const
{
    const double r = m_canvas->getMManager()->getResolution();
    return g_ml->value("ids_res") + ": " + (r > 0 ? QString::number(r, 'f', 2) : QString("NA")) +
           " " + g_ml->value("IDD_CALIBRATE.pm");
}

bool WxStitchView::saveWithFilePath(const QString &path, const bool &withLayer, QString *why)
{
    if (!m_canvas->saveImage(path, withLayer, why))
        return false;
    // Reached only after a successful write; a failed one leaves the flag as it was.
    saved = true;
    return true;
}

void WxStitchView::resetMManager()
{
    m_canvas->resetMManager();
}
WxMeasureManager *WxStitchView::getMManager()
{
    return m_canvas->getMManager();
}
QPointF WxStitchView::getCenter2Image() const
{
    return m_canvas->centerToImageCrood();
}
double WxStitchView::getScale() const
{
    return m_canvas->getScale();
}
void WxStitchView::setScale(const double &scale)
{
    m_canvas->setScale(scale);
}
QPoint WxStitchView::getOffsetPt() const
{
    return m_canvas->getOffsetPt();
}
void WxStitchView::setOffsetX(const int &x)
{
    // During a run this only marks the mosaic for re-reading at a later stitch report.
    m_canvas->setXOffset(x);
}
void WxStitchView::setOffsetY(const int &y)
{
    m_canvas->setYOffset(y);
}
QSize WxStitchView::getWidgetSize() const
{
    return m_canvas->size();
}
QSize WxStitchView::getCanvasSize() const
{
    // The full size even during a run, unlike getFrameSize.
    return m_canvas->frameSize();
}
