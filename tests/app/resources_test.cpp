// Every image the application names in its sources is in the resource bundle.

#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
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

// The pictures of the bundle as the tool bars draw them: each one loads, is line art on a clear
// background (no tile filling the square, as placeholder images were) and differs from every
// other, so the buttons can be told apart without their tool tips. The pen styles are strips of
// a line and the cursors have their own size; the rest are square icons.
TEST(ResourceBundle, IconsAreDistinctLineArt)
{
    const QString qrc = readAll(CALVEX_SOURCE_DIR "/app/resources.qrc");
    const QRegularExpression entry("<file>([^<]+)</file>");
    QStringList names;
    QVector<QImage> images;
    for (auto m = entry.globalMatch(qrc); m.hasNext();) {
        const QString name = ":/" + m.next().captured(1);
        const bool strip = name.contains("/line_");
        const QSize size = strip ? QSize(64, 16) : QSize(24, 24);
        const QImage image =
            QIcon(name).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(size, image.size()) << name.toStdString() << " does not load";
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                painted += qAlpha(image.pixel(x, y)) > 0;
        const int area = image.width() * image.height();
        EXPECT_GT(painted, area / 40) << name.toStdString() << " is (nearly) empty";
        EXPECT_LT(painted, area * 7 / 10) << name.toStdString() << ": a tile, not line art";
        names << name;
        images << image;
    }
    ASSERT_GT(names.size(), 80);
    for (int i = 0; i < images.size(); ++i)
        for (int j = i + 1; j < images.size(); ++j)
            EXPECT_NE(images[i], images[j])
                << names[i].toStdString() << " looks like " << names[j].toStdString();
}

} // namespace
} // namespace calvex::test
