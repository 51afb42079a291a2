#pragma once
// Options page: a check list of the measurement table's columns; row i stands for column i.
// The first three (visibility, lock, kind) are always shown and cannot be unchecked.

#include <QList>
#include <QWidget>

class QListWidget;
class QListWidgetItem;

class WxOptionPanel : public QWidget
{
    Q_OBJECT
public:
    explicit WxOptionPanel(QWidget *parent = nullptr);

    // Ignored unless states has one entry per row.
    void setStates(const QList<bool> &states);
    QList<bool> getStates() const;

private slots:
    void onItemClicked(QListWidgetItem *item);

private:
    friend struct WxOptionPanelTestAccess;
    QListWidget *m_list;
};
