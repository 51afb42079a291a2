// The measurement table exported through the tool bar and read back by an independent CSV
// reader: quoting, the formula guard, UTF-8 and hidden shapes.

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "app/filedialogs.h"
#include "app/mainwindow.h"
#include "app/measure/shape_factory.h"
#include "app/measure/wxmeasurebar.h"
#include "app/measure/wxmeasureinfo.h"
#include "app/measure/wxmeasureitem.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"
#include "app/shape_vocabulary.h"
#include "app/views/wximageview.h"
#include "tests/app/support/measure_strings.h"
#include "tests/app/support/measure_test_access.h"
#include "tests/support/app/main_window_fixture.h"


namespace calvex::test
{
namespace
{

using MeasureExport = MainWindowFixture;

// Rows of a CSV file as Python's csv module reads them; a fault fails the test.
QJsonArray readBack(const QString &path)
{
    QProcess python;
    // The path travels as its own argument, so no shell or Python quoting touches it. `newline=''`
    // leaves line ends to the csv module, which keeps the break inside a quoted cell such as
    // "one\ntwo".
    python.start("python3", {"-c",
                             "import csv, json, sys\n"
                             "with open(sys.argv[1], encoding='utf-8', newline='') as f:\n"
                             "    print(json.dumps(list(csv.reader(f))))\n",
                             path});
    EXPECT_TRUE(python.waitForFinished(10000)) << "python3 did not finish";
    EXPECT_EQ(0, python.exitCode()) << python.readAllStandardError().toStdString();
    // Output that is not JSON gives a null document and so an empty array, which the caller's row
    // count then rejects.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// Seven shapes go in, one is hidden, and the exported file is compared cell by cell with what was
// set on the shapes.
TEST_F(MeasureExport, NamesTextsAndPointsSurviveAStandardReader)
{
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed (scripts/install-deps.sh installs it)";
    measureStrings();
    MainWindow w;
    WxImageView *still = w.createImageView(true);
    QImage img(1000, 800, QImage::Format_RGB888);
    img.fill(Qt::white);
    still->present(img);
    w.addViewTab(still, "still", 1000, 800, 0, true);
    WxMeasureManager *m = still->getMManager();

    // A plain name, then a comma, quotes, a line break and a two-byte UTF-8 letter. "hidden" must
    // stay at index 5, because the button and the visibility check below use that index.
    const QStringList names = {"plain", "a,b", "say \"hi\"", "one\ntwo",
                               QString::fromUtf8("L\xc3\xa4nge"), "hidden"};
    for (int i = 0; i < names.size(); ++i) {
        WxShape *s = WxShapeFactory::createShape(eLine);
        // The fractions .5 and .25 are exact in binary, so the two decimals expected later involve
        // no rounding.
        s->setPts({QPointF(10 + i, 20), QPointF(110.5 + i, 20.25)});
        m->addShape(s);
        m->_setName(s, names[i]);
    }
    WxShape *text = WxShapeFactory::createShape(eText);
    text->setPts({QPointF(300, 300), QPointF(400, 340)});
    text->setText("=SUM(A1)");
    m->addShape(text);
    ASSERT_EQ(7, w.measureInfo->rowCount());
    // Hidden as the user hides it: the visibility button of its row.
    static_cast<QPushButton *>(static_cast<WxMeasureItem *>(
                                   WxMeasureInfoTestAccess::table(*w.measureInfo)->cellWidget(5, 0))
                                   ->innerWidget())
        ->click();
    ASSERT_FALSE(m->getShapeListRef()[5]->isVisible());

    const QString path = dir.file("table.csv");
    // The answer is queued before the trigger, since the export asks for its file name while the
    // action runs.
    FileDialogs::queueAnswer(path);
    QAction *exportAction = WxMeasureBarTestAccess::exportCsv(*w.measureBar);
    ASSERT_TRUE(exportAction->isEnabled());
    exportAction->trigger();

    const QJsonArray rows = readBack(path);
    ASSERT_EQ(7, rows.size()); // header and six visible shapes
    QStringList header = getExportHeader(true);
    // The file has no column for the header's third entry, which leaves the 13 cells checked in
    // each row below.
    header.removeAt(2);
    QStringList read;
    for (const QJsonValue &cell : rows[0].toArray())
        read << cell.toString();
    EXPECT_EQ(header, read);
    for (int r = 1; r < rows.size(); ++r)
        EXPECT_EQ(13, rows[r].toArray().size()) << r;
    // Only the five visible lines are compared. For i = 3 the row is rows[4], with the points
    // "(13.00,20.00)" and "(113.50,20.25)"; the comma inside each must not split the cell.
    for (int i = 0; i < 5; ++i) {
        const QJsonArray row = rows[1 + i].toArray();
        EXPECT_EQ(names[i], row[1].toString()) << i;
        EXPECT_EQ(QString("(%1.00,20.00)").arg(10 + i), row[4].toString()) << i;
        EXPECT_EQ(QString("(%1.50,20.25)").arg(110 + i), row[5].toString()) << i;
    }
    for (const QJsonValue &row : rows)
        EXPECT_NE("hidden", row.toArray()[1].toString());
    // The text shape was added seventh but lands in row 6, as the hidden line takes no row. The
    // leading apostrophe keeps a spreadsheet from evaluating the cell as a formula.
    EXPECT_EQ("'=SUM(A1)", rows[6].toArray()[2].toString());
}

} // namespace
} // namespace calvex::test
