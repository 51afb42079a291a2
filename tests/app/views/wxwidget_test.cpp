// Saving a canvas: FITS of the packed image without overlays, Qt formats with the shapes kept
// in the maker note or burned in, and a failed save that leaves the canvas as it was.

#include "app/views/wxwidget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUndoStack>

#include <gtest/gtest.h>

#include "app/measure/shape_factory.h"
#include "app/measure/wxexiv2manager.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/views/cfits.h"
#include "app/views/wxpresentwidget.h"
#include "tests/app/temp_dir.h"
#include "tests/support/app/fits_reader.h"
#include "tests/support/app/test_segment_shape.h"
#include "tests/support/task_limit.h"

namespace calvex::test
{
namespace
{

QImage pattern(int w, int h, QImage::Format format)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, QColor(x * 40 % 256, y * 60 % 256, (x * 7 + y * 13) % 256));
    if (format == QImage::Format_Indexed8)
        return img.convertToFormat(format, Qt::ThresholdDither);
    return img.convertToFormat(format);
}

// A canvas showing an image with one burnable shape, one undoable step and a watermark.
struct Canvas {
    explicit Canvas(const QImage &img)
    {
        w.present(img);
        auto *s = new TestSegmentShape;
        s->setPts({QPointF(1, 1), QPointF(double(img.width() - 2), double(img.height() - 2))});
        s->setColor(Qt::green);
        s->setPenWidth(3);
        w.getMManager()->addExifShapes({s});
        w.getMManager()->undoStack()->push(new QUndoCommand("step"));
        w.setWatermark("WM");
    }
    int shapes() { return w.getMManager()->getShapeListRef().size(); }
    int undo() { return w.getMManager()->undoStack()->count(); }

    WxPresentWidget w{false};
};

TEST(CanvasSave, FitsIsThePackedImageWithoutOverlays)
{
    AppTempDir dir;
    struct Case {
        const char *name;
        int width;
        QImage::Format format;
    };
    const Case cases[] = {
        {"rgb5.fits", 5, QImage::Format_RGB888},     {"rgb4.fits", 4, QImage::Format_RGB888},
        {"grey.fits", 5, QImage::Format_Grayscale8}, {"indexed.fits", 5, QImage::Format_Indexed8},
        {"argb.fits", 5, QImage::Format_ARGB32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = pattern(c.width, 3, c.format);
        Canvas cv(img);
        ASSERT_TRUE(cv.w.saveImage(dir.file(c.name), true));
        const FitsImage r = readFits(dir.file(c.name));
        ASSERT_EQ(0, r.status);
        EXPECT_EQ(3, r.naxis);
        EXPECT_EQ(c.width, r.axes[0]);
        EXPECT_EQ(3, r.axes[1]);
        EXPECT_EQ(planesOf(packRgb888(img), 3), r.pixels);
        // No watermark, no shapes burned, the history and the canvas untouched.
        EXPECT_EQ(img, cv.w.image());
        EXPECT_EQ(1, cv.shapes());
        EXPECT_EQ(1, cv.undo());
        double res = -1;
        EXPECT_TRUE(WxExiv2Manager::sharedInstance()->load(dir.file(c.name), res).isEmpty());
        EXPECT_EQ(-1, res);
        // The burn mode writes the same.
        EXPECT_TRUE(cv.w.saveImage(dir.file(QString("b") + c.name), false));
        EXPECT_EQ(1, cv.shapes());
    }
}

// A large image of another format than the file's (an opened PNG) is saved as FITS with no
// thread to be had (a low task limit): its pixels are packed on this thread, where Qt's own
// conversion waited for ever for a thread of its pool.
TEST(CanvasSave, FitsOfALargeImageNeedsNoThread)
{
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    AppTempDir dir;
    const QImage img = pattern(1024, 768, QImage::Format_RGB32);
    Canvas cv(img);
    {
        CALVEX_NO_NEW_TASKS(noTasks);
        ASSERT_TRUE(cv.w.saveImage(dir.file("large.fits"), true));
    }
    const FitsImage r = readFits(dir.file("large.fits"));
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(planesOf(packRgb888(img), 3), r.pixels);
}

TEST(CanvasSave, UpperCaseFitsIsFits)
{
    AppTempDir dir;
    const QImage img = pattern(5, 3, QImage::Format_RGB888);
    Canvas cv(img);
    ASSERT_TRUE(cv.w.saveImage(dir.file("x.FITS"), true));
    const FitsImage r = readFits(dir.file("x.FITS"));
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(planesOf(packRgb888(img), 3), r.pixels);
}

TEST(CanvasSave, PngIsCompressedAndReadsBackEqual)
{
    AppTempDir dir;
    // A camera-sized still of smooth shading: raw, 2048 x 1534 x 3 bytes are 9.4 MB.
    QImage img(2048, 1534, QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y) {
        uchar *row = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            row[3 * x] = uchar(x / 8);
            row[3 * x + 1] = uchar(y / 6);
            row[3 * x + 2] = uchar(128 + ((x + y) & 7));
        }
    }
    WxPresentWidget w{false};
    w.present(img);
    for (const char *name : {"still.png", "STILL.PNG"}) {
        SCOPED_TRACE(name);
        const QString path = dir.file(name);
        ASSERT_TRUE(w.saveImage(path, false));
        EXPECT_LT(QFileInfo(path).size(), 1000 * 1000) << "compressed";
        EXPECT_EQ(img, QImage(path).convertToFormat(QImage::Format_RGB888));
    }
}

