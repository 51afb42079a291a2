// The staging rule itself, where the writers' tests cannot reach it: a file that appears under
// the final name while a no-replace file is written wins, a writer by name that fails without
// a word of the system's gives its own, a final name that is a symbolic link is written
// through to the file the link names, and a name that leads to no regular file is refused.

#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

#include "app/staged_file.h"
#include "tests/app/support/special_node.h"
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

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the link at path says, or empty when path is no link.
QByteArray linkText(const QString &path)
{
    char text[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
    return length > 0 ? QByteArray(text, int(length)) : QByteArray();
}

// Every entry of a folder, links that lead nowhere and hidden ones too.
QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// A symbolic link a test makes.
struct Link {
    const char *at;   // in the test's folder
    const char *text; // what the link says; "@" stands for the test's folder, absolute
};

TEST(StagedFile, AFinalNameThatIsALinkIsWrittenThroughToItsTarget)
{
    struct Case {
        const char *name;
        std::vector<Link> links; // the first is the name saved to
        const char *target;      // the file at the end of the links
        bool earlier;            // the target holds an earlier file
        bool replace;
    };
    const Case cases[] = {
        {"absolute link into another folder", {{"a/shot", "@/b/shot"}}, "b/shot", true, true},
        {"relative link", {{"a/shot", "../b/shot"}}, "b/shot", true, true},
        // The second link is read from its own folder: from the first link's it would name the
        // first link again.
        {"chain of two links", {{"a/shot", "@/b/hop"}, {"b/hop", "shot"}}, "b/shot", true, true},
        {"chain into a third folder",
         {{"a/shot", "../b/hop"}, {"b/hop", "../c/shot"}},
         "c/shot",
         true,
         true},
        {"dangling link", {{"a/shot", "../b/new"}}, "b/new", false, true},
        {"no replace, link to a file", {{"a/shot", "../b/shot"}}, "b/shot", true, false},
        {"no replace, dangling link", {{"a/shot", "../b/new"}}, "b/new", false, false},
    };
    const char *const folders[] = {"a", "b", "c"};
    for (const Case &c : cases) {
        for (const bool byName : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byName ? ", writer by name" : ", device"));
            AppTempDir dir;
            for (const char *folder : folders)
                ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
            for (const Link &link : c.links) {
                const QByteArray text =
                    QByteArray(link.text).replace("@", dir.path().toLocal8Bit());
                ASSERT_EQ(0, ::symlink(text.constData(),
                                       QFile::encodeName(dir.file(link.at)).constData()));
            }
            const QString target = dir.file(c.target);
            if (c.earlier) {
                dir.write(c.target, "earlier");
                ASSERT_EQ(0, ::chmod(QFile::encodeName(target).constData(), 0640));
            }
            const bool written = c.replace || !c.earlier;
            {
                StagedFile file(dir.file(c.links[0].at), c.replace);
                if (byName) {
                    ASSERT_TRUE(file.reserve());
                    ASSERT_TRUE(file.writeByName(
                        [](const QString &staging) {
                            QFile part(staging);
                            return part.open(QIODevice::WriteOnly) && part.write("new") == 3;
                        },
                        QString()));
                } else {
                    ASSERT_TRUE(file.open());
                    file.device()->write("new");
                }
                // Beside the target: the move is a rename within its folder.
                EXPECT_EQ(QFileInfo(target).absolutePath().toStdString(),
                          QFileInfo(file.stagingPath()).absolutePath().toStdString());
                EXPECT_EQ(written, file.commit());
                EXPECT_EQ(written ? std::string() : std::strerror(EEXIST),
                          file.errorString().toStdString());
                EXPECT_EQ(dir.file(c.links[0].at), file.finalPath()) << "the name as given";
            }
            EXPECT_EQ(QByteArray(written ? "new" : "earlier"), contents(target));
            if (c.earlier) {
                struct stat st;
                ASSERT_EQ(0, ::stat(QFile::encodeName(target).constData(), &st));
                EXPECT_EQ(0640u, st.st_mode & 07777) << "the replaced file's permissions";
            }
            // Each folder holds its links and the target, nothing else.
            QMap<QString, QStringList> expected;
            for (const Link &link : c.links) {
                SCOPED_TRACE(link.at);
                const QByteArray text =
                    QByteArray(link.text).replace("@", dir.path().toLocal8Bit());
                EXPECT_EQ(text.toStdString(), linkText(dir.file(link.at)).toStdString())
                    << "still a link, saying the same";
                expected[QFileInfo(link.at).path()] << QFileInfo(link.at).fileName();
            }
            if (written || c.earlier)
                expected[QFileInfo(c.target).path()] << QFileInfo(c.target).fileName();
            for (const char *folder : folders) {
                QStringList names = expected.value(folder);
                names.sort();
                EXPECT_EQ(names, entries(dir.file(folder))) << folder << ": no staging file left";
            }
        }
    }
}

