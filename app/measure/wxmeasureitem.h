#pragma once
// One editor cell of the measurement table or the property dialog: one inner editor chosen by
// the cell kind behind one interface. Setters and getters of another kind are ignored, so a
// table can write a whole record into a row without asking each cell what it is.

#include <optional>

#include <QPointF>
#include <QWidget>

#include "app/measure/measure_cells.h"

class WxMeasureItem : public QWidget
{
    Q_OBJECT
public:
    WxMeasureItem(eItemType type, QWidget *parent);

    eItemType itemType() const { return m_type; }
    QWidget *innerWidget() const { return m_inner; }

    void setContent(const bool &on);
    void setContent(const int &width);
    void setContent(const ePenStyle &style);
    void setContent(const QColor &color);
    void setContent(const QString &text);
    void setContent(const double &number);
    // Absent: the shape has no such point, and the cell shows "--".
    void setContent(const std::optional<QPointF> &point);
    void setContent(const tagShapeLabel &shown);
    // A literal would otherwise pick the bool overload.
    void setContent(const char *) = delete;
    void setLabelContent(const tagShapeLabel &labels);

    void getContent(bool *on) const;
    void getContent(int *width) const;
    void getContent(tagShapeLabel *shown) const;
    void getContent(QColor *color) const;
    void getContent(ePenStyle *style) const;
    void getContent(QString *text) const;
    void getContent(double *number) const;
    void getContent(std::optional<QPointF> *point) const;

    void setEditable(const bool &editable);
    void setLock(const bool &lock);
    bool isLocked() const { return m_lock; }
    bool isEditable() const { return m_editable; }
    // Starts the in-place editor; pos is relative to the cell.
    void beginEdit(QPoint pos);

signals:
    void contentChanged();

private:
    eItemType m_type;
    QWidget *m_inner = nullptr;
    bool m_lock = false;
    bool m_editable = false;
};
