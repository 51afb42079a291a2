#include "app/tiff_strip_reader.h"

#include <cstdarg>
#include <cstdint>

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

QImage readJpegTiffStrips(const QString &path)
{
    // The reader's warnings and errors about foreign tags are expected here; keep them off
    // stderr. Failures are seen through the return codes.
    TIFFErrorHandler oldError = TIFFSetErrorHandler(quietTiffHandler);
    TIFFErrorHandler oldWarning = TIFFSetWarningHandler(quietTiffHandler);
    QImage result;
    const QByteArray encoded = QFile::encodeName(path);
    TIFF *tif = TIFFOpen(encoded.constData(), "r");
    if (tif) {
        const std::uint64_t fileSize = QFileInfo(path).size();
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
            ok = counts[i] <= fileSize && offsets[i] <= fileSize &&
                 counts[i] <= fileSize - offsets[i];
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
        TIFFClose(tif);
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    return result;
}
