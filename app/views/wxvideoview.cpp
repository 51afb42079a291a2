/*
 * Puts a live canvas into the row of the base view and passes calls straight on to it, so scale,
 * offsets, watermark and measuring state live in the canvas and are not copied here. Messages
 * travel the other way: the constructor ties the canvas's signals to signals of the view. The
 * zoom, scroll bar and fitting logic of WxView reaches the canvas through these overrides.
 */
#include "app/views/wxvideoview.h"

#include <QHBoxLayout>
#include <QUndoStack>

#include "app/measure/wxmeasuremanager.h"
#include "app/views/wxpresentwidget.h"

WxVideoView::WxVideoView(QWidget *parent)
    : WxView(parent), m_canvas(new WxPresentWidget(true, this))
{
    m_rowLayout->insertWidget(0, m_canvas);
    connect(m_canvas, &WxWidget::postCustomMsg, this, &WxView::customMeasureMsg);
    connect(m_canvas, qOverload<int *, int, bool>(&WxWidget::postProMsg), this,
            &WxView::profileMsg);
    connect(m_canvas, &WxPresentWidget::auxRectChanged, this, &WxVideoView::auxRectChanged);
    connect(m_canvas, &WxPresentWidget::auxRectChangedFini, this, &WxVideoView::auxRectChangedFini);
    // The undo stack belongs to the manager the canvas holds now; a manager adopted later brings
    // its own stack, which would need this connection again.
    connect(m_canvas->getMManager()->undoStack(), &QUndoStack::canUndoChanged, this,
            &WxView::canUndoChanged);
}

WxVideoView::~WxVideoView()
{
    // Deleted while this object is still a whole WxVideoView, so signals sent during the teardown
    // meet a complete receiver. A child widget leaves its parent when deleted, so QWidget's
    // destructor does not delete it twice.
    delete m_canvas;
}

void WxVideoView::setInitSize(int width, int height)
{
    m_canvas->setInitSize(width, height);
}
void WxVideoView::resetMManager()
{
    m_canvas->resetMManager();
}
WxMeasureManager *WxVideoView::getMManager()
{
    return m_canvas->getMManager();
}
QPointF WxVideoView::getCenter2Image() const
{
    return m_canvas->centerToImageCrood();
}
double WxVideoView::getScale() const
{
    return m_canvas->getScale();
}
void WxVideoView::setScale(const double &scale)
{
    m_canvas->setScale(scale);
}
QPoint WxVideoView::getOffsetPt() const
{
    return m_canvas->getOffsetPt();
}
void WxVideoView::setOffsetX(const int &x)
{
    m_canvas->setXOffset(x);
}
void WxVideoView::setOffsetY(const int &y)
{
    m_canvas->setYOffset(y);
}
void WxVideoView::present(void *data, int width, int height)
{
    m_canvas->present(data, width, height);
}
bool WxVideoView::closeView(bool)
{
    // Nothing is saved first, so there is no failure to report and the answer is true.
    emit close(type());
    return true;
}
void WxVideoView::setWatermark(const QString &text)
{
    m_canvas->setWatermark(text);
}
QString WxVideoView::getWatermark() const
{
    return m_canvas->getWatermark();
}
QSize WxVideoView::getWidgetSize() const
{
    // The size of the canvas alone, without the scroll bars, which is the area updateScrollBar and
    // fitWindow have to reckon with.
    return m_canvas->size();
}
QSize WxVideoView::getCanvasSize() const
{
    return m_canvas->frameSize();
}
void WxVideoView::present(const QImage &image)
{
    m_canvas->present(image);
}
void WxVideoView::setNotice(const QString &text)
{
    m_canvas->setNotice(text);
}
void WxVideoView::setAuxRect(eAuxRectType type, const QRect &rect)
{
    m_canvas->setAuxRect(type, rect);
}
void WxVideoView::hideAuxRect(eAuxRectType type, const bool &hide)
{
    m_canvas->hideAuxRect(type, hide);
}
const QImage &WxVideoView::presented() const
{
    return m_canvas->image();
}
