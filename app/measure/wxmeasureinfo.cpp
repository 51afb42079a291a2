/*
 * Shows measurement records as table rows and reports the user's edits and choices of rows. Row r
 * of m_table and m_shapeItems[r] belong to the same shape, so both change together, and renumber
 * then repairs the stored indexes, the chosen rows and the anchor. Records passed in are written
 * to the cells with the edit signal disconnected; an edit in a cell goes through onContentChanged
 * and modifyShapeItemByIndex into the record and leaves as postTableMsg. The modifier bits in
 * g_iMulti decide how a click changes m_chosen.
 */
#include "app/measure/wxmeasureinfo.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QTimer>

#include "app/measure/infodialog.h"
#include "app/measure/infotable.h"
#include "app/measure/wxmeasureitem.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"
#include "app/shape_vocabulary.h"

namespace
{

// The order must match m_labels: addShapeItem picks the kind of cell widget from m_labels[c],
// while the code that fills and reads cells goes by these numbers.
enum Column {
    kVisible,
    kLock,
    kType,
    kName,
    kLabel,
    kText,
    kCenter,
    kStart,
    kEnd,
    kDiameter,
    kPerimeter,
    kArea,
    kLength,
    kAngle,
    kDistance,
    kWidth,
    kPenWidth,
    kPenColor,
    kPenStyle
};

QPointF clampToImage(QPointF p)
{
    p.setX(qBound(0.0, p.x(), double(WxShape::m_fW)));
    p.setY(qBound(0.0, p.y(), double(WxShape::m_fH)));
    return p;
}

// Both halves unsigned, so rows of 32768 and more cannot overflow a signed shift.
int packRange(int high, int low)
{
    // Rows 5 and 2 give 5 * 65536 + 2 = 327682. The low half holds 16 bits, so low has to stay
    // below 65536.
    return int((quint32(high) << 16) | (quint32(low) & 0xFFFFu));
}

} // namespace

WxMeasureInfo::WxMeasureInfo(QWidget *parent)
    : QWidget(parent), m_labels(getInfoList(true)), m_table(new InfoTable(m_labels, true, nullptr)),
      m_dialog(nullptr)
{
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(5);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(m_table);
    m_dialog = new InfoDialog(this);
    m_table->installEventFilter(this);
    connect(m_table, &InfoTable::tableCellSingleClicked, this, &WxMeasureInfo::onCellSingleClicked);
    connect(m_table, &InfoTable::tableCellDoubleClicked, this, &WxMeasureInfo::onCellDoubleClicked);
}

WxMeasureItem *WxMeasureInfo::cell(int row, int column) const
{
    return qobject_cast<WxMeasureItem *>(m_table->cellWidget(row, column));
}

// Call it after m_shapeItems has gained (delta 1) or lost (delta -1) the row. With rows 1 and 3
// chosen, inserting at 1 gives 2 and 4, while removing 1 leaves only 2. An anchor on the removed
// row becomes -1, meaning none.
void WxMeasureInfo::renumber(int row, int delta)
{
    for (int i = row; i < m_shapeItems.size(); ++i)
        m_shapeItems[i].index = i;
    QList<int> chosen;
    for (int r : m_chosen) {
        if (delta < 0 && r == row)
            continue;
        chosen << (r >= row ? r + delta : r);
    }
    m_chosen = chosen;
    if (delta < 0 && m_anchor == row)
        m_anchor = -1;
    else if (m_anchor >= row)
        m_anchor += delta;
}

// An index inside the list inserts there, any other appends: with three records, 1 goes before the
// second, while -1, 3 and 7 go to the end. renumber then writes the real row into the stored copy.
void WxMeasureInfo::addShapeItem(const tagShapeItem &item)
{
    const int count = m_shapeItems.size();
    const int row = item.index >= 0 && item.index < count ? item.index : count;
    m_shapeItems.insert(row, item);
    m_table->insertRow(row);
    renumber(row, 1);
    // renumber moved the rows at and after the new one; the new row itself is not chosen.
    for (int c = 0; c < m_labels.size(); ++c) {
        auto *w = new WxMeasureItem(eItemType(itemType(m_labels[c])), nullptr);
        m_table->setColumnWidth(c, w->minimumWidth());
        m_table->setCellWidget(row, c, w);
    }
    fillTableItems(row, 0, m_shapeItems[row]);
    // Only the new row is measured, from its own cells: asking the view would lay out every
    // row's cell widgets again, once per added row.
    int height = 0;
    for (int c = 0; c < m_labels.size(); ++c)
        if (QWidget *w = m_table->cellWidget(row, c))
            height = qMax(height, w->sizeHint().height());
    m_table->setRowHeight(row, height);
    // One scroll after a run of additions, for the same reason.
    if (!m_scrollPending) {
        m_scrollPending = true;
        QTimer::singleShot(0, this, [this] {
            m_scrollPending = false;
            m_table->scrollToBottom();
        });
    }
}

