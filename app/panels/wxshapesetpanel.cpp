/*
 * Builds a tree with one pen editor per shape kind and keeps shapeProps, the list its owner reads,
 * in step with the editors. setProps and the default button fill list and editors together,
 * cutting the kind's change signal while its editor is written. A user's edit travels the other
 * way, from a WxMeasureItem through treeItemChanged to onTreeItemChanged, which stores all three
 * values. Entry i of the list belongs to top-level row i of the tree, so neither may be reordered
 * alone.
 */
#include "app/panels/wxshapesetpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/measure/wxmeasureitem.h"
#include "app/shape_vocabulary.h"

namespace
{

// Sets the kind and its colour only; the other fields keep whatever tagShapeProperty starts with.
tagShapeProperty defaultRow(int kind)
{
    tagShapeProperty row;
    row.type = kind;
    row.color = getDefColor(eShapeType(kind));
    return row;
}

} // namespace

PropTreeItem::PropTreeItem(int width, QColor color, ePenStyle style, QWidget *parent)
    : QWidget(parent), m_width(new WxMeasureItem(eItemPenWidth, nullptr)),
      m_color(new WxMeasureItem(eItemPenColor, nullptr)),
      m_style(new WxMeasureItem(eItemPenStyle, nullptr))
{
    auto *box = new QGroupBox;
    auto *grid = new QGridLayout(box);
    grid->setSpacing(0);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->addWidget(new QLabel(g_ml->value("ids_linewidth")), 0, 0);
    grid->addWidget(new QLabel(g_ml->value("ids_linecolor")), 1, 0);
    grid->addWidget(new QLabel(g_ml->value("ids_linestyle")), 2, 0);
    grid->addWidget(m_width, 0, 1);
    grid->addWidget(m_color, 1, 1);
    grid->addWidget(m_style, 2, 1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
    for (WxMeasureItem *w : {m_width, m_color, m_style}) {
        w->setEditable(true);
        connect(w, &WxMeasureItem::contentChanged, this, &PropTreeItem::treeItemChanged);
    }
    // The fill runs with the editors already connected, but nobody can listen to treeItemChanged
    // during construction, so it is not taken for an edit.
    setValues(width, color, style);
}

void PropTreeItem::setValues(int width, const QColor &color, ePenStyle style)
{
    m_width->setContent(width);
    m_color->setContent(color);
    m_style->setContent(style);
}

// The getters start from a plain value (0, an invalid colour, a solid line), which is returned if
// getContent writes nothing.
int PropTreeItem::getWidth() const
{
    int width = 0;
    m_width->getContent(&width);
    return width;
}

QColor PropTreeItem::getColor() const
{
    QColor color;
    m_color->getContent(&color);
    return color;
}

ePenStyle PropTreeItem::getStyle() const
{
    ePenStyle style = ePenSolid;
    m_style->getContent(&style);
    return style;
}

WxShapeSetPanel::WxShapeSetPanel(QWidget *parent) : QWidget(parent), m_tree(new QTreeWidget)
{
    initTree();
    auto *button = new QPushButton(g_ml->value("ids_default"));
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(g_ml->value("IDD_PROP.set")));
    row->addStretch();
    row->addWidget(button);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addLayout(row);
    layout->addWidget(m_tree);
    connect(button, &QPushButton::clicked, this, &WxShapeSetPanel::onDefBtnClicked);
}

void WxShapeSetPanel::initTree()
{
    m_tree->header()->hide();
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    for (int kind = 0; kind < kKinds; ++kind) {
        auto *top = new QTreeWidgetItem(m_tree, {typeToStringFull(eShapeType(kind))});
        auto *child = new QTreeWidgetItem(top);
        // Made without a parent because setItemWidget hands the editor to the tree. The red pen is
        // a placeholder until setProps.
        auto *editor = new PropTreeItem(0, QColor("red"), ePenSolid, nullptr);
        m_tree->setItemWidget(child, 0, editor);
        connect(editor, &PropTreeItem::treeItemChanged, this, &WxShapeSetPanel::onTreeItemChanged);
    }
    m_tree->expandAll();
}

// The editor sits on the first child of the kind's top-level row; null when the row or its editor
// is missing, which callers must check.
PropTreeItem *WxShapeSetPanel::item(int kind) const
{
    QTreeWidgetItem *top = m_tree->topLevelItem(kind);
    if (!top || top->childCount() == 0)
        return nullptr;
    return qobject_cast<PropTreeItem *>(m_tree->itemWidget(top->child(0), 0));
}

// Turning on twice still leaves one connection, so an edit is stored once.
void WxShapeSetPanel::listen(int kind, bool on)
{
    PropTreeItem *editor = item(kind);
    if (!editor)
        return;
    if (on)
        connect(editor, &PropTreeItem::treeItemChanged, this, &WxShapeSetPanel::onTreeItemChanged,
                Qt::UniqueConnection);
    else
        disconnect(editor, &PropTreeItem::treeItemChanged, this,
                   &WxShapeSetPanel::onTreeItemChanged);
}

// A list of 22 entries gains rows for kinds 22, 23 and 24; entries beyond kKinds stay in the list
// but have no editor.
void WxShapeSetPanel::setProps(const QList<tagShapeProperty> &props)
{
    if (&props != &shapeProps)
        shapeProps = props;
    // A list from an older settings file may be short: every kind still gets a row.
    while (shapeProps.size() < kKinds)
        shapeProps << defaultRow(shapeProps.size());
    for (int kind = 0; kind < kKinds; ++kind) {
        listen(kind, false);
        // p refers into the list that onTreeItemChanged writes. Were the signal still connected, a
        // report after the new width would store the old colour and style over p before they are
        // shown.
        const tagShapeProperty &p = shapeProps[kind];
        if (PropTreeItem *editor = item(kind))
            editor->setValues(p.width, p.color, ePenStyle(p.style));
        listen(kind, true);
    }
}

// Rebuilds the list from nothing, so it ends with exactly kKinds entries in kind order.
void WxShapeSetPanel::onDefBtnClicked()
{
    shapeProps.clear();
    for (int kind = 0; kind < kKinds; ++kind) {
        listen(kind, false);
        const tagShapeProperty row = defaultRow(kind);
        if (PropTreeItem *editor = item(kind))
            editor->setValues(0, row.color, ePenSolid);
        shapeProps << row;
        listen(kind, true);
    }
}

// Finds the kind by comparing the sender with each row's editor, so it works only when called
// through the signal.
void WxShapeSetPanel::onTreeItemChanged()
{
    auto *editor = qobject_cast<PropTreeItem *>(sender());
    if (!editor)
        return;
    for (int kind = 0; kind < kKinds; ++kind) {
        if (item(kind) != editor)
            continue;
        // Edits made before the list is filled have no entry to go to and are dropped.
        if (kind >= shapeProps.size())
            return;
        shapeProps[kind].width = editor->getWidth();
        shapeProps[kind].color = editor->getColor();
        shapeProps[kind].style = editor->getStyle();
        return;
    }
}
