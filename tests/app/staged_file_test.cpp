// The staging rule itself, where the writers' tests cannot reach it: a file that appears under
// the final name while a no-replace file is written wins, and a writer by name that fails
// without a word of the system's gives its own.

#include <cerrno>
#include <cstring>

#include <QDir>

#include <gtest/gtest.h>

#include "app/staged_file.h"
#include "tests/app/temp_dir.h"

namespace calvex::test
{
namespace
{

TEST(StagedFile, NoReplaceLosesToAFileThatAppearedMeanwhile)
{
    AppTempDir dir;
    const QString path = dir.file("a.fits");
    {
        StagedFile file(path, false);
        ASSERT_TRUE(file.open());
        file.device()->write("new");
        dir.write("a.fits", "someone else's");
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(QString::fromLocal8Bit(std::strerror(EEXIST)), file.errorString());
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ("someone else's", f.readAll());
    EXPECT_EQ(QStringList{"a.fits"}, QDir(dir.path()).entryList(QDir::Files | QDir::Hidden));
}

TEST(StagedFile, AWriterByNameFailsInItsOwnWordsOrTheSystems)
{
    AppTempDir dir;
    struct Case {
        const char *name;
        int err; // what the writer leaves in errno
        const char *why;
        const char *expected;
    };
    const std::string io = std::strerror(EIO);
    const Case cases[] = {{"own words", 0, "bad layout", "bad layout"},
                          {"system's", EIO, "bad layout", io.c_str()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            StagedFile file(dir.file("x.fits"));
            ASSERT_TRUE(file.reserve());
            EXPECT_FALSE(file.writeByName(
                [&](const QString &staging) {
                    QFile part(staging);
                    part.open(QIODevice::WriteOnly);
                    part.write("half a file");
                    part.close();
                    errno = c.err;
                    return false;
                },
                c.why));
            EXPECT_EQ(c.expected, file.errorString().toStdString());
            EXPECT_FALSE(file.commit());
            EXPECT_EQ(c.expected, file.errorString().toStdString()) << "the first cause stays";
        }
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

} // namespace
} // namespace calvex::test
