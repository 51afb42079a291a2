/*
 * Keeps a table of calibrations in step with a list and provides two modal dialogs, one to edit an
 * entry and one to choose a resolution. In the panel, table row i shows calibrations[i], and the
 * edit, delete and clear paths change both sides together. Both dialogs validate in onAccept,
 * which shows a notice and stays open on bad input, so their getters are meant to be read only
 * after exec returns Accepted. Button and label texts come from g_ml, which must exist before any
 * of these widgets is built.
 */
#include "app/measure/wxcalibmanager.h"

#include <cmath>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/format_id_text.h"
#include "app/map_loader.h"
#include "app/wxmessagebox.h"

namespace
{

// Button flags for WxMessageBox: they are or-ed to offer both buttons, and the result of display
// is compared with one of them.
constexpr unsigned kCancel = 64, kOk = 128;

void showNotice(QWidget *parent, const QString &text)
{
    WxMessageBox box(parent, text, kOk, kOk);
    box.display();
}

// Takes a text id, not the text itself. Any result other than OK counts as a refusal.
bool confirmed(QWidget *parent, const char *id)
{
    WxMessageBox box(parent, g_ml->value(id), kCancel | kOk, kOk);
    return box.display() == kOk;
}

// The edit fields are filled with this text and parsed again on accept, so a value that passes
// through them has two decimals: 1234.567 comes back as 1234.57.
QString resolutionText(double resolution)
{
    return QString::number(resolution, 'f', 2);
}

QTableWidgetItem *centredItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return item;
}

// Editable with a read-only line: it looks like the fields beside it but takes no typing.
void makeReadOnlyField(QComboBox *combo)
{
    // A combo box has a line edit only while it is editable, so this must come before lineEdit()
    // is used.
    combo->setEditable(true);
    combo->lineEdit()->setReadOnly(true);
}

// The button row under both dialogs: stretch, Cancel, OK; both act on the release. Returns OK.
QPushButton *addButtonRow(QDialog *dialog, QVBoxLayout *layout)
{
    // Cancel is connected here because it acts alike in both dialogs; OK is left to the caller,
    // whose onAccept must check the input before the dialog may close.
    auto *cancel = new QPushButton(g_ml->value("ids_cancel"));
    cancel->setObjectName("cancel");
    // Push buttons in a dialog are auto-default; taking that from Cancel leaves OK as the button
    // that Enter presses.
    cancel->setAutoDefault(false);
    auto *ok = new QPushButton(g_ml->value("ids_ok"));
    ok->setObjectName("ok");
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::released, dialog, &QDialog::reject);
    return ok;
}

} // namespace

// ---- the calibration page -------------------------------------------------------------------

WxCalibManagerPanel::WxCalibManagerPanel(QWidget *parent)
    : QWidget(parent), m_table(new QTableWidget),
      m_editBtn(new QPushButton(g_ml->value("ids_edit"))),
      m_deleteBtn(new QPushButton(g_ml->value("ids_del"))),
      m_clearBtn(new QPushButton(g_ml->value("IDD_MAG.cla")))
{
    initCalibrationTable();
    // Both need a row to work on, so they wait for the first click on an item.
    m_editBtn->setEnabled(false);
    m_deleteBtn->setEnabled(false);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_editBtn);
    buttons->addWidget(m_deleteBtn);
    buttons->addWidget(m_clearBtn);
    buttons->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(m_table);
    layout->addLayout(buttons);

    connect(m_editBtn, &QPushButton::clicked, this, &WxCalibManagerPanel::onEditBtnClicked);
    connect(m_deleteBtn, &QPushButton::clicked, this, &WxCalibManagerPanel::onDeleteBtnClicked);
    connect(m_clearBtn, &QPushButton::clicked, this, &WxCalibManagerPanel::onClearBtnClicked);
}

void WxCalibManagerPanel::initCalibrationTable()
{
    m_table->setColumnCount(2);
    m_table->setHorizontalHeaderLabels({g_ml->value("ids_name"), g_ml->value("ids_res")});
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setDefaultSectionSize(20);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells are not edited in place: a change goes through the edit dialog, which validates it and
    // lets the list follow.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setCurrentCell(-1, -1);
    connect(m_table, &QTableWidget::itemClicked, this, &WxCalibManagerPanel::onItemClicked);
    connect(m_table, &QTableWidget::itemDoubleClicked, this,
            &WxCalibManagerPanel::onItemDoubleClicked);
}

// Goes from the last row up, so that removing one does not shift the rows still to be visited. The
// headers stay.
void WxCalibManagerPanel::removeAllRows()
{
    for (int row = m_table->rowCount() - 1; row >= 0; --row)
        m_table->removeRow(row);
}

