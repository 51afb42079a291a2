// The view base's zoom steps and fitting, and the save procedure's results.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/mainwindow.h"
#include "app/panels/wxsavepanel.h"
#include "app/views/wximageview.h"
#include "app/views/wxproview.h"
#include "app/views/wxview.h"
#include "app/wxsetdlg.h"
#include "tests/app/support/message_box_script.h"
#include "tests/support/app/fake_view.h"
#include "tests/support/app/main_window_fixture.h"
#include "tests/support/app/noise_image.h"
#include "tests/support/app/small_disk.h"
#include "tests/support/app/test_segment_shape.h"

namespace calvex::test
{
namespace
{

using ViewWithWindow = MainWindowFixture;

// Covers both directions between a scale and its place in the zoom table: a scale looked up as an
// index, and a percentage from the table set as the scale. The scale is a fraction and the table
// holds percentages, so 33 in the table is 0.33 in the view.
TEST(WxView, ScaleIndexAndFit)
{
    // The step count is a global that other tests in the process also change, so it is set here
    // instead of relying on what ran before. Indexes 0 to 12 are then valid.
    g_zoomcnt = 13;
    QStringList log;
    FakeView v(eImageView, &log);
    struct Case {
        double scale;
        int index;
    };
    // A scale between two steps still gets an index: 0.333 gives 4, the 33 % step, and 1.25 gives
    // 8, the 100 % step.
    for (const Case c : {Case{0.333, 4}, Case{1.25, 8}, Case{4.0, 12}, Case{0.1, 0}}) {
        v.scale_ = c.scale;
        EXPECT_EQ(c.index, v.getScaleIndex()) << c.scale;
    }
    // The round trip must land on the same index for each step. Dividing a percentage by 100 can
    // leave a fraction that is slightly off, and that error must not move the result to the
    // neighbouring step.
    for (int i = 0; i < g_zoomcnt; ++i) {
        v.updateScale(g_zoom[i]);
        EXPECT_EQ(i, v.getScaleIndex()) << g_zoom[i];
    }
    // Zero and negative percentages are ignored. The starting value 0.5 would show if either of
    // them had been stored as a scale.
    v.scale_ = 0.5;
    v.updateScale(0);
    v.updateScale(-10);
    EXPECT_EQ(0.5, v.scale_);

    // 400 x 300 frame in a 200 x 150 view: ratio 50, the step strictly below is 33 %.
    QSignalSpy steps(&v, &WxView::scaleIndexChanged);
    v.fitWindow();
    EXPECT_TRUE(v.m_bFitted);
    // Exactly one signal, and fatal if not, because the next line reads the first one. The signal
    // carries the table index (4), while the view itself keeps the fraction (0.33).
    ASSERT_EQ(1, steps.count());
    EXPECT_EQ(4, steps[0][0].toInt());
    EXPECT_EQ(0.33, v.scale_);
}

// An empty path, as a cancelled dialog gives, must end the procedure before the file is written,
// which the log filter checks.
TEST(WxView, SaveImageReturnsTheFileNameOnlyOnSuccess)
{
    QStringList log;
    FakeView v(eImageView, &log);
    v.savePath_ = "";
    EXPECT_EQ("", v.saveImage(false, true).toStdString());
    EXPECT_TRUE(log.filter("saveWithFilePath").isEmpty());
    struct Case {
        const char *path;
        const char *shown;
    };
    // The folder is cut off for display, but a file directly under the root keeps its slash:
    // "/tmp/x/a.png" becomes "a.png" and "/a.png" stays whole.
    for (const Case c : {Case{"/tmp/x/a.png", "a.png"}, Case{"/a.png", "/a.png"}}) {
        v.savePath_ = c.path;
        EXPECT_EQ(c.shown, v.saveImage(false, false).toStdString());
    }
}

// A view with the base's own file dialog and what an image holds beyond its pixels.
class PlainView : public WxView
{
public:
    eViewType type() const override { return eImageView; }
    void present(void *, int, int) override {}
    WxMeasureManager *getMManager() override { return &manager; }
    QString getWatermark() const override { return watermark; }
    // Sets the flag directly because the tests call getSavePath without going through saveImage.
    // The question depends on it: with a layer a BMP loses shapes and calibration, burned in it
    // loses nothing.
    void setSaveMode(bool withLayer) { m_saveWithLayer = withLayer; }

