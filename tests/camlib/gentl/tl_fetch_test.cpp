/*
 * Exercises the URL parser, the unzipper and the dump-name builder with hand-made input. The unzip
 * cases build a real archive through minizip in a temporary file, read it back into a string, then
 * damage, relabel or cut that string before handing it to TLUnzip. Relabelling changes the
 * declared size and leaves the compressed data alone, so header and data disagree.
 */
#include "camlib/gentl/tl_fetch.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include <zip.h>

using namespace calvex::gentl;

namespace
{

// A zip archive of one entry, made with minizip's zip API.
std::string makeZip(const std::string &content)
{
    char path[] = "/tmp/tlzip-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    zipFile zf = zipOpen(path, APPEND_STATUS_CREATE);
    zip_fileinfo info{};
    zipOpenNewFileInZip(zf, "d.xml", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9);
    // minizip takes an unsigned length, so the content goes in pieces of 1 MiB at most; empty
    // content skips the loop and leaves an empty entry.
    for (size_t done = 0; done < content.size(); done += 1 << 20) {
        const size_t n = std::min<size_t>(1 << 20, content.size() - done);
        zipWriteInFileInZip(zf, content.data() + done, static_cast<unsigned>(n));
    }
    zipCloseFileInZip(zf);
    zipClose(zf, nullptr);
    std::string out;
    if (FILE *f = std::fopen(path, "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    unlink(path);
    return out;
}

// Sets the uncompressed size in the local and the central header.
void setEntrySize(std::string &zip, uint32_t size)
{
    for (size_t at = 0; at + 4 <= zip.size(); ++at) {
        uint32_t sig;
        std::memcpy(&sig, &zip[at], 4);
        // The size field starts 22 bytes into a local header and 24 into a central one; the checks
        // ask for four bytes more, so the copy stays inside the string.
        if (sig == 0x04034b50 && at + 26 <= zip.size())
            std::memcpy(&zip[at + 22], &size, 4);
        else if (sig == 0x02014b50 && at + 28 <= zip.size())
            std::memcpy(&zip[at + 24], &size, 4);
    }
}

bool unzip(const std::string &zip, std::string *out)
{
    return TLUnzip(reinterpret_cast<const uint8_t *>(zip.data()), zip.size(), out);
}

} // namespace

TEST(TLFetch, UrlFieldsAndRejections)
{
    // Numbers are hex with or without 0x: "10000" means 0x10000. The rejected ones include
    // 100000000, which needs 33 bits, and 4000001, one byte over 64 MiB. The upper-case .ZIP row
    // expects zipped to stay false.
    const struct {
        const char *url;
        bool ok;
        const char *file;
        uint32_t address;
        uint32_t length;
        bool zipped;
    } rows[] = {
        {"local:camB.zip;10000;2a00", true, "camB.zip", 0x10000, 0x2a00, true},
        {"local:cam.xml;1000;2a00?SchemaVersion=1.1.0", true, "cam.xml", 0x1000, 0x2a00, false},
        {"local:cam.ZIP;0x1000;0x10", true, "cam.ZIP", 0x1000, 0x10, false},
        {"local:cam.xml;ffffffff;1", true, "cam.xml", 0xffffffffu, 1, false},
        {"Local:cam.xml;1000;2a00", false, "", 0, 0, false},
        {"file:cam.xml;1000;2a00", false, "", 0, 0, false},
        {"local:cam.xml;1000", false, "", 0, 0, false},
        {"local:cam.xml;1000;0", false, "", 0, 0, false},
        {"local:cam.xml;g000;10", false, "", 0, 0, false},
        {"local:cam.xml;100000000;10", false, "", 0, 0, false},
        {"local:cam.xml;1000;4000001", false, "", 0, 0, false},
        {"local:cam.xml;;10", false, "", 0, 0, false},
        {"", false, "", 0, 0, false},
    };
    for (const auto &r : rows) {
        TLUrl u;
        ASSERT_EQ(TLParseUrl(r.url, std::strlen(r.url) + 1, &u), r.ok) << r.url;
        if (!r.ok)
            continue;
        EXPECT_EQ(u.file, r.file);
        EXPECT_EQ(u.address, r.address);
        EXPECT_EQ(u.length, r.length);
        EXPECT_EQ(u.zipped, r.zipped);
    }
    // The text ends within the size given, NUL or not.
    const char unterminated[] = {'l', 'o', 'c', 'a', 'l', ':', 'a', ';', '1', ';', '2', 'X'};
    TLUrl u;
    // The size leaves out the X; a parser reading one byte too far would meet "2X" instead of "2".
    ASSERT_TRUE(TLParseUrl(unterminated, sizeof unterminated - 1, &u));
    EXPECT_EQ(u.length, 2u);
    std::string huge(kMaxUrlSize + 1, 'a');
    EXPECT_FALSE(TLParseUrl(huge.c_str(), huge.size(), &u));
}

TEST(TLFetch, UnzipsTheFirstEntryWithinBounds)
{
    const std::string text = "<RegisterDescription/>";
    std::string out;
    ASSERT_TRUE(unzip(makeZip(text), &out));
    EXPECT_EQ(out, text);

    std::string damaged = makeZip(std::string(5000, 'x') + "tail");
    // find stops at the name in the local header, 5 skips its letters, and with no extra field the
    // deflate data follows at once, so this flips bits in its eleventh byte.
    damaged[damaged.find("d.xml") + 5 + 10] ^= 0x55; // inside the compressed data
    EXPECT_FALSE(unzip(damaged, &out));
    // out still held the text from the good archive, so emptiness shows that a failed call clears
    // it.
    EXPECT_TRUE(out.empty());

    std::string longer = makeZip(text);
    setEntrySize(longer, static_cast<uint32_t>(text.size() + 10));
    EXPECT_FALSE(unzip(longer, &out)) << "a short entry fails";

    std::string raised = makeZip(text);
    setEntrySize(raised, 0x7fffffff);
    EXPECT_FALSE(unzip(raised, &out)) << "no allocation past the bound";

    const std::string bomb = makeZip(std::string(kMaxDescriptionSize + 1, '\0'));
    EXPECT_LT(bomb.size(), 200000u);
    EXPECT_FALSE(unzip(bomb, &out));

    std::string lowered = makeZip(std::string(kMaxDescriptionSize + 1, '\0'));
    setEntrySize(lowered, 1000);
    EXPECT_FALSE(unzip(lowered, &out)) << "the entry inflates past its size: CRC fails";

    // 10 ends inside the local header and 30 right after its fixed part, before the name; the last
    // cut drops one byte of the end record.
    for (size_t cut : {size_t{0}, size_t{10}, size_t{30}, bomb.size() / 2, bomb.size() - 1})
        EXPECT_FALSE(unzip(bomb.substr(0, cut), &out)) << cut;
    EXPECT_FALSE(TLUnzip(nullptr, 100, &out));
}

TEST(TLFetch, DumpNameKeepsToTheLastComponentAndSafeCharacters)
{
    // Both kinds of slash separate components: "a/b\c d$.zip" keeps "c d$.zip", then the space and
    // the dollar sign become underscores. The prefix turns ".." into an ordinary file name.
    const struct {
        const char *file;
        const char *name;
    } rows[] = {
        {"../libcalvexcam.so", "gentl-libcalvexcam.so"},
        {"camA.xml", "gentl-camA.xml"},
        {"a/b\\c d$.zip", "gentl-c_d_.zip"},
        {"..", "gentl-.."},
        {"", "gentl-"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(TLDumpName(r.file), r.name) << r.file;
}
