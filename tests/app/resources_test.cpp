// Every image the application names in its sources is in the resource bundle.

#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>

#include "tests/support/paths/test_paths.h"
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
    const QString app = QString(CALVEX_SOURCE_DIR) + "/app";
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

// Whether a pixel is paint beyond the light accent fill and white: ink, accent or any other
// colour, at least half opaque.
bool isDeepPaint(QRgb c)
{
    const bool light =
        std::abs(qRed(c) - 0xbb) + std::abs(qGreen(c) - 0xde) + std::abs(qBlue(c) - 0xfb) < 40;
    const bool white = qRed(c) > 235 && qGreen(c) > 235 && qBlue(c) > 235;
    return qAlpha(c) >= 128 && !light && !white;
}

// The pixels of deep paint whose eight neighbours are deep paint too: the inside of filled
// areas. Strokes of the line art are too thin to have much of an inside.
int filledInside(const QImage &image)
{
    const auto deep = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
               isDeepPaint(image.pixel(x, y));
    };
    int inside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            bool all = true;
            for (int dy = -1; dy <= 1 && all; ++dy)
                for (int dx = -1; dx <= 1 && all; ++dx)
                    all = deep(x + dx, y + dy);
            inside += all;
        }
    }
    return inside;
}

// The pictures of the bundle as the tool bars draw them: each one loads, is line art on a clear
// background (no tile filling the square, as placeholder images were) and differs from every
// other, so the buttons can be told apart without their tool tips. The pen styles are strips of
// a line and the cursors have their own size; the rest are square icons.
// One look across the program: the tool bar's icons are strokes with small marks and light
// fills, so no picture fills wide areas with dark or saturated colour (the panel headers' old
// dark tiles, colour gradients and overlapping colour discs did, at 130 to 280 pixels of
// inside; the line art stays below 80).
TEST(ResourceBundle, IconsAreDistinctLineArt)
{
    const QString qrc = readAll(QString(CALVEX_SOURCE_DIR) + "/app/resources.qrc");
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
        EXPECT_LT(filledInside(image), 100) << name.toStdString() << ": a filled picture";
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
