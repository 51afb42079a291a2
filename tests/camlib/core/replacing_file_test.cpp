// The library's file writers on failing disks: the flat-field, dark-field and fixed-pattern
// exports, the settings export and the settings storages (INI and JSON, carrying the preset
// table). Every writer meets every failure point: a file-size limit (EFBIG) at several
// sizes, a full tmpfs and a read-only one. Each failure returns a failure code, and the final
// name afterwards holds, read back with the library's own reader, either the file written
// before or nothing; no temporary is left beside it. A final name that is no regular file (a
// pipe, a socket, a device such as /dev/full) is refused and left as it was.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/replacing_file.h"
#include "tests/support/correction_data.h"
#include "tests/support/failing_disk.h"
#include "tests/support/param_camera.h"

namespace calvex::test
{
namespace
{
namespace replacing_file_test
{

using namespace correction_data;

// 32 x 24: files of a few kilobytes, a few pages of a small disk.
void tiny(PlTestModel &m)
{
    m.res[0].width = 32;
    m.res[0].height = 24;
    m.entry.model.res[0] = {32, 24};
}

bool exists(const std::string &path)
{
    struct stat st {
    };
    return ::stat(path.c_str(), &st) == 0;
}

long sizeOf(const std::string &path)
{
    struct stat st {
    };
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The names in a folder but "." and ".." and the disk's filler.
std::vector<std::string> namesIn(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent *e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != ".." && n != ".filler")
                names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One writer of the library: what it writes for a content generation and how the file is
// read back.
struct Writer {
    const char *name;
    const char *fileName;
    // Gives the camera the content of generation gen (1 or 2) and writes it to path.
    std::function<HRESULT(ParamCamera &, const std::string &path, int gen)> write;
    // The generation the file at path holds whole, read with the library's reader; 0 when
    // there is no file, -1 when there is one but it is neither generation whole.
    std::function<int(ParamCamera &, const std::string &path)> read;
    HRESULT cannotCreate; // result when the file cannot be created
    HRESULT writeFailed;  // result when a write fails
};

// A correction kind's export, read back with its import.
Writer correctionWriter(const char *name, K k)
{
    auto seed = [](int gen) { return static_cast<uint8_t>(gen * 50); };
    return {name,
            "data.bin",
            [k, seed](ParamCamera &c, const std::string &path, int gen) {
                fill(c, k, 1, seed(gen));
                return exportKind(c, k, path);
            },
            [k, seed](ParamCamera &c, const std::string &path) {
                if (!exists(path))
                    return 0;
                std::vector<uint8_t> expected[3];
                for (int gen : {1, 2}) {
                    fill(c, k, 1, seed(gen));
                    expected[gen] = dataOf(c, k);
                }
                fill(c, k, 1, 7);
                readyOf(c, k) = 0;
                if (importKind(c, k, path) != S_OK)
                    return -1;
                const std::vector<uint8_t> got = dataOf(c, k);
                return got == expected[1] ? 1 : (got == expected[2] ? 2 : -1);
            },
            E_INVALIDARG,
            E_FAIL};
}

// The settings tree of generation gen: a key of its own and a preset table of gen presets,
// so the preset table goes out with it.
void settingsOf(ParamCamera &c, int gen)
{
    c.camera->cfg->tree->put("WriterGeneration", gen);
    ASSERT_EQ(c.camera->ImportPresets(nullptr, 0), S_OK);
    for (int i = 1; i <= gen; ++i)
        ASSERT_EQ(c.camera->SavePreset(("preset " + std::to_string(i)).c_str()), 0);
}

// A settings file, read back with the library's loader and compared with the tree as it was
// written (trees[gen]).
struct SettingsFile {
    char kind;
    boost::property_tree::ptree trees[3];

    int read(const std::string &path)
    {
        if (!exists(path))
            return 0;
        boost::property_tree::ptree tree;
        CfgFileRead(path.c_str(), kind, tree);
        for (int gen : {1, 2})
            if (tree == trees[gen])
                return gen;
        return -1;
    }
};

// export_Cfg to a file: INI or JSON by the extension.
Writer exportCfgWriter(const char *name, const char *fileName, char kind)
{
    auto file = std::make_shared<SettingsFile>(SettingsFile{kind, {}});
    return {name,
            fileName,
            [file](ParamCamera &c, const std::string &path, int gen) {
                settingsOf(c, gen);
                const HRESULT hr = c.h()->export_Cfg(path.c_str());
                file->trees[gen] = *c.camera->cfg->tree;
                return hr;
            },
            [file](ParamCamera &, const std::string &path) { return file->read(path); },
            E_FAIL,
            E_FAIL};
}

// The camera's own settings storage (INI or JSON file), written by the dump option as at Stop.
Writer storageWriter(const char *name, const char *fileName, char kind)
{
    auto file = std::make_shared<SettingsFile>(SettingsFile{kind, {}});
    return {name,
            fileName,
            [file, kind](ParamCamera &c, const std::string &path, int gen) {
                settingsOf(c, gen);
                c.camera->cfg->kind = kind;
                c.camera->cfg->value = path;
                const HRESULT hr = c.h()->put_Option(OPT_DUMP_CFG, -1);
                file->trees[gen] = *c.camera->cfg->tree;
                return hr;
            },
            [file](ParamCamera &, const std::string &path) { return file->read(path); },
            E_INVALIDARG,
            E_INVALIDARG};
}

std::vector<Writer> writers()
{
    return {
        correctionWriter("FfcExport", K::Ffc),
        correctionWriter("DfcExport", K::Dfc),
        correctionWriter("FpncExport", K::Fpnc),
        exportCfgWriter("export_Cfg INI", "settings.ini", 'i'),
        exportCfgWriter("export_Cfg JSON", "settings.json", 'j'),
        storageWriter("INI storage", "camera.ini", 'i'),
        storageWriter("JSON storage", "camera.json", 'j'),
    };
}

// What the final name holds after a failed write of generation 2: generation 1 when it was
// there before, else nothing, and nothing else in the folder.
void expectKeptOrAbsent(const Writer &w, ParamCamera &c, const std::string &dir, bool earlier)
{
    const std::string path = dir + "/" + w.fileName;
    EXPECT_EQ(w.read(c, path), earlier ? 1 : 0)
        << (earlier ? "the earlier file is kept whole" : "no file under the final name");
    const std::vector<std::string> want =
        earlier ? std::vector<std::string>{w.fileName} : std::vector<std::string>{};
    EXPECT_EQ(namesIn(dir), want) << "no temporary left beside it";
}

// A file-size limit anywhere in the file: at nothing, one byte, the correction header, half,
// one byte short, and exactly the file (which then succeeds).
TEST(FileWriters, FileSizeLimitAtEverySize)
{
    for (const Writer &w : writers()) {
        SCOPED_TRACE(w.name);
        ParamCamera c(PlModelKind::Colour12, tiny);
        // The size of generation 2's file, from a scratch write.
        const std::string scratch = c.dir + "/scratch-" + w.fileName;
        ASSERT_EQ(w.write(c, scratch, 2), S_OK);
        const long size = sizeOf(scratch);
        ASSERT_GT(size, 30);
        std::remove(scratch.c_str());
        const std::string dir = c.dir + "/out";
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        const std::string path = dir + "/" + w.fileName;
        const long limits[] = {0, 1, 25, size / 2, size - 1, size};
        for (const bool earlier : {false, true}) {
            for (const long limit : limits) {
                SCOPED_TRACE(std::string(earlier ? "over an earlier file" : "new file") +
                             ", limit " + std::to_string(limit) + " of " + std::to_string(size));
                std::remove(path.c_str());
                if (earlier) {
                    ASSERT_EQ(w.write(c, path, 1), S_OK);
                }
                const std::optional<int32_t> hr = inChildWithFileSizeLimit(
                    static_cast<uint64_t>(limit), [&] { return w.write(c, path, 2); });
                ASSERT_TRUE(hr.has_value()) << "the child ended abnormally";
                if (limit == size) {
                    EXPECT_EQ(*hr, S_OK);
                    EXPECT_EQ(w.read(c, path), 2);
                    continue;
                }
                EXPECT_EQ(*hr, w.writeFailed);
                expectKeptOrAbsent(w, c, dir, earlier);
            }
        }
    }
}

// /dev/full, a device: refused before a byte is written, and still the device afterwards
// (never replaced by a regular file).
TEST(FileWriters, DevFullFails)
{
    struct stat st {
    };
    if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
        GTEST_SKIP() << "no /dev/full on this machine";
    for (const Writer &w : writers()) {
        SCOPED_TRACE(w.name);
        ParamCamera c(PlModelKind::Colour12, tiny);
        EXPECT_EQ(w.write(c, "/dev/full", 1), w.cannotCreate);
        ASSERT_EQ(::stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// What stands under the final name before a write.
struct Node {
    mode_t type = 0; // S_IFIFO, S_IFSOCK, S_IFCHR, S_IFREG, or 0 for nothing
    dev_t rdev = 0;
};

Node nodeAt(const std::string &path)
{
    struct stat st {
    };
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {static_cast<mode_t>(st.st_mode & S_IFMT), S_ISCHR(st.st_mode) ? st.st_rdev : 0};
}

std::string linkTarget(const std::string &path)
{
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// A socket bound to path; the descriptor stays open until the object ends.
struct BoundSocket {
    explicit BoundSocket(const std::string &path) : fd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (fd < 0 || path.size() >= sizeof addr.sun_path)
            return;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~BoundSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
    bool bound = false;
};

// A pipe, a socket or a device under the final name, given directly or through links, is
// left exactly as it was and the write fails as one that cannot create its file; a regular
// file, a link to one, a link to nothing and a missing name are written as before. The pipe
// has a reader that never reads, so that a write into it would neither block nor go unseen.
TEST(FileWriters, OnlyRegularFilesAreReplaced)
{
    enum class Kind { Fifo, Socket, Device, Regular, Nothing };
    const struct {
        const char *what;
        Kind kind;
        int links; // symbolic links in front of the node: name -> link -> ... -> node
    } targets[] = {
        {"a pipe", Kind::Fifo, 0},
        {"a link to a pipe", Kind::Fifo, 1},
        {"two links to a pipe", Kind::Fifo, 2},
        {"a socket", Kind::Socket, 0},
        {"a link to a socket", Kind::Socket, 1},
        {"a device with the numbers of /dev/null", Kind::Device, 0},
        {"a link to that device", Kind::Device, 1},
        {"a regular file", Kind::Regular, 0},
        {"a link to a regular file", Kind::Regular, 1},
        {"a link to nothing", Kind::Nothing, 1},
        {"nothing", Kind::Nothing, 0},
    };
    const dev_t nullNumbers = makedev(1, 3);
    for (const Writer &w : writers()) {
        for (const auto &t : targets) {
            SCOPED_TRACE(std::string(w.name) + " over " + t.what);
            ParamCamera c(PlModelKind::Colour12, tiny);
            const std::string dir = c.dir + "/out";
            ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
            // The writer's own file name: the settings export chooses its form by it.
            const std::string node = dir + "/" + w.fileName;
            std::unique_ptr<BoundSocket> socket;
            int reader = -1;
            switch (t.kind) {
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(node.c_str(), 0644), 0) << std::strerror(errno);
                reader = ::open(node.c_str(), O_RDONLY | O_NONBLOCK);
                ASSERT_GE(reader, 0) << std::strerror(errno);
                break;
            case Kind::Socket:
                socket = std::make_unique<BoundSocket>(node);
                ASSERT_TRUE(socket->bound) << std::strerror(errno);
                break;
            case Kind::Device:
                if (::mknod(node.c_str(), S_IFCHR | 0666, nullNumbers) != 0) {
                    std::cout << "no device node here (" << std::strerror(errno) << "): " << t.what
                              << " not tried\n";
                    continue;
                }
                break;
            case Kind::Regular:
                ASSERT_EQ(w.write(c, node, 1), S_OK);
                break;
            case Kind::Nothing:
                break;
            }
            std::string name = node;
            std::vector<std::string> names;
            if (t.kind != Kind::Nothing)
                names.push_back(w.fileName);
            for (int i = 0; i < t.links; ++i) {
                const std::string link = "link" + std::to_string(i) + "-" + w.fileName;
                ASSERT_EQ(::symlink(name.c_str(), (dir + "/" + link).c_str()), 0);
                names.push_back(link);
                name = dir + "/" + link;
            }
            std::sort(names.begin(), names.end());
            const Node before = nodeAt(node);
            const std::string pointsTo = linkTarget(name);

            const HRESULT hr = w.write(c, name, 2);

            if (t.kind == Kind::Regular || t.kind == Kind::Nothing) {
                EXPECT_EQ(hr, S_OK);
                EXPECT_EQ(w.read(c, name), 2);
                if (t.kind == Kind::Regular) {
                    EXPECT_EQ(linkTarget(name), pointsTo) << "a link to the file stays";
                }
                // A missing name is created; a link to nothing becomes the file.
                if (t.kind == Kind::Nothing && t.links == 0)
                    names = {w.fileName};
                EXPECT_EQ(namesIn(dir), names) << "no temporary left beside it";
                continue;
            }
            EXPECT_EQ(hr, w.cannotCreate);
            const Node after = nodeAt(node);
            EXPECT_EQ(after.type, before.type) << "the node keeps its type";
            EXPECT_EQ(after.rdev, before.rdev) << "a device keeps its numbers";
            if (t.kind == Kind::Device) {
                EXPECT_EQ(after.rdev, nullNumbers);
            }
            EXPECT_EQ(linkTarget(name), pointsTo) << "the links stay as they were";
            EXPECT_EQ(namesIn(dir), names) << "no temporary left beside it";
            if (reader >= 0) {
                char byte;
                EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing was written into the pipe";
                ::close(reader);
            }
        }
    }
}

// The cause a refused name gives the callers: EINVAL for what is not a regular file (EISDIR
// for a folder), before anything was created.
TEST(ReplacingFile, NonRegularNameIsRefusedWithItsCause)
{
    char base[] = "/tmp/replacing_file_XXXXXX";
    ASSERT_NE(::mkdtemp(base), nullptr);
    const std::string dir = base;
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A reader, so that a writer that opened the pipe would not wait for one.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const BoundSocket socket(dir + "/socket");
    ASSERT_TRUE(socket.bound);
    ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), (dir + "/link").c_str()), 0);
    const struct {
        const char *name;
        int error;
    } cases[] = {{"fifo", EINVAL}, {"socket", EINVAL}, {"folder", EISDIR}, {"link", EINVAL}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool openFailed = false;
        EXPECT_EQ(replaceFileContents(dir + "/" + c.name, "x", 1, &openFailed), c.error);
        EXPECT_TRUE(openFailed);
    }
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"fifo", "folder", "link", "socket"}));
    ::close(reader);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// A node put under the final name between open and commit (the name was free or a regular
// file at open) is refused at commit as open refuses it, and left as it is; no temporary stays.
TEST(ReplacingFile, NodePutThereAfterOpenIsNotReplaced)
{
    enum class Kind { Fifo, Socket, Folder, Device };
    const struct {
        const char *what;
        Kind kind;
        bool fileAtOpen; // a regular file had the name at open
        int error;
    } cases[] = {
        {"a pipe where nothing was", Kind::Fifo, false, EINVAL},
        {"a pipe in place of a file", Kind::Fifo, true, EINVAL},
        {"a socket", Kind::Socket, false, EINVAL},
        {"a folder", Kind::Folder, true, EISDIR},
        {"a device with the numbers of /dev/null", Kind::Device, false, EINVAL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char base[] = "/tmp/replacing_file_XXXXXX";
        ASSERT_NE(::mkdtemp(base), nullptr);
        const std::string dir = base;
        const std::string name = dir + "/out.bin";
        if (c.fileAtOpen) {
            ASSERT_EQ(replaceFileContents(name, "old", 3), 0);
        }
        ReplacingFile file(name);
        ASSERT_EQ(file.open(), 0);
        ASSERT_TRUE(file.write("new", 3));
        ::unlink(name.c_str());
        std::unique_ptr<BoundSocket> socket;
        int reader = -1;
        bool made = true;
        switch (c.kind) {
        case Kind::Fifo:
            ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0);
            reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
            break;
        case Kind::Socket:
            socket = std::make_unique<BoundSocket>(name);
            ASSERT_TRUE(socket->bound);
            break;
        case Kind::Folder:
            ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
            break;
        case Kind::Device:
            made = ::mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
            break;
        }
        if (made) {
            const Node before = nodeAt(name);
            EXPECT_EQ(file.commit(), c.error);
            const Node after = nodeAt(name);
            EXPECT_EQ(after.type, before.type) << "the node keeps its type";
            EXPECT_EQ(after.rdev, before.rdev);
            EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.bin"}) << "no temporary left";
        } else {
            std::cout << "no device node here (" << std::strerror(errno) << "): " << c.what
                      << " not tried\n";
        }
        if (reader >= 0)
            ::close(reader);
        socket.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

// A tmpfs with no free byte (ENOSPC) and one remounted read-only (EROFS), over an earlier file
// and without one; once the disk has room again the same write succeeds.
TEST(FileWriters, FullAndReadOnlyDisk)
{
    enum class Point { Full, ReadOnly };
    for (const Point point : {Point::Full, Point::ReadOnly}) {
        for (const bool earlier : {false, true}) {
            for (const Writer &w : writers()) {
                SCOPED_TRACE(std::string(w.name) +
                             (point == Point::Full ? ", full" : ", read-only") +
                             (earlier ? ", over an earlier file" : ", new file"));
                SmallDisk disk(64 * 1024);
                if (!disk.ok())
                    GTEST_SKIP() << "no small disk: " << disk.reason();
                ParamCamera c(PlModelKind::Colour12, tiny);
                const std::string path = disk.path() + "/" + w.fileName;
                if (earlier) {
                    ASSERT_EQ(w.write(c, path, 1), S_OK);
                }
                if (point == Point::Full)
                    ASSERT_TRUE(disk.fill());
                else
                    ASSERT_TRUE(disk.remount(true));
                EXPECT_EQ(w.write(c, path, 2),
                          point == Point::Full ? w.writeFailed : w.cannotCreate);
                expectKeptOrAbsent(w, c, disk.path(), earlier);
                if (point == Point::Full)
                    disk.unfill();
                else
                    ASSERT_TRUE(disk.remount(false));
                EXPECT_EQ(w.write(c, path, 2), S_OK) << "with room again";
                EXPECT_EQ(w.read(c, path), 2);
            }
        }
    }
}

// A replaced file keeps its permission bits, and a link to the file stays a link to it.
TEST(FileWriters, ReplacedFileKeepsModeAndLink)
{
    for (const Writer &w : writers()) {
        SCOPED_TRACE(w.name);
        ParamCamera c(PlModelKind::Colour12, tiny);
        const std::string path = c.dir + "/" + w.fileName;
        ASSERT_EQ(w.write(c, path, 1), S_OK);
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        const std::string link = c.dir + "/link-" + w.fileName;
        ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
        ASSERT_EQ(w.write(c, link, 2), S_OK);
        struct stat st {
        };
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(w.read(c, path), 2);
        std::remove(link.c_str());
    }
}

} // namespace replacing_file_test
} // namespace
} // namespace calvex::test
