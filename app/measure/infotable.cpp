/*
 * Turns mouse presses on a table of editor cells into delayed single clicks and immediate double
 * clicks. A press only records the place and starts a 200 ms timer; the timeout then either
 * selects the clicked row or, if it is already current, starts editing in the cell. A double click
 * stops the timer and selects at once.
 */
#include "app/measure/infotable.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QTimer>

#include "app/measure/wxmeasureitem.h"

InfoTable::InfoTable(const QStringList &labels, const bool &horizontal, QWidget *parent)
    : QTableWidget(parent), m_timer(new QTimer(this))
{
    if (horizontal) {
        setColumnCount(labels.size());
        setHorizontalHeaderLabels(labels);
        horizontalHeader()->setFrameShape(QFrame::NoFrame);
        horizontalHeader()->setHighlightSections(false);
        verticalHeader()->hide();
        setShowGrid(false);
    } else {
        setRowCount(labels.size());
        setColumnCount(1);
        setVerticalHeaderLabels(labels);
        verticalHeader()->setFrameShape(QFrame::NoFrame);
        verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
        verticalHeader()->setHighlightSections(false);
        verticalHeader()->setDefaultSectionSize(26);
        for (int r = 0; r < labels.size(); ++r)
            setRowHeight(r, 26);
        horizontalHeader()->setStretchLastSection(true);
        horizontalHeader()->hide();
        setShowGrid(true);
    }
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_timer->setSingleShot(false);
    connect(m_timer, &QTimer::timeout, this, &InfoTable::onSingleClicked);
}

void InfoTable::mousePressEvent(QMouseEvent *event)
{
    // The base press handling is left out on purpose: selection follows the click timer.
    const QPoint pos = event->localPos().toPoint();
    m_x = pos.x();
    m_y = pos.y();
    m_index = indexAt(pos);
    if (!m_index.isValid() || m_index.row() < 0 || m_index.column() < 0 || pos.isNull()) {
        setCurrentCell(-1, -1);
        return;
    }
    if (event->button() == Qt::LeftButton)
        m_timer->start(200);
}

void InfoTable::mouseDoubleClickEvent(QMouseEvent *)
{
    // A single click still waiting for its timeout is dropped, so it neither starts an editor nor
    // emits its own signal.
    m_timer->stop();
    if (m_index.isValid())
        setCurrentIndex(m_index);
    emit tableCellDoubleClicked(m_index);
}

void InfoTable::onSingleClicked()
{
    // The timer repeats, so without this stop the same click would be handled again every 200 ms.
    m_timer->stop();
    const QModelIndex index = m_index;
    if (index.isValid() && index.row() == currentRow()) {
        if (auto *cell = qobject_cast<WxMeasureItem *>(cellWidget(index.row(), index.column()))) {
            const QRect frame = visualRect(index);
            // The cell gets the position relative to its own corner: a press at (130, 57) in a
            // cell starting at (100, 52) arrives as (30, 5).
            cell->beginEdit(QPoint(m_x, m_y) - frame.topLeft());
        }
    } else if (index.isValid()) {
        setCurrentIndex(index);
    }
    emit tableCellSingleClicked(index);
}
