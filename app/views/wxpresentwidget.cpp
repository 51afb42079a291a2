#include "app/views/wxpresentwidget.h"

#include <cmath>
#include <cstring>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"
#include "app/views/wxauxrect.h"

namespace
{
const QColor kBackground(171, 171, 171);

QString text(const char *id)
{
    return g_ml ? g_ml->value(id) : QString(id);
}
} // namespace

WxPresentWidget::WxPresentWidget(bool live, QWidget *parent) : WxWidget(parent), m_live(live)
{
    if (!live)
        return;
    m_wbRect = new WxAuxRect(text("ids_whitebalance"), Qt::red, eAuxWB, this);
    m_bbRect = new WxAuxRect(text("ids_blackbalance"), Qt::red, eAuxBB, this);
    m_aeRect = new WxAuxRect(text("ids_autoe"), Qt::green, eAuxAE, this);
    for (WxAuxRect *r : {m_wbRect, m_bbRect, m_aeRect}) {
        connect(r, &WxAuxRect::sizeChanged, this, &WxPresentWidget::auxRectChanged);
        connect(r, &WxAuxRect::sizeChangedFini, this, &WxPresentWidget::auxRectChangedFini);
    }
}

WxPresentWidget::~WxPresentWidget()
{
    delete m_wbRect;
    delete m_bbRect;
    delete m_aeRect;
}

void WxPresentWidget::setInitSize(int width, int height)
{
    setBlank(width, height);
    m_frameW = width;
    m_frameH = height;
    m_offsetX = 0;
    m_offsetY = 0;
    m_cx = (width - 1) / 2;
    m_cy = (height - 1) / 2;
    WxShape::m_fW = width;
    WxShape::m_fH = height;
    if (m_live) {
        WxAuxRect::m_iMaxW = width;
        WxAuxRect::m_iMaxH = height;
    }
    update();
}

void WxPresentWidget::present(void *data, int width, int height)
{
    if (!data || width != m_frameW || height != m_frameH)
        return;
    // The frame's rows are 3 * width bytes padded to 4: copy only into an image of exactly
    // that layout, whatever a still presented before left on the canvas.
    if (m_image.format() != QImage::Format_RGB888 || m_image.width() != width ||
        m_image.height() != height) {
        setInitSize(width, height);
        // Not filled: the frame covers every byte of it. No grey stands in for it either: an
        // image that gets no memory stays null, and a save of it fails for that.
        setBlank(0, 0);
        m_image = QImage(width, height, QImage::Format_RGB888);
    }
    const size_t rowBytes = size_t((3 * width + 3) & ~3);
    if (size_t(m_image.bytesPerLine()) != rowBytes)
        return;
    // Writing into an image another holder shares copies it first; without memory for the
    // copy there are no pixels to write to, and the frame is not shown.
    uchar *pixels = m_image.bits();
    if (!pixels)
        return;
    std::memcpy(pixels, data, rowBytes * size_t(height));
    m_notice.clear();
    update();
}

void WxPresentWidget::present(const QImage &image)
{
    if (image.width() != m_frameW || image.height() != m_frameH)
        setInitSize(image.width(), image.height());
    // Kept by a shallow copy: whoever writes into either image later writes into its own copy
    // (Qt copies on write). A deep copy here held the GUI thread, which takes the camera's
    // frames, for a fifth of a second with an 8000 x 6000 image opened from disk.
    m_image = image;
    m_notice.clear();
    update();
}

void WxPresentWidget::setScale(const double &scale)
{
    if (std::fabs(scale - m_scale) <= 1e-6)
        return;
    m_scale = scale;
    if (m_live)
        WxAuxRect::m_fScale = scale;
    update();
}

void WxPresentWidget::setXOffset(int x)
{
    m_offsetX = x;
    update();
}

void WxPresentWidget::setYOffset(int y)
{
    m_offsetY = y;
    update();
}

WxAuxRect *WxPresentWidget::auxRect(eAuxRectType type) const
{
    switch (type) {
    case eAuxWB:
        return m_wbRect;
    case eAuxBB:
        return m_bbRect;
    case eAuxAE:
        return m_aeRect;
    default:
        return nullptr;
    }
}

void WxPresentWidget::setAuxRect(eAuxRectType type, const QRect &rect)
{
    if (!m_live)
        return;
    if (WxAuxRect *r = auxRect(type))
        r->m_rect = rect;
    update();
}

void WxPresentWidget::hideAuxRect(eAuxRectType type, const bool &hide)
{
    if (!m_live)
        return;
    if (WxAuxRect *r = auxRect(type))
        r->m_hidden = hide;
    update();
}

QRgb WxPresentWidget::getImageValue(int x, int y) const
{
    // Read without making the grey image.
    if (blankPending())
        return x >= 0 && y >= 0 && x < m_frameW && y < m_frameH ? kBackground.rgb() : 0xff000000;
    if (m_image.isNull() || !m_image.valid(x, y))
        return 0xff000000;
    return m_image.pixel(x, y);
}

void WxPresentWidget::setWatermark(const QString &text)
{
    m_watermark = text;
    update();
}

void WxPresentWidget::setNotice(const QString &text)
{
    m_notice = text;
    update();
}

