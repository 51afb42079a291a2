#pragma once
// The language page of the options dialog: one radio button per row of the language table.
// The chosen language takes effect at the next start, when the string table is loaded.

#include <QList>
#include <QString>
#include <QWidget>

class QRadioButton;
class QScrollArea;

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

protected:
    // Scrolls the checked row into view: the list is taller than the page.
    void showEvent(QShowEvent *event) override;

private:
    friend struct WxLangPanelTestAccess;
    QList<QRadioButton *> buttons_; // in the row order of the language table
    QScrollArea *scroll_ = nullptr; // holds the group of buttons
};
