#pragma once
// The one way the application asks the user for file and folder names. Each call shows the
// dialog unless answers have been queued (tests do), in which case the next queued answer is
// returned and the call is recorded instead. GUI thread only.

#include <memory>

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include "app/save_formats.h"

class FileDialogs
{
public:
    static QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                   const QString &filter, QString *selectedFilter = nullptr,
                                   QFileDialog::Options options = QFileDialog::Options());
    // A typed name whose suffix is missing (or refused by keepSuffix, when given) gets the
    // first suffix of the chosen filter, before the dialog asks about replacing an existing
    // file, so the question is about the name that will be written.
    static QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                   const QString &filter, QString *selectedFilter = nullptr,
                                   QFileDialog::Options options = QFileDialog::Options(),
                                   const SuffixCheck &keepSuffix = SuffixCheck());
    // The dialog getSaveFileName runs: Qt's own widgets (the suffix must be added before the
    // question about replacing, which a platform dialog asks itself), the selected filter
    // matched to the list by its patterns.
    static std::unique_ptr<QFileDialog> makeSaveDialog(QWidget *parent, const QString &caption,
                                                       const QString &dir, const QString &filter,
                                                       const QString &selectedFilter,
                                                       QFileDialog::Options options,
                                                       const SuffixCheck &keepSuffix);
    static QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir,
                                        QFileDialog::Options options = QFileDialog::ShowDirsOnly);

    // Queued answers replace the dialogs while any remain; "" answers like a cancel. A save
    // answer with a selected filter reports that filter as the one the user picked.
    static void queueAnswer(const QString &answer, const QString &selectedFilter = QString());
    static void clearAnswers();

    // One line per dialog that was answered from the queue: "<kind> <dir> <filter>".
    static QStringList &calls();
};
