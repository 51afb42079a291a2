/*
 * Implements the widgets that show and edit single properties of a measurement. They are loaded
 * through their constructors or setters and emit a change signal after a user edit; the combo
 * boxes and the spin box also emit it when code changes the entry or value, so loading code must
 * expect that. A point cell is built from two number cells and rebuilds its point when either
 * reports a change. The label box translates between a bit set and an entry index, and both
 * directions rely on the same order of entries, from bit 8 down.
 */
#include "app/measure/measure_cells.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/measure/texteditdialog.h"
#include "app/shell_helpers.h"

namespace
{

QString labelEntryText(int bit)
{
    switch (bit) {
    case 8:
        return g_ml->value("ids_sheet5") + " & " + g_ml->value("ids_width");
    case 7:
        return g_ml->value("ids_sheet3");
    case 6:
        return g_ml->value("ids_sheet9");
    case 5:
        return g_ml->value("ids_angle");
    case 4:
        return g_ml->value("ids_position");
    case 3:
        return g_ml->value("ids_sheet5");
    case 2:
        return g_ml->value("ids_labelaxis");
    case 1:
        return g_ml->value("ids_sheet4");
    default:
        return g_ml->value("ids_perimeter");
    }
}

} // namespace

// ---- Buttons ----

CButtonItem::CButtonItem(bool selected, QWidget *parent) : QPushButton(parent), m_selected(selected)
{
    setFlat(true);
    setStyleSheet("background-color:transparent");
    connect(this, &QPushButton::clicked, this, &CButtonItem::onClicked);
}

void CButtonItem::setSelected(const bool &selected)
{
    m_selected = selected;
}

void CButtonItem::onClicked()
{
    // setSelected() is virtual, so the derived button has changed its icon and the new state is
    // readable before the signal goes out.
    setSelected(!m_selected);
    emit buttonStateDidChange();
}

VisibleItem::VisibleItem(bool selected, QWidget *parent) : CButtonItem(selected, parent)
{
    // The base constructor stores the flag but sets no icon; this call does.
    setSelected(selected);
}

void VisibleItem::setSelected(const bool &selected)
{
    setIcon(QIcon(selected ? ":/images/visible.png" : ":/images/unvisible.png"));
    CButtonItem::setSelected(selected);
}

LockItem::LockItem(bool selected, QWidget *parent) : CButtonItem(selected, parent)
{
    setSelected(selected);
}

void LockItem::setSelected(const bool &selected)
{
    setIcon(QIcon(selected ? ":/images/lock.png" : ":/images/unlock.png"));
    CButtonItem::setSelected(selected);
}

// ---- Text and number cell ----

InfoBaseItem::InfoBaseItem(eItemType type, QWidget *parent)
    : QLabel(parent), m_type(type), m_edit(new QLineEdit(this))
{
    setAlignment(Qt::AlignCenter);
    m_edit->setReadOnly(true);
    m_edit->hide();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
    connect(m_edit, &QLineEdit::editingFinished, this, &InfoBaseItem::onEditingFinish);
}

void InfoBaseItem::setString(const QString &text)
{
    m_string = text;
    // The dashes stand for a null string in a non-editable cell. An editable cell stays blank, as
    // the editor starts from the shown text and would otherwise offer the dashes.
    setText(text.isNull() && !m_editable ? QStringLiteral("--") : text);
}

void InfoBaseItem::setNumber(const double &number)
{
    m_number = number;
    // Only the display is rounded: 3.14159 shows as 3.14 while number() still returns the full
    // value. Negative numbers, such as the initial -1, show as dashes.
    setText(number < 0 ? QStringLiteral("--") : QString("%1").arg(number, 0, 'f', 2));
}

void InfoBaseItem::setLock(bool lock)
{
    m_lock = lock;
    // A locked cell also looks locked; the flag alone keeps it from editing.
    setEnabled(!lock);
}

