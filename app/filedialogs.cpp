#include "app/filedialogs.h"

#include <deque>

namespace
{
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
bool answerFromQueue(const char *kind, const QString &dir, const QString &filter, QString &out,
                     QString *selectedFilter = nullptr)
{
    if (answers().empty())
        return false;
    out = answers().front().path;
    if (selectedFilter && !answers().front().filter.isEmpty())
        *selectedFilter = answers().front().filter;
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

void FileDialogs::queueAnswer(const QString &answer, const QString &selectedFilter)
{
    answers().push_back({answer, selectedFilter});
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
    if (answerFromQueue("save", dir, filter, out, selectedFilter))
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
