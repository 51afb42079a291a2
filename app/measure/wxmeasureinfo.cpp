#include "app/measure/wxmeasureinfo.h"

#include <QTableWidget>
#include <QVBoxLayout>

#include "app/shape_vocabulary.h"

WxMeasureInfo::WxMeasureInfo(QWidget *parent) : QWidget(parent), m_table(new QTableWidget(this))
{
    const QStringList columns = getInfoList(true);
    m_table->setColumnCount(columns.size());
    m_table->setHorizontalHeaderLabels(columns);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
}

void WxMeasureInfo::setShapeItemStates(const QList<bool> &states)
{
    if (states.size() != m_table->columnCount())
        return;
    for (int i = 0; i < states.size(); ++i)
        m_table->setColumnHidden(i, !states[i]);
}

void WxMeasureInfo::refillRow(int row)
{
    const tagShapeItem &it = m_items[row];
    const QStringList cells = {it.visible ? "1" : "0", it.lock ? "1" : "0",
                               typeToString(eShapeType(it.type)), it.name};
    for (int c = 0; c < cells.size() && c < m_table->columnCount(); ++c)
        m_table->setItem(row, c, new QTableWidgetItem(cells[c]));
}

void WxMeasureInfo::addShapeItem(const tagShapeItem &item)
{
    m_items.append(item);
    m_table->setRowCount(m_items.size());
    refillRow(m_items.size() - 1);
}

void WxMeasureInfo::rmShapeItem(const int &index)
{
    if (index == -1) {
        m_items.clear();
        m_table->setRowCount(0);
        return;
    }
    if (index < 0 || index >= m_items.size())
        return;
    m_items.removeAt(index);
    m_table->removeRow(index);
}

void WxMeasureInfo::updateShapeItem(const tagShapeItem &item)
{
    if (item.index < 0 || item.index >= m_items.size())
        return;
    m_items[item.index] = item;
    refillRow(item.index);
}

tagShapeItem WxMeasureInfo::getShapeItem(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : tagShapeItem();
}

void WxMeasureInfo::choseShapeItem(const int &index, bool single)
{
    if (index < 0 || index >= m_items.size())
        return;
    if (single)
        m_table->clearSelection();
    m_table->selectRow(index);
}

void WxMeasureInfo::choseAllShapes(bool on)
{
    if (on)
        m_table->selectAll();
    else
        m_table->clearSelection();
}

void WxMeasureInfo::cancelChose(bool)
{
    m_table->clearSelection();
}

void WxMeasureInfo::handleKeyPressEvent(QKeyEvent *, bool) {}
void WxMeasureInfo::handleKeyReleaseEvent(QKeyEvent *) {}