void InfoBaseItem::setEditState(bool edit)
{
    if (!m_editable || m_lock)
        return;
    // The text kind is edited in a modal dialog that is finished when exec() returns, so there is
    // no separate closing step and a call with false does nothing.
    if (m_type == eItemText) {
        if (!edit)
            return;
        auto *dialog = new TextEditDialog(text(), this);
        const bool accepted = dialog->exec() == QDialog::Accepted;
        const QString entered = dialog->getTextString();
        delete dialog;
        if (accepted && entered != text()) {
            setString(entered);
            emit contentDidChange();
        }
        return;
    }
    if (edit) {
        m_editing = true;
        m_edit->show();
        m_edit->setReadOnly(false);
        m_edit->setText(text());
        m_edit->selectAll();
        m_edit->setFocus();
        return;
    }
    // editingFinished comes on Return and again on the focus loss that hiding causes.
    if (!m_editing)
        return;
    // Cleared before hide(), because the focus loss can re-enter this method and must find the
    // edit already closed.
    m_editing = false;
    m_edit->hide();
    m_edit->setReadOnly(true);
    const QString typed = m_edit->text();
    // Leaving the text alone keeps the stored number unrounded and emits nothing.
    if (typed == text())
        return;
    if (m_type == eItemString) {
        setString(typed);
    } else {
        bool ok = false;
        const double value = singleByteCharSet(typed).trimmed().toDouble(&ok);
        // "nan" and "inf" parse, but are no coordinates or lengths.
        if (ok && std::isfinite(value))
            setNumber(value);
    }
    emit contentDidChange();
}

void InfoBaseItem::onEditingFinish()
{
    setEditState(false);
}

// ---- Point cell ----

InfoPointItem::InfoPointItem(QWidget *parent)
    : QWidget(parent), m_x(new InfoBaseItem(eItemNumber, this)),
      m_y(new InfoBaseItem(eItemNumber, this)), m_open(new QLabel("(", this)),
      m_comma(new QLabel(",", this)), m_close(new QLabel(")", this))
{
    m_open->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_close->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(5, 0, 5, 0);
    layout->addWidget(m_open, 1);
    layout->addWidget(m_x, 4);
    layout->addWidget(m_comma, 0);
    layout->addWidget(m_y, 4);
    layout->addWidget(m_close, 1);
    connect(m_x, &InfoBaseItem::contentDidChange, this, &InfoPointItem::onBaseContentChanged);
    connect(m_y, &InfoBaseItem::contentDidChange, this, &InfoPointItem::onBaseContentChanged);
    setPoint(std::nullopt);
}

void InfoPointItem::setPoint(const std::optional<QPointF> &point)
{
    m_point = point;
    const bool none = !point;
    m_open->setVisible(!none);
    m_comma->setVisible(!none);
    m_y->setVisible(!none);
    m_close->setVisible(!none);
    if (none) {
        m_x->setNumber(-1);
        return;
    }
    m_x->setNumber(point->x());
    m_y->setNumber(point->y());
}

// Starts the editor of x or y. Both cells are created non-editable, so nothing happens until
// setEditable(true) has been called on the chosen one.
void InfoPointItem::beginEdit(bool first)
{
    (first ? m_x : m_y)->setEditState(true);
}

void InfoPointItem::onBaseContentChanged()
{
    // Only a point can be edited; the origin is one like any other.
    if (!m_point)
        return;
    // Both coordinates are read back though only one was edited; the other number cell still holds
    // its value in full.
    setPoint(QPointF(m_x->number(), m_y->number()));
    emit pointChannged();
}

// ---- Pen editors ----

PenWidthItem::PenWidthItem(int width, QWidget *parent) : QSpinBox(parent)
{
    // The range must come first, as it limits the value: 12 becomes 8. Connecting last keeps the
    // initial value from emitting the signal.
    setRange(0, 8);
    setValue(width);
    connect(this, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &PenWidthItem::penWidthDidChange);
}

const QStringList &PenColorItem::colorNames()
{
    // The position in this list is the entry index. The swatches, the search and currentColor()
    // all use it, so a new name shifts every entry after it.
    static const QStringList names = {
        "red",      "brown",  "darkred",    "orangered", "pink",        "deeppink", "purple",
        "indigo",   "yellow", "gold",       "darkgreen", "forestgreen", "green",    "lime",
        "darkblue", "blue",   "mediumblue", "lightblue", "gray",        "black",    "white"};
    return names;
}

PenColorItem::PenColorItem(QColor color, QWidget *parent) : QComboBox(parent)
{
    setIconSize(QSize(64, 16));
    for (const QString &name : colorNames()) {
        QPixmap swatch(64, 14);
        swatch.fill(QColor(name));
        addItem(QIcon(swatch), QString());
    }
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PenColorItem::penColorDidChange);
    setPenColor(color);
}

