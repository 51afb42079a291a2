#pragma once
// The measurement result table: one row per shape of the current view, edited in place through
// editor cells or in the property dialog. The table never changes a shape: every edit and every
// choice goes out as postTableMsg, and the manager's changes come back through the row and
// choice operations, which post nothing. GUI thread only.

#include <QList>
#include <QModelIndex>
#include <QStringList>
#include <QWidget>

#include "app/measure/measure_types.h"
#include "app/measure/shape_item.h"

class QKeyEvent;
class InfoDialog;
class InfoTable;
class WxMeasureItem;

class WxMeasureInfo : public QWidget
{
    Q_OBJECT
public:
    explicit WxMeasureInfo(QWidget *parent = nullptr);

    // Appends, or inserts at the record's index when that names a row.
    void addShapeItem(const tagShapeItem &item);
    // A negative row removes every row.
    void rmShapeItem(const int &row);
    void updateShapeItem(const tagShapeItem &item);
    // The empty record for a row outside the table.
    tagShapeItem getShapeItem(int row) const;
    // Stores item at its index and posts message 1 when it differs from the stored record.
    void modifyShapeItem(tagShapeItem item);
    void modifyShapeItemByIndex(const int &row, const int &column);
    void fillTableItems(const int &row, const int &column, const tagShapeItem &item);
    // Shows column i when flag i is set; a list of another length than the 19 columns is
    // ignored.
    void setShapeItemStates(const QList<bool> &states);
    void setLockState(int row, bool lock);

    void choseShapeItem(const int &row, bool single);
    void choseAllShapes(bool focus);
    void cancelChose(bool focus);
    void updateChoosenList(bool focus);
    void addItem2List(const int &first, const int &last);
    void addItem2List(const int &row, bool clear);
    const QList<int> &chosenRows() const { return m_chosen; }

    void handleKeyPressEvent(QKeyEvent *event, bool focus);
    void handleKeyReleaseEvent(QKeyEvent *event);

    const QList<tagShapeItem> &getShapeItemList() const { return m_shapeItems; }
    int rowCount() const { return m_shapeItems.size(); }

    // One record per row, in row order.
    QList<tagShapeItem> m_shapeItems;

signals:
    void postTableMsg(eMMsg msg, int value);

public slots:
    void onCellDoubleClicked(QModelIndex index);
    void onCellSingleClicked(QModelIndex index);
    void onContentChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct WxMeasureInfoTestAccess;
    WxMeasureItem *cell(int row, int column) const;
    void connectRow(int row, bool on);
    // Keeps the chosen rows, the anchor and the records' index in step with a row inserted
    // (delta 1) or removed (delta -1) at row.
    void renumber(int row, int delta);

    QStringList m_labels;
    InfoTable *m_table;
    InfoDialog *m_dialog;
    int m_anchor = -1;
    QList<int> m_chosen;
    bool m_scrollPending = false;
};
