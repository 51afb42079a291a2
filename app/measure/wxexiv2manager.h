#pragma once
// Keeps measurement shapes with a saved still, as the binary block of the image's Exif maker
// note, rebuilds them when the image is opened, and burns shapes or a watermark into pixels.
// GUI thread only, but for save, readNote and noteInFile, which may run on any thread (their
// calls into Exiv2 take one lock).

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>

class QColor;
class QImage;
class WxShape;

// The block after the maker note's 16-byte marker, as read from a file.
struct Exiv2Info {
    const char *data = nullptr;
    int size = 0;
};

class WxExiv2Manager
{
public:
    static WxExiv2Manager *sharedInstance();

    // Paints the text bold, pixel size 20, dark green, right- and bottom-aligned 20 pixels in
    // from the bottom-right corner; nothing for an empty text or a null image.
    void burnWatermark(const QString &text, QImage &image);
    // Paints the shapes into the image at image coordinates (paint offset (0, 0)); clears their
    // focus flags. Nothing for an empty list or a null image.
    void burn(QList<WxShape *> shapes, QImage &image);
    // Writes resolution and shapes as the file's only Exif tag. True when re-reading the file
    // finds the whole maker note, or when there is nothing to store.
    bool save(const QString &path, const double &resolution, QList<WxShape *> shapes);
    // The shapes stored in the file (owned by the caller); resolution is left alone when the
    // file holds none.
    QList<WxShape *> load(const QString &path, double &resolution);
    // The two steps of load: the block of the file's maker note after its marker (empty when
    // the file has none of this program's), and the shapes it holds.
    QByteArray readNote(const QString &path);
    // readNote for a file's bytes already in memory.
    QByteArray noteInFile(const QByteArray &file);
    QList<WxShape *> shapesFromNote(const QByteArray &note, double &resolution);

    // Size of the block without its 36-byte outer header.
    int getMeasureSize(const QList<WxShape *> &shapes);
    // The whole block in a malloc'd buffer the caller frees; cross lines are not stored.
    void getMeasureData(void **block, int &size, const QList<WxShape *> &shapes, double resolution);
    // Writes one 197-byte record header at the cursor and advances it.
    void setObjHeader(char **cursor, int type, const QList<QPointF> &points, const QColor &colour,
                      const QPointF &label, int penWidth, int textUnits);
    // Decodes a block; any record that does not fit its kind, its record or the block is
    // skipped, and decoding stops at a record that leaves the block.
    QList<WxShape *> extractShapesFromExiv2Info(const Exiv2Info &info, double &resolution);

private:
    WxExiv2Manager() = default;
};
