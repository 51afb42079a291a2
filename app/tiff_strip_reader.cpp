#include "app/tiff_strip_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <tiffio.h>

namespace
{
// Refuse strip data beyond this, whatever the file claims: a crafted directory must not make
// us allocate without bound.
constexpr std::uint64_t kMaxStripBytes = 256ull << 20;

void quietTiffHandler(const char *, const char *, va_list) {}
} // namespace

namespace
{
// The first frame's strips of an open TIFF of fileSize bytes, decoded as one JPEG stream.
QImage readStrips(TIFF *tif, std::uint64_t fileSize)
{
    QImage result;
    const tstrip_t strips = TIFFNumberOfStrips(tif);
    uint64_t *counts = nullptr;
    uint64_t *offsets = nullptr;
    uint16_t samples = 1;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    bool ok = strips > 0 && samples > 1 && planar == PLANARCONFIG_CONTIG &&
              TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts &&
              TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && offsets;
    // The directory is untrusted: every strip must lie inside the file and the total must
    // stay below both the file size and a fixed bound before anything is allocated.
    std::uint64_t total = 0;
    for (tstrip_t i = 0; ok && i < strips; ++i) {
        ok = counts[i] <= fileSize && offsets[i] <= fileSize && counts[i] <= fileSize - offsets[i];
        total += ok ? counts[i] : 0;
        ok = ok && total <= fileSize && total <= kMaxStripBytes;
    }
    if (ok && total > 0) {
        QByteArray raw(int(total), Qt::Uninitialized);
        std::uint64_t at = 0;
        for (tstrip_t i = 0; ok && i < strips; ++i) {
            const tmsize_t n = TIFFReadRawStrip(tif, i, raw.data() + at, tmsize_t(counts[i]));
            ok = n == tmsize_t(counts[i]);
            at += counts[i];
        }
        if (ok)
            result = QImage::fromData(raw, "JPG");
    }
    return result;
}

// The reader's warnings and errors about foreign tags are expected here; they are kept off
// stderr while any read of ours runs (reads run on threads of their own, beside each other).
// Failures are seen through the return codes.
class QuietTiff
{
public:
    QuietTiff()
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (users()++ == 0) {
            error() = TIFFSetErrorHandler(quietTiffHandler);
            warning() = TIFFSetWarningHandler(quietTiffHandler);
        }
    }
    ~QuietTiff()
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (--users() == 0) {
            TIFFSetErrorHandler(error());
            TIFFSetWarningHandler(warning());
        }
    }
    QuietTiff(const QuietTiff &) = delete;
    QuietTiff &operator=(const QuietTiff &) = delete;

private:
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static int &users()
    {
        static int n = 0;
        return n;
    }
    static TIFFErrorHandler &error()
    {
        static TIFFErrorHandler h = nullptr;
        return h;
    }
    static TIFFErrorHandler &warning()
    {
        static TIFFErrorHandler h = nullptr;
        return h;
    }
};

// A file's bytes in memory, as libtiff reads a file.
struct Memory {
    const QByteArray *bytes;
    toff_t at = 0;
};

tmsize_t memoryRead(thandle_t handle, void *to, tmsize_t size)
{
    auto *m = static_cast<Memory *>(handle);
    const toff_t left = toff_t(m->bytes->size()) - std::min(m->at, toff_t(m->bytes->size()));
    const toff_t n = std::min(toff_t(size < 0 ? 0 : size), left);
    std::memcpy(to, m->bytes->constData() + m->at, size_t(n));
    m->at += n;
    return tmsize_t(n);
}

tmsize_t memoryWrite(thandle_t, void *, tmsize_t)
{
    return -1;
}

toff_t memorySeek(thandle_t handle, toff_t offset, int whence)
{
    auto *m = static_cast<Memory *>(handle);
    const toff_t size = toff_t(m->bytes->size());
    switch (whence) {
    case SEEK_SET:
        m->at = offset;
        break;
    case SEEK_CUR:
        m->at += offset;
        break;
    case SEEK_END:
        m->at = size + offset;
        break;
    default:
        return toff_t(-1);
    }
    return m->at;
}

int memoryClose(thandle_t)
{
    return 0;
}

toff_t memorySize(thandle_t handle)
{
    return toff_t(static_cast<Memory *>(handle)->bytes->size());
}

int memoryMap(thandle_t, void **, toff_t *)
{
    return 0;
}

void memoryUnmap(thandle_t, void *, toff_t) {}
} // namespace

QImage readJpegTiffStrips(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? readJpegTiffStrips(file.readAll()) : QImage();
}

QImage readJpegTiffStrips(const QByteArray &file)
{
    const QuietTiff quiet;
    QImage result;
    Memory memory{&file};
    TIFF *tif = TIFFClientOpen("memory", "rm", &memory, memoryRead, memoryWrite, memorySeek,
                               memoryClose, memorySize, memoryMap, memoryUnmap);
    if (tif) {
        result = readStrips(tif, std::uint64_t(file.size()));
        TIFFClose(tif);
    }
    return result;
}
