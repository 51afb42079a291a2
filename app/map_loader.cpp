/*
 * Turns a language setting into one table code and uses that code twice, to fill the map of ids
 * and texts from XML and to choose Qt's own translator. The constructor has to run before anything
 * reads g_ml, and init() needs g_mw and the application object to exist. Texts pass from loadXML
 * through readSection and insert into map_, where value looks them up. The chosen language is
 * loaded first and English then fills only the gaps, so the order of the two loads matters.
 */
#include "app/map_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/app_globals.h"
#include "app/mainwindow.h"

// Apart from "def", each code is also the base name of an XML file and a result codeForLocale can
// give. A new language therefore needs a row here, the new size in the header, and a case in that
// function if "def" is to find it.
const LangEntry g_langarr[21] = {
    {"def", L"Default"},
    {"en", L"English"},
    {"ar", L"Arabic (العربية)"},
    {"bg", L"Bulgarian (Български)"},
    {"ca", L"Catalan (Català)"},
    {"fr", L"French (Français)"},
    {"de", L"German (Deutsch)"},
    {"id", L"Indonesian (Bahasa Indonesia)"},
    {"it", L"Italian (Italiano)"},
    {"ja", L"Japanese (日本語)"},
    {"ko", L"Korean (한국어)"},
    {"pl", L"Polish (Polski)"},
    {"pt", L"Portuguese (Português)"},
    {"ptbr", L"Portuguese Brazil (Português (Brasil))"},
    {"ru", L"Russian (Русский)"},
    {"hans", L"Simplified Chinese (简体中文)"},
    {"es", L"Spanish (Español)"},
    {"th", L"Thai (ไทย)"},
    {"hant", L"Traditional Chinese (繁體中文)"},
    {"tr", L"Turkish (Türkçe)"},
    {"uk", L"Ukrainian (Українська)"},
};

namespace
{

// Reduces the system's locale to a table code. A language without a case falls back to "en", so
// the result is always a code from the table and never "def".
QString codeForLocale(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::Arabic:
        return "ar";
    case QLocale::Bulgarian:
        return "bg";
    case QLocale::Catalan:
        return "ca";
    case QLocale::Chinese: {
        // The territory decides the script: Taiwan, Macau and Hong Kong get traditional
        // characters, while any other, such as Singapore, gets simplified.
        const QLocale::Country c = locale.country();
        return (c == QLocale::Taiwan || c == QLocale::Macau || c == QLocale::HongKong) ? "hant"
                                                                                       : "hans";
    }
    case QLocale::French:
        return "fr";
    case QLocale::German:
        return "de";
    case QLocale::Indonesian:
        return "id";
    case QLocale::Italian:
        return "it";
    case QLocale::Japanese:
        return "ja";
    case QLocale::Korean:
        return "ko";
    case QLocale::Polish:
        return "pl";
    case QLocale::Portuguese:
        return locale.country() == QLocale::Brazil ? "ptbr" : "pt";
    case QLocale::Russian:
        return "ru";
    case QLocale::Spanish:
        return "es";
    case QLocale::Thai:
        return "th";
    case QLocale::Turkish:
        return "tr";
    case QLocale::Ukrainian:
        return "uk";
    default:
        return "en";
    }
}

// The name Qt's translation files carry for a table code: qt_<name>.qm. Qt translates its
// base module into Brazilian Portuguese only, so Portugal gets that one.
QString qtLocaleName(const QString &code)
{
    static const struct {
        const char *code;
        const char *qt;
    } kNames[] = {{"hans", "zh_CN"}, {"hant", "zh_TW"}, {"pt", "pt_BR"}, {"ptbr", "pt_BR"}};
    for (const auto &n : kNames)
        if (code == QLatin1String(n.code))
            return QLatin1String(n.qt);
    // A code without a row is used unchanged, so "de" asks for qt_de while "hans" asks for
    // qt_zh_CN.
    return code;
}

} // namespace

