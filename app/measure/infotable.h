#pragma once
// The table of the result grid and of the property dialog: its cells are editor cells
// (WxMeasureItem). A timer tells a single click from a double click, and a click on a cell of
// the current row starts that cell's editor. GUI thread only.

#include <QModelIndex>
#include <QStringList>
#include <QTableWidget>

class QTimer;

class InfoTable : public QTableWidget
{
    Q_OBJECT
public:
    InfoTable(const QStringList &labels, const bool &horizontal, QWidget *parent);

    QTimer *clickTimer() const { return m_timer; }

signals:
    void tableCellSingleClicked(QModelIndex index);
    void tableCellDoubleClicked(QModelIndex index);

public slots:
    void onSingleClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QPersistentModelIndex m_index;
    int m_x = 0;
    int m_y = 0;
    QTimer *m_timer;
};
