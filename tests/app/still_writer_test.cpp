// Every still writer on a failing disk: each type, with and without the maker note, made to fail
// at each point of its write (a read-only folder, a full disk, a disk that fills halfway and one
// that fills just before the end), onto a new name and over an earlier file. Afterwards the
// final name holds the whole new still or exactly what it held before, no staging file is left,
// and the reason is the system's. With room, the file holds the bytes Qt's save by name gives.
// A name that leads to no regular file is refused by each writer and left as it is.

#include <cerrno>
#include <cstring>
#include <functional>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include "app/measure/wxexiv2manager.h"
#include "app/save_formats.h"
#include "app/still_writer.h"
#include "app/views/cfits.h"
#include "tests/app/support/special_node.h"
#include "tests/app/temp_dir.h"
#include "tests/support/app/fits_reader.h"
#include "tests/support/app/noise_image.h"
#include "tests/support/app/small_disk.h"
#include "tests/support/app/test_segment_shape.h"
#include "tests/support/failing_disk.h"

namespace calvex::test
{
namespace
{
namespace still_writer_test
{

struct Writer {
    const char *name;
    const char *file;
    bool note;
};

const Writer kWriters[] = {
    {"png", "s.png", false},      {"jpeg", "s.jpg", false},     {"tiff", "s.tif", false},
    {"bmp", "s.bmp", false},      {"fits", "s.fits", false},    {"png+note", "s.png", true},
    {"jpeg+note", "s.jpg", true}, {"tiff+note", "s.tif", true},
};

// The image and note every writer is given, and how to write and read back each type.
class StillWrites : public ::testing::Test
{
protected:
    void SetUp() override
    {
        image = noiseImage(300, 200, 12345);
        shape.setPts({QPointF(10, 20), QPointF(120, 90)});
        note.resolution = 2500;
        note.shapes = {&shape};
    }

    // Writes the still of w at path; replace: the user agreed to replace a file there.
    bool write(const Writer &w, const QString &path, QString *why)
    {
        if (QString(w.file).endsWith(".fits")) {
            const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
            QByteArray packed = packRgb888(rgb);
            return CFits::io().write(QFile::encodeName(path).constData(), rgb.width(), rgb.height(),
                                     packed.data(), 3, 8, true, why);
        }
        return writeStill(image, path, w.note ? &note : nullptr, why);
    }

    // The still at path is the whole image, read back by its own reader.
    void expectWhole(const Writer &w, const QString &path)
    {
        if (QString(w.file).endsWith(".fits")) {
            const FitsImage f = readFits(path);
            ASSERT_EQ(0, f.status);
            EXPECT_EQ(planesOf(packRgb888(image), 3), f.pixels);
            return;
        }
        QImageReader reader(path);
        const QImage back = reader.read();
        ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
        ASSERT_EQ(image.size(), back.size());
        if (!QString(w.file).endsWith(".jpg")) {
            EXPECT_EQ(image, back.convertToFormat(QImage::Format_RGB888));
        }
        double resolution = -1;
        const QList<WxShape *> shapes = WxExiv2Manager::sharedInstance()->load(path, resolution);
        EXPECT_EQ(w.note ? 1 : 0, shapes.size());
        EXPECT_EQ(w.note ? 2500 : -1, resolution);
        qDeleteAll(shapes);
    }

    AppTempDir dir;
    QImage image;
    TestSegmentShape shape;
    StillNote note;
};

// The writers on a small disk of their own, to fill or make read-only.
class StillWriter : public StillWrites
{
protected:
    void SetUp() override
    {
        StillWrites::SetUp();
        std::string whyNot;
        disk = QtSmallDisk::make(4 << 20, whyNot);
        if (!disk)
            GTEST_SKIP() << "no small file system to fill: " << whyNot;
    }

    void reset()
    {
        disk->setReadOnly(false);
        disk->unfill();
        for (const QString &f : disk->files())
            QFile::remove(disk->file(f));
    }

