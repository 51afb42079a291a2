#pragma once
// A fresh temporary directory for one test, removed with its contents afterwards.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace calvex::test
{

class AppTempDir
{
public:
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }
    // Writes text (UTF-8) to name, making its folder first.
    void write(const QString &name, const QByteArray &text) const
    {
        QDir().mkpath(QFileInfo(file(name)).path());
        QFile f(file(name));
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }

private:
    QTemporaryDir dir_;
};

// What the file at path holds; empty when it cannot be read.
inline QByteArray fileContents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace calvex::test
