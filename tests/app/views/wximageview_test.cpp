// The still view: resolution text, saving in place or through the dialog, what may be
// measured and saved, closing; and the FITS files of the main window's trigger images.

#include "app/views/wximageview.h"

#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/mainwindow.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/panels/wxsavepanel.h"
#include "app/views/cfits.h"
#include "app/views/wxpresentwidget.h"
#include "app/views/wxproview.h"
#include "app/views/wxvideoview.h"
#include "app/wxtriggeroptiondlg.h"
#include "tests/app/support/message_box_script.h"
#include "tests/support/app/fits_reader.h"
#include "tests/support/app/main_window_fixture.h"

namespace calvex::test
{
namespace
{

using StillView = MainWindowFixture;

// Sizes up to 6 x 4 keep each channel within 0..255: at x = 5 red is 250 and at y = 3 green is
// 210, while x = 6 would ask for 300. Inside that range no two pixels are alike, so a shifted,
// mirrored or channel-swapped copy compares unequal.
QImage pattern(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, QColor(x * 50, y * 70, 200 - x * 10));
    return img;
}

TEST(ImageView, ResolutionText)
{
    // The text is built from string ids, so with ids standing for themselves the expected strings
    // do not depend on a translation.
    identityStrings({"ids_res", "IDD_CALIBRATE.pm"});
    WxImageView v(false);
    EXPECT_EQ("ids_res: NA IDD_CALIBRATE.pm", v.getCanvResInfo().toStdString());
    // A negative resolution reads as NA, the same as one that was never set.
    v.getMManager()->setResolution(-3);
    EXPECT_EQ("ids_res: NA IDD_CALIBRATE.pm", v.getCanvResInfo().toStdString());
    v.getMManager()->setResolution(1234.567);
    EXPECT_EQ("ids_res: 1234.57 IDD_CALIBRATE.pm", v.getCanvResInfo().toStdString());
    WxVideoView live;
    EXPECT_EQ("", live.getCanvResInfo().toStdString());
}

TEST(ImageView, AnswersOfTheKinds)
{
    WxImageView opened(false), snapped(true);
    WxVideoView live;
    EXPECT_EQ(eImageView, opened.type());
    EXPECT_EQ(eVideoView, live.type());
    EXPECT_FALSE(opened.saveEnabled());
    EXPECT_TRUE(snapped.saveEnabled());
    // The plain command does nothing to the image; it only moves the undo stack. Saving an opened
    // still follows that stack: possible after the push, refused again once the edit is undone.
    // The snapped view needs no edit, since it has never been saved.
    opened.getMManager()->undoStack()->push(new QUndoCommand("x"));
    EXPECT_TRUE(opened.saveEnabled());
    opened.getMManager()->undoStack()->undo();
    EXPECT_FALSE(opened.saveEnabled());
    EXPECT_TRUE(live.quickSaveEnabled());
    EXPECT_FALSE(opened.quickSaveEnabled());
    EXPECT_FALSE(live.saveEnabled());

    struct Case {
        const char *path;
        bool measure;
    };
    // The end of the path decides, whatever its case: a bare "fits" without a dot already rules
    // measuring out, while "/a.fits/b" allows it because only its folder carries the suffix. An
    // empty path, a still without a file, may be measured.
    for (const Case c : {Case{"", true}, Case{"/a/b.fits", false}, Case{"/a/b.FITS", false},
                         Case{"/a/b.png", true}, Case{"fits", false}, Case{"/a.fits/b", true}}) {
        opened.m_strPath = c.path;
        EXPECT_EQ(c.measure, opened.supportMeasure()) << c.path;
    }

    // The still keeps its image, shared until either side writes (a deep copy of an opened
    // 8000 x 6000 image held the GUI thread a fifth of a second); what the caller paints into
    // its own image afterwards does not reach the view. Live frames do not reach it either.
    QImage img = pattern(5, 3);
    opened.present(img);
    // Equal addresses prove the buffer is shared. constBits() is needed here, as bits() would
    // detach the image and make the comparison fail by itself.
    EXPECT_EQ(img.constBits(), opened.presented().constBits()) << "copied";
    const QImage kept = img.copy();
    // Writing to the shared buffer makes Qt detach img first, so the red lands in a new buffer.
    // The deep copy taken before is the reference for what the view must still hold.
    img.fill(Qt::red);
    EXPECT_EQ(kept, opened.getCurImage());
    img = kept;
    EXPECT_EQ(QSize(5, 3), opened.getCanvasSize());
    // A row of 5 RGB pixels is 15 bytes, padded to 16. The frame is all black, so it would show in
    // the comparison below if the still view took it.
    std::vector<uchar> frame(16 * 3, 0);
    opened.present(frame.data(), 5, 3);
    EXPECT_EQ(img, opened.getCurImage());
    EXPECT_TRUE(live.getCurImage().isNull());
}

TEST_F(StillView, OpenedFilesSaveInPlaceOrAsk)
{
    MainWindow w;
    w.imgFmt = "*.jpg";
    const QImage img = pattern(6, 4);
    struct Case {
        const char *name;
        bool asks;
    };
    // A PNG goes back to its own path in either case of the suffix; the BMP goes through the file
    // dialog and comes out under the name chosen there.
    for (const Case c : {Case{"a.png", false}, Case{"c.PNG", false}, Case{"b.bmp", true}}) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(c.name);
        ASSERT_TRUE(img.save(path));
        WxImageView v(false);
        v.m_strPath = path;
        v.present(img);
        FileDialogs::clearAnswers();
        // An answer is queued even where no dialog is expected, so a dialog opened by mistake
        // shows up as a wrong call count, name and path. The clearing before it drops an answer
        // the previous case left unused.
        FileDialogs::queueAnswer(dir.file("asked.png"));
        MessageBoxScript answers({});
        const QString shown = v.saveImage(false, true);
        EXPECT_EQ(c.asks ? 1 : 0, FileDialogs::calls().size());
        // saveImage() returns the bare file name, while m_strPath holds the full path and moves to
        // the newly chosen file.
        EXPECT_EQ(c.asks ? "asked.png" : c.name, shown.toStdString());
        EXPECT_EQ(c.asks ? dir.file("asked.png") : path, v.m_strPath);
        EXPECT_FALSE(v.isUnsaved());
        EXPECT_EQ("*.jpg", w.imgFmt.toStdString()); // the opened file's own filter stays
    }
}