    std::unique_ptr<QtSmallDisk> disk;
};

TEST_F(StillWriter, AFailedWriteLeavesTheNameAsItWas)
{
    const QByteArray earlier = "an earlier still of that name";
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const QString readOnly = QString::fromLocal8Bit(std::strerror(EROFS));
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        const QString path = disk->file(w.file);
        // The whole file's size on a disk with room, and the still read back.
        reset();
        QString why;
        ASSERT_TRUE(write(w, path, &why)) << why.toStdString();
        EXPECT_EQ("", why.toStdString());
        expectWhole(w, path);
        EXPECT_EQ(QStringList{w.file}, disk->files());
        const long long size = QFileInfo(path).size();
        ASSERT_GT(size, 3 * 4096) << "too small to fail in the middle";
        if (!w.note && !QString(w.file).endsWith(".fits")) {
            // The bytes Qt's own save of the image by name gives: the formats are unchanged.
            const QString plain = dir.file(w.file);
            ASSERT_TRUE(image.save(plain, nullptr, stillQuality(plain)));
            EXPECT_EQ(fileContents(plain), fileContents(path));
        }

        // Where the write fails: the folder refuses new files; no room at all; room for half
        // the file; room for all but its last pages.
        struct Point {
            const char *name;
            bool readOnly;
            long long room;
        };
        const Point points[] = {{"read-only", true, 0},
                                {"full", false, 0},
                                {"half", false, size / 2},
                                {"near the end", false, size - 8192}};
        for (const Point &p : points) {
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(std::string(p.name) + (existing ? ", over a file" : ", new name"));
                reset();
                if (existing) {
                    QFile f(path);
                    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                    f.write(earlier);
                }
                if (p.readOnly)
                    ASSERT_TRUE(disk->setReadOnly(true));
                else
                    ASSERT_TRUE(disk->fillTo(p.room));
                why.clear();
                EXPECT_FALSE(write(w, path, &why));
                EXPECT_EQ((p.readOnly ? readOnly : noSpace).toStdString(), why.toStdString());
                EXPECT_EQ(existing, QFile::exists(path));
                if (existing) {
                    EXPECT_EQ(earlier, fileContents(path));
                }
                EXPECT_EQ(existing ? QStringList{w.file} : QStringList(), disk->files())
                    << "no staging file is left";
            }
        }

        // With room again the earlier file is replaced by the whole still.
        reset();
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        ASSERT_TRUE(write(w, path, &why)) << why.toStdString();
        expectWhole(w, path);
        EXPECT_EQ(QStringList{w.file}, disk->files());
    }
}

// Every writer under a file-size limit (as `ulimit -f` sets it), in a child that ignores SIGXFSZ
// as the program does: nothing fits, half the file does, all of it but its last byte does (the
// maker note's rewrite is what meets that one). The save fails with the limit's own cause,
// never a full disk's, the final name is as it was and no staging file is left.
TEST_F(StillWrites, AFileSizeLimitFailsTheSaveWithItsCause)
{
    const QByteArray earlier = "an earlier still of that name";
    const std::string tooLarge = std::strerror(EFBIG);
    struct Saved {
        bool limited;
        bool written;
        char why[256];
    };
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        const QString path = dir.file(w.file);
        QString why;
        ASSERT_TRUE(write(w, path, &why)) << why.toStdString();
        const long long size = QFileInfo(path).size();
        ASSERT_GT(size, 2) << "too small to fail in the middle";
        const long long limits[] = {0, size / 2, size - 1};
        for (const long long limit : limits) {
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(std::to_string(limit) + " of " + std::to_string(size) +
                             (existing ? " bytes, over a file" : " bytes, new name"));
                QFile::remove(path);
                if (existing)
                    dir.write(w.file, earlier);
                const std::optional<Saved> saved = inChild<Saved>([&](Saved &out) {
                    const FileSizeLimit limited{uint64_t(limit)};
                    out.limited = limited.ok();
                    QString reason;
                    out.written = out.limited && write(w, path, &reason);
                    qstrncpy(out.why, reason.toLocal8Bit().constData(), sizeof out.why);
                });
                ASSERT_TRUE(saved.has_value()) << "the child did not end normally";
                ASSERT_TRUE(saved->limited);
                EXPECT_FALSE(saved->written);
                EXPECT_EQ(tooLarge, saved->why);
                EXPECT_EQ(existing, QFile::exists(path));
                if (existing) {
                    EXPECT_EQ(earlier, fileContents(path));
                }
                EXPECT_EQ(existing ? QStringList{w.file} : QStringList(),
                          QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
                    << "no staging file is left";
            }
        }
        QFile::remove(path);
    }
}

