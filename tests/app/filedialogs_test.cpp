// The save dialog as a user meets it: named file types with the last one chosen preselected,
// the chosen type's suffix added to a typed name, and the question about replacing asked for
// the name that will really be written.

#include "app/filedialogs.h"

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "tests/app/support/modal_script.h"
#include "tests/app/support/string_table_fixture.h"
#include "tests/app/temp_dir.h"

namespace calvex::test
{
namespace
{

// Checks the save dialog in three ways: by inspecting a dialog that is built but never run, by
// running it while a scripted user answers, and by feeding it queued answers with no user at all.
// The tests share the filter list from imageSaveFilters() and the isStillSuffix callback, which
// decides whether a typed ending counts as a suffix. Type names have to be set to their ids before
// that list is built, since the expected filters contain the ids.
std::string str(const QString &s)
{
    return s.toStdString();
}

// The type names as their ids.
void typeNames()
{
    identityStrings({"ids_ftpng", "ids_ftjpeg", "ids_fttiff", "ids_ftfits", "ids_allsupported"});
}

TEST(SaveDialog, ListsNamedTypesWithTheLastChoiceSelected)
{
    typeNames();
    AppTempDir dir;
    const QString filters = imageSaveFilters();
    struct Case {
        const char *stored;
        int selected; // index in the list
    };
    // A stored choice may be a bare pattern or a full filter text. "*.jpg" has to give entry 1
    // although the combined entry 4 covers it too, and the last case finds entry 4 by its patterns
    // alone, because its name is not in the list.
    for (const Case c : {Case{"*.tiff", 2}, Case{"*.jpg", 1}, Case{"ids_ftfits (*.fits)", 3},
                         Case{"Bild (*.png *.jpg *.jpeg *.tif *.tiff *.fits)", 4}}) {
        SCOPED_TRACE(c.stored);
        auto dialog = FileDialogs::makeSaveDialog(nullptr, QString(), dir.file(""), filters,
                                                  c.stored, QFileDialog::Options(), &isStillSuffix);
        EXPECT_EQ(filters.split(";;"), dialog->nameFilters());
        EXPECT_EQ(str(filters.split(";;")[c.selected]), str(dialog->selectedNameFilter()));
        EXPECT_EQ(QFileDialog::AcceptSave, dialog->acceptMode());
        // The scripted steps look up the "fileNameEdit" child, which exists in Qt's own dialog but
        // not in a native one.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_FALSE(dialog->testOption(QFileDialog::HideNameFilterDetails));
    }
}

// Types name into the dialog, picks the filter and presses Save once the script step is over
// (the question about replacing runs its own loop, which the script must be free to answer).
ModalScript::Step typeAndSave(const QString &name, const QString &filter)
{
    // Name and filter are captured by value because the step runs after this function has
    // returned. The filter is picked before the name is set: in save mode QFileDialog can swap the
    // suffix of a name already in the edit, which would turn "c.bmp" into "c.png".
    return [name, filter](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(nullptr, dialog);
        dialog->selectNameFilter(filter);
        auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
        ASSERT_NE(nullptr, edit);
        edit->setText(name);
        // QFileDialog::accept() is protected, so the call goes through QDialog, where it is
        // public; being virtual, it still runs the file dialog's version.
        QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog *>(dialog)->accept(); });
    };
}

ModalScript::Step answer(QMessageBox::StandardButton button, QString *text)
{
    // The text is copied out before the click, which ends the box. The caller's string must
    // outlive the script, since only its address is kept.
    return [button, text](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        ASSERT_NE(nullptr, box);
        *text = box->text();
        box->button(button)->click();
    };
}

TEST(SaveDialog, TypedNamesTakeTheChosenTypeBeforeTheReplaceQuestion)
{
    typeNames();
    AppTempDir dir;
    const QString filters = imageSaveFilters();
    const QStringList list = filters.split(";;");
    const QString png = list[0], jpeg = list[1];
    QFile existing(dir.file("old.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();

    QString question;
    struct Case {
        const char *name;
        QString typed, filter;
        std::vector<ModalScript::Entry> after; // what follows Save
        QString result;
        bool asked;
    };
    // A suffix is added only where the name has no recognised one: "x 1.5um" ends in ".5um", which
    // is no image suffix, so it becomes "x 1.5um.png", while "c.bmp" stays as typed under the PNG
    // filter. Answering No returns to the file dialog, so that case needs a second step to leave
    // it, and the path comes back empty.
    const Case cases[] = {
        {"no suffix", "a", jpeg, {}, dir.file("a.jpg"), false},
        {"own suffix stands", "c.bmp", png, {}, dir.file("c.bmp"), false},
        {"number in the name", "x 1.5um", png, {}, dir.file("x 1.5um.png"), false},
        {"replace the suffixed file",
         "old",
         png,
         {{"QMessageBox", answer(QMessageBox::Yes, &question)}},
         dir.file("old.png"),
         true},
        {"keep it and give up",
         "old",
         png,
         {{"QMessageBox", answer(QMessageBox::No, &question)},
          {"QFileDialog", ModalScript::escape()}},
         QString(),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases write into this one string, so a question left from the previous case would
        // pass for a new one.
        question.clear();
        std::vector<ModalScript::Entry> script = {{"QFileDialog", typeAndSave(c.typed, c.filter)}};
        script.insert(script.end(), c.after.begin(), c.after.end());
        // The script must exist before getSaveFileName() is called, because that call blocks until
        // the dialog is closed.
        ModalScript answers(script);
        QString selected = "*.png";
        const QString path =
            FileDialogs::getSaveFileName(nullptr, QString(), dir.file(""), filters, &selected,
                                         QFileDialog::Options(), &isStillSuffix);
        EXPECT_TRUE(answers.allFaults().isEmpty()) << str(answers.allFaults().join("; "));
        EXPECT_EQ(str(c.result), str(path));
        if (!c.result.isEmpty()) {
            EXPECT_EQ(str(c.filter), str(selected));
        }
        EXPECT_EQ(c.asked, question.contains("old.png")) << str(question);
    }
    // By now one case has answered Yes to replacing this file, and its content must still be the
    // old one.
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ("old", existing.readAll()) << "the dialog itself writes nothing";
}

TEST(SaveDialog, QueuedAnswersAreCompletedLikeTypedOnes)
{
    typeNames();
    const QString filters = imageSaveFilters();
    struct Case {
        const char *answer, *picked, *result;
    };
    // With no picked filter the entry value "*.png" supplies the suffix. An upper-case ".JPG"
    // counts as a suffix and keeps its case, and an empty answer stays empty instead of becoming
    // ".png".
    const Case cases[] = {
        {"/d/a", "", "/d/a.png"}, // the filter preselected on entry
        {"/d/a", "*.tif", "/d/a.tif"},
        {"/d/a.JPG", "*.tif", "/d/a.JPG"},
        {"", "*.tif", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // The queue outlives a single call, so it is emptied before each case and once more after
        // the loop to keep answers out of later tests.
        FileDialogs::clearAnswers();
        FileDialogs::queueAnswer(c.answer, c.picked);
        QString selected = "*.png";
        EXPECT_EQ(c.result,
                  str(FileDialogs::getSaveFileName(nullptr, QString(), "/d", filters, &selected,
                                                   QFileDialog::Options(), &isStillSuffix)));
    }
    FileDialogs::clearAnswers();
}

} // namespace
} // namespace calvex::test
