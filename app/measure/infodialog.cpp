/*
 * Moves one shape record into widgets and reads it back. setShapeItem() keeps the record as a
 * baseline and fills the widgets; curShapeItem() copies that baseline and overwrites what the
 * widgets supply, so values the shape lacks stay absent; onAccepted() compares the two and accepts
 * only a real change. The measurement table holds its editors in column 0, one row for each Row
 * value, and both filling and reading address them by that number.
 */
#include "app/measure/infodialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/measure/infotable.h"
#include "app/measure/wxmeasureitem.h"
#include "app/measure/wxshape.h"
#include "app/shape_vocabulary.h"

namespace
{

// Rows of the measurement table.
enum Row {
    // The constructor creates the cells in the order of getMeasureList(), so these values must
    // follow the same order, or contents would land in the wrong editor.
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
    kRows
};

QPointF clampToImage(QPointF p)
{
    // Both borders are allowed: with m_fW = 640, x = -5 becomes 0 and x = 700 becomes 640.
    p.setX(qBound(0.0, p.x(), double(WxShape::m_fW)));
    p.setY(qBound(0.0, p.y(), double(WxShape::m_fH)));
    return p;
}

} // namespace

// m_headers must stay declared before m_table, which is built from it, since members are
// initialised in declaration order. The widgets start without a parent and get one when the
// layouts are installed.
InfoDialog::InfoDialog(QWidget *parent)
    : QDialog(parent), m_headers(getMeasureList(true)), m_typeLabel(new QLabel("type")),
      m_nameEdit(new QLineEdit), m_visibleBox(new QCheckBox(g_ml->value("ids_layer0"))),
      m_lockBox(new QCheckBox(g_ml->value("ids_lock"))),
      m_table(new InfoTable(m_headers, false, nullptr)), m_widthItem(new PenWidthItem(0, nullptr)),
      m_colorItem(new PenColorItem(QColor("red"), nullptr)),
      m_styleItem(new PenStyleItem(ePenSolid, nullptr))
{
    auto *basic = new QGroupBox(g_ml->value("ids_basic"));
    auto *basicGrid = new QGridLayout(basic);
    basicGrid->addWidget(new QLabel(g_ml->value("ids_type")), 0, 0);
    basicGrid->addWidget(m_typeLabel, 0, 1);
    basicGrid->addWidget(new QLabel(g_ml->value("ids_name")), 1, 0);
    basicGrid->addWidget(m_nameEdit, 1, 1);
    basicGrid->addWidget(m_visibleBox, 2, 0);
    basicGrid->addWidget(m_lockBox, 2, 1);

    // The table takes ownership of these cell widgets. Filling and reading cast them back to
    // WxMeasureItem, so each row in use needs one.
    for (int r = 0; r < m_headers.size(); ++r)
        m_table->setCellWidget(r, 0, new WxMeasureItem(eItemType(itemType(m_headers[r])), nullptr));
    // The header gets the width that the 140 pixel value column leaves: a hint of 400 gives 260.
    // qMax() prevents a negative width when the hint is below 140.
    m_table->verticalHeader()->setFixedWidth(qMax(0, m_table->sizeHint().width() - 140));
    m_table->setColumnWidth(0, 140);
    auto *measure = new QGroupBox;
    auto *measureLayout = new QVBoxLayout(measure);
    measureLayout->addWidget(m_table);

    auto *appearance = new QGroupBox(g_ml->value("ids_appearance"));
    auto *penGrid = new QGridLayout(appearance);
    penGrid->addWidget(new QLabel(g_ml->value("ids_linewidth")), 0, 0);
    penGrid->addWidget(new QLabel(g_ml->value("ids_linecolor")), 1, 0);
    penGrid->addWidget(new QLabel(g_ml->value("ids_linestyle")), 2, 0);
    penGrid->addWidget(m_widthItem, 0, 1);
    penGrid->addWidget(m_colorItem, 1, 1);
    penGrid->addWidget(m_styleItem, 2, 1);

    auto *cancel = new QPushButton(g_ml->value("ids_cancel"));
    // Push buttons in a dialog are auto-default, so Enter could otherwise press Cancel, which
    // comes first in the row.
    cancel->setAutoDefault(false);
    auto *ok = new QPushButton(g_ml->value("ids_ok"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(basic);
    layout->addWidget(measure);
    layout->addWidget(appearance);
    layout->addLayout(buttons);

    setWindowTitle(g_ml->value("ids_property"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint &
                   ~Qt::WindowMaximizeButtonHint);
    connect(m_lockBox, &QCheckBox::toggled, this, &InfoDialog::onLockBoxToggled);
    connect(ok, &QPushButton::released, this, &InfoDialog::onAccepted);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);
    // Read last, when all widgets are in the layout. Rows hidden later do not resize the dialog.
    setFixedSize(sizeHint());
}

// Counts rows from the top of the table, while fillTableItems() adds an offset; the two agree
// because setShapeItem() passes 0, 0.
WxMeasureItem *InfoDialog::cell(int row) const
{
    return qobject_cast<WxMeasureItem *>(m_table->cellWidget(row, 0));
}

void InfoDialog::setShapeItem(const tagShapeItem &item)
{
    // The baseline for curShapeItem() and for the comparison in onAccepted().
    m_shapeItem = item;
    m_typeLabel->setText(typeToString(eShapeType(item.type)));
    m_nameEdit->setText(item.name);
    m_visibleBox->setChecked(item.visible);
    m_lockBox->setChecked(item.lock);
    // toggled() does not come when the box keeps its state; the editors follow it anyway.
    onLockBoxToggled(item.lock);
    m_widthItem->setValue(item.penWidth);
    m_colorItem->setPenColor(item.penColor);
    // The style number is used directly as the combo index, here and when reading back, so the
    // entries must keep the order of the stored numbers.
    m_styleItem->setCurrentIndex(item.penStyle);
    fillTableItems(0, 0, item);
}

void InfoDialog::fillTableItems(int row, int column, const tagShapeItem &item)
{
    // Leaves no cell current, as its row may be hidden below.
    m_table->setCurrentCell(-1, -1);
    auto at = [&](int r) {
        return qobject_cast<WxMeasureItem *>(m_table->cellWidget(row + r, column));
    };
    // A negative value means that the shape has no such quantity and hides the row; zero is shown.
    // The content is set in either case, so a hidden cell is also given the new record's value.
    auto number = [&](int r, double value) {
        m_table->setRowHidden(row + r, value < 0);
        at(r)->setEditable(false);
        at(r)->setContent(value);
    };
    // An empty optional hides the row, and a point that is present can be edited.
    auto point = [&](int r, const std::optional<QPointF> &p) {
        m_table->setRowHidden(row + r, !p);
        at(r)->setEditable(p.has_value());
        at(r)->setContent(p);
    };
    m_table->setRowHidden(row + kLabel, false);
    at(kLabel)->setEditable(true);
    at(kLabel)->setLabelContent(item.labels);
    at(kLabel)->setContent(item.showLabels);
    // Tests for null, not for empty: an empty text still gets an editable row, while a null one
    // means there is no text to edit.
    m_table->setRowHidden(row + kText, item.text.isNull());
    at(kText)->setEditable(!item.text.isNull());
    at(kText)->setContent(item.text);
    point(kCenter, item.center);
    point(kStart, item.start);
    point(kEnd, item.end);
    number(kDiameter, item.diameter);
    number(kPerimeter, item.perimeter);
    number(kArea, item.area);
    // The length is measured, never typed: nothing applies it and the CSV writes it verbatim.
    m_table->setRowHidden(row + kLength, item.length.isNull());
    at(kLength)->setEditable(false);
    at(kLength)->setContent(item.length);
    number(kAngle, item.angle);
    number(kDistance, item.distance);
    number(kWidth, item.width);
}

tagShapeItem InfoDialog::curShapeItem()
{
    // Starting from the baseline carries over what no editor supplies, such as the type.
    tagShapeItem r = m_shapeItem;
    r.name = m_nameEdit->text();
    r.visible = m_visibleBox->isChecked();
    r.lock = m_lockBox->isChecked();
    r.penWidth = m_widthItem->value();
    r.penColor = m_colorItem->currentColor();
    r.penStyle = m_styleItem->currentIndex();
    cell(kLabel)->getContent(&r.showLabels);
    QString text;
    cell(kText)->getContent(&text);
    // Null means that the cell gave no text, so the old one stays; a text cleared to empty is not
    // null and does replace it.
    if (!text.isNull())
        r.text = text;
    QString length;
    cell(kLength)->getContent(&length);
    if (!length.isNull())
        r.length = length;
    // Pairs each row with a pointer into r, so that one loop can write straight into the result.
    const struct {
        int row;
        std::optional<QPointF> *field;
    } points[] = {{kCenter, &r.center}, {kStart, &r.start}, {kEnd, &r.end}};
    for (const auto &p : points) {
        std::optional<QPointF> v;
        cell(p.row)->getContent(&v);
        // The record must have the point already: an edit can shift a point within the image but
        // not add one to a shape that lacks it.
        if (v && *p.field)
            *p.field = clampToImage(*v);
    }
    const struct {
        int row;
        double *field;
    } numbers[] = {{kDiameter, &r.diameter}, {kPerimeter, &r.perimeter}, {kArea, &r.area},
                   {kAngle, &r.angle},       {kDistance, &r.distance},   {kWidth, &r.width}};
    for (const auto &n : numbers) {
        // Starts at the mark for no value, so a cell that supplies nothing leaves the field as it
        // was.
        double v = -1;
        cell(n.row)->getContent(&v);
        if (v >= 0)
            *n.field = v;
    }
    return r;
}

void InfoDialog::onAccepted()
{
    const tagShapeItem edited = curShapeItem();
    // With nothing changed, OK ends like Cancel, and the caller of exec() sees a rejection and has
    // nothing to apply.
    if (edited == m_shapeItem) {
        reject();
        return;
    }
    // Stored before accept(), so the edited record is in place when exec() returns.
    m_shapeItem = edited;
    accept();
}

void InfoDialog::onLockBoxToggled(bool locked)
{
    // The lock box is left out on purpose of the list, since a locked shape could not be unlocked
    // here otherwise. Disabled editors keep their values, and curShapeItem() still reads them.
    for (QWidget *w : std::initializer_list<QWidget *>{m_visibleBox, m_nameEdit, m_table,
                                                       m_widthItem, m_colorItem, m_styleItem})
        w->setEnabled(!locked);
}
