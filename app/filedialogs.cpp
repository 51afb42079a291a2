/*
 * Gets file and folder names either from Qt's dialogs or from a queue of answers prepared
 * beforehand. Each getter tries the queue first and opens a dialog only when it is empty; a queued
 * answer is used up and logged in calls(). A non-empty save name goes through withTypeSuffix
 * whichever way it came, so both ways follow the same suffix rule. The queue and the log are plain
 * statics without a lock, shared by all callers.
 */
#include "app/filedialogs.h"

#include <deque>

#include <QFileInfo>
#include <QLineEdit>

namespace
{

// Adds the chosen type's suffix to the typed name before Qt's own accept, which then asks
// about replacing the file that will really be written.
class SaveDialog : public QFileDialog
{
public:
    SaveDialog(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
               SuffixCheck keep)
        : QFileDialog(parent, caption, dir, filter), keep_(std::move(keep))
    {
    }

    // A name that is an existing folder is passed on unchanged, because Qt's accept then enters
    // the folder instead of returning it. The same goes for a selection of several files or none.
    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.size() == 1 && !QFileInfo(files[0]).isDir()) {
            const QString fixed = withTypeSuffix(files[0], selectedNameFilter(), keep_);
            // selectFile leaves the name field alone while it has the focus, as it has when
            // Enter was pressed in it: the typed text itself gets the suffix.
            auto *edit = findChild<QLineEdit *>("fileNameEdit");
            // The suffix is added to the text as typed, not to the full path, so a relative name
            // stays relative. With a filter whose first pattern is *.png, a typed "shot" becomes
            // "shot.png" in the field, and Qt's accept then reads it from there.
            if (fixed != files[0] && edit && !edit->text().isEmpty())
                edit->setText(withTypeSuffix(edit->text(), selectedNameFilter(), keep_));
            else if (fixed != files[0])
                selectFile(fixed);
        }
        QFileDialog::accept();
    }

private:
    SuffixCheck keep_;
};

// Both touched on the GUI thread only.
struct Answer {
    QString path;
    QString filter; // the filter the user picked; empty leaves it as it was
};
std::deque<Answer> &answers()
{
    static std::deque<Answer> queue;
    return queue;
}
// Returns false with out untouched when nothing is queued. An empty queued path still returns
// true, so the caller reports a cancel and opens no dialog.
bool answerFromQueue(const char *kind, const QString &dir, const QString &filter, QString &out,
                     QString *selectedFilter = nullptr)
{
    if (answers().empty())
        return false;
    out = answers().front().path;
    if (selectedFilter && !answers().front().filter.isEmpty())
        *selectedFilter = answers().front().filter;
    answers().pop_front();
    // The three-argument arg() replaces all markers in one pass, so a folder name holding "%3" is
    // logged as it stands.
    FileDialogs::calls() << QString("%1 %2 %3").arg(kind, dir, filter);
    return true;
}
} // namespace

QStringList &FileDialogs::calls()
{
    static QStringList log;
    return log;
}

void FileDialogs::queueAnswer(const QString &answer, const QString &selectedFilter)
{
    answers().push_back({answer, selectedFilter});
}

void FileDialogs::clearAnswers()
{
    answers().clear();
    calls().clear();
}

// selectedFilter is not given to the queue, so a queued answer leaves it as it was.
QString FileDialogs::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                     const QString &filter, QString *selectedFilter,
                                     QFileDialog::Options options)
{
    QString out;
    if (answerFromQueue("open", dir, filter, out))
        return out;
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter, options);
}

std::unique_ptr<QFileDialog> FileDialogs::makeSaveDialog(QWidget *parent, const QString &caption,
                                                         const QString &dir, const QString &filter,
                                                         const QString &selectedFilter,
                                                         QFileDialog::Options options,
                                                         const SuffixCheck &keepSuffix)
{
    auto dialog = std::make_unique<SaveDialog>(parent, caption, dir, filter, keepSuffix);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // SaveDialog::accept looks for the line edit of Qt's own dialog, which a native one does not
    // have.
    dialog->setOptions(options | QFileDialog::DontUseNativeDialog);
    const QString selected = matchingFilter(selectedFilter, filter);
    if (!selected.isEmpty())
        dialog->selectNameFilter(selected);
    return dialog;
}

QString FileDialogs::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                     const QString &filter, QString *selectedFilter,
                                     QFileDialog::Options options, const SuffixCheck &keepSuffix)
{
    QString out;
    if (!answerFromQueue("save", dir, filter, out, selectedFilter)) {
        auto dialog =
            makeSaveDialog(parent, caption, dir, filter,
                           selectedFilter ? *selectedFilter : QString(), options, keepSuffix);
        // A cancel returns before *selectedFilter is written, so the caller keeps its earlier
        // filter.
        if (dialog->exec() != QDialog::Accepted)
            return QString();
        out = dialog->selectedFiles().value(0);
        if (selectedFilter)
            *selectedFilter = dialog->selectedNameFilter();
    }
    // A queued answer stands for what was typed; the dialog's own answer has the suffix already.
    const QString chosen = selectedFilter ? *selectedFilter : filter.section(";;", 0, 0);
    // An empty name is returned as it is; a suffix added to it would turn a cancel into a file
    // name.
    return out.isEmpty() ? out : withTypeSuffix(out, chosen, keepSuffix);
}

QString FileDialogs::getExistingDirectory(QWidget *parent, const QString &caption,
                                          const QString &dir, QFileDialog::Options options)
{
    QString out;
    if (answerFromQueue("dir", dir, QString(), out))
        return out;
    return QFileDialog::getExistingDirectory(parent, caption, dir, options);
}
