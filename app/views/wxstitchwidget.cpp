#include "app/views/wxstitchwidget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QUndoStack>

#include <opencv2/imgproc.hpp>

#include "app/app_globals.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"
#include "app/save_formats.h"
#include "app/wxmessagebox.h"
#include "imagepro/livestitch/wxprocessor.h"

namespace
{
const QColor kBackground(171, 171, 171);
const QColor kBar(98, 98, 98);

QString text(const char *id)
{
    return g_ml ? g_ml->value(id) : QString(id);
}
} // namespace

WxStitchWidget::WxStitchWidget(QWidget *parent) : WxWidget(parent)
{
    m_noticeFont = QApplication::font();
    m_noticeFont.setPixelSize(32);
}

namespace
{
// A QImage over the pixels of a cv::Mat, which it keeps alive until the image's last copy goes.
QImage imageOver(const cv::Mat &pixels, QImage::Format format)
{
    auto *kept = new cv::Mat(pixels);
    QImage image(
        kept->data, kept->cols, kept->rows, int(kept->step[0]), format,
        [](void *mat) { delete static_cast<cv::Mat *>(mat); }, kept);
    if (image.isNull())
        delete kept;
    return image;
}
} // namespace

QImage WxStitchWidget::resultImage(const cv::Mat &pixels)
{
    if (pixels.type() == CV_8UC3)
        return imageOver(pixels, QImage::Format_RGB888);
    // The four-channel canvas of the other frame formats: the result is an RGB copy.
    QImage image(pixels.cols, pixels.rows, QImage::Format_RGB888);
    if (image.isNull() || pixels.type() != CV_8UC4)
        return QImage();
    cv::Mat rgb(image.height(), image.width(), CV_8UC3, image.bits(), size_t(image.bytesPerLine()));
    cv::cvtColor(pixels, rgb, cv::COLOR_RGBA2RGB);
    return image;
}

void WxStitchWidget::setInitSize(int width, int height)
{
    m_frameW = width;
    m_frameH = height;
    m_cx = (width - 1) / 2;
    m_cy = (height - 1) / 2;
    WxShape::m_fW = width;
    WxShape::m_fH = height;
    if (m_active) {
        // Centred on the newest frame.
        m_offsetX = m_frameWidth / 2 + m_frameX - width / 2;
        m_offsetY = m_frameHeight / 2 + m_frameY - height / 2;
    } else {
        m_offsetX = 0;
        m_offsetY = 0;
    }
}

void WxStitchWidget::setScale(const double &scale)
{
    if (std::fabs(scale - m_scale) <= 1e-6)
        return;
    m_scale = scale;
    if (m_active)
        m_dirty = true;
    else
        update();
}

void WxStitchWidget::setXOffset(int x)
{
    m_offsetX = x;
    if (m_active)
        m_dirty = true;
    else
        update();
}

void WxStitchWidget::setYOffset(int y)
{
    m_offsetY = y;
    if (m_active)
        m_dirty = true;
    else
        update();
}

void WxStitchWidget::setTrack(const bool &track)
{
    m_track = track;
    if (m_active)
        m_dirty = true;
    emit trackModeChanged(track);
}

void WxStitchWidget::present(void *data, int width, int height)
{
    if (!m_active || !m_viewRegion.isValid() || !data || width <= 0 || height <= 0)
        return;
    // A frame of another size gets an image of its own size: the copy never exceeds it.
    if (m_liveImage.isNull() || m_liveImage.width() != width || m_liveImage.height() != height)
        m_liveImage = QImage(width, height, QImage::Format_RGB888);
    if (m_liveImage.isNull())
        return;
    std::memcpy(m_liveImage.bits(), data, size_t(m_liveImage.bytesPerLine()) * size_t(height));
    update();
}

void WxStitchWidget::present(void *outData, int outW, int outH, int curW, int curH, int posX,
                             int posY, int quality, float sharpness, int bupdate, int bsize)
{
    if (!m_processor || !outData)
        return;
    m_active = true;
    m_frameX = posX;
    m_frameY = posY;
    m_frameWidth = curW;
    m_frameHeight = curH;
    if (outW != m_frameW || outH != m_frameH || bsize != 0) {
        setInitSize(outW, outH);
        emit canvasSizeChanged(m_scale);
    }
    if (quality == 2)
        m_frameColor = QColor(255, 255, 0);
    else if (quality == 3)
        m_frameColor = QColor(255, 0, 0);
    else
        m_frameColor = QColor(0, 255, 0);
    m_score = sharpness - 0.01 > 1e-6 ? sharpness : 0;
    if ((curW != 0 || curH != 0) && (posX != 0 || posY != 0))
        updateRoiImage(bupdate);
    update();
}

