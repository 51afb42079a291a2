#pragma once
// The small dialog in which a long text is typed: the text of a text shape, from the result
// table, the property dialog or when a text shape is placed. An empty text counts as Cancel.

#include <QDialog>

class QPlainTextEdit;

class TextEditDialog : public QDialog
{
    Q_OBJECT
public:
    TextEditDialog(QString text, QWidget *parent);

    QString getTextString() const;
    void setTextString(const QString &text);

public slots:
    void onAccept();

private:
    QPlainTextEdit *m_edit;
};
