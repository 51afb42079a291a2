#pragma once
// The string table: every visible text of the application is an id looked up here. Filled
// once at start-up from i18n/<code>.xml beside the executable, with i18n/en.xml supplying the
// ids the chosen language lacks; read-only afterwards. GUI thread only.

#include <QMap>
#include <QString>

class QDomElement;
class QLocale;

// One row of the language table: file code and display name.
struct LangEntry {
    const char *code;
    const wchar_t *name;
};

// Makes Qt's own texts speak the language of a table code ("de", "hans", "ptbr", ...), with the
// translations Qt installs in its translations folder; any earlier one is removed first. False
// (and Qt in English) for "en" and for a language Qt has no translation for (Indonesian, Thai).
// The program stays laid out left to right whatever the language.
bool installQtTranslation(const QString &code);

// A table text made ready for a widget that reads "&" as the marker of a keyboard mnemonic
// (buttons, tool buttons, actions): every "&" doubled, so "Capture & Resolution" shows its
// "&" instead of underlining the letter after it.
QString escapeMnemonic(const QString &text);

// The 21 language choices; row 0 ("def") follows the system's language.
extern const LangEntry g_langarr[21];

class MapLoader
{
public:
    // Makes the empty table and sets g_ml.
    MapLoader();

    // Chooses the language from g_mw->language and loads the table from the application's
    // directory; the resolved code is written back into g_mw->language. Qt's own texts (the
    // standard dialogs, context menus) follow the same language (installQtTranslation).
    void init();
    // The same with everything given: language is the setting ("def" or a code) and receives
    // the resolved code; the files are looked for in appDir/i18n, or in appDir itself when
    // that folder does not exist.
    void init(QString &language, const QString &appDir, const QLocale &system);

    // Reads one file; with keepExisting an id already present keeps its text. A file that
    // cannot be read or is not well-formed adds nothing.
    void loadXML(const QString &path, bool keepExisting);
    void insert(const QString &id, const QString &text, bool keepExisting);
    // The text of id (Latin-1), or a shared empty string for an unknown id. Case-sensitive.
    const QString &value(const char *id);

private:
    void readSection(const QDomElement &section, bool dialog, bool keepExisting);

    QMap<QString, QString> map_;
};
