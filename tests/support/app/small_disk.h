#pragma once
// The small disk of tests/support/failing_disk.h with its paths and file names as Qt strings,
// for the application's tests. Nothing here mounts or fills: the owner does.

#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "tests/support/failing_disk.h"

namespace calvex::test
{

class QtSmallDisk
{
public:
    // A disk of bytes, empty. Null with whyNot set when none can be had here (not root, no
    // mount namespaces), for the test to skip with that reason.
    static std::unique_ptr<QtSmallDisk> make(uint64_t bytes, std::string &whyNot)
    {
        std::unique_ptr<QtSmallDisk> made(new QtSmallDisk(bytes));
        if (!made->disk_.ok()) {
            whyNot = made->disk_.reason();
            return nullptr;
        }
        return made;
    }

    QString path() const { return QString::fromStdString(disk_.path()); }
    QString file(const QString &name) const { return path() + "/" + name; }
    QStringList files() const
    {
        QStringList names;
        for (const std::string &name : disk_.files())
            names << QString::fromStdString(name);
        return names;
    }

    bool fillTo(int64_t bytes) { return disk_.fillTo(bytes); }
    void unfill() { disk_.unfill(); }
    bool setReadOnly(bool on) { return disk_.remount(on); }

private:
    explicit QtSmallDisk(uint64_t bytes) : disk_(bytes) {}

    SmallDisk disk_;
};

} // namespace calvex::test
