#pragma once
// Reads a FITS file back with cfitsio itself, and the planes a packed RGB buffer must become.

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fitsio.h>

namespace calvex::test
{

struct FitsImage {
    int status = 0;
    int bitpix = 0;
    int naxis = 0;
    long axes[3] = {0, 0, 0};
    std::vector<long long> pixels; // planes one after the other
};

inline FitsImage readFits(const QString &path)
{
    FitsImage r;
    fitsfile *f = nullptr;
    fits_open_diskfile(&f, QFile::encodeName(path).constData(), READONLY, &r.status);
    if (r.status)
        return r;
    fits_get_img_param(f, 3, &r.bitpix, &r.naxis, r.axes, &r.status);
    long long n = 1;
    for (int i = 0; i < r.naxis; ++i)
        n *= r.axes[i];
    r.pixels.resize(size_t(n));
    long first[3] = {1, 1, 1};
    int anynul = 0;
    fits_read_pix(f, TLONGLONG, first, n, nullptr, r.pixels.data(), &anynul, &r.status);
    fits_close_file(f, &r.status);
    return r;
}

// Planes of packed interleaved RGB, as the writer must lay them out.
inline std::vector<long long> planesOf(const QByteArray &rgb, int channels)
{
    std::vector<long long> out;
    const int n = rgb.size() / channels;
    for (int k = 0; k < channels; ++k)
        for (int i = 0; i < n; ++i)
            out.push_back(uint8_t(rgb[i * channels + k]));
    return out;
}

} // namespace calvex::test