// A negative row empties the table and a row past the end is ignored. Nothing is posted in either
// case.
void WxMeasureInfo::rmShapeItem(const int &row)
{
    if (row < 0) {
        m_shapeItems.clear();
        for (int r = m_table->rowCount() - 1; r >= 0; --r)
            m_table->removeRow(r);
        m_chosen.clear();
        m_anchor = -1;
        return;
    }
    if (row >= m_shapeItems.size())
        return;
    m_shapeItems.removeAt(row);
    m_table->removeRow(row);
    renumber(row, -1);
}

// For changes that come from outside: the cells are refilled and nothing is posted.
// modifyShapeItem does the reverse, posting the change but leaving the cells alone.
void WxMeasureInfo::updateShapeItem(const tagShapeItem &item)
{
    if (item.index < 0 || item.index >= m_shapeItems.size())
        return;
    m_shapeItems[item.index] = item;
    fillTableItems(item.index, 0, item);
}

tagShapeItem WxMeasureInfo::getShapeItem(int row) const
{
    if (row < 0 || row >= m_shapeItems.size())
        return tagShapeItem();
    return m_shapeItems[row];
}

void WxMeasureInfo::modifyShapeItem(tagShapeItem item)
{
    const int row = item.index;
    if (row < 0 || row >= m_shapeItems.size() || item == m_shapeItems[row])
        return;
    m_shapeItems[row] = item;
    emit postTableMsg(eMMsgChanged, row);
}

void WxMeasureInfo::connectRow(int row, bool on)
{
    for (int c = 0; c < m_table->columnCount(); ++c) {
        WxMeasureItem *w = cell(row, c);
        if (!w)
            continue;
        if (on)
            connect(w, &WxMeasureItem::contentChanged, this, &WxMeasureInfo::onContentChanged,
                    Qt::UniqueConnection);
        else
            disconnect(w, &WxMeasureItem::contentChanged, this, &WxMeasureInfo::onContentChanged);
    }
}

void WxMeasureInfo::fillTableItems(const int &row, const int &column, const tagShapeItem &item)
{
    if (row < 0 || row >= m_table->rowCount())
        return;
    // Content set while connected could come back through onContentChanged as a user's edit, so
    // the row stays disconnected until it is filled.
    connectRow(row, false);
    auto put = [&](int c, bool editable, auto value) {
        if (WxMeasureItem *w = cell(row, column + c)) {
            w->setEditable(editable);
            w->setContent(value);
        }
    };
    put(kVisible, true, item.visible);
    put(kLock, true, item.lock);
    put(kType, false, typeToString(eShapeType(item.type)));
    put(kName, true, item.name);
    if (WxMeasureItem *w = cell(row, column + kLabel)) {
        w->setEditable(true);
        w->setLabelContent(item.labels);
        w->setContent(item.showLabels);
    }
    // A null text makes the cell read-only, while an empty but non-null one stays editable. The
    // points below follow a like rule through has_value.
    put(kText, !item.text.isNull(), item.text);
    put(kCenter, item.center.has_value(), item.center);
    put(kStart, item.start.has_value(), item.start);
    put(kEnd, item.end.has_value(), item.end);
    put(kDiameter, false, item.diameter);
    put(kPerimeter, false, item.perimeter);
    put(kArea, false, item.area);
    // Measured, never typed: nothing applies a length and the CSV writes it verbatim.
    put(kLength, false, item.length);
    put(kAngle, false, item.angle);
    put(kDistance, false, item.distance);
    put(kWidth, false, item.width);
    put(kPenWidth, true, item.penWidth);
    put(kPenColor, true, item.penColor);
    put(kPenStyle, true, ePenStyle(item.penStyle));
    setLockState(row, item.lock);
    connectRow(row, true);
}

void WxMeasureInfo::setShapeItemStates(const QList<bool> &states)
{
    if (states.size() != m_table->columnCount())
        return;
    for (int i = 0; i < states.size(); ++i)
        m_table->setColumnHidden(i, !states[i]);
}

