// Image files of the main window: opening images into tabs, saving the current tab, the names
// of quick-saved stills and recordings, trigger-sequence images and the CSV export.
#include "app/mainwindow.h"

#include <memory>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTextStream>

#include "app/app_globals.h"
#include "app/camera/wxcamera.h"
#include "app/filedialogs.h"
#include "app/format_id_text.h"
#include "app/image_file_reader.h"
#include "app/map_loader.h"
#include "app/measure/wxexiv2manager.h"
#include "app/measure/wxmeasureinfo.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/panels/wxctrlpanel.h"
#include "app/panels/wxsavepanel.h"
#include "app/save_formats.h"
#include "app/save_worker.h"
#include "app/shape_vocabulary.h"
#include "app/staged_file.h"
#include "app/still_writer.h"
#include "app/tiff_strip_reader.h"
#include "app/views/cfits.h"
#include "app/views/wximageview.h"
#include "app/views/wxvideoview.h"
#include "app/wxmessagebox.h"
#include "app/wxsetdlg.h"
#include "app/wxstatusbaritem.h"
#include "app/wxtabwidget.h"
#include "app/wxtriggeroptiondlg.h"

namespace
{
// The first free name: the name itself, else "(0)", "(1)", ... inserted before the last "."
// of the file name, so the suffix still tells the image writer the format.
QString firstFreeName(const QString &name)
{
    if (!SaveWorker::nameTaken(name))
        return name;
    const int slash = name.lastIndexOf('/');
    int dot = name.lastIndexOf('.');
    if (dot <= slash + 1) // no suffix (or a dot file): append
        dot = name.size();
    for (int n = 0;; ++n) {
        const QString candidate = name.left(dot) + QString("(%1)").arg(n) + name.mid(dot);
        if (!SaveWorker::nameTaken(candidate))
            return candidate;
    }
}

// An image that could not be read is said so, with its name and why, as a save that failed is:
// "The file <path> could not be opened." and the cause on its own line.
void showOpenFailure(QWidget *parent, const QString &path, const QString &cause,
                     const char *id = "ids_openfilefail")
{
    const QString native = QDir::toNativeSeparators(path);
    QString text = formatIdText(g_ml->value(id), {native});
    if (!cause.isEmpty())
        text += "\n" + cause;
    WxMessageBox box(parent, text, 128, 128);
    box.display();
}

// The cause of a failed read, in the user's words.
QString openFailureCause(const ImageFileRead &read)
{
    switch (read.failure) {
    case ImageFileRead::Failure::None:
        break;
    case ImageFileRead::Failure::System:
        return systemErrorText(read.err);
    case ImageFileRead::Failure::NotImage:
        return g_ml->value("ids_opennotimage");
    case ImageFileRead::Failure::Empty:
        return g_ml->value("ids_openempty");
    case ImageFileRead::Failure::CutShort:
        return g_ml->value("ids_opencutshort");
    }
    return QString();
}
} // namespace

void MainWindow::onOpenImage()
{
    if (!QDir(workDir).exists())
        workDir = QDir::homePath();
    const QString name =
        FileDialogs::getOpenFileName(nullptr, QString(), workDir, imageOpenFilters());
    onShowImage(QFileInfo(name));
}

void MainWindow::onShowImage(QFileInfo fileinfo)
{
    const QString path = fileinfo.filePath().isEmpty() ? QString() : fileinfo.absoluteFilePath();
    if (path.isEmpty())
        return;
    if (isViewExist(fileinfo.fileName()) || reading_.contains(path))
        return;
    // The file is read and decoded on a thread of its own, beside the frames that keep coming
    // here (an 8000 x 6000 PNG takes most of a second) and beside other reads (a file on a
    // mount that stopped answering holds only its own); its tab opens once it is read.
    auto read = std::make_shared<ImageFileRead>();
    reading_.insert(path);
    QString why;
    const bool started = SaveWorker::read(
        this, [read, path] { *read = readImageFile(path, SaveWorker::readsWanted); },
        [this, read, path] {
            reading_.remove(path);
            showReadImage(path, *read);
        },
        &why);
    if (!started) {
        reading_.remove(path);
        showOpenFailure(this, path, why);
    }
}

void MainWindow::showReadImage(const QString &path, const ImageFileRead &read)
{
    const QImage &image = read.image;
    if (image.isNull()) {
        // FITS stills are written by the program but not read back: the open dialog lists them
        // with the saved types, so the message gives that as the reason.
        const bool fits = QFileInfo(path).suffix().compare("fits", Qt::CaseInsensitive) == 0;
        if (fits && read.failure == ImageFileRead::Failure::NotImage)
            showOpenFailure(this, path, QString(), "ids_openfitsfail");
        else
            showOpenFailure(this, path, openFailureCause(read));
        return;
    }
    const QFileInfo fileinfo(path);
    // A tab of that name came meanwhile (another folder's file): it is shown instead.
    if (isViewExist(fileinfo.fileName()))
        return;
    WxImageView *view = createImageView(false);
    view->m_strPath = path;
    double resolution = 0;
    const QList<WxShape *> shapes =
        WxExiv2Manager::sharedInstance()->shapesFromNote(read.note, resolution);
    addViewTab(view, fileinfo.fileName(), image.width(), image.height(), resolution, true);
    view->present(image);
    view->getMManager()->addExifShapes(shapes);
    workDir = fileinfo.absolutePath();
}