void WxCalibManagerPanel::setCalibrations(const QList<Calibration> &list)
{
    removeAllRows();
    m_clearBtn->setEnabled(!list.isEmpty());
    // The member is public, so it may itself be passed in to refresh the table; there is then
    // nothing to copy.
    if (&list != &calibrations)
        calibrations = list;
    for (int i = 0; i < calibrations.size(); ++i) {
        m_table->insertRow(i);
        m_table->setItem(i, 0, centredItem(calibrations[i].magnification));
        m_table->setItem(i, 1, centredItem(resolutionText(calibrations[i].resolution)));
        // Highlights both cells of the last row. This leaves the current row, which editing and
        // deleting go by, as it was.
        if (i == calibrations.size() - 1) {
            m_table->item(i, 0)->setSelected(true);
            m_table->item(i, 1)->setSelected(true);
        }
    }
}

void WxCalibManagerPanel::onItemClicked(QTableWidgetItem *)
{
    m_editBtn->setEnabled(true);
    m_deleteBtn->setEnabled(true);
}

void WxCalibManagerPanel::onItemDoubleClicked(QTableWidgetItem *)
{
    editCalibration();
}

void WxCalibManagerPanel::onEditBtnClicked()
{
    editCalibration();
}

// Reached from the Edit button and from a double click. It works on the current row, and without
// one it does nothing.
void WxCalibManagerPanel::editCalibration()
{
    const int row = m_table->currentRow();
    if (row < 0 || row >= calibrations.size())
        return;
    // The dialog gets copies, so a cancelled edit leaves both the table and the list untouched.
    WxCalibEditDlg dialog(calibrations[row], calibrations, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const Calibration edited = dialog.getCalibration();
    m_table->item(row, 0)->setText(edited.magnification);
    m_table->item(row, 1)->setText(resolutionText(edited.resolution));
    calibrations[row] = edited;
}

void WxCalibManagerPanel::onDeleteBtnClicked()
{
    if (!confirmed(this, "ids_deleteitem"))
        return;
    // The same row index removes the list entry and the table row; dropping only one would make
    // later edits hit the wrong calibration.
    const int row = m_table->currentRow();
    if (row >= 0 && row < calibrations.size())
        calibrations.removeAt(row);
    m_table->removeRow(row);
    m_clearBtn->setEnabled(!calibrations.isEmpty());
}

void WxCalibManagerPanel::onClearBtnClicked()
{
    if (!confirmed(this, "ids_deleteallitem"))
        return;
    calibrations.clear();
    removeAllRows();
}

// ---- the edit dialog ------------------------------------------------------------------------

WxCalibEditDlg::WxCalibEditDlg(Calibration calibration, const QList<Calibration> &calibrations,
                               QWidget *parent)
    : QDialog(parent), m_calibration(calibration), m_magnificationCombo(new QComboBox),
      m_resolutionEdit(new QLineEdit), m_unitCombo(new QComboBox)
{
    // Holds the edited entry's own name too, which is why onAccept looks for duplicates only after
    // a rename.
    for (const Calibration &c : calibrations)
        m_names << c.magnification;
    setWindowTitle(g_ml->value("ids_edit"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint &
                   ~Qt::WindowMaximizeButtonHint);

    m_magnificationCombo->setObjectName("magnification");
    m_magnificationCombo->setEditable(true);
    m_magnificationCombo->addItems(magnificationPresets());
    // Adding items to an empty combo box selects the first one. The selection is dropped before
    // the text is set, so a name that is not among the presets can be shown.
    m_magnificationCombo->setCurrentIndex(-1);
    m_magnificationCombo->setEditText(calibration.magnification);
    m_resolutionEdit->setObjectName("resolution");
    m_resolutionEdit->setText(resolutionText(calibration.resolution));
    m_unitCombo->setObjectName("unit");
    m_unitCombo->addItems(calibrationUnitTexts(QString()));
    // Units count from 1 and combo entries from 0: unit 3 selects entry 2, and getCalibration adds
    // the 1 back. Unit 0 selects nothing and comes back as 0.
    m_unitCombo->setCurrentIndex(calibration.unit - 1);
    makeReadOnlyField(m_unitCombo);

    auto *group = new QGroupBox;
    auto *grid = new QGridLayout(group);
    grid->addWidget(new QLabel(g_ml->value("ids_beilv")), 0, 0);
    grid->addWidget(m_magnificationCombo, 0, 1);
    grid->addWidget(new QLabel(g_ml->value("ids_res")), 1, 0);
    grid->addWidget(m_resolutionEdit, 1, 1);
    grid->addWidget(new QLabel(g_ml->value("IDD_CALIBRATE.pm")), 1, 2);
    grid->addWidget(new QLabel(g_ml->value("ids_unit")), 2, 0);
    grid->addWidget(m_unitCombo, 2, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    connect(addButtonRow(this, layout), &QPushButton::released, this, &WxCalibEditDlg::onAccept);
    setFixedSize(sizeHint());
}

// Overwrites m_calibration, whose name onAccept takes for the original one. Called before
// acceptance, it would make a new name look unchanged and skip the duplicate check.
Calibration WxCalibEditDlg::getCalibration()
{
    m_calibration =
        Calibration{m_magnificationCombo->currentText(), typedNumber(m_resolutionEdit->text()),
                    m_unitCombo->currentIndex() + 1};
    return m_calibration;
}

void WxCalibEditDlg::onAccept()
{
    const QString name = m_magnificationCombo->currentText();
    if (name.isEmpty()) {
        showNotice(this, g_ml->value("ids_inputv"));
        return;
    }
    // A NaN or infinite resolution would spoil every measurement made with the calibration.
    const double resolution = typedNumber(m_resolutionEdit->text());
    // The field must hold a finite number above zero; "0", "-5" and an empty text all bring up the
    // notice.
    if (m_resolutionEdit->text().isEmpty() || !std::isfinite(resolution) || resolution <= 0) {
        showNotice(this, g_ml->value("ids_inputv"));
        return;
    }
    // An unchanged name would find itself in m_names. Renaming "10X" to "20X" is refused if an
    // entry "20X" exists.
    if (name != m_calibration.magnification) {
        for (const QString &other : qAsConst(m_names)) {
            if (other == name) {
                showNotice(
                    this, formatIdText(g_ml->value("ids_calibratedlgmagnificationexists"), {name}));
                return;
            }
        }
    }
    accept();
}

// ---- the read dialog ------------------------------------------------------------------------

WxReadCalibDlg::WxReadCalibDlg(QList<Calibration> calibrations, double resolution, QWidget *parent)
    : QDialog(parent), m_combo(new QComboBox), m_edit(new QLineEdit)
{
    setWindowTitle(g_ml->value("ids_res"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint &
                   ~Qt::WindowMaximizeButtonHint);
    // m_resolutions and the combo entries grow in step: index 0 is the custom value, and the first
    // calibration lands at index 1 in both.
    m_resolutions << resolution;
    m_combo->setObjectName("magnification");
    m_combo->addItem(g_ml->value("ids_customize"));
    for (const Calibration &c : calibrations) {
        m_resolutions << c.resolution;
        m_combo->addItem(c.magnification);
    }
    m_combo->setCurrentIndex(0);
    m_edit->setObjectName("resolution");
    m_edit->setText(resolutionText(resolution));

    auto *group = new QGroupBox;
    auto *grid = new QGridLayout(group);
    grid->addWidget(new QLabel(g_ml->value("ids_beilv")), 0, 0);
    grid->addWidget(m_combo, 0, 1);
    grid->addWidget(new QLabel(g_ml->value("ids_res")), 1, 0);
    grid->addWidget(m_edit, 1, 1);
    grid->addWidget(new QLabel(g_ml->value("IDD_CALIBRATE.pm")), 1, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    connect(addButtonRow(this, layout), &QPushButton::released, this, &WxReadCalibDlg::onAccept);
    // Connected after entry 0 is selected: the dialog opens on the value it was given.
    connect(m_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxReadCalibDlg::onMagnificationIndexChanged);
    setFixedSize(sizeHint());
}

// Reads the stored list and not the edit field, so a typed value counts only once onAccept has put
// it into entry 0. A stored calibration keeps its full precision.
double WxReadCalibDlg::getResolution() const
{
    return m_resolutions.value(m_combo->currentIndex());
}

void WxReadCalibDlg::onMagnificationIndexChanged(int index)
{
    if (index < 0 || index >= m_resolutions.size())
        return;
    m_edit->setText(resolutionText(m_resolutions[index]));
    // Only the custom entry can be typed over. onAccept uses this enabled state to tell whether
    // the field has to be parsed.
    m_edit->setEnabled(index == 0);
    // The custom entry takes over the last calibration looked at: opened with 100, then switched
    // to a calibration of 250 and back, the field shows 250.00.
    if (index >= 1)
        m_resolutions[0] = m_resolutions[index];
}

void WxReadCalibDlg::onAccept()
{
    if (m_edit->isEnabled()) {
        bool ok = false;
        // Text that does not parse becomes -1, which the check below refuses. The text stays in
        // the field, so the next attempt parses it afresh.
        double value = typedNumber(m_edit->text(), &ok);
        // "nan" and "inf" read as numbers, but one such resolution spoils every measurement.
        if (!ok || !std::isfinite(value))
            value = -1;
        m_resolutions[0] = value;
    }
    const double chosen = m_resolutions.value(m_combo->currentIndex(), -1);
    // Zero passes here, unlike in the edit dialog. The default of -1 also refuses a combo box
    // without a selection.
    if (!(std::isfinite(chosen) && chosen >= 0)) {
        showNotice(this, g_ml->value("ids_inputv"));
        return;
    }
    accept();
}
