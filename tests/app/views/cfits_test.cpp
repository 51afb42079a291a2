// The FITS writer: header and planes as cfitsio reads them back, refusals, and names taken
// literally.

#include "app/views/cfits.h"

#include <cstdint>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <fitsio.h>
#include <gtest/gtest.h>

#include "tests/app/temp_dir.h"
#include "tests/support/app/fits_reader.h"

namespace calvex::test
{
namespace
{

// Passes small pixel buffers to CFits::io().write and reads the results back with readFits, so
// header values and sample order are compared with what is really on disk. The arguments of write
// are the path, width, height, data, channels, bits per sample and, in the last test, a replace
// flag. Tests that write files work in an AppTempDir of their own. Standard error tells two kinds
// of failure apart: input turned down beforehand leaves it empty, while a failed cfitsio call
// leaves text there.
TEST(CFits, RgbPlanesInInputOrder)
{
    AppTempDir dir;
    QByteArray rgb(4 * 2 * 3, 0);
    // The 24 bytes run from 1 to 23 * 7 + 1 = 162, all different and within one byte, so a swapped
    // channel, pixel or row shows up. Pixel 0 holds 1, 8, 15 and pixel 1 starts at 22, so the
    // first plane begins 1, 22.
    for (int i = 0; i < rgb.size(); ++i)
        rgb[i] = char(i * 7 + 1);
    const QString path = dir.file("rgb.fits");
    ASSERT_TRUE(CFits::io().write(QFile::encodeName(path).constData(), 4, 2, rgb.data(), 3, 8));
    const FitsImage r = readFits(path);
    // Stops the test here when reading failed, since the pixel vector is indexed below.
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(BYTE_IMG, r.bitpix);
    EXPECT_EQ(3, r.naxis);
    EXPECT_EQ(4, r.axes[0]);
    EXPECT_EQ(2, r.axes[1]);
    EXPECT_EQ(3, r.axes[2]);
    // Plane 1 is the first byte of every pixel; the first input row is FITS row 1 (no flip).
    EXPECT_EQ(planesOf(rgb, 3), r.pixels);
    // Checks one value without planesOf, so the order does not rest on that helper alone.
    EXPECT_EQ(1, r.pixels[0]);
}

TEST(CFits, SixteenBitSingleChannelKeepsValues)
{
    AppTempDir dir;
    // Both ends of the signed 16-bit range and the values around zero, so a lost sign, an offset
    // or a clamp would change at least one of them.
    std::vector<int16_t> samples = {-32768, -1, 0, 1, 1234, 32767};
    const QString path = dir.file("mono16.fits");
    ASSERT_TRUE(
        CFits::io().write(QFile::encodeName(path).constData(), 3, 2, samples.data(), 1, 16));
    const FitsImage r = readFits(path);
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(SHORT_IMG, r.bitpix);
    // A single channel gives a two-axis image, not a third axis of length 1.
    EXPECT_EQ(2, r.naxis);
    EXPECT_EQ(3, r.axes[0]);
    EXPECT_EQ(2, r.axes[1]);
    EXPECT_EQ(std::vector<long long>(samples.begin(), samples.end()), r.pixels);
}

TEST(CFits, Bitpix2Type)
{
    // Negative sizes are the FITS floating-point formats. The last two rows, 0 and 12, are no FITS
    // sizes and fall back to TBYTE.
    const int table[][2] = {{8, TBYTE},    {16, TSHORT},   {32, TINT}, {64, TLONGLONG},
                            {-32, TFLOAT}, {-64, TDOUBLE}, {0, TBYTE}, {12, TBYTE}};
    for (const auto &c : table)
        EXPECT_EQ(c[1], CFits::bitpix2type(c[0])) << c[0];
}

TEST(CFits, RefusalsCreateOrChangeNothing)
{
    AppTempDir dir;
    // 50 bytes: enough for the largest case below, 5 x 2 pixels with five channels.
    uint8_t px[5 * 2 * 5] = {};
    const QString old = dir.file("old.fits");
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    struct Case {
        const char *name;
        void *data;
        int channels;
    };
    // The first case is valid input whose target already exists; the others use a new name with
    // either no data or a channel count other than 1 or 3.
    const Case cases[] = {
        {"old.fits", px, 3},  {"null.fits", nullptr, 3}, {"two.fits", px, 2},
        {"five.fits", px, 5}, {"zero.fits", px, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(c.name);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(
            CFits::io().write(QFile::encodeName(path).constData(), 5, 2, c.data, c.channels, 8));
        // Nothing is reported: no cfitsio call failed.
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
        if (path != old) {
            EXPECT_FALSE(QFile::exists(path));
        }
    }
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ("keep me", f.readAll());
}

TEST(CFits, NamesAreTakenLiterally)
{
    AppTempDir dir;
    uint8_t px[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // In cfitsio's extended file names, brackets select a part of the file, a leading ! overwrites
    // and parentheses give an output name. Here each must end up as plain characters of the name.
    for (const char *name : {"sample[1].fits", "!x.fits", "a(b).fits"}) {
        SCOPED_TRACE(name);
        const QString path = dir.file(name);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(CFits::io().write(QFile::encodeName(path).constData(), 2, 2, px, 3, 8));
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
        EXPECT_TRUE(QFile::exists(path));
        const FitsImage r = readFits(path);
        ASSERT_EQ(0, r.status);
        EXPECT_EQ(planesOf(QByteArray(reinterpret_cast<char *>(px), 12), 3), r.pixels);
    }
    // "!x.fits" never clobbers x.fits.
    EXPECT_FALSE(QFile::exists(dir.file("x.fits")));
    // A file called sample would mean that the bracket part had been cut off the name.
    EXPECT_FALSE(QFile::exists(dir.file("sample")));
}

TEST(CFits, CfitsioErrorsAreReported)
{
    AppTempDir dir;
    uint8_t px[2 * 2] = {};
    testing::internal::CaptureStderr();
    // 12 is no FITS sample size: cfitsio refuses the image header.
    EXPECT_FALSE(CFits::io().write(QFile::encodeName(dir.file("bad.fits")).constData(), 2, 2, px,
                                   1, 12));
    // Any text passes; the wording of the message is not fixed here.
    EXPECT_NE("", testing::internal::GetCapturedStderr());
}

// Reads a whole file; empty when it cannot be read.
QByteArray contents(const QString &path)
{
    QFile f(path);
    // A missing file and an empty one give the same result, so a caller that must tell them apart
    // has to check existence itself.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(CFits, ReplacingWritesBesideAndRenamesOver)
{
    AppTempDir dir;
    uint8_t px[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const QByteArray planes = QByteArray(reinterpret_cast<char *>(px), 12);
    const QString path = dir.file("a.fits");
    const QByteArray target = QFile::encodeName(path);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
        // Group may read and others may not, which lets the check after the replacement tell kept
        // permissions from commonly used defaults.
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    }
    // Without replace the old file is refused and kept.
    EXPECT_FALSE(CFits::io().write(target.constData(), 2, 2, px, 3, 8));
    EXPECT_EQ("old", contents(path));

    // Failures after the new file was begun (12 is no sample size; no pixels) and before it:
    // the old file stays whole and nothing is left beside it.
    struct Failure {
        const char *name;
        void *data;
        int bitpix;
    };
    for (const Failure f : {Failure{"bad bitpix", px, 12}, Failure{"no pixels", nullptr, 8}}) {
        SCOPED_TRACE(f.name);
        // Both failures run under a capture whose text is dropped, as this test is about the files
        // and not the messages.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(CFits::io().write(target.constData(), 2, 2, f.data, 3, f.bitpix, true));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ("old", contents(path));
        // The whole listing is compared, so a leftover file under any listed name fails, whatever
        // the writer calls its temporary file.
        EXPECT_EQ(QStringList{"a.fits"}, QDir(dir.file("")).entryList(QDir::Files));
    }

    // Replaced: the new image under the old name, with the old file's permissions.
    ASSERT_TRUE(CFits::io().write(target.constData(), 2, 2, px, 3, 8, true));
    const FitsImage r = readFits(path);
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(planesOf(planes, 3), r.pixels);
    // QFile::permissions also reports what the current user may do, in separate User flags. The
    // mask leaves only the owner, group and other bits for the comparison.
    EXPECT_EQ(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup,
              QFile::permissions(path) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    EXPECT_EQ(QStringList{"a.fits"}, QDir(dir.file("")).entryList(QDir::Files));

    // A new name is simply written; a folder or a missing folder is not replaced.
    ASSERT_TRUE(CFits::io().write(QFile::encodeName(dir.file("new.fits")).constData(), 2, 2, px, 3,
                                  8, true));
    EXPECT_EQ(planesOf(planes, 3), readFits(dir.file("new.fits")).pixels);
    ASSERT_TRUE(QDir().mkpath(dir.file("folder.fits")));
    // The first name is taken by a folder; the second has a parent folder that does not exist.
    for (const char *name : {"folder.fits", "missing/x.fits"}) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(
            CFits::io().write(QFile::encodeName(dir.file(name)).constData(), 2, 2, px, 3, 8, true));
        testing::internal::GetCapturedStderr();
    }
    EXPECT_TRUE(QFileInfo(dir.file("folder.fits")).isDir());
    // entryList sorts by name, so a.fits comes first. The extra parentheses keep the comma inside
    // the braces from splitting the macro's arguments.
    EXPECT_EQ((QStringList{"a.fits", "new.fits"}), QDir(dir.file("")).entryList(QDir::Files));
}

} // namespace
} // namespace calvex::test