    WxMeasureManager manager;
    QString watermark;
};

// getSavePath asks before accepting a type that cannot hold something the view has. Going by the
// cases, calibration is named as lost only when saving with a layer, and the watermark only when
// burning in; shapes are named for FITS in both modes.
TEST_F(ViewWithWindow, SavePathTellsWhatTheTypeLeavesOut)
{
    // The ids act as their own texts, so the expected question can be spelled out below without
    // depending on a language.
    identityStrings({"IDD_SFT.com", "ids_object", "ids_calibrate", "ids_watermark"});
    MainWindow w;
    w.workDir = dir.path();
    struct Case {
        const char *name;
        const char *answer;
        bool shape, calibrated, watermark, withLayer;
        const char *box; // the text of the question, "" for none
    };
    const Case cases[] = {
        {"png holds everything", "/p/a.png", true, true, true, true, ""},
        {"upper-case jpeg too", "/p/a.JPG", true, true, true, true, ""},
        {"fits with shapes", "/p/a.fits", true, false, false, true, "IDD_SFT.com<p>  ids_object"},
        {"fits burned", "/p/a.FITS", true, true, true, false,
         "IDD_SFT.com<p>  ids_object<p>  ids_watermark"},
        {"fits calibrated", "/p/a.fits", false, true, false, true, "IDD_SFT.com<p>  ids_calibrate"},
        {"bare fits", "/p/a.fits", false, false, false, true, ""},
        {"bmp layer", "/p/a.bmp", true, true, true, true,
         "IDD_SFT.com<p>  ids_object<p>  ids_calibrate"},
        {"bmp burned", "/p/a.bmp", true, true, true, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlainView v;
        if (c.shape)
            v.manager.addExifShapes({new TestSegmentShape});
        // A resolution of 0 stands for an uncalibrated view, so calibration is then not reported
        // as lost.
        v.manager.setResolution(c.calibrated ? 1000.0 : 0.0);
        w.curView = &v; // the window reads the resolution off the current view
        v.watermark = c.watermark ? "WM" : "";
        FileDialogs::clearAnswers();
        FileDialogs::queueAnswer(c.answer);
        // Button 16 accepts the loss and goes on, so the chosen path comes back unchanged. With an
        // empty script no box is expected at all.
        MessageBoxScript answers(*c.box ? std::vector<unsigned>{16} : std::vector<unsigned>{});
        v.setSaveMode(c.withLayer);
        EXPECT_EQ(c.answer, v.getSavePath().toStdString());
        EXPECT_TRUE(answers.faults.isEmpty()) << answers.faults.join("; ").toStdString();
        ASSERT_EQ(*c.box ? 1u : 0u, answers.seen.size());
        if (*c.box) {
            EXPECT_EQ(c.box, answers.seen[0].text.toStdString());
            EXPECT_EQ((std::vector<unsigned>{16, 64, 32}), answers.seen[0].ids);
        }
        // The view ends with this pass of the loop while the window lives on, so the window's
        // pointer to it is cleared first.
        w.curView = nullptr;
    }
}

// The dialog's filter list is compared as one string, so the order of the types, their suffixes
// and the separators are all fixed here. A change to the offered types has to be made in this text
// too.
TEST_F(ViewWithWindow, SavePathOffersNamedTypes)
{
    identityStrings({"ids_ftpng", "ids_ftjpeg", "ids_fttiff", "ids_ftfits", "ids_allsupported"});
    MainWindow w;
    w.workDir = dir.path();
    w.imgFmt = "*.png";
    PlainView v;
    FileDialogs::clearAnswers();
    // An empty answer is a cancelled dialog. No filter is queued with it, so the window's "*.png"
    // has to survive.
    FileDialogs::queueAnswer("");
    EXPECT_EQ("", v.getSavePath().toStdString());
    ASSERT_EQ(1, FileDialogs::calls().size());
    EXPECT_EQ("save " + dir.path() +
                  " ids_ftpng (*.png);;ids_ftjpeg (*.jpg *.jpeg);;ids_fttiff (*.tif *.tiff);;"
                  "ids_ftfits (*.fits);;ids_allsupported (*.png *.jpg *.jpeg *.tif *.tiff "
                  "*.fits)",
              FileDialogs::calls()[0]);
    EXPECT_EQ("*.png", w.imgFmt.toStdString()) << "a cancel keeps the choice";
}

// A view with settable sizes and offsets, the base's own dialog and a scripted save.
class SizedView : public WxView
{
public:
    eViewType type() const override { return eImageView; }
    void present(void *, int, int) override {}
    // The geometry is kept in plain fields, so a test sets sizes directly and afterwards reads
    // back what the base's fitting and scroll code stored through the setters.
    QSize getFrameSize() const override { return frame; }
    QSize getCanvasSize() const override { return canvas; }
    QSize getWidgetSize() const override { return widget; }
    double getScale() const override { return scale; }
    void setScale(const double &s) override { scale = s; }
    QPoint getOffsetPt() const override { return offset; }
    void setOffsetX(const int &x) override { offset.setX(x); }
    void setOffsetY(const int &y) override { offset.setY(y); }
    // Records the path and the layer flag as one entry, such as "/d/x.png 1". The reason argument
    // is left untouched, so a scripted failure shows the message without a second line giving a
    // cause.
    bool saveWithFilePath(const QString &path, const bool &withLayer, QString *) override
    {
        saved << QString("%1 %2").arg(path).arg(withLayer);
        return saveSucceeds;
    }
    WxMeasureManager *getMManager() override { return &manager; }
    QScrollBar *hBar() const { return m_hBar; }
    QScrollBar *vBar() const { return m_vBar; }

    WxMeasureManager manager;
    QSize frame{400, 300}, canvas{400, 300}, widget{200, 150};
    double scale = 1.0;
    QPoint offset;
    QStringList saved;
    bool saveSucceeds = true;
};

TEST(WxView, FitTable)
{
    g_zoomcnt = 13;
    struct Case {
        QSize frame, widget;
        int index; // -1: nothing happens
    };
    // The ratio is the smaller of widget width over frame width and widget height over frame
    // height, in percent. 401 x 301 gives 100.25, so 100 is strictly below it and is taken, while
    // an exact 100 drops to 75. Where no step is strictly below, as with 40 / 400 = 10, index 0 is
    // used.
    const Case cases[] = {
        {{400, 300}, {400, 300}, 7},  // ratio exactly 100: strictly below is 75 %
        {{400, 300}, {1000, 900}, 8}, // 250: never above 100 %
        {{400, 300}, {40, 300}, 0},   // 10
        {{400, 300}, {20, 10}, 0},    // below every step
        {{400, 300}, {401, 301}, 8},  // just above 100
        {{400, 300}, {200, 600}, 4},  // the smaller ratio, 50, counts
        {{0, 300}, {400, 300}, -1},   {{400, 0}, {400, 300}, -1},
    };
    for (const Case &c : cases) {
        SizedView v;
        v.frame = c.frame;
        v.widget = c.widget;
        // A value that is not a table step, so an untouched scale can be told from one that
        // fitting has set.
        v.scale = 0.42;
        QSignalSpy steps(&v, &WxView::scaleIndexChanged);
        v.fitWindow();
        // A frame with a zero side has no ratio. Fitting must then leave the scale alone, send no
        // signal and not mark the view as fitted.
        if (c.index < 0) {
            EXPECT_FALSE(v.m_bFitted);
            EXPECT_EQ(0, steps.count());
            EXPECT_EQ(0.42, v.scale);
            continue;
        }
        EXPECT_TRUE(v.m_bFitted);
        ASSERT_EQ(1, steps.count());
        EXPECT_EQ(c.index, steps[0][0].toInt()) << c.widget.width();
        EXPECT_EQ(g_zoom[c.index] / 100.0, v.scale);
    }
    for (const int percent : {0, -5}) {
        SizedView v;
        v.scale = 0.42;
        v.offset = QPoint(30, 40);
        v.updateScale(percent);
        EXPECT_EQ(0.42, v.scale);
        EXPECT_TRUE(v.hBar()->isHidden());
    }
    // An empty zoom table gives index 0.
    SizedView v;
    // The global is put back to 13 right after the check. EXPECT does not leave the test on
    // failure, so the restore runs either way and later tests do not meet an empty table.
    g_zoomcnt = 0;
    EXPECT_EQ(0, v.getScaleIndex());
    g_zoomcnt = 13;
}

// The range is half of the canvas that does not fit, in units of 10: a canvas of 1000 with 400
// visible leaves 600, so the bar runs from -30 to 30. An offset of 0 is the centred position.
TEST(WxView, ScrollBars)
{
    SizedView v;
    v.canvas = QSize(1000, 300);
    v.widget = QSize(400, 300);
    v.offset = QPoint(146, 0);
    v.updateScrollBar(1.0);
    EXPECT_FALSE(v.hBar()->isHidden());
    EXPECT_EQ(-30, v.hBar()->minimum());
    EXPECT_EQ(30, v.hBar()->maximum());
    // 146 / 10 is rounded to the nearest unit, 15, and the bar then writes 150 back, so the offset
    // snaps to a multiple of 10.
    EXPECT_EQ(15, v.hBar()->value());
    EXPECT_EQ(150, v.offset.x()); // the bar's value sets the offset again
    EXPECT_TRUE(v.vBar()->isHidden());

    // Bar values move the offset in steps of 10.
    v.hBar()->setValue(-7);
    EXPECT_EQ(-70, v.offset.x());
    v.canvas = QSize(1000, 1000);
    v.offset.setY(-34);
    v.updateScrollBar(2.0); // 200 x 150 visible
    EXPECT_EQ(-40, v.hBar()->minimum());
    // The scale divides the visible area: 300 / 2 = 150 rows, so (1000 - 150) / 2 / 10 = 42.5, cut
    // to 42. The offset -34 becomes -3 units and snaps to -30.
    EXPECT_EQ(-42, v.vBar()->minimum());
    EXPECT_EQ(-3, v.vBar()->value());
    EXPECT_EQ(-30, v.offset.y());
    EXPECT_FALSE(v.vBar()->isHidden());

    // A canvas smaller than the visible area: offset back to 0 and the bar hidden.
    v.canvas = QSize(100, 1000);
    v.updateScrollBar(2.0);
    EXPECT_EQ(0, v.offset.x());
    EXPECT_TRUE(v.hBar()->isHidden());
    EXPECT_FALSE(v.vBar()->isHidden());
}

TEST_F(ViewWithWindow, SaveProcedure)
{
    identityStrings({}).insert("ids_savefilefail2", "Cannot save %s.", false);
    MainWindow w;
    struct Case {
        const char *name;
        std::vector<const char *> dialog; // answers of the file dialog in turn
        std::vector<unsigned> box;        // answers of the message boxes in turn
        bool saveOk;
        const char *result;
        const char *workDir;
        const char *filter;
        const char *boxText; // text of the last box, "" for none
        const char *saved;   // the path handed to the view, "" for none
    };
    // The working folder moves only after a successful save. The picked filter is kept even when
    // the save fails or the dialog is cancelled, but not when the question about the type is
    // cancelled or escaped. A suffix that is no known image type, as in "x.5um", is kept and the
    // filter's own is appended.
    const Case cases[] = {
        {"root file", {"/a.png"}, {}, true, "/a.png", "/w", "*.tif", "", "/a.png"},
        {"in a folder", {"/d/x.png"}, {}, true, "x.png", "/d", "*.tif", "", "/d/x.png"},
        {"cancelled", {""}, {}, true, "", "/w", "*.tif", "", ""},
        {"typed without suffix", {"/d/x"}, {}, true, "x.tif", "/d", "*.tif", "", "/d/x.tif"},
        {"unknown suffix", {"/d/x.5um"}, {}, true, "x.5um.tif", "/d", "*.tif", "", "/d/x.5um.tif"},
        {"upper case", {"/d/x.JPG"}, {}, true, "x.JPG", "/d", "*.tif", "", "/d/x.JPG"},
        {"reselect", {"/d/x.fits", "/e/y.png"}, {32}, true, "y.png", "/e", "*.tif", "", "/e/y.png"},
        {"reselect, then cancel", {"/d/x.bmp", ""}, {32}, true, "", "/w", "*.tif", "", ""},
        {"cancel at the prompt", {"/d/x.fits"}, {64}, true, "", "/w", "*.png", "", ""},
        {"escape at the prompt",
         {"/d/x.bmp"},
         {MessageBoxScript::kEscape},
         true,
         "",
         "/w",
         "*.png",
         "",
         ""},
        {"continue", {"/d/x.bmp"}, {16}, true, "x.bmp", "/d", "*.tif", "", "/d/x.bmp"},
        {"save fails",
         {"/d/x.png"},
         {128},
         false,
         "",
         "/w",
         "*.tif",
         "Cannot save /d/x.png.",
         "/d/x.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // saveImage changes both values, so each case starts from the same folder and filter.
        w.workDir = "/w";
        w.imgFmt = "*.png";
        FileDialogs::clearAnswers();
        // The user picks the filter "*.tif" in every dialog.
        for (const char *a : c.dialog)
            FileDialogs::queueAnswer(a, "*.tif");
        SizedView v;
        v.saveSucceeds = c.saveOk;
        v.manager.addExifShapes({new TestSegmentShape}); // neither FITS nor BMP holds it
        // Dialogs are counted per case: choosing 32 at the question opens a second one, so the
        // reselect cases expect two and the others one.
        FileDialogs::calls().clear();
        MessageBoxScript answers(c.box);
        const QString shown = v.saveImage(false, true);
        EXPECT_EQ(c.result, shown.toStdString());
        EXPECT_EQ(c.workDir, w.workDir.toStdString());
        EXPECT_EQ(c.dialog.size(), size_t(FileDialogs::calls().size()));
        EXPECT_EQ(c.box.size(), answers.seen.size());
        EXPECT_TRUE(answers.faults.isEmpty()) << answers.faults.join("; ").toStdString();
        if (*c.boxText) {
            ASSERT_FALSE(answers.seen.empty());
            EXPECT_EQ(c.boxText, answers.seen.back().text.toStdString());
            EXPECT_EQ((std::vector<unsigned>{128}), answers.seen.back().ids);
        }
        EXPECT_EQ(c.filter, w.imgFmt.toStdString());
        // The trailing 1 is the layer flag given to saveImage. A failed save is recorded too,
        // since the view was asked; a cancelled one leaves the list empty.
        EXPECT_EQ(*c.saved ? QStringList{QString(c.saved) + " 1"} : QStringList(), v.saved);
    }
}

// Quick save opens no file dialog: folder, prefix and type come from the save panel's settings.
TEST_F(ViewWithWindow, QuickSaveUsesTheAutomaticName)
{
    identityStrings({}).insert("ids_savefilefail2", "Cannot save %s.", false);
    MainWindow w;
    SSParam p;
    p.imagePath = dir.file("auto");
    p.imagePrefix = "q";
    p.imageType = 1;
    w.setDlg->savePanel()->setParams(p);
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        SizedView v;
        v.saveSucceeds = ok;
        MessageBoxScript answers(ok ? std::vector<unsigned>{} : std::vector<unsigned>{128});
        const QString shown = v.saveImage(true, false);
        ASSERT_EQ(1, v.saved.size());
        // The record is "path flag", so the path is everything before the first space. This holds
        // only while the temporary folder's own path has no space.
        const QString path = v.saved[0].section(' ', 0, 0);
        EXPECT_TRUE(path.startsWith(dir.file("auto/q"))) << path.toStdString();
        EXPECT_TRUE(path.endsWith(".png"));
        EXPECT_EQ(path + " 0", v.saved[0]);
        // Unlike a save through the dialog, which returns just the file name, a quick save returns
        // the full path, since the user did not choose it.
        EXPECT_EQ(ok ? path : QString(), shown);
        ASSERT_EQ(ok ? 0u : 1u, answers.seen.size());
        if (!ok) {
            EXPECT_EQ("Cannot save " + path + ".", answers.seen[0].text);
        }
    }
}

// A still view saved onto a full disk: over an earlier file of the name (the Save dialog's
// case) the earlier file stays as it was, and an automatic name (Quick Save from the view) is
// said with the reason and not used up.
TEST_F(ViewWithWindow, SavesOnAFullDiskKeepTheEarlierFileAndSayWhy)
{
    identityStrings({}).insert("ids_savefilefail2", "Cannot save %s.", false);
    std::string whyNot;
    auto disk = QtSmallDisk::make(2 << 20, whyNot);
    // Without a small file system there is nothing to fill, so the test is skipped with the reason
    // instead of failing.
    if (!disk)
        GTEST_SKIP() << "no small file system to fill: " << whyNot;
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    MainWindow w;
    WxImageView *view = w.createImageView(false);
    view->present(noiseImage(300, 200, 5));
    const QByteArray earlier = "the earlier still";
    for (const char *name : {"s.png", "s.jpg", "s.tif", "s.fits"}) {
        SCOPED_TRACE(name);
        // The previous pass left the disk full, and the earlier file needs room to be written.
        disk->unfill();
        const QString path = disk->file(name);
        {
            // The inner block closes the file, which flushes its bytes, before the disk is filled.
            // Left open, the text could still be in the buffer when no space remains.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        ASSERT_TRUE(disk->fillTo(0));
        for (const bool withLayer : {false, true}) {
            QString why;
            EXPECT_FALSE(view->saveWithFilePath(path, withLayer, &why));
            EXPECT_EQ(noSpace.toStdString(), why.toStdString());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(earlier, f.readAll());
        }
        // Only the earlier file may be there: a partial or temporary file left by a failed save
        // would show up in this list.
        EXPECT_EQ(QStringList{name}, disk->files());
        QFile::remove(path);
    }

    SSParam p;
    p.imagePath = disk->path();
    p.imageType = 1;
    w.setDlg->savePanel()->setParams(p);
    // Both passes expect the same name, 0001.png, because a number counts as used only once its
    // file is written.
    for (int i = 0; i < 2; ++i) {
        MessageBoxScript answers({128});
        EXPECT_EQ("", view->saveImage(true, false).toStdString());
        ASSERT_EQ(1u, answers.seen.size());
        EXPECT_EQ(("Cannot save " + disk->file("0001.png") + ".\n" + noSpace).toStdString(),
                  answers.seen[0].text.toStdString())
            << "the number that was not written is tried again";
    }
    EXPECT_EQ(QStringList(), disk->files());
}

// A processing view whose save is scripted.
class ResultView : public WxProView
{
public:
    // The log belongs to the test and is only pointed to, so it has to be declared before the view
    // and outlive it.
    explicit ResultView(QStringList *log) : log_(log) {}
    // The base is still called after logging, because closing the view must really clear its
    // processing flag.
    void setProcessing(const bool &on) override
    {
        *log_ << QString("setProcessing %1").arg(on);
        WxProView::setProcessing(on);
    }
    QString getSavePath() override
    {
        *log_ << "getSavePath";
        return path;
    }
    bool saveWithFilePath(const QString &p, const bool &, QString *) override
    {
        *log_ << "save " + p;
        return ok;
    }
    QString path = "/d/r.png";
    bool ok = true;

private:
    QStringList *log_;
};

TEST_F(ViewWithWindow, ProViewCloses)
{
    identityStrings({}).insert("ids_savefilefail2", "Cannot save %s.", false);
    MainWindow w;
    QStringList log;
    ResultView v(&log);
    EXPECT_EQ(eProView, v.type());
    EXPECT_TRUE(v.saveEnabled());
    v.saved = true;
    EXPECT_FALSE(v.saveEnabled());
    EXPECT_EQ(nullptr, v.getMManager());
    EXPECT_EQ(QSize(-1, -1), v.getFrameSize());

    struct Case {
        bool save;
        const char *path;
        bool ok;
        bool result;
        QStringList log;
    };
    // Processing is stopped first, whether or not a save was asked for, so the result does not
    // change while the path is chosen. Closing is refused (false) if the save was wanted but
    // cancelled or failed, which keeps an unsaved result from being lost.
    const Case cases[] = {
        {false, "/d/r.png", true, true, {"setProcessing 0"}},
        {true, "/d/r.png", true, true, {"setProcessing 0", "getSavePath", "save /d/r.png"}},
        {true, "", true, false, {"setProcessing 0", "getSavePath"}},
        {true, "/d/r.png", false, false, {"setProcessing 0", "getSavePath", "save /d/r.png"}},
    };
    for (const Case &c : cases) {
        log.clear();
        // Set again for each case, so the flag being false at the end proves that this closeView
        // cleared it.
        v.m_bProcessing = true;
        v.path = c.path;
        v.ok = c.ok;
        MessageBoxScript answers(c.ok ? std::vector<unsigned>{} : std::vector<unsigned>{128});
        EXPECT_EQ(c.result, v.closeView(c.save));
        EXPECT_EQ(c.log, log) << log.join("; ").toStdString();
        EXPECT_FALSE(v.m_bProcessing);
    }
}

} // namespace
} // namespace calvex::test
