#pragma once
// Keeps measurement shapes with a saved still and burns shapes or a watermark into pixels.
// Until the maker-note format lands, save only records its calls and load finds no shapes.
// GUI thread only.

#include <QList>
#include <QString>

class QImage;
class WxShape;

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
    // Writes resolution and shapes into the file's maker note; true when it was written.
    bool save(const QString &path, const double &resolution, QList<WxShape *> shapes);
    // The shapes stored in the file (owned by the caller); resolution is left alone when the
    // file holds none.
    QList<WxShape *> load(const QString &path, double &resolution);

private:
    WxExiv2Manager() = default;
    friend struct WxExiv2ManagerTestAccess;

    // What the last save was asked, and whether the next saves fail (set by tests).
    struct SaveCall {
        QString path;
        double resolution = 0;
        int shapeCount = 0;
    };
    QList<SaveCall> saveCalls_;
    bool failSaves_ = false;
    QList<QString> loadCalls_;
};
