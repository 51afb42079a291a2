#pragma once
// The one way the application asks the user for file and folder names. Each call shows the
// platform dialog unless answers have been queued (tests do), in which case the next queued
// answer is returned and the call is recorded instead. GUI thread only.

#include <QFileDialog>
#include <QString>
#include <QStringList>

class FileDialogs
{
public:
    static QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                   const QString &filter, QString *selectedFilter = nullptr,
                                   QFileDialog::Options options = QFileDialog::Options());
    static QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                   const QString &filter, QString *selectedFilter = nullptr,
                                   QFileDialog::Options options = QFileDialog::Options());
    static QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir,
                                        QFileDialog::Options options = QFileDialog::ShowDirsOnly);

    // Queued answers replace the dialogs while any remain; "" answers like a cancel. A save
    // answer with a selected filter reports that filter as the one the user picked.
    static void queueAnswer(const QString &answer, const QString &selectedFilter = QString());
    static void clearAnswers();

    // One line per dialog that was answered from the queue: "<kind> <dir> <filter>".
    static QStringList &calls();
};
