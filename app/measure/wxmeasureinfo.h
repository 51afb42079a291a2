#pragma once
// The measurement result table. This keeps its rows as records and shows them in a plain
// table; editing, choice handling and keys come with the measurement work. GUI thread only.

#include <QList>
#include <QWidget>

#include "app/measure/measure_types.h"
#include "app/measure/shape_item.h"

class QKeyEvent;
class QTableWidget;

class WxMeasureInfo : public QWidget
{
    Q_OBJECT
public:
    explicit WxMeasureInfo(QWidget *parent = nullptr);

    // Shows column i when flag i is set; a list of another length than the 19 columns is
    // ignored.
    void setShapeItemStates(const QList<bool> &states);
    void addShapeItem(const tagShapeItem &item);
    // -1 removes every row.
    void rmShapeItem(const int &index);
    void updateShapeItem(const tagShapeItem &item);
    tagShapeItem getShapeItem(int index) const;
    void choseShapeItem(const int &index, bool single);
    void choseAllShapes(bool on);
    void cancelChose(bool on);
    void handleKeyPressEvent(QKeyEvent *event, bool fromTable);
    void handleKeyReleaseEvent(QKeyEvent *event);

    const QList<tagShapeItem> &getShapeItemList() const { return m_items; }
    int rowCount() const { return m_items.size(); }

signals:
    void postTableMsg(eMMsg msg, int value);

private:
    friend struct WxMeasureInfoTestAccess;
    void refillRow(int row);

    QList<tagShapeItem> m_items;
    QTableWidget *m_table;
};
