#include "app/views/wxwidget.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QFile>
#include <QPixmap>
#include <QUndoStack>

#include "app/app_globals.h"
#include "app/mainwindow.h"
#include "app/measure/wxexiv2manager.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"
#include "app/views/cfits.h"

namespace
{
double roundHalfUp(double v)
{
    return std::floor(v + 0.5);
}
} // namespace

WxWidget::WxWidget(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_MouseTracking);
    setAutoFillBackground(false);
    adoptManager(new WxMeasureManager);
}

WxWidget::~WxWidget()
{
    delete m_manager;
}

void WxWidget::adoptManager(WxMeasureManager *manager)
{
    delete m_undoAction;
    delete m_redoAction;
    delete m_manager;
    m_manager = manager;
    connect(m_manager, &WxMeasureManager::postMeasureMsg, this, &WxWidget::onRecvMeasureMsg);
    connect(m_manager, &WxMeasureManager::postProfileMsg, this, &WxWidget::onRecvProfileMsg);
    m_undoAction = m_manager->undoStack()->createUndoAction(this, QString());
    m_undoAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Z));
    m_redoAction = m_manager->undoStack()->createRedoAction(this, QString());
    m_redoAction->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z));
    addAction(m_undoAction);
    addAction(m_redoAction);
}

QPointF WxWidget::centerToImageCrood() const
{
    return QPointF(m_cx + m_offsetX, m_cy + m_offsetY);
}

QPointF WxWidget::mapToImageCoord(const QPointF &point)
{
    const QRect g = rect();
    const int hx = (g.right() - g.left()) / 2;
    const int hy = (g.bottom() - g.top()) / 2;
    double ix = (point.x() - hx) / m_scale + m_offsetX + m_cx;
    double iy = (point.y() - hy) / m_scale + m_offsetY + m_cy;
    ix = std::min(std::max(ix, 0.0), WxShape::m_fW);
    iy = std::min(std::max(iy, 0.0), WxShape::m_fH);
    return QPointF(roundHalfUp(ix), roundHalfUp(iy));
}

void WxWidget::resetMManager()
{
    if (int(roundHalfUp(WxShape::m_fW)) != m_frameW ||
        int(roundHalfUp(WxShape::m_fH)) != m_frameH) {
        WxShape::m_fW = m_frameW;
        WxShape::m_fH = m_frameH;
    }
}

bool WxWidget::saveImage(const QString &path, const bool &withLayer)
{
    const int dot = path.lastIndexOf('.');
    const QString ext = dot < 0 ? path : path.mid(dot + 1);
    if (ext == "fits") {
        // FITS takes packed RGB rows whatever the image's own format and row padding.
        QByteArray packed = packRgb888(m_image);
        if (packed.isEmpty())
            return false;
        return CFits::io().write(path.toUtf8().constData(), m_image.width(), m_image.height(),
                                 packed.data(), 3, 8);
    }

    // Everything is drawn into a copy; the canvas takes it over only once the file is written.
    QImage out = m_image.copy();
    WxExiv2Manager *exiv = WxExiv2Manager::sharedInstance();
    exiv->burnWatermark(m_watermark, out);
    const QList<WxShape *> shapes = m_manager->getShapeListRef();
    if (withLayer) {
        if (!out.save(path, nullptr, 100))
            return false;
        const double resolution = g_mw ? g_mw->getResolution() : m_manager->getResolution();
        if (!exiv->save(path, resolution, shapes))
            return false;
        m_image = out;
        m_manager->undoStack()->clear();
        update();
        return true;
    }
    exiv->burn(shapes, out);
    if (!out.save(path, nullptr, 100))
        return false;
    m_image = out;
    m_manager->reSetMMager();
    update();
    return true;
}

void WxWidget::onRecvMeasureMsg(eMMsg msg, int v1, int v2)
{
    switch (int(msg)) {
    case 0:
        return;
    case 2:
        if (v1 == 1) {
            if (v2 == 4)
                setCursor(QCursor(QPixmap(":/images/dragMoveCursor.png"), 12, 10));
            else if (v2 == 5)
                setCursor(QCursor(QPixmap(":/images/labelMoveCursor.png")));
            else if (v2 == 3)
                setCursor(Qt::ArrowCursor);
        } else if (v1 == 2) {
            setCursor(Qt::CursorShape(v2));
        }
        return;
    case 1:
    case 6:
        update();
        emit postCustomMsg(msg, v1);
        return;
    default:
        emit postCustomMsg(msg, v1);
        return;
    }
}

void WxWidget::onRecvProfileMsg(QPointF, QPointF) {}
