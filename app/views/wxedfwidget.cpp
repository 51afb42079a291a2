/*
 * Lays the live inset over the result canvas and moves it between corners by changing its
 * alignment in the layout. The inset only reports: regionWillChange sets the shaded rectangle, and
 * regionDidChange clears it and sets the new alignment.
 */
#include "app/views/wxedfwidget.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QUndoStack>

#include "app/app_globals.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/views/wxadditionwidget.h"

WxEdfWidget::WxEdfWidget(QWidget *parent, ePOS pos)
    : WxPresentWidget(false, parent), m_layout(new QHBoxLayout),
      m_addition(new WxAdditionWidget(nullptr, ePosBottomLeft))
{
    m_addition->setFixedWidth(DpiScale(300));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_addition);
    // Makes this canvas the parent of the inset, which was created without one; the inset works
    // out its corner regions from parentWidget().
    setLayout(m_layout);
    // Must follow addWidget(): setAlignment() finds only a widget that is already in the layout.
    setAdditionPos(pos);
    connect(m_addition, &WxAdditionWidget::regionWillChange, this,
            &WxEdfWidget::onAdditionRegionWillChange);
    connect(m_addition, &WxAdditionWidget::regionDidChange, this,
            &WxEdfWidget::onAdditionRegionDidChange);
}

WxEdfWidget::~WxEdfWidget()
{
    delete m_addition;
}

void WxEdfWidget::setAdditionPos(const ePOS &pos)
{
    Qt::Alignment align;
    switch (pos) {
    case ePosTopLeft:
        align = Qt::AlignTop | Qt::AlignLeft;
        break;
    case ePosTopRight:
        align = Qt::AlignTop | Qt::AlignRight;
        break;
    case ePosBottomRight:
        align = Qt::AlignBottom | Qt::AlignRight;
        break;
    default:
        align = Qt::AlignBottom | Qt::AlignLeft;
        break;
    }
    m_layout->setAlignment(m_addition, align);
}

void WxEdfWidget::presentAddtionWidget(void *data, int width, int height)
{
    if (!data || width <= 0 || height <= 0)
        return;
    // A 4000 x 3000 frame in an inset 300 wide gives 3000 * 300 / 4000 = 225.
    m_addition->setFixedHeight(int(double(height) * m_addition->width() / width));
    m_addition->present(data, width, height);
}

void WxEdfWidget::setProcessing(const bool &running)
{
    m_addition->setVisible(running);
    m_manager->undoStack()->clear();
}

void WxEdfWidget::paintEvent(QPaintEvent *event)
{
    // The base paints first, so the translucent shade lies over the image; the inset, a child
    // widget, is painted after both.
    WxPresentWidget::paintEvent(event);
    if (m_highlight.right() >= m_highlight.left() && m_highlight.bottom() >= m_highlight.top()) {
        QPainter painter(this);
        painter.fillRect(m_highlight, QColor(102, 102, 102, 120));
    }
}

void WxEdfWidget::onAdditionRegionWillChange(QRect rect)
{
    m_highlight = rect;
    update();
}

void WxEdfWidget::onAdditionRegionDidChange(ePOS position)
{
    m_highlight = QRect();
    update();
    setAdditionPos(position);
}
