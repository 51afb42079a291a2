// Image files of the main window: opening (why an Open failed, and Opens beside a read that
// does not return), the second TIFF reader, saving a tab, file names for saving, the CSV export
// and trigger-sequence images, and saves to a name that is no regular file.

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QStatusBar>

#include "app/appclock.h"
#include "app/image_file_reader.h"
#include "app/measure/shape_factory.h"
#include "app/measure/wxexiv2manager.h"
#include "app/measure/wxmeasureinfo.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"
#include "app/panels/wxsavepanel.h"
#include "app/shape_vocabulary.h"
#include "app/views/cfits.h"
#include "app/views/wximageview.h"
#include "app/views/wxvideoview.h"
#include "app/wxsetdlg.h"
#include "app/wxtabwidget.h"
#include "app/wxtriggeroptiondlg.h"
#include "tests/app/support/message_box_script.h"
#include "tests/app/support/special_node.h"
#include "tests/app/support/string_table_fixture.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/fake_view.h"
#include "tests/support/app/main_window_fixture.h"
#include "tests/support/app/small_disk.h"
#include "tests/support/app/tiff_fixtures.h"

namespace calvex::test
{
namespace
{

class ImageFiles : public MainWindowFixture
{
protected:
    QString writePng(const QString &name, int w = 6, int h = 4)
    {
        QImage img(w, h, QImage::Format_RGB888);
        img.fill(QColor(10, 200, 30));
        const QString path = dir.file(name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(img.save(path));
        return path;
    }
    static QStringList tabTexts(MainWindow &w)
    {
        QStringList texts;
        for (int i = 0; i < w.tabWidget->count(); ++i)
            texts << w.tabWidget->tabText(i);
        return texts;
    }
    QStringList log;
};

TEST_F(ImageFiles, OpeningAnImage)
{
    MainWindow w;
    const QString png = writePng("pics/a.png");
    // The file carries a rectangle and its resolution in its maker note.
    WxShape *rect = WxShapeFactory::createShape(eRect);
    rect->setPts({{1, 1}, {4, 3}});
    ASSERT_TRUE(WxExiv2Manager::sharedInstance()->save(png, 2e6, {rect}));
    delete rect;
    w.workDir = dir.file("pics");
    FileDialogs::queueAnswer(png);
    w.onOpenImage();
    ASSERT_TRUE(queuedSavesDone()); // the file is read on its thread
    ASSERT_EQ(1, w.tabWidget->count());
    EXPECT_EQ("a.png", w.tabWidget->tabText(0).toStdString());
    auto *view = qobject_cast<WxImageView *>(w.tabWidget->widget(0));
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(png, view->m_strPath);
    EXPECT_EQ(QSize(6, 4), view->presented().size());
    EXPECT_FALSE(view->isUnsaved());
    ASSERT_EQ(1, view->getMManager()->getShapeListRef().size());
    EXPECT_EQ(QList<QPointF>({{1, 1}, {4, 3}}),
              view->getMManager()->getShapeListRef()[0]->getPts());
    EXPECT_EQ(2e6, view->getMManager()->getResolution());
    EXPECT_EQ(dir.file("pics"), w.workDir);
    // The types by name, as the save dialog names them, every one at once first.
    EXPECT_EQ(QStringList{"open " + dir.file("pics") + " " + imageOpenFilters()},
              FileDialogs::calls());
    EXPECT_EQ(6, imageOpenFilters().split(";;").size());

    // The same name again only brings its tab back.
    w.addViewTab(new FakeView(eImageView, &log), "other", 2, 2, 0, true);
    FileDialogs::queueAnswer(png);
    w.onOpenImage();
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_EQ("a.png,other", tabTexts(w).join(",").toStdString());
    EXPECT_EQ(0, w.tabWidget->currentIndex());

    // A file no reader takes opens no tab and says so, naming the file and why; a FITS still
    // (the program writes them) gets its own reason. A cancel does nothing.
    identityStrings({}).insert("ids_openfilefail", "cannot open %s", false);
    identityStrings({}).insert("ids_openfitsfail", "written, not opened: %s", false);
    g_ml->insert("ids_opennotimage", "no image", false);
    g_ml->insert("ids_opencutshort", "cut short", false);
    const QString fits = dir.file("pics/b.fits");
    QByteArray rgb(4 * 3 * 3, char(90));
    CFits::io().write(QFile::encodeName(fits).constData(), 4, 3, rgb.data(), 3, 8);
    ASSERT_TRUE(QFile::exists(fits));
    dir.write("pics/c.txt", "hello");
    dir.write("pics/d.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x'));
    struct Case {
        const char *name;
        const char *message; // empty: no box
    } cases[] = {
        {"pics/b.fits", "written, not opened: %1/pics/b.fits"},
        {"pics/c.txt", "cannot open %1/pics/c.txt\nno image"},
        {"pics/d.png", "cannot open %1/pics/d.png\ncut short"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxScript boxes({0x80});
        FileDialogs::queueAnswer(*c.name ? dir.file(c.name) : QString());
        w.onOpenImage();
        ASSERT_TRUE(queuedSavesDone());
        EXPECT_EQ(2, w.tabWidget->count());
        if (!*c.message) {
            EXPECT_TRUE(boxes.seen.empty());
            continue;
        }
        ASSERT_EQ(1u, boxes.seen.size());
        EXPECT_EQ(QString(c.message).arg(QDir::toNativeSeparators(dir.path())).toStdString(),
                  boxes.seen[0].text.toStdString());
        EXPECT_EQ(std::vector<unsigned>{0x80}, boxes.seen[0].ids);
        EXPECT_TRUE(boxes.faults.isEmpty()) << boxes.faults.join("; ").toStdString();
    }
    EXPECT_EQ(6, imageOpenFilters().split(";;").size()) << "FITS stays in the list";

    // JPEGs open whole too: one whose Exif block carries shapes (a segment the end marker of a
    // thumbnail may be inside), and a progressive one (scans one after another).
    {
        MainWindow other;
        QImage img(40, 30, QImage::Format_RGB888);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixelColor(x, y, QColor((x * 29) % 256, (y * 61) % 256, (x * y) % 256));
        const QString noted = dir.file("pics/noted.jpg");
        const QString progressive = dir.file("pics/progressive.jpg");
        ASSERT_TRUE(img.save(noted, "JPG", 90));
        WxShape *box = WxShapeFactory::createShape(eRect);
        box->setPts({{2, 2}, {30, 20}});
        ASSERT_TRUE(WxExiv2Manager::sharedInstance()->save(noted, 1e6, {box}));
        delete box;
        QImageWriter writer(progressive, "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(img));
        MessageBoxScript noBoxes({});
        for (const QString &path : {noted, progressive}) {
            SCOPED_TRACE(path.toStdString());
            other.onShowImage(QFileInfo(path));
            ASSERT_TRUE(queuedSavesDone());
            auto *opened = qobject_cast<WxImageView *>(other.tabWidget->currentWidget());
            ASSERT_NE(nullptr, opened);
            EXPECT_EQ(path, opened->m_strPath);
            EXPECT_EQ(img.size(), opened->presented().size());
        }
        EXPECT_TRUE(noBoxes.seen.empty()) << noBoxes.seen.front().text.toStdString();
        auto *first = qobject_cast<WxImageView *>(other.tabWidget->widget(0));
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(1, first->getMManager()->getShapeListRef().size());
    }

    // A start folder that has gone is replaced by the home folder.
    w.workDir = dir.file("gone");
    FileDialogs::clearAnswers();
    FileDialogs::queueAnswer(QString());
    w.onOpenImage();
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_EQ(home(), w.workDir);
    ASSERT_EQ(1, FileDialogs::calls().size());
    EXPECT_TRUE(FileDialogs::calls()[0].startsWith("open " + home() + " "));
}

// An Open that fails says why, on a line below the file's name: what the system said (no
// regular file, removed before it was read, no permission), or what the bytes are (no image,
// nothing, an image cut short). A FIFO or a device is refused without being opened, so that
// nothing waits for a writer.
TEST_F(ImageFiles, AnOpenThatFailsSaysWhy)
{
    identityStrings({}).insert("ids_openfilefail", "cannot open %s", false);
    g_ml->insert("ids_opennotimage", "no image", false);
    g_ml->insert("ids_openempty", "empty", false);
    g_ml->insert("ids_opencutshort", "cut short", false);
    MainWindow w;
    const auto sys = [](int err) { return QString::fromLocal8Bit(std::strerror(err)); };
    // Images with some detail, so that their pixel data is more than a few bytes.
    QImage img(64, 48, QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixelColor(x, y, QColor((x * 37 + y * 11) % 256, (x * y) % 256, (y * 53) % 256));
    const auto encoded = [&img](const char *format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(img.save(&buffer, format));
        return bytes;
    };
    const QByteArray png = encoded("PNG"), jpeg = encoded("JPG");
    dir.write("text.png", "hello, no image here");
    dir.write("empty.png", QByteArray());
    // Cut in the pixel data: Qt's JPEG reader shows such a file with a grey rest.
    dir.write("short.png", png.left(png.size() * 3 / 4));
    dir.write("short.jpg", jpeg.left(jpeg.size() * 3 / 4));
    dir.write("gone.png", png);
    dir.write("locked.png", png);
    QFile::setPermissions(dir.file("locked.png"), QFileDevice::WriteOwner);
    ASSERT_EQ(0, ::mkfifo(QFile::encodeName(dir.file("fifo.png")).constData(), 0600));
    QDir().mkpath(dir.file("folder.png"));
    const bool root = ::geteuid() == 0;

    struct Case {
        const char *name;
        QString path;
        QString cause;
        bool removedWhileHeld; // the file goes while its read waits to start
    };
    const Case cases[] = {
        {"not an image", dir.file("text.png"), "no image", false},
        {"empty", dir.file("empty.png"), "empty", false},
        {"cut-short PNG", dir.file("short.png"), "cut short", false},
        {"cut-short JPEG", dir.file("short.jpg"), "cut short", false},
        {"removed before the read", dir.file("gone.png"), sys(ENOENT), true},
        {"no permission", dir.file("locked.png"), sys(EACCES), false},
        {"FIFO", dir.file("fifo.png"), sys(ENOTSUP), false},
        {"character device", "/dev/null", sys(ENOTSUP), false},
        {"folder", dir.file("folder.png"), sys(EISDIR), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (root && c.cause == sys(EACCES)) {
            // Permission bits do not stop the superuser: the reader's answer as another user
            // is looked at below.
            std::cout << "[ SKIPPED  ] no permission: the superuser reads the file all the same\n";
            continue;
        }
        Gate hold;
        if (c.removedWhileHeld)
            SaveWorker::setJobHook([&] { hold.wait(); });
        MessageBoxScript boxes({0x80});
        w.onShowImage(QFileInfo(c.path));
        if (c.removedWhileHeld) {
            EXPECT_TRUE(QFile::remove(c.path));
            hold.open();
        }
        EXPECT_TRUE(queuedSavesDone()) << "the read did not end";
        SaveWorker::setJobHook(nullptr);
        ASSERT_TRUE(boxes.settle());
        EXPECT_EQ(0, w.tabWidget->count());
        EXPECT_EQ(1u, boxes.seen.size());
        if (boxes.seen.size() != 1)
            continue;
        EXPECT_EQ(
            ("cannot open " + QDir::toNativeSeparators(c.path) + "\n" + c.cause).toStdString(),
            boxes.seen[0].text.toStdString());
        EXPECT_TRUE(boxes.faults.isEmpty()) << boxes.faults.join("; ").toStdString();
    }
    // Whatever happened, nothing is left waiting for a writer to the FIFO.
    const int writer = ::open(QFile::encodeName(dir.file("fifo.png")).constData(),
                              O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_LT(writer, 0) << "a reader opened the FIFO";
    if (writer >= 0)
        ::close(writer);

    // As a user without the permission: the reader says so (its text is shown as any system
    // cause above).
    if (root) {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::alarm(20);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                std::_Exit(10);
            const ImageFileRead read = readImageFile(dir.file("locked.png"));
            std::_Exit(read.failure == ImageFileRead::Failure::System && read.err == EACCES ? 0
                                                                                            : 11);
        }
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

// An Open whose read does not return (a file on a mount that stopped answering) holds no other
// Open: the second file's tab opens meanwhile, and the first one's once its read returns.
TEST_F(ImageFiles, AnOpenWhoseReadIsHeldHoldsNoOtherOpen)
{
    MainWindow w;
    const QString first = writePng("first.png"), second = writePng("second.png", 8, 5);
    Gate hold;
    std::atomic<int> reads{0};
    SaveWorker::setJobHook([&] {
        if (reads++ == 0)
            hold.wait();
    });
    w.onShowImage(QFileInfo(first));
    // The second Open once the first one's read is held.
    ASSERT_TRUE(waitFor([&] { return reads.load() == 1; }));
    w.onShowImage(QFileInfo(second));
    const bool secondOpened = waitFor([&] { return w.tabWidget->count() == 1; });
    hold.open();
    ASSERT_TRUE(queuedSavesDone());
    SaveWorker::setJobHook(nullptr);
    ASSERT_TRUE(secondOpened) << "the second Open waited behind the first";
    EXPECT_EQ("second.png,first.png", tabTexts(w).join(",").toStdString());
}

TEST_F(ImageFiles, TiffThatQtReadsNeverReachesTheSecondReader)
{
    MainWindow w;
    const QByteArray jpeg = jpegBytes(16, 16);
    // An uncompressed TIFF whose one strip is the JPEG padded to w * h * 3 bytes: the second
    // reader would show 16 x 16, Qt shows the TIFF's own size.
    QByteArray padded = jpeg;
    const int width = 10;
    const int height = (padded.size() + 3 * width - 1) / (3 * width);
    padded.append(QByteArray(width * height * 3 - padded.size(), '\0'));
    const QString plain = dir.file("plain.tif");
    writeTiff(plain, width, height, 3, COMPRESSION_NONE, {padded});
    ASSERT_FALSE(QImage(plain).isNull());
    ASSERT_EQ(QSize(16, 16), w.loadTifImage(plain).size());
    w.onShowImage(QFileInfo(plain));
    ASSERT_TRUE(queuedSavesDone());
    auto *view = qobject_cast<WxImageView *>(w.tabWidget->currentWidget());
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(QSize(width, height), view->presented().size());

    // A TIFF only the second reader reads opens as well.
    const QString jpegTif = dir.file("jpeg.tif");
    writeTiff(jpegTif, 16, 16, 3, kUnknownCompression,
              {jpeg.left(jpeg.size() / 2), jpeg.mid(jpeg.size() / 2)});
    ASSERT_TRUE(QImage(jpegTif).isNull());
    w.onShowImage(QFileInfo(jpegTif));
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_EQ("jpeg.tif", w.tabWidget->tabText(w.tabWidget->currentIndex()).toStdString());
    view = qobject_cast<WxImageView *>(w.tabWidget->currentWidget());
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(QSize(16, 16), view->presented().size());
}

TEST_F(ImageFiles, SavingATab)
{
    MainWindow w;
    auto *image = new FakeView(eImageView, &log);
    image->saveEnabled_ = true;
    image->savePath_ = dir.file("out/b.png");
    w.addViewTab(image, "a.png", 4, 4, 0, true);
    ASSERT_TRUE(w.saveAction->isEnabled());
    identityStrings({}).insert("ids_quicksaved", "saved to %s", false);
    w.onSaveImage();
    EXPECT_EQ("b.png", w.tabWidget->tabText(0).toStdString());
    EXPECT_EQ("saved to " + QDir::toNativeSeparators(dir.file("out/b.png")),
              w.statusBar()->currentMessage())
        << "the status bar says where the still went";
    EXPECT_FALSE(w.saveAction->isEnabled());
    EXPECT_EQ(dir.file("out"), w.workDir);

    auto *live = new FakeView(eVideoView, &log);
    live->savePath_ = dir.file("out/c.png");
    w.addViewTab(live, "live", 4, 4, 0, true);
    w.saveAction->setEnabled(true);
    w.onSaveImage();
    EXPECT_EQ("live,b.png", tabTexts(w).join(",").toStdString()) << "the live tab goes first";
    EXPECT_TRUE(w.saveAction->isEnabled());
    EXPECT_TRUE(log.contains("saveWithFilePath " + dir.file("out/c.png") + " 1"));

    // A folder that cannot be made: the warning and no name.
    SSParam p = w.saveParams;
    p.imagePath = "/proc/no/such/folder";
    w.setDlg->savePanel()->setParams(p);
    MessageBoxScript answers({0x80});
    EXPECT_EQ("", w.getSaveFileName(false).toStdString());
    ASSERT_TRUE(answers.settle());
    ASSERT_EQ(1u, answers.seen.size());
    EXPECT_EQ("Failed to make path", answers.seen[0].text.toStdString());
    EXPECT_EQ(std::vector<unsigned>{0x80}, answers.seen[0].ids);
    // A folder that can be made gives the next name in it.
    p.imagePath = dir.file("shots");
    p.imagePrefix = "s";
    w.setDlg->savePanel()->setParams(p);
    EXPECT_EQ(dir.file("shots/s0001.jpg"), w.getSaveFileName(false));
    EXPECT_TRUE(QDir(dir.file("shots")).exists());
}

// A Save that fails after a good one takes the earlier "Saved:" back, as its box says the still
// was not written; a Save given up before a name was chosen leaves it.
TEST_F(ImageFiles, AFailedSaveLeavesNoEarlierSavedText)
{
    identityStrings({}).insert("ids_quicksaved", "Saved: %s", false);
    g_ml->insert("ids_savefilefail2", "The file %s could not be saved.", false);
    struct Case {
        const char *name;
        QString path; // empty: no name chosen
        unsigned boxes;
        bool kept;
    };
    const Case cases[] = {
        {"failed", dir.file("out/keep.png"), 1, false},
        {"given up", QString(), 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow w;
        auto *image = new FakeView(eImageView, &log);
        image->saveEnabled_ = true;
        image->savePath_ = dir.file("out/keep.png");
        w.addViewTab(image, "a.png", 4, 4, 0, true);
        w.onSaveImage();
        const QString saved = "Saved: " + QDir::toNativeSeparators(dir.file("out/keep.png"));
        ASSERT_EQ(saved.toStdString(), w.statusBar()->currentMessage().toStdString());

        image->saveSucceeds_ = false;
        image->savePath_ = c.path;
        w.saveAction->setEnabled(true);
        MessageBoxScript boxes(std::vector<unsigned>(c.boxes, 0x80));
        w.onSaveImage();
        EXPECT_EQ(c.boxes, boxes.seen.size());
        EXPECT_EQ((c.kept ? saved : QString()).toStdString(),
                  w.statusBar()->currentMessage().toStdString());
    }
}

TEST_F(ImageFiles, CsvExport)
{
    identityStrings({}).insert("ids_type", "Kind, of shape", false);
    MainWindow w;
    auto row = [](int index, const char *name, bool visible) {
        tagShapeItem it;
        it.index = index;
        it.type = eLine;
        it.name = name;
        it.visible = visible;
        it.length = "12.50";
        it.angle = -1;
        return it;
    };
    w.measureInfo->addShapeItem(row(0, "L1", true));
    w.measureInfo->addShapeItem(row(1, "hidden", false));
    w.measureInfo->addShapeItem(row(2, "a,\"b\"", true));

    const QString csv = dir.file("tables/t.csv");
    dir.write("tables/t.csv", QByteArray(5000, 'z'));
    w.workDir = dir.file("elsewhere");
    FileDialogs::queueAnswer(csv);
    MessageBoxScript noBoxes({});
    w.onExportClicked();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const QStringList lines = text.split('\n');
    ASSERT_EQ(4, lines.size()) << text.toStdString(); // three lines, each ended by one "\n"
    EXPECT_EQ("", lines[3].toStdString());
    QStringList header = getExportHeader(true);
    header.removeAt(2);
    EXPECT_EQ(13, header.size());
    EXPECT_TRUE(lines[0].startsWith("\"Kind, of shape\",")) << lines[0].toStdString();
    EXPECT_EQ(13, lines[0].split(',').size() - 1) << "one comma is inside the quoted cell";
    EXPECT_EQ(formatShapeItem(row(0, "L1", true)), lines[1]);
    EXPECT_TRUE(lines[2].contains("\"a,\"\"b\"\"\"")) << lines[2].toStdString();
    EXPECT_FALSE(text.contains("hidden"));
    EXPECT_FALSE(text.contains('z'));
    EXPECT_EQ(dir.file("tables"), w.workDir);

    EXPECT_TRUE(noBoxes.seen.empty());
    identityStrings({}).insert("ids_type", "ids_type", false);
}

// The export says where the table went, or that and why it did not: on a missing folder, a
// read-only one, a full disk and a disk that fills midway, an earlier table of that name stays
// as it was and nothing else is left.
TEST_F(ImageFiles, CsvExportSaysWhereOrWhyNot)
{
    identityStrings({}).insert("ids_quicksaved", "Saved: %s", false);
    g_ml->insert("ids_savefilefail2", "The file %s could not be saved.", false);
    std::string whyNot;
    auto disk = QtSmallDisk::make(1 << 20, whyNot);
    if (!disk)
        GTEST_SKIP() << "no small file system to fill: " << whyNot;
    MainWindow w;
    tagShapeItem it;
    it.type = eLine;
    it.visible = true;
    // Long names, so that the table needs several pages and can fail in the middle.
    for (int i = 0; i < 200; ++i) {
        it.index = i;
        it.name = QString("shape %1 ").arg(i) + QString(100, 'n');
        w.measureInfo->addShapeItem(it);
    }
    const QString csv = disk->file("t.csv");
    FileDialogs::queueAnswer(csv);
    w.statusBar()->showMessage("Saved: an earlier still");
    {
        MessageBoxScript noBoxes({});
        w.onExportClicked();
        ASSERT_TRUE(noBoxes.settle());
        EXPECT_TRUE(noBoxes.seen.empty());
    }
    EXPECT_EQ(("Saved: " + QDir::toNativeSeparators(csv)).toStdString(),
              w.statusBar()->currentMessage().toStdString());
    QFile written(csv);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray table = written.readAll();
    ASSERT_GT(table.size(), 3 * 4096);
    written.close();

    struct Case {
        const char *name;
        QString path;
        int readOnly; // 1: remounted read-only
        long long room;
        int err;
    };
    const Case cases[] = {
        {"missing folder", disk->file("missing/t.csv"), 0, 1 << 20, ENOENT},
        {"read-only", csv, 1, 0, EROFS},
        {"full", csv, 0, 0, ENOSPC},
        {"half", csv, 0, table.size() / 2, ENOSPC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        disk->unfill();
        ASSERT_TRUE(disk->fillTo(c.room));
        if (c.readOnly) {
            ASSERT_TRUE(disk->setReadOnly(true));
        }
        w.statusBar()->showMessage("Saved: an earlier still");
        FileDialogs::queueAnswer(c.path);
        MessageBoxScript boxes({0x80});
        w.onExportClicked();
        ASSERT_TRUE(boxes.settle());
        ASSERT_EQ(1u, boxes.seen.size());
        EXPECT_EQ(("The file " + QDir::toNativeSeparators(c.path) + " could not be saved.\n" +
                   QString::fromLocal8Bit(std::strerror(c.err)))
                      .toStdString(),
                  boxes.seen[0].text.toStdString());
        EXPECT_FALSE(w.statusBar()->currentMessage().startsWith("Saved: "));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(table, written.readAll()) << "the earlier table stays";
        written.close();
        EXPECT_EQ(QStringList{"t.csv"}, disk->files());
        EXPECT_FALSE(QFileInfo::exists(disk->file("missing")));
        disk->setReadOnly(false);
    }
}

TEST_F(ImageFiles, CsvExportNamesItsTypeAndCompletesTheName)
{
    identityStrings({"ids_ftcsv"});
    MainWindow w;
    tagShapeItem it;
    it.type = eLine;
    it.name = "L1";
    it.visible = true;
    w.measureInfo->addShapeItem(it);
    struct Case {
        const char *typed;
        const char *written;
    };
    for (const Case c : {Case{"meas", "meas.csv"}, Case{"t.v2", "t.v2"}, Case{"u.CSV", "u.CSV"}}) {
        SCOPED_TRACE(c.typed);
        FileDialogs::clearAnswers();
        FileDialogs::queueAnswer(dir.file(c.typed));
        w.onExportClicked();
        ASSERT_EQ(1, FileDialogs::calls().size());
        EXPECT_TRUE(FileDialogs::calls()[0].endsWith(" ids_ftcsv (*.csv)"))
            << FileDialogs::calls()[0].toStdString();
        EXPECT_TRUE(QFile::exists(dir.file(c.written)));
        if (QString(c.typed) != c.written) {
            EXPECT_FALSE(QFile::exists(dir.file(c.typed)));
        }
    }
}

TEST_F(ImageFiles, TriggerImages)
{
    QImage img(5, 3, QImage::Format_RGB888);
    img.fill(QColor(1, 2, 3));

    // Mode 0: shown on the live tab; without one nothing happens.
    {
        MainWindow w;
        w.triggerShowMode = 0;
        w.onMultiTrigger(img);
        EXPECT_EQ(0, w.tabWidget->count());
        WxVideoView *live = w.createVideoView();
        w.addViewTab(live, "live", 5, 3, 0, true);
        w.onMultiTrigger(img);
        EXPECT_EQ(img, live->presented());
    }
    // Mode 1: a new unsaved tab per image, numbered.
    {
        MainWindow w;
        w.triggerShowMode = 1;
        w.onMultiTrigger(img);
        w.onMultiTrigger(img);
        EXPECT_EQ("1*,2*", tabTexts(w).join(",").toStdString());
        auto *v = qobject_cast<WxImageView *>(w.tabWidget->widget(1));
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(img, v->presented());
    }
    // Mode 2: saved under the trigger dialog's names. The counter goes on past the numbers the
    // folder holds; a taken date name gets "(n)" before its suffix, so the format is still known
    // and the file is written.
    {
        MainWindow w;
        w.triggerShowMode = 2;
        SSParam p;
        p.imagePath = dir.file("trig");
        p.imagePrefix = "p";
        w.triggerOptionDlg->savePanel()->setParams(p);
        dir.write("trig/p0001.jpg", "old");
        dir.write("trig/p0002.jpg", "old");
        dir.write("trig/p0002(0).jpg", "old");
        w.onMultiTrigger(img);
        w.onMultiTrigger(img);
        w.onMultiTrigger(img);
        AppClock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
        p.imageRule = 0;
        w.triggerOptionDlg->savePanel()->setParams(p);
        dir.write("trig/p240305140709.jpg", "old");
        w.onMultiTrigger(img);
        AppClock::setFixed(QDateTime());
        ASSERT_TRUE(queuedSavesDone()); // written on the save worker
        for (const char *name :
             {"trig/p0003.jpg", "trig/p0004.jpg", "trig/p0005.jpg", "trig/p240305140709(1).jpg"}) {
            SCOPED_TRACE(name);
            const QImage back(dir.file(name));
            EXPECT_EQ(QSize(5, 3), back.size());
        }
        for (const char *name : {"trig/p0001.jpg", "trig/p0002.jpg", "trig/p240305140709.jpg"}) {
            QFile kept(dir.file(name));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << name;
            EXPECT_EQ("old", kept.readAll().toStdString()) << name;
        }
        EXPECT_FALSE(QFile::exists(dir.file("trig/p0001.jpg(0)")));

        p.imagePath = "/proc/no/such/folder";
        w.triggerOptionDlg->savePanel()->setParams(p);
        MessageBoxScript answers({0x80});
        w.onMultiTrigger(img);
        ASSERT_TRUE(answers.settle());
        ASSERT_EQ(1u, answers.seen.size());
        EXPECT_EQ("Failed to make path", answers.seen[0].text.toStdString());
    }
}

// The Save dialog's still (of a type with a maker note and FITS) and the CSV export, to a name
// the user chose that is a FIFO, a character device like /dev/null, or a link to a FIFO: one
// box says the file could not be saved and why, the status bar keeps no "Saved:", and the node
// is as it was.
TEST_F(ImageFiles, ASaveToANameThatIsNoRegularFileSaysSoAndKeepsIt)
{
    identityStrings({}).insert("ids_quicksaved", "Saved: %s", false);
    g_ml->insert("ids_savefilefail2", "The file %s could not be saved.", false);
    struct Target {
        const char *name;
        NodeKind kind;
        bool link;
    };
    const Target targets[] = {
        {"FIFO", NodeKind::Fifo, false},
        {"character device", NodeKind::CharDevice, false},
        {"link to a FIFO", NodeKind::Fifo, true},
    };
    struct Writer {
        const char *name;
        const char *file;
        bool table; // the CSV export, else the Save dialog of a still's tab
    };
    const Writer writers[] = {
        {"CSV export", "t.csv", true},
        {"Save, PNG", "s.png", false},
        {"Save, FITS", "s.fits", false},
    };
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOTSUP));
    for (const Target &t : targets) {
        for (const Writer &wr : writers) {
            SCOPED_TRACE(std::string(t.name) + ", " + wr.name);
            const auto planted = plantNode(t.kind, wr.file, t.link);
            if (!planted)
                break;
            const QString &chosen = planted->path;
            MainWindow w;
            if (wr.table) {
                tagShapeItem it;
                it.type = eLine;
                it.name = "L1";
                it.visible = true;
                w.measureInfo->addShapeItem(it);
            } else {
                WxImageView *view = w.createImageView(false);
                w.addViewTab(view, "a.png", 6, 4, 0, true);
                QImage img(6, 4, QImage::Format_RGB888);
                img.fill(QColor(10, 200, 30));
                view->present(img);
            }
            w.statusBar()->showMessage("Saved: an earlier still");
            FileDialogs::clearAnswers();
            FileDialogs::queueAnswer(chosen);
            MessageBoxScript boxes({0x80});
            if (wr.table)
                w.onExportClicked();
            else
                w.onSaveImage();
            ASSERT_TRUE(boxes.settle());
            EXPECT_TRUE(boxes.faults.isEmpty()) << boxes.faults.join("; ").toStdString();
            ASSERT_EQ(1u, boxes.seen.size());
            EXPECT_EQ(
                ("The file " + QDir::toNativeSeparators(chosen) + " could not be saved.\n" + reason)
                    .toStdString(),
                boxes.seen[0].text.toStdString());
            EXPECT_FALSE(w.statusBar()->currentMessage().startsWith("Saved: "));
            EXPECT_TRUE(nodeAt(planted->node) == planted->was) << "the node is as it was";
            EXPECT_EQ(QStringList{wr.file}, planted->nodes());
        }
    }
}

TEST(PackRgb888, RowsArePackedWhateverTheFormat)
{
    QImage rgb(5, 2, QImage::Format_RGB888); // 15 bytes per row, padded to 16
    QImage grey(5, 2, QImage::Format_Grayscale8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
            rgb.setPixelColor(x, y, QColor(x * 40, y * 100, 7 + x + y));
            grey.setPixelColor(x, y, QColor(x * 50 + y, x * 50 + y, x * 50 + y));
        }
    for (const QImage &img : {rgb, grey}) {
        const QByteArray packed = packRgb888(img);
        ASSERT_EQ(5 * 3 * 2, packed.size());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x) {
                const QColor c = img.pixelColor(x, y);
                const uchar *p =
                    reinterpret_cast<const uchar *>(packed.constData()) + (y * 5 + x) * 3;
                EXPECT_EQ(c.red(), p[0]) << x << "," << y;
                EXPECT_EQ(c.green(), p[1]);
                EXPECT_EQ(c.blue(), p[2]);
            }
    }
    EXPECT_TRUE(packRgb888(QImage()).isEmpty());
}

} // namespace
} // namespace calvex::test
