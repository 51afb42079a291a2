// i18n/en.xml: its layout, a text for every id the application quotes, the texts that are
// used as formats, and every id literal of the application's sources.
//
// quoted_ids.txt lists every id the application's windows, dialogs and messages use, one a
// line: the sorted "ids_" and "IDD_<dialog>.<control>" ids, then the menu ids "nccls" and
// "nccla". A new id goes into it and into en.xml together.

#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QLocale>
#include <QRegExp>
#include <QRegularExpression>
#include <QTextCodec>

#include <gtest/gtest.h>

#include "app/format_id_text.h"
#include "app/map_loader.h"
#include "tests/support/paths/test_paths.h"

namespace
{

const QString kSource = CALVEX_SOURCE_DIR;

// A file that cannot be opened reads as an empty array, without an error of its own. Callers that
// need the content must check for that, as the layout test does before it looks at the bytes.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Loads the English table anew before each test that uses it, so no test sees a table another one
// has touched.
class EnglishTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString language = "en";
        table.init(language, kSource, QLocale::c());
    }
    // The temporary Latin-1 array lives until the end of the full expression, so the pointer is
    // valid for the whole call to value(). Ids must therefore stay within Latin-1.
    QString text(const QString &id) { return table.value(id.toLatin1().constData()); }
    MapLoader table;
};

TEST(EnXml, LayoutOfTheFile)
{
    const QByteArray bytes = readFile(kSource + "/i18n/en.xml");
    ASSERT_FALSE(bytes.isEmpty());
    // The converter state counts the invalid sequences. A plain decode would put replacement
    // characters in their place and the damage would go unnoticed.
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    EXPECT_EQ(0, state.invalidChars);
    // The declaration must sit at byte 0, so a byte order mark or a blank line before it fails as
    // well.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(bytes));
    // Gives a null element when the section is absent, and a loop over it then simply does not
    // run. The group count and the exact menu list below catch that for their sections.
    auto section = [&](const char *name) {
        return doc.elementsByTagName(name).item(0).toElement();
    };
    for (QDomElement e = section("string").firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        EXPECT_EQ("str", e.tagName().toStdString());
        EXPECT_TRUE(e.attribute("id").startsWith("ids_")) << e.attribute("id").toStdString();
    }
    int groups = 0;
    for (QDomElement e = section("dialog").firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        EXPECT_EQ("dlg", e.tagName().toStdString());
        EXPECT_TRUE(e.attribute("id").startsWith("IDD_")) << e.attribute("id").toStdString();
        ++groups;
    }
    EXPECT_GT(groups, 0);
    QStringList menu;
    for (QDomElement e = section("menu").firstChildElement(); !e.isNull();
         e = e.nextSiblingElement())
        menu << e.attribute("id") + "=" + e.attribute("val");
    // One comparison covers number, order, ids and texts of the menu entries, so adding or moving
    // an entry means changing this list.
    EXPECT_EQ((QStringList{"nccls=Close", "nccla=Close Others"}), menu);
}

TEST(EnXml, BuildCopiesTheTablesBesideTheProgram)
{
    // Compares bytes, so an edit to the source table fails here until the build has copied it
    // again.
    EXPECT_EQ(readFile(kSource + "/i18n/en.xml"),
              readFile(QString(CALVEX_OUT_DIR) + "/i18n/en.xml"));
}

TEST_F(EnglishTable, EveryQuotedIdHasAText)
{
    const QStringList ids = QString::fromLatin1(readFile(kSource + "/tests/i18n/quoted_ids.txt"))
                                .split('\n', Qt::SkipEmptyParts);
    // The counts belong together: 264 + 67 + the 2 menu ids = 333. A new "ids_" id moves the total
    // to 334 and the first count to 265, so both numbers change with the list. The total also
    // stops the test early if the list could not be read.
    ASSERT_EQ(333, ids.size());
    EXPECT_EQ(264, ids.filter(QRegularExpression("^ids_")).size());
    EXPECT_EQ(67, ids.filter(QRegularExpression("^IDD_")).size());
    for (const QString &id : ids)
        EXPECT_FALSE(text(id).trimmed().isEmpty()) << id.toStdString();
    EXPECT_EQ(QString::fromUtf8("µm"), text("ids_abbrum"));
    EXPECT_EQ("Yes to All", text("IDD_PROMTSAVE.yes").toStdString());
    EXPECT_EQ("No to All", text("IDD_PROMTSAVE.no").toStdString());
}