void WxPresentWidget::paintNotice(QPainter &painter)
{
    // In widget coordinates, whatever the zoom: the whole view is dimmed, so that the last
    // frame cannot pass for a live one, and the text stands in a band across the middle.
    const QRect all = rect();
    painter.fillRect(all, QColor(0, 0, 0, 150));
    QFont font = painter.font();
    font.setPointSizeF(16);
    font.setBold(true);
    painter.setFont(font);
    const int margin = 24;
    const QRect textArea = all.adjusted(margin, 0, -margin, 0);
    const QRect need =
        painter.fontMetrics().boundingRect(textArea, Qt::AlignCenter | Qt::TextWordWrap, m_notice);
    const QRect band(all.left(), need.top() - margin / 2, all.width(), need.height() + margin);
    painter.fillRect(band, QColor(0, 0, 0, 200));
    painter.setPen(Qt::white);
    painter.drawText(textArea, Qt::AlignCenter | Qt::TextWordWrap, m_notice);
}

WxAuxRect *WxPresentWidget::getFocusedAuxRect(const QPointF &point) const
{
    if (!m_live)
        return nullptr;
    for (WxAuxRect *r : {m_bbRect, m_wbRect, m_aeRect})
        if (r->hasFocus(point))
            return r;
    return nullptr;
}

void WxPresentWidget::updateCursor(ePOS pos)
{
    switch (pos) {
    case ePosInside:
        setCursor(Qt::SizeAllCursor);
        break;
    case ePosTopLeft:
    case ePosBottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case ePosTop:
    case ePosBottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case ePosLeft:
    case ePosRight:
        setCursor(Qt::SizeHorCursor);
        break;
    case ePosTopRight:
    case ePosBottomLeft:
        setCursor(Qt::SizeBDiagCursor);
        break;
    default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

QPointF WxPresentWidget::imagePoint(QMouseEvent *event)
{
    const QPointF p = event->localPos();
    return mapToImageCoord(QPointF(std::floor(p.x() + 0.5), std::floor(p.y() + 0.5)));
}

void WxPresentWidget::mousePressEvent(QMouseEvent *event)
{
    const QPointF p = imagePoint(event);
    if (m_manager->getPointState() == 1) {
        m_manager->mousePress(event, p);
    } else if (m_live && event->button() == Qt::LeftButton) {
        if (m_focusedRect) {
            m_focusedRect->mousePress(p);
            m_dragging = true;
            update();
            m_manager->setMeasureMode(eMModeSelect);
            m_manager->setCurShape(nullptr);
        } else {
            // Without a hover first the press only finds the rectangle.
            m_focusedRect = getFocusedAuxRect(p);
            if (!m_focusedRect)
                m_manager->mousePress(event, p);
        }
    } else if (!m_focusedRect) {
        m_manager->mousePress(event, p);
    }
    QWidget::mousePressEvent(event);
}

void WxPresentWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF p = imagePoint(event);
    if (m_manager->getPointState() == 1) {
        m_manager->mouseMove(p);
    } else if (m_dragging) {
        if (m_focusedRect) {
            m_focusedRect->mouseMove(p);
            update();
        } else {
            m_focusedRect = getFocusedAuxRect(p);
            if (!m_focusedRect)
                m_manager->mouseMove(p);
        }
    } else {
        m_focusedRect = getFocusedAuxRect(p);
        if (m_focusedRect)
            updateCursor(m_focusedRect->mouseHover(p));
        else
            m_manager->mouseMove(p);
    }
    QWidget::mouseMoveEvent(event);
}

void WxPresentWidget::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF p = imagePoint(event);
    m_dragging = false;
    if (m_live && m_focusedRect)
        m_focusedRect->mouseRelease();
    m_manager->mouseRelease(event, p);
    update();
    QWidget::mouseReleaseEvent(event);
}

void WxPresentWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_manager->mouseDoubleClick(event, imagePoint(event));
}

void WxPresentWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.fillRect(event->rect(), kBackground);

    painter.save();
    // Centred on the widget (not on the exposed part): a partial repaint must draw the image
    // where a full one does.
    const QRect all = rect();
    painter.translate((all.left() + all.right()) / 2, (all.top() + all.bottom()) / 2);
    painter.scale(m_scale, m_scale);
    painter.translate(-m_offsetX, -m_offsetY);
    if (!m_image.isNull())
        painter.drawImage(QRect(-m_cx, -m_cy, m_image.width(), m_image.height()), m_image);
    if (m_live) {
        for (WxAuxRect *r : {m_bbRect, m_wbRect, m_aeRect})
            r->paint(painter, QPoint(m_cx, m_cy));
    }
    WxShape::m_offset = QPointF(-m_cx, -m_cy);
    painter.setClipRect(QRect(-m_cx, -m_cy, m_frameW, m_frameH));
    m_manager->paint(painter);
    if (!m_watermark.isEmpty()) {
        painter.setPen(Qt::green);
        QFont font = painter.font();
        font.setWeight(75);
        font.setPointSizeF(10 / m_scale);
        painter.setFont(font);
        const int d = int(20 / m_scale);
        painter.drawText(QRect(QPoint(0, 0), QPoint(m_cx - d, m_cy - d)),
                         Qt::AlignRight | Qt::AlignBottom, m_watermark);
    }
    painter.restore();
    if (!m_notice.isEmpty())
        paintNotice(painter);
}
