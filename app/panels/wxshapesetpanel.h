#pragma once
// Options page: the default pen (width, colour, style) of every shape kind that a new
// measurement shape takes. One PropTreeItem per kind holds the three editors.

#include <QColor>
#include <QList>
#include <QWidget>

#include "app/measure/measure_types.h"

class QTreeWidget;
class WxMeasureItem;

class PropTreeItem : public QWidget
{
    Q_OBJECT
public:
    PropTreeItem(int width, QColor color, ePenStyle style, QWidget *parent);

    int getWidth() const;
    QColor getColor() const;
    ePenStyle getStyle() const;
    void setValues(int width, const QColor &color, ePenStyle style);

signals:
    void treeItemChanged();

private:
    WxMeasureItem *m_width;
    WxMeasureItem *m_color;
    WxMeasureItem *m_style;
};

class WxShapeSetPanel : public QWidget
{
    Q_OBJECT
public:
    // One row per shape kind 0 to 24.
    static constexpr int kKinds = 25;

    explicit WxShapeSetPanel(QWidget *parent = nullptr);

    // Shows entry i in the editors of kind i; a shorter list is padded with default rows.
    void setProps(const QList<tagShapeProperty> &props);

    // Entry i for shape kind i; the owner reads it when the options dialog is accepted.
    QList<tagShapeProperty> shapeProps;

private slots:
    void onDefBtnClicked();
    void onTreeItemChanged();

private:
    friend struct WxShapeSetPanelTestAccess;
    void initTree();
    PropTreeItem *item(int kind) const;
    void listen(int kind, bool on);

    QTreeWidget *m_tree;
};
