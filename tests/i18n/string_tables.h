#pragma once
// Reading the shipped string tables for the translation tests: the language codes, a table
// file as an ordered list of entries, the lists of texts allowed to stay as in English, and
// the placeholder sequence a text must keep in every language.

#include <QDomDocument>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include "app/map_loader.h"
#include "tests/support/paths/test_paths.h"

namespace calvex::test
{

inline const QString kSourceDir = CALVEX_SOURCE_DIR;

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The codes of the translated languages: every row of the language table except "def" and
// "en", with the English name of the language (the display name up to " (").
struct Language {
    QString code;
    QString englishName;
};

inline QVector<Language> translatedLanguages()
{
    QVector<Language> out;
    for (const LangEntry &row : g_langarr) {
        const QString code = QLatin1String(row.code);
        if (code == "def" || code == "en")
            continue;
        const QString name = QString::fromWCharArray(row.name);
        out.push_back({code, name.left(name.indexOf(" ("))});
    }
    return out;
}

inline QString tablePath(const QString &code)
{
    return kSourceDir + "/i18n/" + code + ".xml";
}

// One entry of a table file: where it sits ("string", "dialog/IDD_X", "menu"), its id as the
// loader builds it, and its text.
struct Entry {
    QString place;
    QString id;
    QString text;
};

// The entries of a file in document order, walking the layout the files use: root, sections,
// "str" children, and in "dialog" the "dlg" groups. Anything else is reported by name in
// `stray` so a layout test can show it.
inline QVector<Entry> readEntries(const QDomDocument &doc, QStringList *stray = nullptr)
{
    QVector<Entry> out;
    const QDomElement root = doc.documentElement();
    for (QDomElement sec = root.firstChildElement(); !sec.isNull();
         sec = sec.nextSiblingElement()) {
        for (QDomElement e = sec.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (e.tagName() == "str") {
                out.push_back({sec.tagName(), e.attribute("id"), e.attribute("val")});
            } else if (e.tagName() == "dlg" && sec.tagName() == "dialog") {
                const QString group = e.attribute("id");
                for (QDomElement s = e.firstChildElement(); !s.isNull();
                     s = s.nextSiblingElement()) {
                    if (s.tagName() == "str")
                        out.push_back({"dialog/" + group, group + "." + s.attribute("id"),
                                       s.attribute("val")});
                    else if (stray)
                        *stray << group + "/" + s.tagName();
                }
            } else if (stray) {
                *stray << sec.tagName() + "/" + e.tagName();
            }
        }
    }
    return out;
}

inline QVector<Entry> readEntries(const QString &code)
{
    QDomDocument doc;
    doc.setContent(readBytes(tablePath(code)));
    return readEntries(doc);
}

inline QMap<QString, QString> textsById(const QVector<Entry> &entries)
{
    QMap<QString, QString> out;
    for (const Entry &e : entries)
        out.insert(e.id, e.text);
    return out;
}

// tests/i18n/same_as_english/<code>.txt: one id a line, "#" and a reason after it.
struct SameList {
    QStringList ids;
    QStringList linesWithoutReason;
};

inline SameList sameAsEnglish(const QString &code)
{
    SameList out;
    const QString text =
        QString::fromUtf8(readBytes(kSourceDir + "/tests/i18n/same_as_english/" + code + ".txt"));
    for (const QString &line : text.split('\n', Qt::SkipEmptyParts)) {
        const int hash = line.indexOf('#');
        out.ids << line.left(hash).trimmed();
        if (hash < 0 || line.mid(hash + 1).trimmed().isEmpty())
            out.linesWithoutReason << line;
    }
    return out;
}

// What a translation must keep of a text, in order: every printf conversion as written, every
// "%%", every Qt "%1".."%99", every literal two-character "\r\n", every file pattern in
// parentheses, and any other "%" (which no text may add).
inline QStringList placeholders(const QString &text)
{
    static const QRegularExpression token(
        "%%"
        "|%[-+ #0]*[0-9]*(?:\\.[0-9]+)?(?:hh|h|ll|l|L|j|z|t)?[diuxXofFeEgGsc]"
        "|%[1-9][0-9]?"
        "|%"
        "|\\\\r\\\\n"
        "|\\([^()]*\\*\\.[^()]*\\)");
    QStringList out;
    for (auto it = token.globalMatch(text); it.hasNext();)
        out << it.next().captured(0);
    return out;
}

} // namespace calvex::test