void WxMeasureInfo::setLockState(int row, bool lock)
{
    for (int c = 0; c < m_table->columnCount(); ++c)
        if (WxMeasureItem *w = cell(row, c))
            w->setLock(lock);
}

// Rows shift as others come and go, so the sender is searched for by pointer. Its cell is made
// current before the record changes, so a receiver of the message finds the edited row as the
// table's current one.
void WxMeasureInfo::onContentChanged()
{
    auto *sender = qobject_cast<WxMeasureItem *>(QObject::sender());
    if (!sender)
        return;
    m_table->setFocus();
    for (int r = 0; r < m_table->rowCount(); ++r) {
        for (int c = 0; c < m_table->columnCount(); ++c) {
            if (m_table->cellWidget(r, c) != sender)
                continue;
            m_table->setCurrentCell(r, c);
            modifyShapeItemByIndex(r, c);
            return;
        }
    }
}

// Reads one cell into a copy of its record, then stores and posts the copy only if it differs.
// Columns without a case, such as the measured ones, change nothing.
void WxMeasureInfo::modifyShapeItemByIndex(const int &row, const int &column)
{
    if (row < 0 || row >= m_shapeItems.size())
        return;
    WxMeasureItem *w = cell(row, column);
    if (!w)
        return;
    tagShapeItem r = m_shapeItems[row];
    r.index = row;
    switch (column) {
    case kVisible:
        w->getContent(&r.visible);
        break;
    case kLock:
        w->getContent(&r.lock);
        // The manager refreshes only unlocked rows, so the row follows its lock at once.
        setLockState(row, r.lock);
        break;
    case kName:
        w->getContent(&r.name);
        break;
    case kText:
        w->getContent(&r.text);
        break;
    case kLabel:
        w->getContent(&r.showLabels);
        break;
    case kPenWidth:
        w->getContent(&r.penWidth);
        break;
    case kPenColor:
        w->getContent(&r.penColor);
        break;
    case kPenStyle: {
        ePenStyle style = ePenStyle(r.penStyle);
        w->getContent(&style);
        r.penStyle = style;
        break;
    }
    case kCenter:
    case kStart:
    case kEnd: {
        std::optional<QPointF> p;
        w->getContent(&p);
        std::optional<QPointF> &field = column == kCenter  ? r.center
                                        : column == kStart ? r.start
                                                           : r.end;
        // A typed point can move an existing one but not add one the record lacks. With an image
        // 640 wide, an x of 700 is stored as 640; if the point was there already, the comparison
        // below finds no change and nothing is posted.
        if (p && field)
            field = clampToImage(*p);
        break;
    }
    default:
        break;
    }
    if (r == m_shapeItems[row])
        return;
    m_shapeItems[row] = r;
    emit postTableMsg(eMMsgChanged, row);
}

void WxMeasureInfo::onCellDoubleClicked(QModelIndex index)
{
    const int row = index.row();
    if (row < 0 || row >= m_shapeItems.size())
        return;
    // Goes out before exec, which runs its own event loop until the dialog is closed. The list may
    // change meanwhile, and modifyShapeItem checks the row again.
    emit postTableMsg(eMMsgCurrent, row);
    tagShapeItem record = m_shapeItems[row];
    record.index = row;
    m_dialog->setShapeItem(record);
    if (m_dialog->exec() == QDialog::Accepted) {
        tagShapeItem edited = m_dialog->m_shapeItem;
        edited.index = row;
        modifyShapeItem(edited);
    }
}

// Ctrl is tested first, so Ctrl and Shift together toggle one row. A plain click sets the anchor;
// a Shift click with no anchor only sets it and posts nothing. With anchor 2, a Shift click on row
// 5 chooses rows 2 to 5.
void WxMeasureInfo::onCellSingleClicked(QModelIndex index)
{
    const int row = index.row();
    if (row < 0 || row >= m_shapeItems.size())
        return;
    if (g_iMulti & 1) {
        addItem2List(row, false);
        updateChoosenList(true);
        emit postTableMsg(eMMsgAppended, row);
    } else if (g_iMulti & 2) {
        if (m_anchor == -1) {
            m_anchor = row;
            return;
        }
        // Two ints select the overload that takes a range, int and bool the one that toggles. The
        // message carries the clicked row high and the anchor low, unsorted: row 2 with anchor 5
        // gives 131077.
        addItem2List(m_anchor, row);
        updateChoosenList(true);
        emit postTableMsg(eMMsg(8), packRange(row, m_anchor));
    } else {
        m_anchor = row;
        m_chosen = {row};
        emit postTableMsg(eMMsgCurrent, row);
    }
}

