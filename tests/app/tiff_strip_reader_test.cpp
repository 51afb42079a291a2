// The second TIFF reader: one JPEG stream in the raw strips, and directories that lie. Also
// built with AddressSanitizer (test_app_tiff_asan), where a lying directory must not lead to an
// overrun or an allocation the file cannot fill.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/tiff_strip_reader.h"
#include "tests/support/app/tiff_fixtures.h"

namespace calvex::test
{
namespace
{

class TiffStripReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Image plugins are found through the application object.
        static int argc = 1;
        static char name[] = "tiff_test";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    QString file(const char *name) const { return tmp.filePath(name); }
    QTemporaryDir tmp;
};

TEST_F(TiffStripReader, DecodesOneJpegStreamAcrossStrips)
{
    const QByteArray jpeg = jpegBytes(16, 16);
    const std::vector<QByteArray> halves = {jpeg.left(jpeg.size() / 2), jpeg.mid(jpeg.size() / 2)};
    writeTiff(file("rgb.tif"), 16, 16, 3, kUnknownCompression, halves);
    EXPECT_EQ(QSize(16, 16), readJpegTiffStrips(file("rgb.tif")).size());

    // One sample per pixel is not read raw.
    writeTiff(file("grey.tif"), 16, 16, 1, kUnknownCompression, halves);
    EXPECT_TRUE(readJpegTiffStrips(file("grey.tif")).isNull());
    // Not a TIFF, or no file.
    QFile f(file("text.tif"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
    f.close();
    EXPECT_TRUE(readJpegTiffStrips(file("text.tif")).isNull());
    EXPECT_TRUE(readJpegTiffStrips(file("none.tif")).isNull());
}

TEST_F(TiffStripReader, LyingDirectoriesGiveNullImages)
{
    // About 10 KiB of strips, then the directory is made to lie.
    const std::vector<QByteArray> strips(2, QByteArray(4950, 'x'));
    struct Case {
        const char *name;
        uint16_t tag;
        uint32_t value;
    };
    const Case cases[] = {
        {"counts summing to 4 GiB", TIFFTAG_STRIPBYTECOUNTS, 0x80000000u},
        // Below the 32-bit limit: an unchecked reader allocates 1 GiB before libtiff refuses
        // to read past the end (the sanitizer build caps allocations at 300 MiB).
        {"counts summing to 1 GiB", TIFFTAG_STRIPBYTECOUNTS, 0x20000000u},
        {"counts beyond the file", TIFFTAG_STRIPBYTECOUNTS, 6000u},
        {"offsets past the end", TIFFTAG_STRIPOFFSETS, 20000u},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QString("bad%1.tif").arg(n++).toLatin1().constData());
        writeTiff(path, 50, 66, 3, kUnknownCompression, strips);
        patchLongTag(path, c.tag, c.value);
        EXPECT_TRUE(readJpegTiffStrips(path).isNull());
    }
}

} // namespace
} // namespace calvex::test
