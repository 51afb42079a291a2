// The save dialogs' file types: named filters in every language, the suffix a typed name gets
// from the chosen type, what each type leaves out of an image, and the PNG compression.

#include "app/save_formats.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "tests/app/support/string_table_fixture.h"
#include "tests/app/temp_dir.h"
#include "tests/support/paths/test_paths.h"

namespace calvex::test
{
namespace
{

std::string str(const QString &s)
{
    return s.toStdString();
}

// Each string table in turn as the program's table; the shared test table afterwards.
class EveryLanguage : public ::testing::Test
{
protected:
    void TearDown() override { identityStrings({}); }
    static QStringList codes()
    {
        QStringList out;
        for (const QString &f : QDir(QString(CALVEX_SOURCE_DIR) + "/i18n").entryList({"*.xml"}))
            out << f.chopped(4);
        return out;
    }
};

TEST_F(EveryLanguage, EveryFilterHasANameAndItsPatterns)
{
    const QStringList languages = codes();
    ASSERT_EQ(20, languages.size());
    const QStringList imagePatterns = {"*.png", "*.jpg *.jpeg", "*.tif *.tiff", "*.fits",
                                       "*.png *.jpg *.jpeg *.tif *.tiff *.fits"};
    QMap<QString, QStringList> byLanguage;
    for (const QString &lang : languages) {
        SCOPED_TRACE(str(lang));
        MapLoader table;
        table.loadXML(QString(CALVEX_SOURCE_DIR) + "/i18n/" + lang + ".xml", false);
        g_ml = &table;
        const QStringList images = imageSaveFilters().split(";;");
        const QStringList all = images + QStringList{csvSaveFilter()};
        const QStringList opened = imageOpenFilters().split(";;");
        g_ml = nullptr;
        ASSERT_EQ(5, images.size()) << str(images.join(" | "));
        QStringList patterns = imagePatterns;
        patterns << "*.csv";
        // "<name> (<patterns>)": a name of its own, never an empty line or an id.
        static const QRegularExpression form("^(\\S.*\\S) \\(([^()]+)\\)$");
        QStringList names;
        for (int i = 0; i < all.size(); ++i) {
            const auto m = form.match(all[i]);
            ASSERT_TRUE(m.hasMatch()) << str(all[i]);
            EXPECT_EQ(str(patterns[i]), str(m.captured(2)));
            EXPECT_FALSE(m.captured(1).contains("ids_")) << str(all[i]);
            EXPECT_FALSE(m.captured(1).contains('*')) << str(all[i]);
            EXPECT_FALSE(names.contains(m.captured(1))) << "two types share a name";
            names << m.captured(1);
        }
        // The open dialog: every image type of the save dialog under the same name, the whole
        // list first, and BMP under a name of its own.
        ASSERT_EQ(6, opened.size()) << str(opened.join(" | "));
        EXPECT_TRUE(opened[0].startsWith(names[4] + " (")) << str(opened[0]);
        EXPECT_EQ(images.mid(0, 4), opened.mid(1, 4));
        const auto bmp = form.match(opened[5]);
        ASSERT_TRUE(bmp.hasMatch()) << str(opened[5]);
        EXPECT_EQ("*.bmp", str(bmp.captured(2)));
        EXPECT_FALSE(bmp.captured(1).contains("ids_")) << str(opened[5]);
        EXPECT_FALSE(names.contains(bmp.captured(1))) << "BMP shares a name";
        EXPECT_EQ(str(QString(images[4]).replace(")", " *.bmp)")), str(opened[0]));
        names << bmp.captured(1);
        byLanguage[lang] = names;
    }
    for (const QString &lang : languages) {
        if (lang != "en") {
            EXPECT_NE(byLanguage["en"], byLanguage[lang]) << str(lang) << " is not translated";
        }
    }
}

TEST(SaveFormats, FilterSuffixesAndMatching)
{
    identityStrings({"ids_ftpng", "ids_ftjpeg", "ids_fttiff", "ids_ftfits", "ids_allsupported",
                     "ids_ftcsv", "ids_ftbmp"});
    const QString filters = imageSaveFilters();
    EXPECT_EQ("ids_ftpng (*.png);;ids_ftjpeg (*.jpg *.jpeg);;ids_fttiff (*.tif *.tiff);;"
              "ids_ftfits (*.fits);;ids_allsupported (*.png *.jpg *.jpeg *.tif *.tiff *.fits)",
              str(filters));
    // Opening: the whole list first, and BMP, which is read but never written.
    EXPECT_EQ("ids_allsupported (*.png *.jpg *.jpeg *.tif *.tiff *.fits *.bmp);;"
              "ids_ftpng (*.png);;ids_ftjpeg (*.jpg *.jpeg);;ids_fttiff (*.tif *.tiff);;"
              "ids_ftfits (*.fits);;ids_ftbmp (*.bmp)",
              str(imageOpenFilters()));
    EXPECT_EQ("ids_ftcsv (*.csv)", str(csvSaveFilter()));

    const std::pair<const char *, QStringList> suffixes[] = {
        {"JPEG image (*.jpg *.jpeg)", {"jpg", "jpeg"}},
        {"*.JPG;;*.jpeg", {"jpg", "jpeg"}},
        {"*.png", {"png"}},
        {"All files (*)", {}},
        {"", {}},
    };
    for (const auto &s : suffixes)
        EXPECT_EQ(s.second, filterSuffixes(s.first)) << s.first;

    struct Case {
        const char *stored;
        const char *matched;
    };
    const Case cases[] = {
        {"*.png", "ids_ftpng (*.png)"},            // older settings
        {"*.jpg", "ids_ftjpeg (*.jpg *.jpeg)"},    // one pattern of several
        {"*.tiff", "ids_fttiff (*.tif *.tiff)"},   // not the first pattern
        {"*.fits", "ids_ftfits (*.fits)"},         //
        {"PNG-Bild (*.png)", "ids_ftpng (*.png)"}, // kept from another language
        {"Alle unterstützten Dateien (*.png *.jpg *.jpeg *.tif *.tiff *.fits)",
         "ids_allsupported (*.png *.jpg *.jpeg *.tif *.tiff *.fits)"},
        {"*.bmp", "*.bmp"}, // no such filter: left to the dialog
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.matched, str(matchingFilter(QString::fromUtf8(c.stored), filters))) << c.stored;
}

TEST(SaveFormats, TypedNamesGetTheChosenSuffix)
{
    EXPECT_EQ("png", str(fileSuffix("/d/a.PNG")));
    EXPECT_EQ("", str(fileSuffix("/d.x/a")));
    EXPECT_EQ("", str(fileSuffix("/d/.hidden")));
    EXPECT_EQ("", str(fileSuffix("/d/a.")));
    EXPECT_EQ("gz", str(fileSuffix("a.tar.gz")));

    struct Case {
        const char *path;
        const char *filter;
        bool stillCheck; // the image dialog's check of the typed suffix
        const char *result;
    };
    const Case cases[] = {
        {"/d/a", "PNG image (*.png)", true, "/d/a.png"},
        {"/d/a", "JPEG image (*.jpg *.jpeg)", true, "/d/a.jpg"},
        {"/d/a", "All (*.png *.jpg)", true, "/d/a.png"},
        {"/d.v2/a", "*.tif", true, "/d.v2/a.tif"}, // a dot in the folder is no suffix
        {"/d/a.", "*.png", true, "/d/a.png"},
        {"/d/.a", "*.png", true, "/d/.a.png"},
        {"/d/a.jpg", "PNG image (*.png)", true, "/d/a.jpg"},   // the typed type stands
        {"/d/a.JPG", "PNG image (*.png)", true, "/d/a.JPG"},   // in any case
        {"/d/a.bmp", "PNG image (*.png)", true, "/d/a.bmp"},   // Qt writes it
        {"/d/a.fits", "PNG image (*.png)", true, "/d/a.fits"}, //
        {"/d/x 1.5um", "PNG image (*.png)", true, "/d/x 1.5um.png"},
        {"/d/x 1.5um", "CSV file (*.csv)", false, "/d/x 1.5um"}, // any suffix stands
        {"/d/meas", "CSV file (*.csv)", false, "/d/meas.csv"},
        {"/d/a", "All files (*)", true, "/d/a"}, // no suffix to give
        {"", "*.png", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const SuffixCheck check = c.stillCheck ? SuffixCheck(&isStillSuffix) : SuffixCheck();
        EXPECT_EQ(c.result, str(withTypeSuffix(c.path, c.filter, check)));
    }
}

TEST(SaveFormats, WhatEachTypeLeavesOut)
{
    EXPECT_EQ(StillType::Layered, stillType("a.TIFF"));
    EXPECT_EQ(StillType::Fits, stillType("a.FITS"));
    EXPECT_EQ(StillType::PixelsOnly, stillType("a.Bmp"));
    EXPECT_EQ(StillType::Unknown, stillType("a.xyz"));
    EXPECT_EQ(StillType::Unknown, stillType("fits"));

    struct Case {
        const char *path;
        StillContent content;
        QStringList lost;
    };
    const StillContent everything{true, true, true, true};
    const StillContent burned{true, true, true, false};
    const StillContent bare{false, false, false, true};
    const Case cases[] = {
        {"a.jpg", everything, {}},
        {"a.PNG", everything, {}},
        {"a.tif", burned, {}},
        {"a.fits", everything, {"ids_object", "ids_calibrate", "ids_watermark"}},
        {"a.FITS", burned, {"ids_object", "ids_watermark"}}, // burning puts nothing in FITS
        {"a.fits", bare, {}},
        {"a.fits", {false, true, false, true}, {"ids_calibrate"}},
        {"a.bmp", everything, {"ids_object", "ids_calibrate"}}, // the watermark is pixels
        {"a.bmp", burned, {}},                                  // so are burned shapes
        {"a.bmp", bare, {}},
        {"a.xyz", everything, {}}, // not written at all: the failure message says so
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.lost, lostOnSave(c.path, c.content)) << c.path;
}

TEST(SaveFormats, PngIsCompressedAndLossless)
{
    EXPECT_EQ(-1, stillQuality("a.PNG"));
    EXPECT_EQ(100, stillQuality("a.jpg"));
    EXPECT_EQ(100, stillQuality("a.tif"));

    // A still as the camera gives it: smooth shading with a little texture.
    QImage img(512, 384, QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x / 2, y / 2, (x ^ y) & 0x0f));
    AppTempDir dir;
    const QString path = dir.file("still.png");
    ASSERT_TRUE(img.save(path, nullptr, stillQuality(path)));
    ASSERT_TRUE(img.save(dir.file("stored.png"), nullptr, 100));
    const qint64 size = QFileInfo(path).size();
    const qint64 stored = QFileInfo(dir.file("stored.png")).size();
    EXPECT_GT(stored, img.width() * img.height() * 3) << "quality 100 stores the pixels raw";
    EXPECT_LT(size * 10, stored) << size << " of " << stored;
    EXPECT_EQ(img, QImage(path).convertToFormat(QImage::Format_RGB888));
}

} // namespace
} // namespace calvex::test
