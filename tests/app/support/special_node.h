#pragma once
// Files of the kinds a save must never replace (a FIFO, a socket, a character device like
// /dev/null, a folder), made in a test's own folder, and what a node is, to compare before and
// after: its type, its device numbers and its inode.

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include "tests/app/temp_dir.h"

namespace calvex::test
{

enum class NodeKind { Fifo, Socket, CharDevice, Folder };

inline const char *nodeKindName(NodeKind kind)
{
    switch (kind) {
    case NodeKind::Fifo:
        return "FIFO";
    case NodeKind::Socket:
        return "socket";
    case NodeKind::CharDevice:
        return "character device 1:3";
    case NodeKind::Folder:
        return "folder";
    }
    return "?";
}

struct NodeId {
    mode_t type;
    dev_t rdev;
    dev_t dev;
    ino_t ino;
    bool operator==(const NodeId &o) const
    {
        return type == o.type && rdev == o.rdev && dev == o.dev && ino == o.ino;
    }
};

// What path itself is (a link is not followed); nothing when there is nothing there.
inline std::optional<NodeId> nodeAt(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return NodeId{mode_t(st.st_mode & S_IFMT), st.st_rdev, st.st_dev, st.st_ino};
}

// Makes a node of kind at path. False with why when it cannot be made here: a device node
// needs the superuser (and a system that lets it make one).
inline bool makeNode(NodeKind kind, const QString &path, std::string &why)
{
    const QByteArray name = QFile::encodeName(path);
    int rc = -1;
    switch (kind) {
    case NodeKind::Fifo:
        rc = ::mkfifo(name.constData(), 0600);
        break;
    case NodeKind::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof address.sun_path) {
            why = "the path is too long for a socket";
            return false;
        }
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        // The bound name stays in the folder after the socket is closed.
        rc = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        const int err = errno;
        ::close(fd);
        errno = err;
        break;
    }
    case NodeKind::CharDevice:
        if (::geteuid() != 0) {
            why = "a device node needs the superuser";
            return false;
        }
        rc = ::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3));
        break;
    case NodeKind::Folder:
        rc = ::mkdir(name.constData(), 0700);
        break;
    }
    if (rc != 0)
        why = std::string("cannot make a ") + nodeKindName(kind) + ": " + std::strerror(errno);
    return rc == 0;
}

// A node named file in the folder nodes/ of a temporary folder of its own and, with link, a
// link to it from the folder links/: path is what a save is given, node and was what must stay.
struct PlantedNode {
    AppTempDir dir;
    QString node;
    QString path;
    std::optional<NodeId> was;
    // What the folder of the node holds now.
    QStringList nodes() const
    {
        return QDir(dir.file("nodes"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

// Null when the node cannot be made here (a device node without the superuser): that is said
// on the test's output. Any other failure to make it fails the test.
inline std::unique_ptr<PlantedNode> plantNode(NodeKind kind, const QString &file, bool link)
{
    auto planted = std::make_unique<PlantedNode>();
    QDir().mkpath(planted->dir.file("nodes"));
    QDir().mkpath(planted->dir.file("links"));
    planted->node = planted->dir.file("nodes/" + file);
    planted->path = planted->node;
    std::string whyNot;
    if (!makeNode(kind, planted->node, whyNot)) {
        EXPECT_EQ(NodeKind::CharDevice, kind) << whyNot;
        std::cout << "[ SKIPPED  ] " << nodeKindName(kind) << ": " << whyNot << "\n";
        return nullptr;
    }
    planted->was = nodeAt(planted->node);
    if (link) {
        planted->path = planted->dir.file("links/" + file);
        const QByteArray text = QFile::encodeName("../nodes/" + file);
        EXPECT_EQ(0, ::symlink(text.constData(), QFile::encodeName(planted->path).constData()));
    }
    return planted;
}

} // namespace calvex::test
