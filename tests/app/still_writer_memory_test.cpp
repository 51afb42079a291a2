// Every still type, written the ways the program writes it, from every pixel format that
// reaches the writers, while memory runs out: under a real limit of the address space, as
// `ulimit -v` sets it, a save either fails with "Cannot allocate memory" and leaves no file
// behind, or reports success for a file that is whole. Never a success for a cut file, a
// header alone or a crash.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include "app/measure/wxexiv2manager.h"
#include "app/still_writer.h"
#include "app/views/cfits.h"
#include "tests/app/temp_dir.h"
#include "tests/support/app/fits_reader.h"
#include "tests/support/app/noise_image.h"
#include "tests/support/app/test_segment_shape.h"
#include "tests/support/task_limit.h"

namespace calvex::test
{
namespace
{
namespace still_writer_memory_test
{

// An image of noise in the format: no type compresses it much, so every writer's buffers are as
// large as the image.
QImage noise(QImage::Format format, int width, int height)
{
    return noiseImage(format, width, height, 2024u + quint32(format));
}

struct Format {
    const char *name;
    QImage::Format format;
};
const Format kFormats[] = {
    {"8-bit grey", QImage::Format_Grayscale8}, {"16-bit grey", QImage::Format_Grayscale16},
    {"indexed", QImage::Format_Indexed8},      {"RGB888", QImage::Format_RGB888},
    {"RGB32", QImage::Format_RGB32},           {"ARGB32", QImage::Format_ARGB32},
};

// The ways a still is written: a camera's shot (time-lapse, triggered image; also what a tab's
// save and a quick save write without shapes) in every type, and a still with its maker note
// in the types that hold one.
enum class Road { Shot, WithNote };
struct Type {
    const char *file;
    Road road;
};
const Type kTypes[] = {
    {"s.png", Road::Shot},     {"s.jpg", Road::Shot},     {"s.bmp", Road::Shot},
    {"s.tif", Road::Shot},     {"s.fits", Road::Shot},    {"s.png", Road::WithNote},
    {"s.jpg", Road::WithNote}, {"s.tif", Road::WithNote},
};

std::string rowName(const Type &t, const Format &f)
{
    return std::string(t.file) + (t.road == Road::WithNote ? " with a note" : " as a shot") + ", " +
           f.name;
}

// The pixels as the type keeps them: what a whole file must decode to.
bool samePixels(const QString &file, const QImage &saved, const QImage &source)
{
    if (file.endsWith(".jpg"))
        return saved.size() == source.size(); // lossy: the bytes are compared instead
    // 16 bits of grey stay 16 bits in PNG and TIFF; BMP keeps no alpha; Qt reads TIFF's
    // colours premultiplied by their alpha.
    const bool deep = source.format() == QImage::Format_Grayscale16 && !file.endsWith(".bmp");
    const QImage::Format as = deep                    ? QImage::Format_Grayscale16
                              : file.endsWith(".bmp") ? QImage::Format_RGB32
                              : file.endsWith(".tif") ? QImage::Format_ARGB32_Premultiplied
                                                      : QImage::Format_ARGB32;
    const QImage a = saved.convertToFormat(as), b = source.convertToFormat(as);
    if (as != QImage::Format_ARGB32_Premultiplied)
        return a == b;
    // Premultiplied on reading, and rounded there: a step of one at most.
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 4; ++x)
            if (std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x])) > 1)
                return false;
    return true;
}

class LittleMemoryStills : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shape.setPts({QPointF(10, 20), QPointF(120, 90)});
        note.resolution = 2500;
        note.shapes = {&shape};
    }

    // Saves image to path the way t's road does; a job that throws fails with its cause, as
    // the save worker takes it.
    bool save(const Type &t, const QImage &image, const QString &path, QString &why)
    {
        try {
            return t.road == Road::Shot ? writeShot(image, path, why)
                                        : writeStill(image, path, &note, &why);
        } catch (const std::bad_alloc &) {
            why = QString::fromLocal8Bit(std::strerror(ENOMEM));
            return false;
        }
    }

    TestSegmentShape shape;
    StillNote note;
};

