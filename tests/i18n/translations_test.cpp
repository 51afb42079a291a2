// The nineteen translated string tables: each has en.xml's layout and ids, keeps every
// placeholder the application formats, reads through the application's own loader, and is
// really translated (only listed texts may stay as in English, in the language's script).

#include <QChar>
#include <QDomComment>
#include <QFontDatabase>
#include <QLocale>
#include <QRawFont>
#include <QRegExp>
#include <QTextCodec>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/format_id_text.h"
#include "app/map_loader.h"
#include "app/shape_vocabulary.h"
#include "tests/i18n/string_tables.h"
#include "tests/support/paths/test_paths.h"

namespace calvex::test
{
namespace
{

// Compares the translated string tables with the English one, first as raw bytes and parsed
// entries, then as the application's MapLoader serves them. readEntries keeps file order for the
// layout checks, and textsById turns the same entries into a lookup by id for comparing texts.
// sameAsEnglish supplies a language's listed exceptions: one test proves that list exact, and the
// script and sibling tests rely on it to skip ids. Tests using MapLoader build a table per
// language and must load it before asking for texts.
std::string str(const QString &s)
{
    // The UTF-8 copy lets gtest print readable text in a failure message.
    return s.toStdString();
}

TEST(Translations, EveryLanguageOfTheTableHasAFileCopiedBesideTheProgram)
{
    const QVector<Language> languages = translatedLanguages();
    // The count is asserted first, because the loop below would pass without checking anything if
    // the list were empty.
    ASSERT_EQ(19, languages.size());
    for (const Language &lang : languages) {
        SCOPED_TRACE(str(lang.code));
        const QByteArray source = readBytes(tablePath(lang.code));
        // Two empty results would compare equal in the next check, so the source must be shown to
        // hold something.
        EXPECT_FALSE(source.isEmpty());
        EXPECT_EQ(source, readBytes(QString(CALVEX_OUT_DIR) + "/i18n/" + lang.code + ".xml"));
    }
}

TEST(Translations, LayoutAndIdsAreThoseOfEnglish)
{
    QDomDocument enDoc;
    ASSERT_TRUE(enDoc.setContent(readBytes(tablePath("en"))));
    const QVector<Entry> en = readEntries(enDoc);
    // Place and id are joined into one string, so a single ordered comparison notices a moved
    // entry as well as a renamed one.
    QStringList enPlaces;
    QSet<QString> enIds;
    for (const Entry &e : en) {
        enPlaces << e.place + " " + e.id;
        enIds.insert(e.id);
    }
    // The set drops repeats, so the sizes agree only if no id occurs twice. The test stops here
    // because English is the yardstick for every language below.
    ASSERT_EQ(en.size(), enIds.size()) << "en.xml itself holds an id twice";
    // The name "*" matches every element of the document, so this total also counts elements that
    // are not entries.
    const int enElements = enDoc.elementsByTagName("*").size();

    for (const Language &lang : translatedLanguages()) {
        SCOPED_TRACE(str(lang.code));
        const QByteArray bytes = readBytes(tablePath(lang.code));
        // Decoding replaces malformed bytes without failing. The state is passed to get their
        // count, which would otherwise be lost.
        QTextCodec::ConverterState state;
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
        EXPECT_EQ(0, state.invalidChars);
        EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

        QDomDocument doc;
        QString error;
        int line = 0;
        // A failed ASSERT leaves the whole test, not just this round, so languages after a
        // malformed file are not examined in that run.
        ASSERT_TRUE(doc.setContent(bytes, &error, &line)) << str(error) << " line " << line;

        // The leading comment names the language in English.
        QDomComment comment;
        // Only nodes before the root element are visited, and the first comment among them wins.
        // The XML declaration is a node here too and is passed over.
        for (QDomNode n = doc.firstChild(); !n.isNull() && !n.isElement(); n = n.nextSibling())
            if (n.isComment() && comment.isNull())
                comment = n.toComment();
        ASSERT_FALSE(comment.isNull());
        // Each word of the name is looked for separately, so other text may stand around or
        // between the words.
        for (const QString &word : lang.englishName.split(' '))
            EXPECT_TRUE(comment.data().contains(word)) << str(comment.data());

        EXPECT_EQ(enDoc.documentElement().tagName(), doc.documentElement().tagName());
        QStringList stray;
        const QVector<Entry> entries = readEntries(doc, &stray);
        EXPECT_TRUE(stray.isEmpty()) << str(stray.join(", "));
        QStringList places;
        for (const Entry &e : entries)
            places << e.place + " " + e.id;
        // Same sections, same dlg groups, same ids in the same order, each once; and no
        // element elsewhere that the loader's tag search could pick up.
        int first = 0;
        // Counts the leading entries that agree. If a translation lacks the third English entry,
        // the loop stops at 2 and the message below shows both entries at that index; value()
        // gives an empty string where one list has already ended.
        while (first < enPlaces.size() && first < places.size() && enPlaces[first] == places[first])
            ++first;
        EXPECT_EQ(enPlaces.size(), first) << "first difference: " << str(enPlaces.value(first))
                                          << " / " << str(places.value(first));
        // Catches surplus entries at the end: with 3 English and 4 translated places the loop
        // above stops at 3, which satisfies the previous check.
        EXPECT_EQ(enPlaces.size(), places.size());
        EXPECT_EQ(enElements, doc.elementsByTagName("*").size());

        // The application's loader, given this file alone, knows every id with its text.
        MapLoader table;
        table.loadXML(tablePath(lang.code), false);
        for (const Entry &e : entries) {
            // The Latin-1 copy of the id is a temporary that lives until the end of this
            // statement, so its pointer must not be kept.
            const QString loaded = table.value(e.id.toLatin1().constData());
            EXPECT_FALSE(loaded.trimmed().isEmpty()) << str(e.id);
            EXPECT_EQ(str(e.text), str(loaded)) << str(e.id);
        }
    }
}

// Every character of the language list and of each table has a glyph in an installed font, so
// no language shows boxes (scripts/install-deps.sh installs the fonts for Arabic, Chinese,
// Japanese, Korean and Thai beside DejaVu).
TEST(Translations, EveryCharacterHasAGlyphInAnInstalledFont)
{
    // The map is sorted by code point, which also sets the order of the failure list.
    QMap<uint, QString> used; // character -> where it was first seen
    auto take = [&](const QString &text, const QString &where) {
        // toUcs4 joins surrogate pairs, so a character outside the basic plane is tested whole.
        // Spaces and format characters, such as direction marks, need no visible glyph and are
        // skipped. The first place seen is the one reported.
        for (uint c : text.toUcs4())
            if (!QChar::isSpace(c) && QChar::category(c) != QChar::Other_Format &&
                !used.contains(c))
                used.insert(c, where);
    };
    for (const LangEntry &row : g_langarr)
        take(QString::fromWCharArray(row.name), "language list");
    // English is read before the translations, so a character they share is reported under "en"
    // unless the language list already had it.
    for (const QString &code : QStringList{"en"} + [] {
             QStringList codes;
             for (const Language &lang : translatedLanguages())
                 codes << lang.code;
             return codes;
         }())
        for (const Entry &e : readEntries(code))
            take(e.text, code + " " + e.id);

    QVector<QRawFont> fonts;
    for (const QString &family : QFontDatabase().families())
        fonts << QRawFont::fromFont(QFont(family));
    // With no fonts, none_of would hold for every character and report them all as missing;
    // stopping here shows the real cause.
    ASSERT_FALSE(fonts.isEmpty());
    QStringList missing;
    for (auto it = used.begin(); it != used.end(); ++it)
        if (std::none_of(fonts.begin(), fonts.end(),
                         [&](const QRawFont &f) { return f.supportsCharacter(it.key()); }))
            missing << QString("U+%1 (%2)").arg(it.key(), 4, 16, QChar('0')).arg(it.value());
    EXPECT_TRUE(missing.isEmpty())
        << missing.size() << " without a glyph: " << str(missing.mid(0, 20).join(", "));
}

TEST(Translations, PlaceholderCheckCatchesWhatBreaksFormatting)
{
    // Tests the comparison itself, so that the test over the real tables cannot pass merely
    // because placeholders() gives equal lists for everything.
    struct Case {
        const char *english;
        const char *translated;
        bool kept;
    };
    const Case cases[] = {
        {"Between %s and %s.", "Entre %s et %s.", true},
        {"Zoom %.0f%%, not 100%%?", "Zoom %.0f%% statt 100%%?", true},
        {"Files (*.png *.jpg)", "Dateien (*.png *.jpg)", true},
        {"Between %s and %s.", "Entre %s.", false},        // a conversion lost
        {"%d bits of %s", "%s: %d bits", false},           // two conversions swapped
        {"Zoom %.0f%%.", "Zoom %%%.0f.", false},           // "%%" moved before
        {"Saved.", "Zu 50% gespeichert.", false},          // a "%" added
        {"Zoom %.0f%%", "Zoom %.0f %", false},             // "%%" cut to "%"
        {"%1 of %2", "%2 von %1", false},                  // Qt markers reordered
        {"One.\\r\\nTwo.", "Eins. Zwei.", false},          // line break lost
        {"Files (*.png *.jpg)", "Dateien (*.png)", false}, // pattern changed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.translated);
        // Order counts as well as content: "%d bits of %s" and "%s: %d bits" hold the same two
        // conversions and must still compare unequal.
        EXPECT_EQ(c.kept, placeholders(c.english) == placeholders(c.translated));
    }
}

TEST(Translations, EveryTextKeepsTheEnglishPlaceholders)
{
    // Texts are paired by id rather than by position, so a misplaced entry does not upset the
    // placeholder check of the others.
    const QMap<QString, QString> en = textsById(readEntries("en"));
    for (const Language &lang : translatedLanguages()) {
        SCOPED_TRACE(str(lang.code));
        for (const Entry &e : readEntries(lang.code))
            EXPECT_EQ(str(placeholders(en.value(e.id)).join(" | ")),
                      str(placeholders(e.text).join(" | ")))
                << str(e.id);
    }
}

// Whether the parts occur in text in the given order, each after the previous one.
bool inOrder(const QString &text, const QStringList &parts)
{
    int from = 0;
    for (const QString &p : parts) {
        const int at = text.indexOf(p, from);
        if (at < 0)
            return false;
        // Moving past the match keeps parts from overlapping and enforces the order. In "1 ms to
        // 10 s" the first part is found at 0, the search resumes at 4 and finds "10 s" at 8. In
        // "10 s to 1 ms" the search for "10 s" resumes at 12, the end, and fails.
        from = at + p.size();
    }
    return true;
}

TEST(Translations, FormattedTextsHoldTheirArgumentsInOrder)
{
    struct Case {
        const char *id;
        QVariantList args;
        QStringList shown; // in this order in the result
    };
    // A row may expect more than it passes: ids_videozoomfloat has the single argument 150.0, so
    // its "100%" has to come from the text itself.
    const Case cases[] = {
        {"ids_videocalibratemax1", {1280, 960, 2592, 1944}, {"1280", "960", "2592", "1944"}},
        {"ids_videozoomfloat", {150.0}, {"150%", "100%"}},
        {"ids_bits", {8}, {"8"}},
        {"ids_exptimeoutofrange", {"1 ms", "10 s"}, {"1 ms", "10 s"}},
        {"ids_savefilefail2", {"x"}, {"x"}},
        {"ids_calibratedlgmagnificationexists", {"x"}, {"x"}},
        {"ids_timelapsedone", {7}, {"7"}},
        {"ids_timelapsefailed",
         {7, 21, "/d/0011.png: No space left on device"},
         {"7", "21", "/d/0011.png: No space left on device"}},
        {"ids_timelapseskipped", {7, 33}, {"7", "33"}},
        {"ids_timelapseskippedfailed",
         {7, 33, 21, "/d/0011.png: No space left on device"},
         {"7", "33", "21", "/d/0011.png: No space left on device"}},
        {"ids_timelapseruns", {3}, {"3"}},
        {"ids_triggerskipped", {12}, {"12"}},
        {"ids_stitchpreviewskipped", {5}, {"5"}},
        {"ids_openfilefail", {"x"}, {"x"}},
        {"ids_openfitsfail", {"x"}, {"x"}},
        {"ids_recorddropped", {12}, {"12"}},
        {"ids_recordfail2",
         {"/v/0001.mp4", "No space left on device", 250},
         {"/v/0001.mp4", "No space left on device", "250"}},
        {"ids_recordremoved", {"x"}, {"x"}},
        {"ids_writenotfinished", {"/d/t0001.png"}, {"/d/t0001.png"}},
        {"ids_writescancelled", {4}, {"4"}},
        {"ids_writesfailed", {2}, {"2"}},
        {"ids_writesleft", {27}, {"27"}},
    };
    for (const Language &lang : translatedLanguages()) {
        SCOPED_TRACE(str(lang.code));
        // init gets a modifiable copy of the code. The check after it requires the code to come
        // back unchanged, so that the texts below belong to the language named in the trace.
        QString code = lang.code;
        MapLoader table;
        table.init(code, kSourceDir, QLocale::c());
        ASSERT_EQ(str(lang.code), str(code));
        for (const Case &c : cases) {
            const QString text = table.value(c.id);
            // For example, "%.0f%%" filled with 150.0 gives "150%": one "%%" in the text and one
            // "%" in the result, which is the balance checked below.
            const QString out = formatIdText(text, c.args);
            EXPECT_TRUE(inOrder(out, c.shown)) << c.id << ": " << str(out);
            // Every conversion was filled: only the "%%" of the text leave a "%".
            EXPECT_EQ(text.count("%%"), out.count('%')) << c.id << ": " << str(out);
            // For a lone "x" the whole result can be predicted by plain replacement, so the
            // surrounding text is compared exactly too. The replacement works on a copy because it
            // changes the string in place.
            if (c.args.size() == 1 && c.args.first().toString() == "x") {
                EXPECT_EQ(str(QString(text).replace("%s", "x")), str(out)) << c.id;
            }
        }

        // The exposure warning fills its range with two regex replacements; both ways of
        // filling must give the same text.
        const QString range = table.value("ids_exptimeoutofrange");
        QString byRegex = range;
        // The group runs up to the next "<" or the end, so one match swallows the second "%s" and
        // puts it back: "Between %s and %s." becomes "Between 1 ms and %s.". A "<" between the two
        // markers would end the match early, and both would be filled with "1 ms".
        byRegex.replace(QRegExp("%s([^<]*)"), "1 ms\\1");
        // Must run second, since it replaces every "%s" still present; run first, it would put "10
        // s" in both places.
        byRegex.replace(QRegExp("%s"), "10 s");
        EXPECT_EQ(str(formatIdText(range, {"1 ms", "10 s"})), str(byRegex));
    }
}

TEST(Translations, OnlyListedTextsStayAsInEnglish)
{
    const QMap<QString, QString> en = textsById(readEntries("en"));
    for (const Language &lang : translatedLanguages()) {
        SCOPED_TRACE(str(lang.code));
        const SameList listed = sameAsEnglish(lang.code);
        // Caps the exceptions, so a table cannot pass by listing most of its texts as unchanged.
        EXPECT_LE(listed.ids.size(), 30);
        EXPECT_TRUE(listed.linesWithoutReason.isEmpty())
            << str(listed.linesWithoutReason.join(" | "));
        // A repeated id shrinks the set and makes the sizes differ.
        EXPECT_EQ(listed.ids.size(), QSet<QString>(listed.ids.begin(), listed.ids.end()).size());
        const QMap<QString, QString> texts = textsById(readEntries(lang.code));
        for (const QString &id : listed.ids) {
            // An id unknown to both tables would give two empty strings, and the comparison below
            // would pass.
            ASSERT_TRUE(en.contains(id)) << str(id) << " is not an id of en.xml";
            EXPECT_EQ(str(en.value(id)), str(texts.value(id))) << "stale entry " << str(id);
        }
        // The converse of the loop above. That one shows that every listed text equals English,
        // this one that every text equal to English is listed, so the list must be exact.
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            if (it.value() == en.value(it.key())) {
                EXPECT_TRUE(listed.ids.contains(it.key())) << "untranslated " << str(it.key());
            }
        }
    }
}

TEST(Translations, MeasurementRowsKeepTheirKindInEveryLanguage)
{
    // The measurement table and its option panel tell their rows apart by text alone, so the
    // 19 column names must stay distinct and each must keep the row kind it has in English.
    auto kinds = [](const QString &code) {
        QString language = code;
        MapLoader table;
        table.init(language, kSourceDir, QLocale::c());
        // getInfoList takes no table argument, so the language has to be loaded before this call.
        const QStringList names = getInfoList(true);
        QVector<int> out;
        for (const QString &name : names)
            out << itemType(name);
        EXPECT_EQ(19, QSet<QString>(names.begin(), names.end()).size())
            << str(code) << ": " << str(names.join(" | "));
        // The table is local to this lambda, so the global pointer is cleared before the table is
        // destroyed and the next language starts afresh.
        g_ml = nullptr;
        return out;
    };
    // The kinds are compared position by position, so a change in the order of the columns shows
    // up as well as a name taken for another kind.
    const QVector<int> english = kinds("en");
    for (const Language &lang : translatedLanguages())
        EXPECT_EQ(english, kinds(lang.code)) << str(lang.code);
}

TEST(Translations, TextsAreWrittenInTheScriptOfTheLanguage)
{
    struct Case {
        const char *code;
        QVector<QChar::Script> scripts; // any one of them will do
    };
    // Simplified and traditional Chinese both count as Han, so this test cannot tell "hans" from
    // "hant"; the sibling test below compares them.
    const Case cases[] = {
        {"ar", {QChar::Script_Arabic}},
        {"bg", {QChar::Script_Cyrillic}},
        {"ru", {QChar::Script_Cyrillic}},
        {"uk", {QChar::Script_Cyrillic}},
        {"ja", {QChar::Script_Hiragana, QChar::Script_Katakana, QChar::Script_Han}},
        {"ko", {QChar::Script_Hangul}},
        {"th", {QChar::Script_Thai}},
        {"hans", {QChar::Script_Han}},
        {"hant", {QChar::Script_Han}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const QStringList listed = sameAsEnglish(c.code).ids;
        for (const Entry &e : readEntries(c.code)) {
            if (listed.contains(e.id))
                continue;
            bool found = false;
            // One character of the right script is enough, which leaves room for Latin units, file
            // patterns and placeholders within a translated text.
            for (const uint ch : e.text.toUcs4())
                found = found || c.scripts.contains(QChar::script(ch));
            EXPECT_TRUE(found) << str(e.id) << ": " << str(e.text);
        }
    }
}

TEST(Translations, SiblingLanguagesAreNotCopiesOfEachOther)
{
    struct Case {
        const char *a;
        const char *b;
        int minDiffering; // negative: at least half of the compared ids
    };
    const Case cases[] = {{"hans", "hant", -1}, {"ru", "uk", -1}, {"pt", "ptbr", 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + "/" + c.b);
        // An id that either language keeps in English is left out, as it says nothing about
        // whether one table was copied from the other.
        const QStringList listed = sameAsEnglish(c.a).ids + sameAsEnglish(c.b).ids;
        const QMap<QString, QString> a = textsById(readEntries(c.a));
        const QMap<QString, QString> b = textsById(readEntries(c.b));
        int compared = 0, differing = 0;
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (listed.contains(it.key()))
                continue;
            ++compared;
            // An id absent from the second table yields an empty string and so counts as differing
            // from a text that is not empty.
            differing += it.value() != b.value(it.key()) ? 1 : 0;
        }
        // With nothing compared, the half-share check would read 0 >= 0 and pass.
        ASSERT_GT(compared, 0);
        if (c.minDiffering < 0) {
            // Doubling avoids the rounding of integer division: of 7 compared texts 4 must differ,
            // while 7 / 2 would let 3 suffice.
            EXPECT_GE(2 * differing, compared) << differing << " of " << compared;
        } else {
            // The two Portuguese tables may agree on most texts, so a fixed number of differences
            // is asked for instead of a share.
            EXPECT_GE(differing, c.minDiffering);
        }
    }
}

} // namespace
} // namespace calvex::test