TEST_F(StillView, CloseSavesWhenAsked)
{
    identityStrings({}).insert("ids_savefilefail2", "Cannot save %s.", false);
    MainWindow w;
    const QImage img = pattern(6, 4);
    struct Case {
        const char *name;
        bool save;
        const char *answer; // file dialog
        unsigned box;       // 0: no box expected
        bool result;
        bool written;
    };
    // An empty dialog answer stands for a cancelled dialog. The last path lies under /proc, where
    // no file can be created, so the save itself fails and one message box is due. Both outcomes
    // must keep the view open.
    const Case cases[] = {
        {"no save", false, "", 0, true, false},
        {"saved", true, "ok.png", 0, true, true},
        {"cancelled", true, "", 0, false, false},
        {"failed", true, "/proc/no/such/x.png", 128, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WxImageView v(true);
        v.present(img);
        FileDialogs::clearAnswers();
        // An answer starting with a slash is used as it stands, a bare name goes into the
        // temporary folder, and an empty one stays empty so that it still means cancel.
        const QString answer = *c.answer && c.answer[0] != '/' ? dir.file(c.answer) : c.answer;
        FileDialogs::queueAnswer(answer);
        MessageBoxScript answers(c.box ? std::vector<unsigned>{c.box} : std::vector<unsigned>{});
        EXPECT_EQ(c.result, v.closeView(c.save));
        EXPECT_EQ(c.box ? 1u : 0u, answers.seen.size());
        // ok.png is the one name a case can write successfully, so its existence tells for all
        // four whether a file was written. It is removed at the end of each round so that the next
        // case does not find it.
        EXPECT_EQ(c.written, QFile::exists(dir.file("ok.png")));
        // Closing without saving succeeds and still leaves the view marked unsaved; only a written
        // file clears the mark.
        EXPECT_EQ(!c.written, v.isUnsaved());
        QFile::remove(dir.file("ok.png"));
    }
    WxVideoView live;
    QSignalSpy closing(&live, &WxView::close);
    // A live view has nothing to save, so even with saving requested it closes at once, announcing
    // its type through the signal.
    EXPECT_TRUE(live.closeView(true));
    ASSERT_EQ(1, closing.count());
    EXPECT_EQ(eVideoView, closing[0][0].value<eViewType>());
}

TEST_F(StillView, FitsFilesOfTriggerImagesAndViewsMatchTheImage)
{
    MainWindow w;
    const QImage img = pattern(5, 3); // rows of 15 bytes, padded to 16 in the image
    // The packed copy drops the padding byte of each row. planesOf() then reorders the interleaved
    // pixels into one plane per channel, the layout in which the FITS pixels are read back.
    const QByteArray packed = packRgb888(img);

    w.triggerShowMode = 2;
    SSParam p;
    p.imagePath = dir.file("trig");
    p.imagePrefix = "t";
    p.imageType = 3; // .fits
    w.triggerOptionDlg->savePanel()->setParams(p);
    w.onMultiTrigger(img);
    // Without this wait the file could be read before the worker has finished it.
    ASSERT_TRUE(queuedSavesDone()); // written on the save worker
    const FitsImage trig = readFits(dir.file("trig/t0001.fits"));
    ASSERT_EQ(0, trig.status);
    EXPECT_EQ(planesOf(packed, 3), trig.pixels);

    WxImageView v(true);
    v.present(img);
    FileDialogs::clearAnswers();
    FileDialogs::queueAnswer(dir.file("view.fits"));
    MessageBoxScript answers({}); // nothing beyond the pixels: FITS holds it all
    EXPECT_EQ("view.fits", v.saveImage(false, true).toStdString());
    const FitsImage saved = readFits(dir.file("view.fits"));
    ASSERT_EQ(0, saved.status);
    EXPECT_EQ(planesOf(packed, 3), saved.pixels);

    // Saved again under the same name (the dialog asked about replacing): the new pixels.
    QImage other = img;
    // Every pixel changes: red becomes 9, while the pattern has only multiples of 50 there. Pixels
    // left over from the first file would therefore be noticed.
    other.fill(QColor(9, 8, 7));
    v.present(other);
    FileDialogs::queueAnswer(dir.file("view.fits"));
    EXPECT_EQ("view.fits", v.saveImage(false, true).toStdString());
    const FitsImage replaced = readFits(dir.file("view.fits"));
    ASSERT_EQ(0, replaced.status);
    EXPECT_EQ(planesOf(packRgb888(other), 3), replaced.pixels);
    EXPECT_TRUE(answers.seen.empty());
}

} // namespace
} // namespace calvex::test
