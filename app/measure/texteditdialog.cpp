/*
 * Builds a fixed-size dialog around one plain text editor and returns the typed text through
 * getTextString after it has been accepted. The OK button goes through onAccept, which turns an
 * empty text into a rejection, so callers need only look at the dialog's result.
 */
#include "app/measure/texteditdialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/map_loader.h"

TextEditDialog::TextEditDialog(QString text, QWidget *parent)
    : QDialog(parent), m_edit(new QPlainTextEdit)
{
    setWindowTitle(g_ml->value("ids_text"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint &
                   ~Qt::WindowMaximizeButtonHint);
    m_edit->setMaximumHeight(80);
    m_edit->setMinimumWidth(120);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto *group = new QGroupBox;
    auto *groupLayout = new QVBoxLayout(group);
    // Adding the editor to the group's layout gives it a parent, so it is deleted with the dialog
    // and m_edit needs no delete.
    groupLayout->addWidget(m_edit);

    auto *cancel = new QPushButton(g_ml->value("ids_cancel"));
    cancel->setAutoDefault(false);
    auto *ok = new QPushButton(g_ml->value("ids_ok"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::released, this, &TextEditDialog::onAccept);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);
    // The size hint is read after the layouts are filled, because it is computed from their
    // contents.
    setFixedSize(sizeHint());
    setTextString(text);
    group->setFocus();
}

QString TextEditDialog::getTextString() const
{
    return m_edit->toPlainText();
}

void TextEditDialog::setTextString(const QString &text)
{
    m_edit->setPlainText(text);
}

void TextEditDialog::onAccept()
{
    // Only a text of no characters is rejected; a single space or line break is accepted.
    if (m_edit->toPlainText().isEmpty())
        reject();
    else
        accept();
}
