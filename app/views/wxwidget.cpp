#include "app/views/wxwidget.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <utility>

#include <QAction>
#include <QPixmap>
#include <QUndoStack>

#include "app/app_globals.h"
#include "app/mainwindow.h"
#include "app/measure/wxexiv2manager.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"
#include "app/save_formats.h"
#include "app/save_worker.h"
#include "app/staged_file.h"
#include "app/still_writer.h"
#include "app/views/cfits.h"

namespace
{
// The grey of a canvas without pixels of its own, as its background.
const QColor kBlank(171, 171, 171);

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

const QImage &WxWidget::image() const
{
    if (blankPending()) {
        m_image = QImage(m_blank, QImage::Format_RGB888);
        // Without memory for it the image stays null, as a canvas without pixels is.
        m_image.fill(kBlank);
        m_blank = QSize();
    }
    return m_image;
}

void WxWidget::setBlank(int width, int height)
{
    m_image = QImage();
    m_blank = QSize(width, height);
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

bool WxWidget::fileImage(const QImage &, const QString &, QImage &out)
{
    out = QImage();
    return true;
}

bool WxWidget::saveImage(const QString &path, const bool &withLayer, QString *why)
{
    // The image as it is now, shared and never written into: the steps on the save worker
    // read this copy, and whatever the canvas does meanwhile detaches from it.
    const QImage base = image();
    const StillType type = stillType(path);
    WxExiv2Manager *exiv = WxExiv2Manager::sharedInstance();
    const QList<WxShape *> shapes = m_manager->getShapeListRef();
    // Only the types with a maker note hold the layer; for the others the user was told that
    // the shapes stay out of the file. The note is written with the image, before the file
    // takes its name.
    StillNote note;
    const bool layered = withLayer && type == StillType::Layered;
    if (layered) {
        note.resolution = g_mw ? g_mw->getResolution() : m_manager->getResolution();
        note.shapes = shapes;
    }
    // The copies, the conversions, the encoding and the file's writes run on the save worker:
    // this thread takes the camera's frames. An empty canvas has nothing to encode and fails
    // at once, here.
    QString reason;
    // A step that throws (no memory for a copy) or whose wait cannot be set up fails the save
    // with its cause.
    // A name the user typed may be one a queued shot is still to write: the save then comes
    // after that shot, and the file is the user's.
    const auto step = [&base, &reason, &path](const std::function<bool()> &job) {
        return base.isNull() ? job() : SaveWorker::tryRun(job, reason, path);
    };
    // A copy or a conversion that gets no memory fails the save with that cause, before
    // anything is written, and the canvas keeps its image: the cause a step threw, or no
    // memory where the copy came back null.
    const auto noMemory = [&] {
        if (why)
            *why = reason.isEmpty() ? systemErrorText(ENOMEM) : reason;
        return false;
    };
    // What the file holds where it differs from the screen; null where it does not.
    QImage own;
    QImage shown;
    if (!step([&] {
            if (!fileImage(base, path, own))
                return false;
            if (type != StillType::Fits)
                shown = base.copy();
            return true;
        }))
        return noMemory();
    if (type == StillType::Fits) {
        // FITS takes packed RGB rows whatever the image's own format and row padding.
        const QImage &pixels = own.isNull() ? base : own;
        // The name was chosen and confirmed: an existing file is replaced.
        bool noRows = false;
        const bool written = step([&] {
            QByteArray packed = packRgb888(pixels);
            if (packed.isEmpty()) {
                // Nothing to pack (an empty canvas), or a conversion that got no memory.
                noRows = !pixels.isNull();
                return false;
            }
            return CFits::io().write(path.toUtf8().constData(), pixels.width(), pixels.height(),
                                     packed.data(), 3, 8, true, &reason);
        });
        if (noRows)
            return noMemory();
        if (!written && why)
            *why = reason;
        return written;
    }
    if (shown.isNull() && !base.isNull())
        return noMemory();

    // Everything is drawn into copies; the canvas takes its copy only once the file is written.
    // The drawing stays on this thread, where the shapes are painted on screen too.
    auto decorate = [&](QImage &image) {
        exiv->burnWatermark(m_watermark, image);
        if (!withLayer)
            exiv->burn(shapes, image);
    };
    decorate(shown);
    // The file's own image is handed over, not shared: drawing into a shared image would copy
    // it first, a second mosaic for nothing.
    QImage out = std::move(own);
    if (out.isNull())
        out = shown;
    else
        decorate(out);
    if (!step([&] { return writeStill(out, path, layered ? &note : nullptr, &reason); })) {
        if (why)
            *why = reason;
        return false;
    }
    m_image = shown;
    if (withLayer)
        m_manager->undoStack()->clear();
    else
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
