// The string table: choice of the language code, and how the XML files fill the table.

#include <cwchar>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "tests/app/temp_dir.h"

namespace calvex::test
{
namespace
{

// With "def" on entry, init overwrites the caller's variable with a code derived from the locale
// argument and then reads that code's file. Both effects are checked: the variable by its new
// value, the file by the marker text it contains.
TEST(MapLoader, DefaultLanguageFollowsTheSystemLocaleAndIsWrittenBack)
{
    struct Case {
        QLocale::Language language;
        QLocale::Country country;
        const char *code;
    };
    // The language alone decides most rows, but two need the country as well. Chinese gives "hans"
    // for China and "hant" for Taiwan, Macau and Hong Kong; Portuguese gives "pt" for Portugal and
    // "ptbr" for Brazil. Dutch has no code of its own in the table and stands for the locales that
    // end up as "en".
    const Case cases[] = {
        {QLocale::Arabic, QLocale::Egypt, "ar"},
        {QLocale::Bulgarian, QLocale::Bulgaria, "bg"},
        {QLocale::Catalan, QLocale::Spain, "ca"},
        {QLocale::French, QLocale::France, "fr"},
        {QLocale::German, QLocale::Germany, "de"},
        {QLocale::Indonesian, QLocale::Indonesia, "id"},
        {QLocale::Italian, QLocale::Italy, "it"},
        {QLocale::Japanese, QLocale::Japan, "ja"},
        {QLocale::Korean, QLocale::SouthKorea, "ko"},
        {QLocale::Polish, QLocale::Poland, "pl"},
        {QLocale::Russian, QLocale::Russia, "ru"},
        {QLocale::Spanish, QLocale::Spain, "es"},
        {QLocale::Thai, QLocale::Thailand, "th"},
        {QLocale::Turkish, QLocale::Turkey, "tr"},
        {QLocale::Ukrainian, QLocale::Ukraine, "uk"},
        {QLocale::Chinese, QLocale::China, "hans"},
        {QLocale::Chinese, QLocale::Taiwan, "hant"},
        {QLocale::Chinese, QLocale::Macau, "hant"},
        {QLocale::Chinese, QLocale::HongKong, "hant"},
        {QLocale::Portuguese, QLocale::Portugal, "pt"},
        {QLocale::Portuguese, QLocale::Brazil, "ptbr"},
        {QLocale::Dutch, QLocale::Netherlands, "en"},
        {QLocale::English, QLocale::UnitedStates, "en"},
    };
    // The folder is shared by all rows, so files of earlier rows stay in it. That is why each
    // marker text is the code itself: reading a leftover file would give the wrong code. en.xml
    // first appears with the Dutch row, so it cannot stand in for a missing marker in the rows
    // before.
    AppTempDir dir;
    for (const Case &c : cases) {
        const QLocale locale(c.language, c.country);
        SCOPED_TRACE(locale.name().toStdString());
        // Each language file holds one marker entry, so the file read is visible too.
        dir.write(QString("i18n/%1.xml").arg(c.code),
                  QString("<r><string><str id=\"ids_which\" val=\"%1\"/></string></r>")
                      .arg(c.code)
                      .toUtf8());
        MapLoader table;
        // The variable must start as "def" in each round, because init writes its choice back.
        // Declared outside the loop, it would still hold "ar" in the second row and the locale
        // would no longer be consulted.
        QString language = "def";
        table.init(language, dir.path(), locale);
        EXPECT_EQ(c.code, language.toStdString());
        EXPECT_EQ(c.code, table.value("ids_which").toStdString());
    }
}

TEST(MapLoader, ChosenLanguageIsUsedAsGiven)
{
    AppTempDir dir;
    dir.write("i18n/ko.xml", "<r><string><str id=\"a\" val=\"ko\"/></string></r>");
    MapLoader table;
    QString language = "ko";
    // The German locale contradicts the chosen "ko" on purpose: if init looked at the locale here,
    // the variable would come back as "de".
    table.init(language, dir.path(), QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ("ko", language.toStdString());
    EXPECT_EQ("ko", table.value("a").toStdString());
}

// What a table holds after init with the given files.
struct Fixture {
    const char *what;
    const char *language;
    QByteArray chosen; // the language's own file ("" = none)
    QByteArray en;     // en.xml ("" = none)
    // value() gives an empty string for an unknown id, so a null text is checked as emptiness, not
    // through a separate "contains" query.
    std::vector<std::pair<const char *, const char *>> expect; // id -> text; null text = absent
};

TEST(MapLoader, FilesFillTheTable)
{
    // The rows pin down the merge: the chosen file overwrites what is there, while en.xml only
    // fills gaps, so of two en.xml duplicates the first stays. When "en" itself is chosen, its
    // file takes the overwriting role and the second wins. In a dialog section the key is the
    // group's id, a dot and the string's id: 'y' in IDD_X becomes "IDD_X.y", a group without id
    // gives ".y", and a string outside any group keeps its bare id. The unclosed fr.xml
    // contributes nothing, not even the entry before the error.
    const Fixture fixtures[] = {
        {"chosen file beats en.xml",
         "de",
         "<r><string><str id='x' val='de-x'/></string></r>",
         "<r><string><str id='x' val='en-x'/><str id='y' val='en-y'/></string></r>",
         {{"x", "de-x"}, {"y", "en-y"}}},
        {"duplicate in the chosen file: the later wins",
         "de",
         "<r><string><str id='x' val='first'/><str id='x' val='second'/></string></r>",
         "",
         {{"x", "second"}}},
        {"duplicate in en.xml that the chosen file lacks: the earlier wins",
         "de",
         "<r/>",
         "<r><string><str id='x' val='first'/><str id='x' val='second'/></string></r>",
         {{"x", "first"}}},
        {"setting en: en.xml read once, the later wins",
         "en",
         "",
         "<r><string><str id='x' val='first'/><str id='x' val='second'/></string></r>",
         {{"x", "second"}}},
        {"dialog groups",
         "en",
         "",
         "<r><dialog><dlg id='IDD_X'><str id='y' val='dy'/><str id='z'/></dlg>"
         "<dlg><str id='y' val='anonymous'/></dlg><str id='plain' val='p'/></dialog></r>",
         {{"IDD_X.y", "dy"}, {"IDD_X.z", ""}, {".y", "anonymous"}, {"plain", "p"}, {"y", nullptr}}},
        {"a second section and deeper nesting are ignored",
         "en",
         "",
         "<r><all><str id='a' val='1'/><g><str id='deep' val='d'/></g></all>"
         "<all><str id='b' val='2'/></all>"
         "<dialog><dlg id='D'><g><str id='deep' val='d'/></g></dlg></dialog></r>",
         {{"a", "1"}, {"b", nullptr}, {"deep", nullptr}, {"D.deep", nullptr}}},
        {"sections found anywhere, in every section",
         "en",
         "",
         "<r><x><menu><str id='nccls' val='Close'/></menu></x>"
         "<string><str id='s' val='S'/><other id='o' val='O'/></string></r>",
         {{"nccls", "Close"}, {"s", "S"}, {"o", nullptr}}},
        {"a malformed chosen file still gives the en.xml entries",
         "fr",
         "<r><string><str id='x' val='fr'/></string>",
         "<r><string><str id='x' val='en'/></string></r>",
         {{"x", "en"}}},
        {"texts are taken as stored, entities resolved",
         "en",
         "",
         "<?xml version='1.0' encoding='UTF-8'?><r><string><str id='t' val='a &amp; &quot;b&quot; "
         "µm'/>"
         "</string></r>",
         {{"t", "a & \"b\" µm"}}},
    };
    for (const Fixture &f : fixtures) {
        SCOPED_TRACE(f.what);
        // Folder and table are new for each row, so neither files nor entries carry over and an id
        // expected to be absent really was not loaded.
        AppTempDir dir;
        // An empty array means that no file is written, so init meets a missing file rather than
        // an empty one. Rows with language "en" must leave this field empty, since both fields
        // would then name i18n/en.xml and the second write would replace the first.
        if (!f.chosen.isEmpty())
            dir.write(QString("i18n/%1.xml").arg(f.language), f.chosen);
        if (!f.en.isEmpty())
            dir.write("i18n/en.xml", f.en);
        MapLoader table;
        QString language = f.language;
        // The locale has no influence here, because no row uses "def"; the C locale just keeps the
        // call independent of the machine.
        table.init(language, dir.path(), QLocale::c());
        for (const auto &[id, text] : f.expect) {
            SCOPED_TRACE(id);
            // Null has to be tested before the conversion, because QString::fromUtf8 turns both a
            // null pointer and "" into a string that compares as empty.
            if (text)
                EXPECT_EQ(QString::fromUtf8(text), table.value(id));
            else
                EXPECT_TRUE(table.value(id).isEmpty());
        }
    }
}

TEST(MapLoader, WithoutAnI18nFolderTheFilesComeFromTheApplicationDirectory)
{
    AppTempDir dir;
    // The file goes straight into the folder passed to init, and no i18n folder is ever created
    // below it.
    dir.write("en.xml", "<r><string><str id='x' val='beside'/></string></r>");
    MapLoader table;
    QString language = "en";
    table.init(language, dir.path(), QLocale::c());
    EXPECT_EQ("beside", table.value("x").toStdString());
}

TEST(MapLoader, LookupIsCaseSensitiveAndUnknownIdsAreEmpty)
{
    MapLoader table;
    // The last argument of insert decides what happens to an id that is already present: false
    // replaces its text, true leaves it alone. Loading from files relies on the same distinction
    // between the chosen language and the English gap filler.
    table.insert("ids_ok", "OK", false);
    EXPECT_EQ("OK", table.value("ids_ok").toStdString());
    EXPECT_TRUE(table.value("ids_OK").isEmpty());
    EXPECT_TRUE(table.value("nothing").isEmpty());
    // The text "kept" must not arrive: the id already has "OK", and with true the older text
    // stays.
    table.insert("ids_ok", "kept", true);
    EXPECT_EQ("OK", table.value("ids_ok").toStdString());
    table.insert("ids_ok", "replaced", false);
    EXPECT_EQ("replaced", table.value("ids_ok").toStdString());
}

TEST(MapLoader, ConstructionSetsTheGlobal)
{
    MapLoader table;
    // The constructor alone sets g_ml; neither init nor an insert has run at this point.
    EXPECT_EQ(&table, g_ml);
}

TEST(MapLoader, LanguageTableHasTheTwentyOneChoicesInOrder)
{
    const char *const codes[] = {"def", "en",   "ar", "bg", "ca",   "fr", "de",
                                 "id",  "it",   "ja", "ko", "pl",   "pt", "ptbr",
                                 "ru",  "hans", "es", "th", "hant", "tr", "uk"};
    // The size is asserted, not just expected, because the loop below indexes 21 rows and would
    // run past the end of a shorter array.
    ASSERT_EQ(21u, sizeof g_langarr / sizeof g_langarr[0]);
    for (int i = 0; i < 21; ++i)
        EXPECT_STREQ(codes[i], g_langarr[i].code) << "row " << i;
    // Names are wide strings, hence wcscmp. Rows 13 and 18 are those of "ptbr" and "hant" in the
    // code list above, so these lines also tie a name to its code.
    EXPECT_EQ(0, std::wcscmp(L"Default", g_langarr[0].name));
    EXPECT_EQ(0, std::wcscmp(L"Portuguese Brazil (Português (Brasil))", g_langarr[13].name));
    EXPECT_EQ(0, std::wcscmp(L"Traditional Chinese (繁體中文)", g_langarr[18].name));
}

// Qt's own texts (standard dialogs, edit menus) in the language of the table, from the files of
// Debian's qttranslations5-l10n; languages Qt has no file for, and English, leave Qt English.
TEST(QtTranslation, FollowsTheTablesLanguage)
{
    struct Case {
        const char *code;
        bool installed;
        const char *cancel; // Qt's own "Cancel" of the standard buttons
    };
    // The order matters, as each call has to undo the previous one. "id" follows "ar", so an
    // Arabic translator left installed would show its own text instead of "Cancel"; "uk" after
    // "en" shows that a translation can be installed again after English.
    const Case cases[] = {
        {"de", true, "Abbrechen"}, {"fr", true, "Annuler"},   {"ja", true, "キャンセル"},
        {"hans", true, "取消"},    {"hant", true, "取消"},    {"ko", true, "취소"},
        {"ru", true, "Отмена"},    {"pt", true, "Cancelar"},  {"ptbr", true, "Cancelar"},
        {"ar", true, "ألغِ"},       {"id", false, "Cancel"},   {"th", false, "Cancel"},
        {"en", false, "Cancel"},   {"uk", true, "Скасувати"}, {"bg", true, "Отказ"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.installed, installQtTranslation(c.code));
        // translate() asks the installed translators and returns the source text when none knows
        // it, so "Cancel" is what the rows with installed == false must give.
        EXPECT_EQ(QString::fromUtf8(c.cancel).toStdString(),
                  QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString());
        // This matters for the "ar" row: the texts change to Arabic, but the layout must not turn
        // right to left.
        EXPECT_EQ(Qt::LeftToRight, QGuiApplication::layoutDirection());
    }
    // Translators belong to the application object and outlive this test, so Qt is put back to
    // English for whatever runs next.
    installQtTranslation("en");
}

} // namespace
} // namespace calvex::test