bool installQtTranslation(const QString &code)
{
    // The one installed translator of Qt's texts; replaced when the language is set again.
    static QTranslator *translator = nullptr;
    // The old translator goes before the tests below, so a switch to "en" or a load that fails
    // leaves Qt untranslated instead of in the previous language.
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    if (code == QLatin1String("en"))
        return false;
    auto *loaded = new QTranslator;
    // After a failed load the static pointer is still null, so the next call finds nothing to
    // remove.
    if (!loaded->load("qt_" + qtLocaleName(code),
                      QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        delete loaded;
        return false;
    }
    // Installing does not hand over ownership; the static pointer keeps the translator alive and
    // lets the next call delete it.
    translator = loaded;
    QCoreApplication::installTranslator(translator);
    // The Arabic file turns the application right to left as it is installed; the panels and
    // views are drawn for left to right, as in every other language.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    return true;
}

MapLoader::MapLoader()
{
    g_ml = this;
}

void MapLoader::init()
{
    init(g_mw->language, QCoreApplication::applicationDirPath(), QLocale::system());
    // Must follow the call above, which has replaced "def" in g_mw->language with a real code.
    installQtTranslation(g_mw->language);
}

void MapLoader::init(QString &language, const QString &appDir, const QLocale &system)
{
    // The code is settled before language is overwritten. A code that has no file is kept as it
    // is, and the texts then all come from en.xml.
    const QString code = language != QLatin1String("def") ? language : codeForLocale(system);
    language = code;

    QDir dir(appDir);
    dir.cd("i18n"); // without the folder the files sit beside the executable
    // Here a later duplicate of an id replaces the earlier one. The English pass keeps what is
    // present, so a text missing from de.xml shows in English while the translated ones stay.
    loadXML(dir.filePath(code + ".xml"), false);
    if (code != QLatin1String("en"))
        loadXML(dir.filePath("en.xml"), true);
}

void MapLoader::loadXML(const QString &path, bool keepExisting)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QDomDocument doc;
    if (!doc.setContent(&file))
        return;
    // The sections are read in this order, not in the order of the file. An id found in both "all"
    // and "menu" ends with the menu text when overwriting, and with the text from "all" when
    // existing ids are kept.
    static const char *const kSections[] = {"all", "string", "dialog", "menu"};
    for (const char *name : kSections) {
        // Only the first element of each name counts. A missing one gives a null element and is
        // skipped.
        const QDomElement section = doc.elementsByTagName(name).item(0).toElement();
        if (!section.isNull())
            readSection(section, qstrcmp(name, "dialog") == 0, keepExisting);
    }
}

void MapLoader::readSection(const QDomElement &section, bool dialog, bool keepExisting)
{
    for (QDomElement e = section.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("str")) {
            insert(e.attribute("id"), e.attribute("val"), keepExisting);
        } else if (dialog && e.tagName() == QLatin1String("dlg")) {
            // The dialog's id becomes a prefix, so string "ok" of dialog "open" is stored as
            // "open.ok" and equal ids in different dialogs do not collide.
            const QString group = e.attribute("id") + '.';
            for (QDomElement s = e.firstChildElement("str"); !s.isNull();
                 s = s.nextSiblingElement("str"))
                insert(group + s.attribute("id"), s.attribute("val"), keepExisting);
        }
    }
}

void MapLoader::insert(const QString &id, const QString &text, bool keepExisting)
{
    if (keepExisting && map_.contains(id))
        return;
    map_.insert(id, text);
}

const QString &MapLoader::value(const char *id)
{
    // Static because the function returns a reference, which has to outlive the call. A reference
    // to a found text points into map_ and should not be held across a later load.
    static const QString kEmpty;
    const auto it = map_.constFind(QString::fromLatin1(id));
    return it == map_.constEnd() ? kEmpty : it.value();
}

// Meant to be applied once per text: a second pass would turn "&&" into "&&&&".
QString escapeMnemonic(const QString &text)
{
    QString out = text;
    return out.replace('&', QLatin1String("&&"));
}
