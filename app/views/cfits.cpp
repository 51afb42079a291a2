#include "app/views/cfits.h"

#include <cstring>

#include <QImage>

#include <fitsio.h>

CFits &CFits::io()
{
    static CFits writer;
    return writer;
}

bool CFits::write(const char *, int, int, void *, int, int)
{
    return false;
}

int CFits::bitpix2type(int bitpix)
{
    switch (bitpix) {
    case 16:
        return TSHORT;
    case 32:
        return TINT;
    case 64:
        return TLONGLONG;
    case -32:
        return TFLOAT;
    case -64:
        return TDOUBLE;
    default:
        return TBYTE;
    }
}

QByteArray packRgb888(const QImage &image)
{
    if (image.isNull())
        return QByteArray();
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int rowBytes = rgb.width() * 3;
    QByteArray out(rowBytes * rgb.height(), Qt::Uninitialized);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(out.data() + y * rowBytes, rgb.constScanLine(y), size_t(rowBytes));
    return out;
}