// For every type and road, from every format, under limits that leave from nothing to a few
// copies of the image: the save fails with the cause and leaves nothing, or the file is the
// one the save without a limit writes. The save without a limit is the first row of each: its
// file decodes to the image's pixels (and its note to the shapes).
TEST_F(LittleMemoryStills, ASaveWithoutMemoryFailsWithThatCauseOrWritesAWholeFile)
{
    CALVEX_RUN_IN_MEMORY_LIMITED_CHILD();
    const std::string noMemory = std::strerror(ENOMEM);
    constexpr int kW = 1024, kH = 768;
    // 768 KiB of grey to 3 MiB of 32-bit pixels: from no room at all to room for several
    // copies of the largest, so that each copy, buffer and conversion of each writer is the
    // one that gets no memory in some row.
    const size_t kRooms[] = {0,
                             size_t(256) << 10,
                             size_t(1) << 20,
                             size_t(2) << 20,
                             size_t(3) << 20,
                             size_t(5) << 20,
                             size_t(7) << 20,
                             size_t(10) << 20};
    AppTempDir dir;
    const QString references = dir.file("references");
    const QString limited = dir.file("limited");
    ASSERT_TRUE(QDir().mkpath(references));
    ASSERT_TRUE(QDir().mkpath(limited));
    for (const Format &f : kFormats) {
        const QImage image = noise(f.format, kW, kH);
        for (const Type &t : kTypes) {
            SCOPED_TRACE(rowName(t, f));
            const QString reference = references + "/" + t.file;
            const QString path = limited + "/" + t.file;
            QString why;
            // Without a limit: the writers and Exiv2 loaded, and the file the check compares.
            ASSERT_TRUE(save(t, image, reference, why)) << why.toStdString();
            const QByteArray whole = fileContents(reference);
            if (t.road == Road::Shot && !QString(t.file).endsWith(".fits")) {
                // The bytes Qt's own save by name gives: stills are the files they always were.
                const QString plain = references + "/qt-" + t.file;
                ASSERT_TRUE(
                    image.save(plain, nullptr, QString(t.file).endsWith(".png") ? -1 : 100));
                EXPECT_TRUE(fileContents(plain) == whole) << "not the file Qt writes";
                QFile::remove(plain);
            }
            if (QString(t.file).endsWith(".fits")) {
                const FitsImage back = readFits(reference);
                ASSERT_EQ(0, back.status);
                EXPECT_EQ(planesOf(packRgb888(image), 3), back.pixels);
            } else {
                QImageReader reader(reference);
                const QImage back = reader.read();
                ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
                EXPECT_TRUE(samePixels(t.file, back, image));
            }
            if (t.road == Road::WithNote) {
                double resolution = -1;
                const QList<WxShape *> shapes =
                    WxExiv2Manager::sharedInstance()->load(reference, resolution);
                EXPECT_EQ(1, shapes.size());
                EXPECT_EQ(2500, resolution);
                qDeleteAll(shapes);
            }
            for (const size_t room : kRooms) {
                SCOPED_TRACE("room " + std::to_string(room >> 10) + " KiB");
                bool written = false;
                why.clear();
                {
                    CALVEX_LITTLE_MEMORY(little, room);
                    written = save(t, image, path, why);
                }
                // What is wrong with this row, if anything: the rest of the row is not run
                // then, and the next row starts on an empty folder.
                std::string fault;
                if (written && fileContents(path) != whole)
                    fault = "a save reported success for a file that is not whole: " +
                            std::to_string(fileContents(path).size()) + " of " +
                            std::to_string(whole.size()) + " bytes";
                else if (!written && why.toStdString() != noMemory)
                    fault = "the save failed with \"" + why.toStdString() + "\"";
                else if (!written && !QDir(limited).entryList(QDir::Files | QDir::Hidden).isEmpty())
                    fault =
                        "a failed save left a file: " +
                        QDir(limited).entryList(QDir::Files | QDir::Hidden).join(" ").toStdString();
                for (const QString &left : QDir(limited).entryList(QDir::Files | QDir::Hidden))
                    QFile::remove(limited + "/" + left);
                if (!fault.empty()) {
                    ADD_FAILURE() << rowName(t, f) << ", room " << (room >> 10)
                                  << " KiB: " << fault;
                    break;
                }
            }
            QFile::remove(reference);
        }
    }
}

} // namespace still_writer_memory_test
} // namespace
} // namespace calvex::test
