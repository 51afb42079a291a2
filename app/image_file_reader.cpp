#include "app/image_file_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

#include "app/measure/wxexiv2manager.h"
#include "app/staged_file.h"
#include "app/tiff_strip_reader.h"

namespace
{
// What one QByteArray holds: a larger file is refused as too large.
constexpr qint64 kMaxFileBytes = qint64(INT_MAX) - 4096;

// Reads the whole of the regular file at path into bytes; 0, or the error number.
int readWhole(const QString &path, QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // Looked at before it is opened: opening a FIFO waits for a writer, and opening a device
    // may do something (rewind a tape, raise a modem's lines).
    if (::stat(name.constData(), &st) != 0)
        return errno;
    if (const int err = noRegularFileError(st.st_mode))
        return err;
    // Without waiting, should a FIFO have taken the name since.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{fd};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (const int err = noRegularFileError(st.st_mode))
        return err;
    if (st.st_size > kMaxFileBytes)
        return EFBIG;
    try {
        // The size the file had and a byte more (its end is seen without growing the buffer),
        // then whatever it has grown by meanwhile.
        qint64 want = std::min(kMaxFileBytes, std::max<qint64>(st.st_size + 1, 1 << 16));
        bytes.resize(int(want));
        qint64 have = 0;
        for (;;) {
            if (have == want) {
                if (want >= kMaxFileBytes)
                    return EFBIG;
                want = std::min(kMaxFileBytes, want + (1 << 20));
                bytes.resize(int(want));
            }
            const ssize_t n = ::read(fd, bytes.data() + have, size_t(want - have));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                break;
            have += n;
        }
        bytes.resize(int(have));
    } catch (const std::bad_alloc &) {
        return ENOMEM;
    }
    return 0;
}

// Whether a PNG stream runs through its chunks to its end chunk.
bool pngWhole(const QByteArray &bytes)
{
    const qint64 size = bytes.size();
    qint64 at = 8; // after the signature
    while (at + 12 <= size) {
        const char *chunk = bytes.constData() + at;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0)
            return true;
        at += 12 + qint64(qFromBigEndian<quint32>(chunk)); // length, type, data, CRC
    }
    return false;
}

// Whether a JPEG stream reaches its end marker. Segments are stepped over by their lengths (so
// that the end marker of a thumbnail inside one does not count), a scan's data byte by byte:
// there 0xFF is followed only by 0x00, a restart marker or more 0xFF, until the next marker.
// Bytes where a marker should be are passed over, as decoders pass them over.
bool jpegWhole(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = bytes.size();
    qint64 at = 2; // after the start marker
    while (at < size) {
        if (p[at] != 0xFF) {
            ++at;
            continue;
        }
        while (at < size && p[at] == 0xFF)
            ++at;
        if (at >= size)
            return false;
        const uchar marker = p[at++];
        if (marker == 0xD9)
            return true;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // stuffed data byte, or a marker without a length
        if (at + 2 > size)
            return false;
        const int length = (p[at] << 8) | p[at + 1];
        if (length < 2)
            return false;
        at += length; // a scan's data follows its header: stepped through byte by byte
    }
    return false;
}

// Whether what a reader of format decoded is the whole image the bytes hold.
bool whole(const QByteArray &format, const QByteArray &bytes)
{
    if (format == "png")
        return pngWhole(bytes);
    if (format == "jpeg" || format == "jpg")
        return jpegWhole(bytes);
    return true;
}

void decode(const QByteArray &bytes, const QString &suffix, ImageFileRead &out)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The type by the content; where the content tells none, by the name's suffix, as a reader
    // given the file's name does.
    QImageReader reader(&buffer);
    QByteArray format = reader.format();
    if (format.isEmpty()) {
        buffer.seek(0);
        reader.setDevice(&buffer);
        reader.setFormat(suffix.toLower().toLatin1());
        reader.setDecideFormatFromContent(false);
    }
    const QSize size = reader.size();
    QImage image = reader.read();
    if (image.isNull()) {
        // TIFF frames of compressions Qt's reader does not take.
        image = readJpegTiffStrips(bytes);
        if (!image.isNull())
            format.clear();
    }
    if (image.isNull()) {
        if (format.isEmpty() || reader.error() == QImageReader::UnsupportedFormatError) {
            out.failure = ImageFileRead::Failure::NotImage;
        } else if (size.isValid() && QImage(size, QImage::Format_ARGB32).isNull()) {
            out.failure = ImageFileRead::Failure::System; // no memory for the pixels
            out.err = ENOMEM;
        } else {
            out.failure = ImageFileRead::Failure::CutShort;
        }
        return;
    }
    if (!whole(format, bytes)) {
        out.failure = ImageFileRead::Failure::CutShort;
        return;
    }
    out.image = image;
}
} // namespace

ImageFileRead readImageFile(const QString &path, const std::function<bool()> &goOn)
{
    ImageFileRead out;
    try {
        QByteArray bytes;
        if (const int err = readWhole(path, bytes)) {
            out.failure = ImageFileRead::Failure::System;
            out.err = err;
            return out;
        }
        if (goOn && !goOn())
            return out;
        if (bytes.isEmpty()) {
            out.failure = ImageFileRead::Failure::Empty;
            return out;
        }
        decode(bytes, QFileInfo(path).suffix(), out);
        if (!out.image.isNull())
            out.note = WxExiv2Manager::sharedInstance()->noteInFile(bytes);
    } catch (const std::bad_alloc &) {
        // No memory for the pixels or the note: the file cannot be shown.
        out = ImageFileRead();
        out.failure = ImageFileRead::Failure::System;
        out.err = ENOMEM;
    }
    return out;
}