// The printf-style conversions a text holds, "%%" not counted.
QStringList conversions(const QString &s)
{
    // "%%" comes first so that it is consumed as a pair: "%%d" gives no conversion, whereas
    // otherwise the match would begin at the second sign and report "d". A space is a valid flag,
    // so a bare percent sign followed by a space and a conversion letter, as in "5% done", counts
    // as one.
    static const QRegularExpression conv(
        "%%|%[-+ #0]*[0-9]*(\\.[0-9]+)?(hh|h|ll|l|L|j|z|t)?[diuxXofFeEgGsc]");
    QStringList out;
    for (auto it = conv.globalMatch(s); it.hasNext();) {
        const QString m = it.next().captured(0);
        // Just the letter is kept, so "%5.2f" and "%f" both give "f" and a text may change width
        // or precision without failing.
        if (m != "%%")
            out << m.right(1);
    }
    return out;
}

TEST_F(EnglishTable, FormatTextsHoldExactlyTheirConversions)
{
    struct Case {
        const char *id;
        QStringList conv; // conversion letters in order
    };
    // The letters must match the arguments the caller passes in number, order and type. An id
    // added here also belongs in the list of NoOtherTextHoldsAPercentSign, which would otherwise
    // reject its percent sign.
    const Case cases[] = {
        {"ids_videocalibratemax1", {"d", "d", "d", "d"}},
        {"ids_exptimeoutofrange", {"s", "s"}},
        {"ids_bits", {"d"}},
        {"ids_savefilefail2", {"s"}},
        {"ids_calibratedlgmagnificationexists", {"s"}},
        {"ids_quicksaved", {"s"}},
        {"ids_promptsavetab", {"s"}},
        {"ids_timelapsedone", {"d"}},
        {"ids_timelapsefailed", {"d", "d", "s"}},
        {"ids_timelapseskipped", {"d", "d"}},
        {"ids_timelapseskippedfailed", {"d", "d", "d", "s"}},
        {"ids_timelapseruns", {"d"}},
        {"ids_triggerskipped", {"d"}},
        {"ids_stitchpreviewskipped", {"d"}},
        {"ids_openfilefail", {"s"}},
        {"ids_openfitsfail", {"s"}},
        {"ids_recorddropped", {"d"}},
        {"ids_recordfail2", {"s", "s", "d"}},
        {"ids_recordremoved", {"s"}},
        {"ids_writenotfinished", {"s"}},
        {"ids_writescancelled", {"d"}},
        {"ids_writesfailed", {"d"}},
        {"ids_writesleft", {"d"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.conv, conversions(text(c.id))) << c.id;
    const QStringList zoom = conversions(text("ids_videozoomfloat"));
    // ASSERT because first() below needs a non-empty list.
    ASSERT_EQ(1, zoom.size());
    EXPECT_TRUE(QString("fFeEgG").contains(zoom.first()));

    // The calibration notice breaks its lines with the two-character sequences \r\n.
    QString calib = formatIdText(text("ids_videocalibratemax1"), {1280, 960, 2592, 1944});
    EXPECT_TRUE(calib.contains("\\r\\n"));
    calib.replace("\\r\\n", "\n");
    // 1280 is the first argument and 1944 the last, so finding both shows that the values reached
    // from one end of the text to the other.
    EXPECT_TRUE(calib.contains("1280") && calib.contains("1944") && calib.contains('\n'));
    EXPECT_FALSE(calib.contains('%'));
    // The text must print no decimals, since a plain "%f" would give 150.000000, and its "%%" must
    // come out as a single sign.
    EXPECT_TRUE(formatIdText(text("ids_videozoomfloat"), {150.0}).contains("150%"));
    EXPECT_EQ(formatIdText(text("ids_bits"), {8}), text("ids_bits").replace("%d", "8"));
    // The count a failed recording tells is that of the frames its file holds, not of those
    // the writer took.
    EXPECT_EQ("The video recording stopped: /v/0001.mp4 could not be written (No space left on "
              "device). Frames in the file: 126",
              formatIdText(text("ids_recordfail2"), {"/v/0001.mp4", "No space left on device", 126})
                  .toStdString());
}

TEST_F(EnglishTable, ExposureRangeTextWorksWithTheRegexAndAsAFormat)
{
    // The warning fills the range in two steps: "%s" up to the next "<" becomes the minimum
    // followed by what it spanned, then the remaining "%s" becomes the maximum.
    QString byRegex = text("ids_exptimeoutofrange");
    // With no "<" after the first "%s" the capture runs to the end and takes the second "%s"
    // along: "%s to %s" becomes "1 ms to %s", then "1 ms to 10 s". A "<" between the two would end
    // the capture early, and since replace() acts on each match, the second "%s" would also turn
    // into the minimum.
    QRegExp first("%s([^<]*)");
    byRegex.replace(first, "1 ms\\1");
    byRegex.replace(QRegExp("%s"), "10 s");
    EXPECT_EQ(formatIdText(text("ids_exptimeoutofrange"), {"1 ms", "10 s"}), byRegex);
    EXPECT_LT(byRegex.indexOf("1 ms"), byRegex.indexOf("10 s"));
    EXPECT_FALSE(byRegex.contains('%'));
}

TEST(EnXml, NoOtherTextHoldsAPercentSign)
{
    // The ids whose texts go through formatting: those checked for exact conversions above plus
    // "ids_videozoomfloat", which is checked separately there.
    const QStringList formats = {"ids_videocalibratemax1",   "ids_videozoomfloat",
                                 "ids_exptimeoutofrange",    "ids_bits",
                                 "ids_savefilefail2",        "ids_calibratedlgmagnificationexists",
                                 "ids_quicksaved",           "ids_promptsavetab",
                                 "ids_timelapsedone",        "ids_openfilefail",
                                 "ids_openfitsfail",         "ids_recorddropped",
                                 "ids_recordfail2",          "ids_recordremoved",
                                 "ids_timelapseskipped",     "ids_triggerskipped",
                                 "ids_timelapsefailed",      "ids_timelapseskippedfailed",
                                 "ids_stitchpreviewskipped", "ids_writescancelled",
                                 "ids_writesfailed",         "ids_writesleft",
                                 "ids_timelapseruns",      "ids_writenotfinished"};
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(readFile(kSource + "/i18n/en.xml")));
    // Finds "str" elements at any depth, so texts inside dialog groups are included. Their id
    // attribute is compared as written in the file, without the dialog's name in front.
    const QDomNodeList all = doc.elementsByTagName("str");
    for (int i = 0; i < all.size(); ++i) {
        const QDomElement e = all.item(i).toElement();
        if (!formats.contains(e.attribute("id"))) {
            EXPECT_FALSE(e.attribute("val").contains('%')) << e.attribute("id").toStdString();
        }
    }
}

TEST_F(EnglishTable, EveryIdLiteralOfTheApplicationIsInTheTable)
{
    // The quotes are part of the pattern, so an id is found only when it makes up the whole
    // literal; one pieced together at run time or embedded in a longer string is not seen.
    // Captured group 1 is the id without its quotes. Literals inside source comments count too.
    static const QRegularExpression literal(
        "\"(ids_[A-Za-z0-9_]+|IDD_[A-Za-z0-9_]+\\.[A-Za-z0-9_]+|nccl[sa])\"");
    int found = 0;
    QDirIterator it(kSource + "/app", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString source = QString::fromUtf8(readFile(path));
        for (auto m = literal.globalMatch(source); m.hasNext();) {
            const QString id = m.next().captured(1);
            ++found;
            EXPECT_FALSE(text(id).isEmpty()) << id.toStdString() << " in " << path.toStdString();
        }
    }
    // A wrong directory would give the iterator nothing to visit and the loop nothing to fail on;
    // this keeps such a run from passing.
    EXPECT_GT(found, 0);
}

} // namespace
