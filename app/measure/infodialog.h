#pragma once
// The modal property sheet of one measurement shape: shows one record, lets the user change
// what may be changed, and hands back the edited record. It never touches the shape itself.

#include <QDialog>
#include <QStringList>

#include "app/measure/shape_item.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class InfoTable;
class PenColorItem;
class PenStyleItem;
class PenWidthItem;
class WxMeasureItem;

class InfoDialog : public QDialog
{
    Q_OBJECT
public:
    explicit InfoDialog(QWidget *parent);

    void setShapeItem(const tagShapeItem &item);
    // The record as the widgets show it now.
    tagShapeItem curShapeItem();
    void fillTableItems(int row, int column, const tagShapeItem &item);

    // After an accepted exec(): the edited record.
    tagShapeItem m_shapeItem;

public slots:
    void onLockBoxToggled(bool locked);
    void onAccepted();

private:
    friend struct InfoDialogTestAccess;
    WxMeasureItem *cell(int row) const;

    QStringList m_headers;
    QLabel *m_typeLabel;
    QLineEdit *m_nameEdit;
    QCheckBox *m_visibleBox;
    QCheckBox *m_lockBox;
    InfoTable *m_table;
    PenWidthItem *m_widthItem;
    PenColorItem *m_colorItem;
    PenStyleItem *m_styleItem;
};