TEST(CanvasSave, ReplacingAFileKeepsItWhenTheWriteFails)
{
    AppTempDir dir;
    const QImage img = pattern(6, 4, QImage::Format_RGB888);
    struct Case {
        const char *name;
    };
    for (const Case c : {Case{"old.png"}, Case{"old.jpg"}, Case{"old.fits"}}) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(c.name);
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous content");
        old.close();
        // A canvas without an image: no writer takes it.
        WxPresentWidget empty{false};
        EXPECT_FALSE(empty.saveImage(path, true));
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ("previous content", old.readAll());
        old.close();
        // A canvas with an image replaces the file whole.
        Canvas cv(img);
        ASSERT_TRUE(cv.w.saveImage(path, false));
        if (QString(c.name).endsWith("fits"))
            EXPECT_EQ(planesOf(packRgb888(img), 3), readFits(path).pixels);
        else
            EXPECT_EQ(img.size(), QImage(path).size());
        EXPECT_EQ(QStringList{c.name}, QDir(dir.file("")).entryList(QDir::Files)) << "no leftovers";
        QFile::remove(path);
    }
}

TEST(CanvasSave, TypesWithoutAMakerNoteKeepThePixels)
{
    AppTempDir dir;
    const QImage img = pattern(40, 30, QImage::Format_RGB888);
    for (const bool withLayer : {true, false}) {
        SCOPED_TRACE(withLayer);
        Canvas cv(img);
        cv.w.getMManager()->setResolution(1234.5);
        const QString path = dir.file(withLayer ? "layer.bmp" : "burn.bmp");
        // The user was told what stays out; the pixels are written and the save succeeds.
        ASSERT_TRUE(cv.w.saveImage(path, withLayer));
        EXPECT_EQ(withLayer ? 1 : 0, cv.shapes());
        EXPECT_EQ(0, cv.undo());
        const QImage back(path);
        EXPECT_EQ(cv.w.image().convertToFormat(QImage::Format_RGB888),
                  back.convertToFormat(QImage::Format_RGB888));
        if (!withLayer) {
            EXPECT_EQ(qRgb(0, 255, 0), back.pixel(20, 15)) << "burned shapes are pixels";
        }
    }
}

TEST(CanvasSave, LayerAndBurnModes)
{
    AppTempDir dir;
    const QImage img = pattern(40, 30, QImage::Format_RGB888);
    const QString unwritable = "/proc/no/such/folder/x.png";
    struct Case {
        const char *name;
        bool withLayer;
        bool makerNoteFails;
        bool writable;
        bool ok;
        int shapesAfter;
        int undoAfter;
    };
    const Case cases[] = {
        {"layer.png", true, false, true, true, 1, 0},
        {"note-fails.png", true, true, true, false, 2, 1},
        {"layer-unwritable", true, false, false, false, 1, 1},
        {"burn.png", false, false, true, true, 0, 0},
        {"burn-unwritable", false, false, false, false, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas cv(img);
        cv.w.getMManager()->setResolution(1234.5);
        const QString path = c.writable ? dir.file(c.name) : unwritable;
        if (c.makerNoteFails) {
            // A curve too long for the Exif segment of a PNG file: the note cannot be kept.
            WxShape *curve = WxShapeFactory::createShape(17);
            QList<QPointF> pts;
            for (int i = 0; i < 9000; ++i)
                pts << QPointF(i % 40, i % 30);
            curve->setPts(pts);
            cv.w.getMManager()->addExifShapes({cv.w.getMManager()->getShapeListRef()[0], curve});
        }
        const bool ok = cv.w.saveImage(path, c.withLayer);
        EXPECT_EQ(c.ok, ok);
        EXPECT_EQ(c.shapesAfter, cv.shapes());
        EXPECT_EQ(c.undoAfter, cv.undo());
        if (!c.ok) {
            // The canvas keeps its pixels: neither watermark nor shapes were drawn into it.
            EXPECT_EQ(img, cv.w.image());
            continue;
        }
        // The canvas shows what was written: the watermark, and in burn mode the shapes.
        const QImage back(path);
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB888),
                  cv.w.image().convertToFormat(QImage::Format_RGB888));
        EXPECT_NE(img, cv.w.image());
        if (c.withLayer) {
            double res = 0;
            const QList<WxShape *> back = WxExiv2Manager::sharedInstance()->load(path, res);
            EXPECT_EQ(1, back.size());
            EXPECT_EQ(1234.5, res);
            qDeleteAll(back);
        } else {
            EXPECT_EQ(qRgb(0, 255, 0), cv.w.image().pixel(20, 15)) << "the shape is burned in";
        }
    }
}

} // namespace
} // namespace calvex::test