QImage MainWindow::loadTifImage(QString const &path)
{
    return readJpegTiffStrips(path);
}

void MainWindow::onSaveImage()
{
    auto *view = qobject_cast<WxView *>(tabWidget->currentWidget());
    if (!view)
        return;
    const QString name = view->saveImage(false, withLayer);
    // Where the still went: the view made its folder the working folder.
    if (!name.isEmpty())
        confirmQuickSave(QDir(workDir).filePath(name));
    if (!name.isEmpty() && view->type() != eVideoView) {
        tabWidget->setTabText(tabWidget->currentIndex(), name);
        saveAction->setEnabled(false);
    }
}

QString MainWindow::getSaveFileName(bool video)
{
    const QString name = setDlg->savePanel()->getFileName(video);
    if (name.isEmpty())
        handleWarning(eWarnMakePath);
    return name;
}

void MainWindow::releaseSaveFileName(const QString &path)
{
    setDlg->savePanel()->releaseFileName(path);
}

void MainWindow::showSaveFailure(const QString &path, const QString &why)
{
    // Quick saves fail inside the frame handler: the box opens once it has returned, and a
    // name that fails again while its box is up is not told twice.
    WxMessageBox::notify(this, saveFailureText(path, why), "save " + path);
}

void MainWindow::onExportClicked()
{
    if (!measureInfo)
        return;
    const QList<tagShapeItem> rows = measureInfo->getShapeItemList();
    QStringList header = getExportHeader(true);
    if (header.size() > 2)
        header.removeAt(2);
    // Header texts come from editable string tables: quote them like every other cell.
    for (QString &cell : header)
        cell = csvField(cell);
    QString text = header.join(",") + "\n";
    for (const tagShapeItem &row : rows)
        if (row.visible)
            text += formatShapeItem(row) + "\n";

    const QString filter = csvSaveFilter();
    QString selected = filter;
    const QString name = FileDialogs::getSaveFileName(this, QString(), workDir, filter, &selected);
    if (name.isEmpty())
        return;
    // Written beside the name and moved there when whole: a full disk leaves the earlier file
    // of that name as it was, and says so.
    StagedFile file(name);
    if (file.open()) {
        // UTF-8 whatever the locale, so that names in every language survive.
        QTextStream out(file.device());
        out.setCodec("UTF-8");
        out << text;
        out.flush();
    }
    if (!file.commit()) {
        confirmQuickSave(QString()); // an earlier "Saved:" is not this table's
        showSaveFailure(name, file.errorString());
        return;
    }
    workDir = QFileInfo(name).absolutePath();
    confirmQuickSave(name);
}

void MainWindow::onMultiTrigger(QImage img)
{
    if (curView && curView->type() == eVideoView) {
        WxCamera *camera = ctrlPanel->curCamera();
        fpsItem->setContent(camera ? camera->fpsInfo() : QString());
    }
    switch (triggerShowMode) {
    case TriggerShowVideo:
        if (auto *live = qobject_cast<WxVideoView *>(videoView()))
            live->present(img);
        break;
    case TriggerShowWindow: {
        WxImageView *view = createImageView(true);
        addViewTab(view, QString(), img.width(), img.height(), 0.0, true);
        view->present(img);
        break;
    }
    case TriggerSaveFile: {
        // Images of a sequence come one after another, faster than some types encode: each is
        // written on the save worker, and one that finds its queue full is skipped (and
        // counted) rather than waited for, so that the frames and a recording go on.
        const int64_t bytes = img.sizeInBytes();
        if (!SaveWorker::hasRoom(bytes)) {
            ++triggerSkipped_;
            statusBar()->showMessage(
                formatIdText(g_ml->value("ids_triggerskipped"), {triggerSkipped_}));
            return;
        }
        const QString handed = triggerOptionDlg->savePanel()->getFileName(false);
        QString name = handed;
        if (name.isEmpty()) {
            handleWarning(eWarnMakePath);
            return;
        }
        name = firstFreeName(name);
        // Written whole or not at all. A failure goes to the status bar, not into a box for
        // each image.
        SaveWorker::queue(
            this, name, bytes, [img, name](QString &why) { return writeShot(img, name, why); },
            [this, handed, name](bool written, const QString &why) {
                if (written)
                    return;
                triggerOptionDlg->savePanel()->releaseFileName(handed);
                statusBar()->showMessage(saveFailureText(name, why).replace('\n', ' '));
            });
        break;
    }
    default:
        break;
    }
}
