// Every image the application names in its sources is in the resource bundle.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace calvex::test
{
namespace
{

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(ResourceBundle, HoldsEveryImageTheSourcesName)
{
    const QString app = CALVEX_SOURCE_DIR "/app";
    const QString qrc = readAll(app + "/resources.qrc");
    ASSERT_FALSE(qrc.isEmpty());
    QStringList bundled;
    const QRegularExpression entry("<file>([^<]+)</file>");
    for (auto m = entry.globalMatch(qrc); m.hasNext();) {
        const QString file = m.next().captured(1);
        bundled << ":/" + file;
        EXPECT_TRUE(QFile::exists(app + "/" + file)) << file.toStdString();
    }

    const QRegularExpression literal("\":/images/([^\"]+\\.(png|svg))\"");
    int found = 0;
    QDirIterator it(app, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        for (auto m = literal.globalMatch(readAll(path)); m.hasNext();) {
            const QString name = ":/images/" + m.next().captured(1);
            ++found;
            EXPECT_TRUE(bundled.contains(name))
                << name.toStdString() << " in " << path.toStdString();
        }
    }
    EXPECT_GT(found, 10) << "the scan found too few names to be working";
}

} // namespace
} // namespace calvex::test