// Replaces the choice with the rows between both ends, given in either order. choseAllShapes
// passes the count as last, which is cut to the last row; with no records, the loop from 0 to -1
// adds nothing.
void WxMeasureInfo::addItem2List(const int &first, const int &last)
{
    m_chosen.clear();
    if (first == -1 || last == -1)
        return;
    const int lo = qMin(first, last);
    const int hi = qMin(qMax(first, last), m_shapeItems.size() - 1);
    for (int r = lo; r <= hi; ++r)
        m_chosen << r;
}

void WxMeasureInfo::addItem2List(const int &row, bool clear)
{
    if (clear)
        m_chosen.clear();
    if (m_chosen.contains(row))
        m_chosen.removeAll(row);
    else
        m_chosen << row;
}

// Redraws the table's selection from m_chosen as whole rows, in one select call. Clearing first is
// needed because Select only adds.
void WxMeasureInfo::updateChoosenList(bool focus)
{
    if (focus)
        m_table->setFocus();
    m_table->clearSelection();
    QItemSelection selection;
    const int lastColumn = m_table->columnCount() - 1;
    for (int r : m_chosen) {
        if (r < 0 || r >= m_table->rowCount())
            continue;
        selection.select(m_table->model()->index(r, 0), m_table->model()->index(r, lastColumn));
    }
    m_table->selectionModel()->select(selection, QItemSelectionModel::Select);
}

// Posts nothing. With single the row replaces the choice, otherwise it is toggled.
void WxMeasureInfo::choseShapeItem(const int &row, bool single)
{
    if (row < 0)
        return;
    if (single) {
        m_chosen.clear();
        // currentColumn is -1 while no cell is current.
        const int column = qMax(0, m_table->currentColumn());
        m_table->setCurrentCell(row, column);
        if (row < m_shapeItems.size())
            m_chosen << row;
        return;
    }
    if (row >= m_shapeItems.size())
        return;
    addItem2List(row, false);
    updateChoosenList(true);
}

void WxMeasureInfo::choseAllShapes(bool focus)
{
    const int count = m_shapeItems.size();
    addItem2List(0, count);
    updateChoosenList(focus);
    // With four shapes the high half is 4 and the low half 0, so here the high half is one past
    // the last row, unlike after a Shift click.
    emit postTableMsg(eMMsg(8), packRange(count, 0));
}

void WxMeasureInfo::cancelChose(bool focus)
{
    m_chosen.clear();
    updateChoosenList(focus);
    // -1 fills both halves with 65535 and stands for an empty choice.
    emit postTableMsg(eMMsg(8), -1);
}

// Bit 1 is Ctrl and bit 2 is Shift. They stay set in g_iMulti until handleKeyReleaseEvent sees the
// key go up, so both handlers need the events.
void WxMeasureInfo::handleKeyPressEvent(QKeyEvent *event, bool focus)
{
    if (!event)
        return;
    switch (event->key()) {
    case Qt::Key_Control:
        g_iMulti |= 1;
        break;
    case Qt::Key_Shift:
        g_iMulti |= 2;
        break;
    case Qt::Key_A:
        if (g_iMulti & 1)
            choseAllShapes(focus);
        break;
    case Qt::Key_Escape:
        cancelChose(focus);
        break;
    default:
        break;
    }
}

void WxMeasureInfo::handleKeyReleaseEvent(QKeyEvent *event)
{
    if (!event)
        return;
    if (event->key() == Qt::Key_Control)
        g_iMulti &= ~1;
    else if (event->key() == Qt::Key_Shift)
        g_iMulti &= ~2;
}

void WxMeasureInfo::keyPressEvent(QKeyEvent *event)
{
    handleKeyPressEvent(event, true);
    QWidget::keyPressEvent(event);
}

void WxMeasureInfo::keyReleaseEvent(QKeyEvent *event)
{
    handleKeyReleaseEvent(event);
}

bool WxMeasureInfo::eventFilter(QObject *watched, QEvent *event)
{
    // The table would take Ctrl+A and Escape for itself; the choice is this widget's.
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Ctrl+A is recognised by the bit an earlier Ctrl press left in g_iMulti, not by the
        // event's own modifiers. Returning true keeps the event from the table.
        if (key->key() == Qt::Key_Escape || (key->key() == Qt::Key_A && (g_iMulti & 1))) {
            handleKeyPressEvent(key, true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
