#include "app/views/wxadditionwidget.h"

#include <cstring>

#include <QMouseEvent>
#include <QPainter>

WxAdditionWidget::WxAdditionWidget(QWidget *parent, ePOS pos) : QWidget(parent), m_position(pos) {}

void WxAdditionWidget::initSize(int width, int height)
{
    m_image = QImage(width, height, QImage::Format_RGB888);
    m_image.fill(QColor(171, 171, 171));
    // An image that got no memory is none: the next frame asks for it again.
    m_imageSize = m_image.isNull() ? QSize(-1, -1) : QSize(width, height);
}

void WxAdditionWidget::present(void *data, int width, int height)
{
    if (!data || width <= 0 || height <= 0)
        return;
    if (QSize(width, height) != m_imageSize)
        initSize(width, height);
    // Without memory for the image there is nothing to copy into: the frame is not shown.
    uchar *pixels = m_image.bits();
    if (!pixels)
        return;
    // RGB888 rows are padded to 4 bytes, as the camera's frames are.
    std::memcpy(pixels, data, size_t(m_image.bytesPerLine()) * size_t(height));
    update();
}

void WxAdditionWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(QRect(0, 0, width(), height()), m_image);
}

void WxAdditionWidget::enterEvent(QEvent *)
{
    setCursor(Qt::OpenHandCursor);
}

void WxAdditionWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setCursor(Qt::ClosedHandCursor);
}

void WxAdditionWidget::mouseReleaseEvent(QMouseEvent *)
{
    setCursor(Qt::OpenHandCursor);
    if (m_position != ePosNone)
        emit regionDidChange(m_position);
}

void WxAdditionWidget::mouseMoveEvent(QMouseEvent *event)
{
    QWidget *canvas = parentWidget();
    if (!canvas)
        return;
    const QPoint p = mapToParent(event->localPos().toPoint());
    const QRect self = geometry();
    const QRect parent = canvas->rect();
    const int iw = self.right() - self.left(), ih = self.bottom() - self.top();
    const int pw = parent.right() - parent.left(), ph = parent.bottom() - parent.top();
    // Tested in this order: where regions overlap on a small canvas the earlier one wins.
    const struct {
        QRect rect;
        ePOS pos;
    } corners[] = {
        {QRect(QPoint(0, ph - ih), QPoint(iw, ph)), ePosBottomLeft},
        {QRect(QPoint(0, 0), QPoint(iw, ih)), ePosTopLeft},
        {QRect(QPoint(pw - iw, 0), QPoint(pw, ih)), ePosTopRight},
        {QRect(QPoint(pw - iw, ph - ih), QPoint(pw, ph)), ePosBottomRight},
    };
    for (const auto &c : corners) {
        if (c.rect.contains(p)) {
            m_position = c.pos;
            emit regionWillChange(c.rect);
            return;
        }
    }
    m_position = ePosNone;
}
