/*
 * Handles a camera description named by a "local:" URL: it parses the URL into file, address and
 * length, unpacks a zipped description held in memory, and can write a copy to a directory.
 * Unpacking uses minizip with callbacks that read from a byte range instead of a file, all sharing
 * one MemZip on TLUnzip's stack. Sizes are checked against fixed limits before memory is reserved
 * for the unpacked text. The functions report failure by returning false, and TLUnzip also leaves
 * its output empty.
 */
#include "camlib/gentl/tl_fetch.h"

#include <cctype>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <unzip.h>

#include "camlib/core/trace_log.h"

namespace calvex::gentl
{

namespace
{

// Reads a hexadecimal number with or without "0x": "0x1F00" and "1F00 " both give 7936. A field
// without a leading digit fails, and so does "0x" alone.
bool parseHex32(const std::string &field, uint32_t *out)
{
    const char *s = field.c_str();
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s += 2;
    if (!std::isxdigit(static_cast<unsigned char>(*s)))
        return false;
    uint64_t v = 0;
    // Leading hexadecimal digits; whatever follows them is ignored.
    for (; std::isxdigit(static_cast<unsigned char>(*s)); ++s) {
        const int c = std::tolower(static_cast<unsigned char>(*s));
        v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        // Tested after each digit, so the 64-bit value cannot overflow on the next step.
        // "FFFFFFFF" passes and "100000000" fails at its ninth digit, while leading zeros do no
        // harm.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

// The archive in memory; reads and seeks never leave it.
struct MemZip {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

voidpf ZCALLBACK memOpen(voidpf opaque, const char *, int mode)
{
    // The archive can only be read; any other mode makes the open fail.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    auto *z = static_cast<MemZip *>(opaque);
    z->pos = 0;
    return z;
}

uLong ZCALLBACK memRead(voidpf, voidpf stream, void *buf, uLong size)
{
    auto *z = static_cast<MemZip *>(stream);
    // pos never exceeds size, because reads stop at the end and memSeek rejects targets beyond it,
    // so this cannot wrap.
    const size_t left = z->size - z->pos;
    const size_t n = size < left ? size : left;
    if (n)
        std::memcpy(buf, z->data + z->pos, n); // an empty buffer may have no data pointer
    z->pos += n;
    return static_cast<uLong>(n);
}

uLong ZCALLBACK memWrite(voidpf, voidpf, const void *, uLong)
{
    return 0;
}

long ZCALLBACK memTell(voidpf, voidpf stream)
{
    return static_cast<long>(static_cast<MemZip *>(stream)->pos);
}

long ZCALLBACK memSeek(voidpf, voidpf stream, uLong offset, int origin)
{
    auto *z = static_cast<MemZip *>(stream);
    uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = z->pos;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = z->size;
        break;
    default:
        return -1;
    }
    const uint64_t target = base + offset;
    // The end itself is a valid target, which minizip needs to find the archive's size. With 100
    // bytes, offset 0 from the end gives 100, while offset 1 fails and leaves pos as it was.
    if (target > z->size)
        return -1;
    z->pos = static_cast<size_t>(target);
    return 0;
}

int ZCALLBACK memClose(voidpf, voidpf)
{
    // There is nothing to release, since the MemZip belongs to TLUnzip.
    return 0;
}

int ZCALLBACK memError(voidpf, voidpf)
{
    return 0;
}

} // namespace

bool TLParseUrl(const char *text, size_t size, TLUrl *out)
{
    if (!text || size > kMaxUrlSize)
        return false;
    // The text ends at the first NUL or at size, so it need not be terminated.
    const std::string url(text, strnlen(text, size));
    static const char kScheme[] = "local:";
    if (url.compare(0, sizeof kScheme - 1, kScheme) != 0)
        return false;
    // "local:cam.zip;8000;1A2B?SchemaVersion=1.1" splits into local, cam.zip, 8000, 1A2B,
    // SchemaVersion and 1.1, giving address 32768 and length 6699. Empty fields are kept, so the
    // later ones do not shift.
    std::vector<std::string> fields(1);
    for (char c : url) {
        if (c == ':' || c == ';' || c == '?' || c == '=')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    if (fields.size() < 4)
        return false;
    // Filled locally, so *out stays unchanged when a later check fails.
    TLUrl u;
    u.file = fields[1];
    if (!parseHex32(fields[2], &u.address) || !parseHex32(fields[3], &u.length))
        return false;
    if (u.length == 0 || u.length > kMaxDescriptionSize)
        return false;
    static const char kZip[] = ".zip";
    // The match is case-sensitive: "cam.ZIP" counts as not zipped.
    u.zipped = u.file.size() >= 4 && u.file.compare(u.file.size() - 4, 4, kZip) == 0;
    *out = std::move(u);
    return true;
}

bool TLUnzip(const uint8_t *data, size_t size, std::string *out)
{
    const char *tag = "unzip";
    out->clear();
    // Null data counts as an empty archive, whatever size says.
    MemZip mem{data, data ? size : 0, 0};
    zlib_filefunc_def fns{};
    fns.zopen_file = memOpen;
    fns.zread_file = memRead;
    fns.zwrite_file = memWrite;
    fns.ztell_file = memTell;
    fns.zseek_file = memSeek;
    fns.zclose_file = memClose;
    fns.zerror_file = memError;
    fns.opaque = &mem;
    unzFile uf = unzOpen2("mem", &fns);
    if (!uf) {
        logInfo("%s: unzOpen2 failed", tag);
        logInfo("%s: failed", tag);
        return false;
    }
    bool ok = false;
    // Only the first entry is unpacked. Each step of the chain runs only if the one before it
    // succeeded, and ret keeps the code to log.
    int ret = unzGoToFirstFile(uf);
    unz_file_info info{};
    if (ret != UNZ_OK) {
        logInfo("%s: unzGoToFirstFile, ret = %d", tag, ret);
    } else if ((ret = unzGetCurrentFileInfo(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0)) !=
               UNZ_OK) {
        logInfo("%s: unzGetCurrentFileInfo, ret = %d", tag, ret);
    } else if (info.uncompressed_size > kMaxDescriptionSize) {
        // Rejected before the resize below, so an entry that declares a huge size reserves no
        // memory.
        logInfo("%s: unzGetCurrentFileInfo, ret = %d", tag, UNZ_BADZIPFILE);
    } else if ((ret = unzOpenCurrentFile(uf)) != UNZ_OK) {
        logInfo("%s: unzOpenCurrentFile, ret = %d", tag, ret);
    } else {
        out->resize(info.uncompressed_size);
        size_t done = 0;
        // Lets the loop start; an entry of zero bytes skips it and still succeeds.
        ret = 1;
        while (done < out->size() && ret > 0) {
            // Reads at most 1 MiB at a time: an entry of 2.5 MiB takes at least three reads.
            const size_t chunk = out->size() - done < (1u << 20) ? out->size() - done : (1u << 20);
            ret = unzReadCurrentFile(uf, &(*out)[done], static_cast<unsigned>(chunk));
            if (ret > 0)
                done += static_cast<size_t>(ret);
        }
        // Closing checks the CRC once the whole entry was read.
        const int closed = unzCloseCurrentFile(uf);
        // Reached with ret at 0 when the data ended before the declared size, which counts as a
        // failure too.
        if (ret < 0 || done != out->size())
            logInfo("%s: unzReadCurrentFile, ret = %d", tag, ret < 0 ? ret : UNZ_EOF);
        else if (closed != UNZ_OK)
            logInfo("%s: unzReadCurrentFile, ret = %d", tag, closed);
        else
            ok = true;
    }
    unzClose(uf);
    if (!ok) {
        // Drops a partly unpacked text, so a caller cannot mistake it for a whole one.
        out->clear();
        out->shrink_to_fit();
        logInfo("%s: failed", tag);
        return false;
    }
    logInfo("%s: ok, size = %u", tag, static_cast<unsigned>(out->size()));
    return true;
}

// Builds a flat file name from the last path component: "C:\cam\My File.zip" becomes
// "gentl-My_File.zip". Dots survive, but the prefix turns even ".." into an ordinary name, so the
// result stays inside the target directory.
std::string TLDumpName(const std::string &file)
{
    const size_t slash = file.find_last_of("/\\");
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    for (char &c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '.' && c != '_' && c != '-')
            c = '_';
    }
    return "gentl-" + name;
}

bool TLDumpWrite(const std::string &dir, const std::string &file, const void *data, size_t size)
{
    const std::string path = dir + "/" + TLDumpName(file);
    // An existing file is replaced, but O_NOFOLLOW makes the open fail if the name is a symbolic
    // link.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const auto *p = static_cast<const uint8_t *>(data);
    size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // error or a zero return ends it, leaving a partial file and a false result.
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == size;
}

} // namespace calvex::gentl
