#pragma once
// The small editors inside the cells of the measurement table and the property dialog: the
// visibility and lock buttons, the label choice, the pen width, colour and style editors, the
// text and number cell and the point cell. WxMeasureItem wraps one of them per cell. GUI thread
// only.

#include <optional>

#include <QComboBox>
#include <QLabel>
#include <QPointF>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>

#include "app/measure/measure_types.h"
#include "app/measure/shape_item.h"

class QLineEdit;

// Kind of an editor cell; the numbers are those itemType() answers for a column header.
enum eItemType : int {
    eItemVisible = 0,
    eItemLock = 1,
    eItemLabel = 2,
    eItemPenWidth = 3,
    eItemPenColor = 4,
    eItemPenStyle = 5,
    eItemString = 6,
    eItemText = 7,
    eItemNumber = 8,
    eItemPoint = 9,
};

class CButtonItem : public QPushButton
{
    Q_OBJECT
public:
    CButtonItem(bool selected, QWidget *parent);
    virtual void setSelected(const bool &selected);
    bool isSelected() const { return m_selected; }

signals:
    void buttonStateDidChange();

public slots:
    void onClicked();

private:
    bool m_selected = false;
};

class VisibleItem : public CButtonItem
{
    Q_OBJECT
public:
    VisibleItem(bool selected, QWidget *parent);
    void setSelected(const bool &selected) override;
};

class LockItem : public CButtonItem
{
    Q_OBJECT
public:
    LockItem(bool selected, QWidget *parent);
    void setSelected(const bool &selected) override;
};

// A string (kinds 6 and 7) or a number (kind 8) shown as text and edited in a line editor over
// the label, or for kind 7 in a TextEditDialog.
class InfoBaseItem : public QLabel
{
    Q_OBJECT
public:
    InfoBaseItem(eItemType type, QWidget *parent);

    void setString(const QString &text);
    void setNumber(const double &number);
    void setEditState(bool edit);
    void setEditable(bool editable) { m_editable = editable; }
    void setLock(bool lock);

    const QString &string() const { return m_string; }
    double number() const { return m_number; }
    bool isEditing() const { return m_editing; }
    QLineEdit *lineEdit() const { return m_edit; }

signals:
    void contentDidChange();

public slots:
    void onEditingFinish();

private:
    eItemType m_type;
    bool m_editable = false;
    bool m_lock = false;
    bool m_editing = false;
    QLineEdit *m_edit;
    QString m_string;
    double m_number = -1;
};

class InfoPointItem : public QWidget
{
    Q_OBJECT
public:
    explicit InfoPointItem(QWidget *parent);

    // Absent: "--", nothing to edit.
    void setPoint(const std::optional<QPointF> &point);
    std::optional<QPointF> point() const { return m_point; }
    void beginEdit(bool first);
    InfoBaseItem *xItem() const { return m_x; }
    InfoBaseItem *yItem() const { return m_y; }

signals:
    void pointChannged();

public slots:
    void onBaseContentChanged();

private:
    std::optional<QPointF> m_point;
    InfoBaseItem *m_x;
    InfoBaseItem *m_y;
    QLabel *m_open;
    QLabel *m_comma;
    QLabel *m_close;
};

class PenWidthItem : public QSpinBox
{
    Q_OBJECT
public:
    PenWidthItem(int width, QWidget *parent);

signals:
    void penWidthDidChange();
};

class PenColorItem : public QComboBox
{
    Q_OBJECT
public:
    PenColorItem(QColor color, QWidget *parent);

    // The 21 colour names in entry order.
    static const QStringList &colorNames();
    void setPenColor(const QColor &color);
    // Entry of the first name with the same red, green and blue; 0 when none matches.
    int getColorFromQColor(QColor color) const;
    static bool compareColors(QColor a, QColor b);
    // The colour named by the current entry.
    QColor currentColor() const;

signals:
    void penColorDidChange();
};

class PenStyleItem : public QComboBox
{
    Q_OBJECT
public:
    PenStyleItem(ePenStyle style, QWidget *parent);

signals:
    void penStyleDidChange();
};

// "None", "All support", then one entry per supported label from bit 8 down; all texts from
// the string table.
class LabelItem : public QComboBox
{
    Q_OBJECT
public:
    explicit LabelItem(QWidget *parent);

    // The width at which every entry the box can ever hold shows whole, whatever label set it
    // gets later: the table sizes its column by it before any set is known.
    int widthForAnyEntry() const;

    void setShapeLabel(const tagShapeLabel &labels);
    void setShowLabel(const tagShapeLabel &shown);
    tagShapeLabel shapeLabel() const { return m_labels; }
    tagShapeLabel showLabel() const { return m_shown; }

signals:
    void labelStatesDidChange();

public slots:
    void onCurrentIndexChanged(int index);

private:
    tagShapeLabel m_labels;
    tagShapeLabel m_shown;
};