void WxStitchWidget::calcRoiRect(const int &x, const int &y, const int &width, const int &height)
{
    const int vw = int(this->width() / m_scale);
    const int vh = int(this->height() / m_scale);
    const int W = m_frameW, H = m_frameH;
    int left, top;
    if (m_track) {
        left = x + width / 2 - vw / 2;
        top = y + height / 2 - vh / 2;
    } else {
        left = W / 2 + m_offsetX - vw / 2;
        top = H / 2 + m_offsetY - vh / 2;
    }
    int ew = vw, eh = vh;
    if (vw > W) {
        left = 0;
        ew = W;
    } else {
        left = std::max(0, std::min(left, W - vw));
    }
    if (vh > H) {
        top = 0;
        eh = H;
    } else {
        top = std::max(0, std::min(top, H - vh));
    }
    m_viewRegion = QRect(QPoint(left, top), QPoint(left + ew - 1, top + eh - 1));
    if (m_track) {
        m_offsetX = (m_viewRegion.left() + m_viewRegion.right()) / 2 - m_cx;
        m_offsetY = (m_viewRegion.top() + m_viewRegion.bottom()) / 2 - m_cy;
        emit changeHorScrollValue(m_offsetX / 10);
        emit changeVerScrollValue(m_offsetY / 10);
    }
}

void WxStitchWidget::updateRoiImage(int force)
{
    if (force == 0 && !m_dirty && !m_track)
        return;
    m_dirty = false;
    calcRoiRect(m_frameX, m_frameY, m_frameWidth, m_frameHeight);
    const int a = int(m_viewRegion.width() * m_scale);
    const int b = int(m_viewRegion.height() * m_scale);
    if (m_viewImage.size() != QSize(a, b) || m_viewImage.format() != QImage::Format_RGB888)
        m_viewImage = QImage(a, b, QImage::Format_RGB888);
    // Writing into an image a painter or a copy still shares copies it first.
    uchar *pixels = m_viewImage.isNull() ? nullptr : m_viewImage.bits();
    if (!pixels) {
        m_viewImage = QImage();
        if (a > 0 && b > 0)
            ++m_skippedPreviews;
        return;
    }
    // A refused read-out (the engine is growing its canvas, or the scaling got no memory)
    // shows the neutral background; one without memory is counted, and told at the run's end.
    bool noMemory = false;
    if (!m_processor ||
        !m_processor->blender.getData(pixels, a, b, m_viewRegion.left(), m_viewRegion.top(),
                                      m_viewRegion.width(), m_viewRegion.height(), &noMemory)) {
        m_viewImage.fill(kBackground);
        if (noMemory)
            ++m_skippedPreviews;
    }
}

void WxStitchWidget::endStitch()
{
    m_active = false;
    m_dirty = false;
    setTrack(false);
    m_manager->rmAllObjects();
    m_manager->undoStack()->clear();
    if (!m_processor)
        return;
    m_painted = QImage();
    m_maskedImage = QImage();
    // The run ends without joining the engine's threads or waiting for its canvas to be built
    // (it waits only for work in progress): this thread takes the camera's frames, and the
    // camera library keeps only a few of them while it is held. The result is the painted
    // part of the canvas, cut out where it lies: a copy would hold a second crop beside a
    // canvas at its memory budget. Until the result is in place the last mosaic stays on
    // screen. A run that painted nothing leaves no result.
    cv::Mat pixels, painted;
    const CWxProcessor::Result taken = m_processor->takeResult(pixels, painted);
    m_processor = nullptr;
    if (taken == CWxProcessor::Result::None) {
        m_image = QImage();
        m_viewImage = QImage();
        update();
        return;
    }
    const QImage result = taken == CWxProcessor::Result::Taken ? m_makeImage(pixels) : QImage();
    if (result.isNull()) {
        m_image = QImage();
        // The run ends inside the camera's frame road: the box waits until it has returned.
        WxMessageBox::notify(g_mw, text("ids_stitchfail"), kLiveProcessingNotice);
        return;
    }
    setInitSize(pixels.cols, pixels.rows);
    m_image = result;
    m_painted = imageOver(painted, QImage::Format_Grayscale8);
    if (m_painted.isNull()) {
        m_painted = QImage(pixels.cols, pixels.rows, QImage::Format_Grayscale8);
        m_painted.fill(255); // no mask to be had: everything counts as content
    }
    m_viewImage = QImage();
    emit canvasSizeChanged(m_scale);
    m_maskedImage = m_image;
    update();
}

bool WxStitchWidget::fileImage(const QImage &image, const QString &path, QImage &out)
{
    out = QImage();
    if (m_painted.isNull() || m_painted.size() != image.size())
        return true;
    if (image.cacheKey() != m_maskedImage.cacheKey()) {
        // A save has drawn a watermark or shapes into the canvas: those pixels are content.
        const QImage before = m_maskedImage.convertToFormat(QImage::Format_RGB888);
        const QImage now = image.convertToFormat(QImage::Format_RGB888);
        if (before.isNull() || now.isNull() || before.size() != now.size())
            return false;
        const int rowBytes = now.width() * 3;
        for (int y = 0; y < now.height(); ++y) {
            const uchar *a = before.constScanLine(y);
            const uchar *b = now.constScanLine(y);
            uchar *m = m_painted.scanLine(y);
            for (int x = 0; x < rowBytes; x += 3)
                if (std::memcmp(a + x, b + x, 3) != 0)
                    m[x / 3] = 255;
        }
        m_maskedImage = image;
    }
    const bool alpha = stillKeepsAlpha(path);
    // An image already in that format comes back shared: its rows below are written into a
    // copy, which needs memory of its own. Without it there are no rows to write.
    out = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    if (!out.bits())
        return false;
    for (int y = 0; y < out.height(); ++y) {
        const uchar *m = m_painted.constScanLine(y);
        uchar *row = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x) {
            if (m[x])
                continue;
            if (alpha)
                reinterpret_cast<QRgb *>(row)[x] = qRgba(0, 0, 0, 0);
            else
                std::memset(row + 3 * x, 0, 3);
        }
    }
    return true;
}

