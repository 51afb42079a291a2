#include "app/filedialogs.h"

#include <deque>

namespace
{
// Both touched on the GUI thread only.
std::deque<QString> &answers()
{
    static std::deque<QString> queue;
    return queue;
}
bool answerFromQueue(const char *kind, const QString &dir, const QString &filter, QString &out)
{
    if (answers().empty())
        return false;
    out = answers().front();
    answers().pop_front();
    FileDialogs::calls() << QString("%1 %2 %3").arg(kind, dir, filter);
    return true;
}
} // namespace

QStringList &FileDialogs::calls()
{
    static QStringList log;
    return log;
}

void FileDialogs::queueAnswer(const QString &answer)
{
    answers().push_back(answer);
}

void FileDialogs::clearAnswers()
{
    answers().clear();
    calls().clear();
}

QString FileDialogs::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                     const QString &filter, QString *selectedFilter,
                                     QFileDialog::Options options)
{
    QString out;
    if (answerFromQueue("open", dir, filter, out))
        return out;
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter, options);
}

QString FileDialogs::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                     const QString &filter, QString *selectedFilter,
                                     QFileDialog::Options options)
{
    QString out;
    if (answerFromQueue("save", dir, filter, out))
        return out;
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter, options);
}

QString FileDialogs::getExistingDirectory(QWidget *parent, const QString &caption,
                                          const QString &dir, QFileDialog::Options options)
{
    QString out;
    if (answerFromQueue("dir", dir, QString(), out))
        return out;
    return QFileDialog::getExistingDirectory(parent, caption, dir, options);
}