void PenColorItem::setPenColor(const QColor &color)
{
    setCurrentIndex(getColorFromQColor(color));
}

int PenColorItem::getColorFromQColor(QColor color) const
{
    const QStringList &names = colorNames();
    for (int i = 0; i < names.size(); ++i)
        if (compareColors(QColor(names[i]), color))
            return i;
    return 0;
}

bool PenColorItem::compareColors(QColor a, QColor b)
{
    // Alpha is ignored, so a translucent red still matches the opaque entry.
    return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue();
}

QColor PenColorItem::currentColor() const
{
    const int i = currentIndex();
    return QColor(colorNames().value(i < 0 ? 0 : i));
}

PenStyleItem::PenStyleItem(ePenStyle style, QWidget *parent) : QComboBox(parent)
{
    setIconSize(QSize(64, 16));
    for (const char *icon :
         {":/images/line_solid.png", ":/images/line_dashed.png", ":/images/line_dotted.png",
          ":/images/line_dash_dot.png", ":/images/line_dash_dot_dot.png"})
        addItem(QIcon(icon), QString());
    // The enum value is the entry index, so the icons above must stay in the order of ePenStyle.
    setCurrentIndex(style);
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PenStyleItem::penStyleDidChange);
}

// ---- Label choice ----

LabelItem::LabelItem(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    addItem(g_ml->value("ids_none"));
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LabelItem::onCurrentIndexChanged);
}

void LabelItem::setShapeLabel(const tagShapeLabel &labels)
{
    if (labels.flags == 0 || labels == m_labels)
        return;
    // Entry 0 stays. If the current entry is removed, the box moves to an earlier one and
    // onCurrentIndexChanged() rewrites m_shown, so setShowLabel() has to follow a change of the
    // set.
    while (count() > 1)
        removeItem(count() - 1);
    addItem(g_ml->value("ids_allsupport"));
    m_labels = labels;
    for (int bit = 8; bit >= 0; --bit)
        if (labels.flags & (1u << bit))
            addItem(labelEntryText(bit));
}

int LabelItem::widthForAnyEntry() const
{
    const QFontMetrics metrics = fontMetrics();
    QStringList entries = {g_ml->value("ids_none"), g_ml->value("ids_allsupport")};
    for (int bit = 0; bit <= 8; ++bit)
        entries << labelEntryText(bit);
    int text = 0;
    // The box measures its entries by their bounding boxes, a pixel wider at times.
    for (const QString &entry : entries)
        text =
            std::max({text, metrics.horizontalAdvance(entry), metrics.boundingRect(entry).width()});
    // The box around the text as the style draws it: frame, margins and the arrow.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()
        ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(text, metrics.height()), this)
        .width();
}

void LabelItem::setShowLabel(const tagShapeLabel &shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    int entry = 0;
    if (shown.flags == 0) {
        entry = 0;
    } else if (shown == m_labels) {
        entry = 1;
    } else {
        int above = 0;
        // Counts the supported bits above the first shown one. With bits 4 and 3 supported and
        // only 3 shown, bit 4 makes above 1 and bit 3 gives entry 2 + 1 = 3.
        for (int bit = 8; bit >= 0; --bit) {
            const quint32 b = 1u << bit;
            if (!(m_labels.flags & b))
                continue;
            if (shown.flags & b) {
                entry = 2 + above;
                break;
            }
            ++above;
        }
    }
    setCurrentIndex(entry);
}

void LabelItem::onCurrentIndexChanged(int index)
{
    // -1, the index of a box without a current entry, counts as none.
    if (index <= 0) {
        m_shown = tagShapeLabel{};
    } else if (index == 1) {
        m_shown = m_labels;
    } else {
        // The inverse of the count in setShowLabel(): with bits 4 and 3 supported, index 3 gives n
        // = 2, bit 4 lowers it to 1 and bit 3 to 0, so m_shown becomes 0x008.
        int n = index - 1;
        for (int bit = 8; bit >= 0; --bit) {
            const quint32 b = 1u << bit;
            if ((m_labels.flags & b) && --n == 0) {
                m_shown = tagShapeLabel{b};
                break;
            }
        }
    }
    emit labelStatesDidChange();
}