// A save to a name that is a link to an earlier still in another folder: the still the link
// names is replaced by the whole new one, through each writer (the maker note's rewrite and
// the FITS writer's own file included), and the link stays as it was.
TEST_F(StillWrites, ASaveToALinkReplacesTheStillItNames)
{
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        AppTempDir folders;
        ASSERT_TRUE(QDir(folders.path()).mkdir("links"));
        const QString target = folders.file(QString("stills/") + w.file);
        folders.write(QString("stills/") + w.file, "an earlier still");
        const QByteArray text = QByteArray("../stills/") + w.file;
        const QString link = folders.file(QString("links/") + w.file);
        ASSERT_EQ(0, ::symlink(text.constData(), QFile::encodeName(link).constData()));
        QString why;
        ASSERT_TRUE(write(w, link, &why)) << why.toStdString();
        expectWhole(w, target);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(QFileInfo(target).absoluteFilePath(), QFileInfo(link).symLinkTarget());
        const auto all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        EXPECT_EQ(QStringList{w.file}, QDir(folders.file("links")).entryList(all));
        EXPECT_EQ(QStringList{w.file}, QDir(folders.file("stills")).entryList(all))
            << "no staging file is left";
    }
}

// Every writer, given a name that is a FIFO, a socket or a character device (as /dev/null is),
// or a link to one: the save fails with the reason and the node stays what it was. The FITS
// writer is asked both to replace (the Save dialog's agreed replace) and not to (Quick Save,
// time-lapse, trigger images), which refuses any existing name.
TEST_F(StillWrites, ANameThatIsNoRegularFileIsRefusedAndKept)
{
    struct Case {
        const char *name;
        NodeKind kind;
        bool link; // saved to a link in another folder that names the node
    };
    const Case cases[] = {
        {"FIFO", NodeKind::Fifo, false},
        {"link to a FIFO", NodeKind::Fifo, true},
        {"socket", NodeKind::Socket, false},
        {"character device", NodeKind::CharDevice, false},
        {"link to a character device", NodeKind::CharDevice, true},
    };
    const QString notSupported = QString::fromLocal8Bit(std::strerror(ENOTSUP));
    const auto all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const Case &c : cases) {
        for (const Writer &w : kWriters) {
            const bool fits = QString(w.file).endsWith(".fits");
            for (const bool replace : {true, false}) {
                if (!fits && !replace)
                    continue; // the still writer always replaces
                SCOPED_TRACE(std::string(c.name) + ", " + w.name + (replace ? "" : ", no replace"));
                const auto planted = plantNode(c.kind, w.file, c.link);
                if (!planted)
                    break;
                const QString &path = planted->path;
                QString why;
                if (replace) {
                    EXPECT_FALSE(write(w, path, &why));
                } else {
                    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
                    QByteArray packed = packRgb888(rgb);
                    EXPECT_FALSE(CFits::io().write(QFile::encodeName(path).constData(), rgb.width(),
                                                   rgb.height(), packed.data(), 3, 8, false, &why));
                }
                // Without replace the FITS writer refuses any name that holds something.
                EXPECT_EQ((replace ? notSupported : QString::fromLocal8Bit(std::strerror(EEXIST)))
                              .toStdString(),
                          why.toStdString());
                EXPECT_TRUE(nodeAt(planted->node) == planted->was) << "the node is as it was";
                EXPECT_EQ(QStringList{w.file}, planted->nodes()) << "no staging file is left";
                if (c.link) {
                    EXPECT_TRUE(QFileInfo(path).isSymLink());
                    EXPECT_EQ(QStringList{w.file}, QDir(planted->dir.file("links")).entryList(all));
                }
            }
        }
    }
}

} // namespace still_writer_test
} // namespace
} // namespace calvex::test
