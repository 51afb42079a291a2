// The maker note's way in and out of image files, through Exiv2. The only file that includes
// Exiv2 (its 0.27 interface hands out std::auto_ptr).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

#include <QColor>

#include <exiv2/exiv2.hpp>

#include "app/measure/wxexiv2manager.h"

namespace
{

const unsigned char kMarker[16] = {0x0d, 0x78, 0xf9, 0x54, 0x9a, 0x0a, 0xc0, 0x49,
                                   0x88, 0x88, 0x1f, 0xe8, 0xe5, 0x70, 0x87, 0x4a};
const char kKey[] = "Exif.Photo.MakerNote";

// Guards every call into Exiv2: stills are written on the save worker while an opened file's
// note is read on the reading thread, and Exiv2 keeps state of its own across images.
std::mutex &exiv2Mutex()
{
    static std::mutex m;
    return m;
}

// The byte count of the file's maker note, -1 when there is none or the file is unreadable.
long makerNoteCount(const QString &path)
{
    std::lock_guard<std::mutex> lock(exiv2Mutex());
    try {
        auto image = Exiv2::ImageFactory::open(path.toUtf8().toStdString(), false);
        if (!image.get())
            return -1;
        image->readMetadata();
        Exiv2::ExifData &exif = image->exifData();
        auto it = exif.findKey(Exiv2::ExifKey(kKey));
        return it == exif.end() ? -1 : long(it->count());
    } catch (const Exiv2::AnyError &) {
        return -1;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    } catch (const std::exception &) {
        return -1;
    }
}

} // namespace

bool WxExiv2Manager::save(const QString &path, const double &resolution, QList<WxShape *> shapes)
{
    if (shapes.isEmpty() && !(resolution > 0))
        return true;
    void *block = nullptr;
    int size = 0;
    getMeasureData(&block, size, shapes, resolution);
    if (!block) {
        errno = ENOMEM; // the block's allocation is all that fails
        return false;
    }
    // A note that gets no memory fails with that cause in errno, wherever it ran out: Exiv2
    // throws, and the file it was rewriting is the caller's to discard.
    std::string bytes;
    try {
        bytes.assign(reinterpret_cast<const char *>(kMarker), 16);
        bytes.append(static_cast<const char *>(block), size_t(size));
    } catch (const std::bad_alloc &) {
        std::free(block);
        errno = ENOMEM;
        return false;
    }
    std::free(block);
    try {
        std::lock_guard<std::mutex> lock(exiv2Mutex());
        Exiv2::ExifData exif;
        Exiv2::Value::AutoPtr value = Exiv2::Value::create(Exiv2::undefined);
        value->read(reinterpret_cast<const Exiv2::byte *>(bytes.data()), long(bytes.size()),
                    Exiv2::littleEndian);
        exif.add(Exiv2::ExifKey(kKey), value.get());
        auto image = Exiv2::ImageFactory::open(path.toUtf8().toStdString(), false);
        if (!image.get())
            return false;
        image->setExifData(exif);
        image->writeMetadata();
    } catch (const Exiv2::AnyError &) {
        return false;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    } catch (const std::exception &) {
        return false;
    }
    // Exiv2 silently drops a maker note too large for the format's Exif segment: only what
    // reads back whole counts as saved.
    return makerNoteCount(path) == long(bytes.size());
}

namespace
{
// The block of the maker note after its marker, in the image open opens (under the lock);
// empty when it has none of this program's.
template <typename Open> QByteArray noteIn(Open open)
{
    std::string bytes;
    try {
        std::lock_guard<std::mutex> lock(exiv2Mutex());
        auto image = open();
        if (!image.get())
            return {};
        image->readMetadata();
        Exiv2::ExifData &exif = image->exifData();
        auto it = exif.findKey(Exiv2::ExifKey(kKey));
        if (it == exif.end())
            return {};
        const long count = long(it->count());
        if (count <= 16)
            return {};
        bytes.resize(size_t(count));
        it->copy(reinterpret_cast<Exiv2::byte *>(&bytes[0]), Exiv2::littleEndian);
    } catch (const Exiv2::AnyError &) {
        return {};
    } catch (const std::exception &) {
        return {};
    }
    if (std::memcmp(bytes.data(), kMarker, 16) != 0)
        return {};
    return QByteArray(bytes.data() + 16, int(bytes.size() - 16));
}
} // namespace

QByteArray WxExiv2Manager::readNote(const QString &path)
{
    return noteIn([&] { return Exiv2::ImageFactory::open(path.toUtf8().toStdString(), false); });
}

QByteArray WxExiv2Manager::noteInFile(const QByteArray &file)
{
    if (file.isEmpty())
        return {};
    return noteIn([&] {
        return Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(file.constData()),
                                         long(file.size()));
    });
}

QList<WxShape *> WxExiv2Manager::shapesFromNote(const QByteArray &note, double &resolution)
{
    if (note.isEmpty())
        return {};
    Exiv2Info info;
    info.data = note.constData();
    info.size = note.size();
    return extractShapesFromExiv2Info(info, resolution);
}

QList<WxShape *> WxExiv2Manager::load(const QString &path, double &resolution)
{
    return shapesFromNote(readNote(path), resolution);
}