void WxStitchWidget::resizeEvent(QResizeEvent *event)
{
    if (m_active)
        m_dirty = true;
    WxWidget::resizeEvent(event);
}

QPointF WxStitchWidget::imagePoint(QMouseEvent *event)
{
    const QPointF p = event->localPos();
    return mapToImageCoord(QPointF(std::floor(p.x() + 0.5), std::floor(p.y() + 0.5)));
}

void WxStitchWidget::mousePressEvent(QMouseEvent *event)
{
    m_manager->mousePress(event, imagePoint(event));
    WxWidget::mousePressEvent(event);
}

void WxStitchWidget::mouseMoveEvent(QMouseEvent *event)
{
    m_manager->mouseMove(imagePoint(event));
    WxWidget::mouseMoveEvent(event);
}

void WxStitchWidget::mouseReleaseEvent(QMouseEvent *event)
{
    m_manager->mouseRelease(event, imagePoint(event));
    WxWidget::mouseReleaseEvent(event);
}

void WxStitchWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_manager->mouseDoubleClick(event, imagePoint(event)))
        setTrack(!m_track);
}

void WxStitchWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.fillRect(event->rect(), kBackground);
    // Centred on the widget (not on the exposed part): a partial repaint must draw where a
    // full one does.
    const QRect all = rect();
    const QPoint centre((all.left() + all.right()) / 2, (all.top() + all.bottom()) / 2);

    if (m_active) {
        if (!m_viewImage.isNull()) {
            painter.save();
            painter.translate(centre);
            painter.drawImage(QPoint(-m_viewImage.width() / 2, -m_viewImage.height() / 2),
                              m_viewImage);
            painter.restore();
        }
        if (!m_liveImage.isNull() && m_viewRegion.isValid()) {
            painter.save();
            painter.translate(centre);
            painter.scale(m_scale, m_scale);
            painter.translate(
                m_frameWidth / 2 + m_frameX - (m_viewRegion.left() + m_viewRegion.right()) / 2,
                m_frameHeight / 2 + m_frameY - (m_viewRegion.top() + m_viewRegion.bottom()) / 2);
            const int w = m_liveImage.width(), h = m_liveImage.height();
            const QRect frame(-(w - 1) / 2, -(h - 1) / 2, w, h);
            painter.drawImage(frame.topLeft(), m_liveImage);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(m_frameColor, 6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter.drawRect(frame.adjusted(-3, -3, 3, 3));
            if (m_score > 1.1920929e-7f) {
                const QRect bar(QPoint(frame.left() - 2, frame.top() - 35),
                                QPoint(frame.right() + 2, frame.top() - 12));
                painter.setPen(QPen(kBar, 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
                painter.drawRect(bar);
                painter.fillRect(
                    QRect(bar.left(), bar.top(), int((frame.width() + 4) * m_score), bar.height()),
                    kBar);
            }
            if (m_bExpanding) {
                QFont font = m_noticeFont;
                font.setPointSizeF(20 / m_scale);
                painter.setFont(font);
                painter.setPen(QColor("red"));
                const int fh = painter.fontMetrics().height();
                const QRect notice(frame.left() + 10, frame.bottom() - 10 - fh + 1,
                                   frame.width() - 20, fh);
                painter.drawText(notice, Qt::AlignLeft | Qt::AlignVCenter,
                                 text("ids_stitchexpand"));
            }
            painter.restore();
        }
    } else if (m_image.isNull() && !m_viewImage.isNull()) {
        // A run has ended and its result is not in place: the last mosaic stays.
        painter.drawImage(centre - QPoint(m_viewImage.width() / 2, m_viewImage.height() / 2),
                          m_viewImage);
    } else {
        painter.save();
        painter.translate(centre);
        painter.scale(m_scale, m_scale);
        painter.translate(-m_offsetX, -m_offsetY);
        if (!m_image.isNull())
            painter.drawImage(QPoint(-m_cx, -m_cy), m_image);
        painter.restore();
    }

    painter.save();
    painter.translate(centre);
    painter.scale(m_scale, m_scale);
    painter.translate(-m_offsetX, -m_offsetY);
    WxShape::m_offset = QPointF(-m_cx, -m_cy);
    painter.setClipRect(QRect(-m_cx, -m_cy, m_frameW, m_frameH));
    m_manager->paint(painter);
    painter.restore();
}
