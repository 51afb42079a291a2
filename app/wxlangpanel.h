#pragma once
// The language page of the options dialog: one radio button per row of the language table.
// The chosen language takes effect at the next start, when the string table is loaded.

#include <QList>
#include <QString>
#include <QWidget>

class QRadioButton;

class WxLangPanel : public QWidget
{
    Q_OBJECT
public:
    explicit WxLangPanel(QWidget *parent = nullptr);

    // Checks the first row whose code is code (case-sensitive); an unknown code changes
    // nothing.
    void setLanguage(const QString &code);
    // The code of the first checked row, or "" while none is checked.
    QString getLanguage() const;

private:
    friend struct WxLangPanelTestAccess;
    QList<QRadioButton *> buttons_; // in the row order of the language table
};