// A name that leads to a device node, a FIFO, a socket or a folder (as it is, through a link or
// through a chain of links) fails the save with the reason, and the node stays exactly as it
// was: its type, its device numbers, its inode, and every link to it. The same when the node
// takes the place of the file that was there while the new one was written.
TEST(StagedFile, OnlyARegularFileIsReplaced)
{
    struct Case {
        const char *name;
        NodeKind kind;
        std::vector<Link> links; // the first is the name saved to; none: the node's own name
        bool late; // a regular file is there at the open; the node replaces it before commit
    };
    const Case cases[] = {
        {"FIFO", NodeKind::Fifo, {}, false},
        {"link to a FIFO", NodeKind::Fifo, {{"a/shot", "../b/node"}}, false},
        {"chain of links to a FIFO",
         NodeKind::Fifo,
         {{"a/shot", "@/c/hop"}, {"c/hop", "../b/node"}},
         false},
        {"socket", NodeKind::Socket, {}, false},
        {"link to a socket", NodeKind::Socket, {{"a/shot", "../b/node"}}, false},
        {"character device", NodeKind::CharDevice, {}, false},
        {"link to a character device", NodeKind::CharDevice, {{"a/shot", "../b/node"}}, false},
        {"folder", NodeKind::Folder, {}, false},
        {"FIFO in place of the file while written", NodeKind::Fifo, {}, true},
        {"FIFO in place of a linked file while written",
         NodeKind::Fifo,
         {{"a/shot", "../b/node"}},
         true},
        {"character device in place of the file while written", NodeKind::CharDevice, {}, true},
    };
    const char *const folders[] = {"a", "b", "c"};
    for (const Case &c : cases) {
        for (const bool byName : {false, true}) {
            for (const bool replace : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (byName ? ", writer by name" : ", device") +
                             (replace ? "" : ", no replace"));
                AppTempDir dir;
                for (const char *folder : folders)
                    ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
                const QString node = dir.file("b/node");
                std::string whyNot;
                if (c.late)
                    dir.write("b/node", "earlier");
                else if (!makeNode(c.kind, node, whyNot)) {
                    ASSERT_EQ(NodeKind::CharDevice, c.kind) << whyNot;
                    std::cout << "[ SKIPPED  ] " << c.name << ": " << whyNot << "\n";
                    continue;
                }
                for (const Link &link : c.links) {
                    const QByteArray text =
                        QByteArray(link.text).replace("@", dir.path().toLocal8Bit());
                    ASSERT_EQ(0, ::symlink(text.constData(),
                                           QFile::encodeName(dir.file(link.at)).constData()));
                }
                const QString saved = c.links.empty() ? node : dir.file(c.links[0].at);
                const QStringList before[] = {entries(dir.file("a")), entries(dir.file("b")),
                                              entries(dir.file("c"))};
                std::optional<NodeId> was = nodeAt(node);
                {
                    StagedFile file(saved, replace);
                    const bool begun = byName ? file.reserve() : file.open();
                    EXPECT_EQ(c.late, begun) << "refused before anything is written";
                    if (begun && byName)
                        EXPECT_TRUE(file.writeByName(
                            [](const QString &staging) {
                                QFile part(staging);
                                return part.open(QIODevice::WriteOnly) && part.write("new") == 3;
                            },
                            QString()));
                    else if (begun)
                        file.device()->write("new");
                    if (c.late) {
                        ASSERT_TRUE(QFile::remove(node));
                        if (!makeNode(c.kind, node, whyNot)) {
                            ASSERT_EQ(NodeKind::CharDevice, c.kind) << whyNot;
                            std::cout << "[ SKIPPED  ] " << c.name << ": " << whyNot << "\n";
                            continue;
                        }
                        was = nodeAt(node);
                    }
                    EXPECT_FALSE(file.commit());
                    const int err = c.kind == NodeKind::Folder ? EISDIR : ENOTSUP;
                    EXPECT_EQ(std::strerror(err), file.errorString().toStdString());
                }
                ASSERT_TRUE(was.has_value());
                EXPECT_TRUE(nodeAt(node) == was) << "the node is as it was";
                for (const Link &link : c.links) {
                    const QByteArray text =
                        QByteArray(link.text).replace("@", dir.path().toLocal8Bit());
                    EXPECT_EQ(text.toStdString(), linkText(dir.file(link.at)).toStdString())
                        << link.at << " is still a link, saying the same";
                }
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(before[i], entries(dir.file(folders[i])))
                        << folders[i] << ": nothing left, nothing taken";
            }
        }
    }
}

} // namespace
} // namespace calvex::test
