/*
 * Converts measurement shapes to and from a binary block, and paints shapes or a watermark text
 * into an image. getMeasureData writes a fixed header and then one record per storable shape: a
 * common part from setObjHeader, extra properties inside it, and a tail that depends on the type.
 * extractShapesFromExiv2Info reverses this, telling types apart by object number, tail length and
 * selector fields. The byte offsets are repeated in the writer, the reader, recordSize and
 * setObjHeader, so a change of layout has to be made in all of them.
 */
#include "app/measure/wxexiv2manager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <QCryptographicHash>
#include <QFont>
#include <QImage>
#include <QPainter>

#include "app/measure/scale_shapes.h"
#include "app/measure/shape_factory.h"
#include "app/measure/wxshape.h"

namespace
{
constexpr int kCalibrationShape = 24; // the calibration segment is never burned in
// The outer part is a 16-byte id, a 16-byte digest and the 4-byte total size. Records start at
// 192, and each begins with a header of 197 bytes.
constexpr int kOuter = 36;
constexpr int kRecords = 192;
constexpr int kHeader = 197;
// Coordinates beyond this are not ones this program writes; they would overflow Qt's int
// conversions of the geometry.
constexpr qint64 kMaxCoord = 1048576;

// What the table shows of a shape beyond its geometry, pen width and colour (name, visibility,
// lock, pen style, labels shown) rides in the record header's 128 bytes at offset 69, which
// readers that do not know it leave alone: a tag, then the fields. Files without the tag keep
// the defaults of a new shape.
constexpr int kPropsAt = 69;
const char kPropsTag[4] = {'S', 'H', 'P', '1'};
constexpr int kPropsFlags = kPropsAt + 4;      // uint8: bit 0 hidden, bit 1 locked
constexpr int kPropsPenStyle = kPropsAt + 5;   // int32
constexpr int kPropsLabels = kPropsAt + 9;     // uint32, the labels shown
constexpr int kPropsNameUnits = kPropsAt + 13; // uint8, UTF-16 code units of the name
constexpr int kPropsName = kPropsAt + 14;      // the name, UTF-16 little-endian
// The name starts at 69 + 14 = 83, so (197 - 83) / 2 = 57 units fit and end exactly where the tail
// begins.
constexpr int kMaxNameUnits = (kHeader - kPropsName) / 2;

const unsigned char kBlockId[16] = {0xe1, 0x02, 0xa1, 0x2e, 0xcf, 0x6b, 0xae, 0x4f,
                                    0x90, 0xa7, 0x72, 0x08, 0x80, 0x5e, 0xad, 0xe6};

// Writes the low byte first whatever the machine's own order: 297 becomes 29 01 00 00 in
// hexadecimal. Shifting an unsigned copy keeps negative values well defined.
void putI32(char *p, qint32 v)
{
    const quint32 u = quint32(v);
    for (int i = 0; i < 4; ++i)
        p[i] = char((u >> (8 * i)) & 0xff);
}

// Stores the bits of the double unchanged, low byte first; memcpy gets at them without breaking
// the aliasing rules.
void putF64(char *p, double v)
{
    quint64 u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i)
        p[i] = char((u >> (8 * i)) & 0xff);
}

qint32 getI32(const char *p)
{
    quint32 u = 0;
    // The cast to quint8 matters where char is signed: a byte of 0x80 or more would otherwise
    // extend its sign over the higher bytes.
    for (int i = 0; i < 4; ++i)
        u |= quint32(quint8(p[i])) << (8 * i);
    return qint32(u);
}

double getF64(const char *p)
{
    quint64 u = 0;
    for (int i = 0; i < 8; ++i)
        u |= quint64(quint8(p[i])) << (8 * i);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

qint32 trunc32(double v)
{
    // Converting a double outside the range of int is undefined in C++, so such a value becomes 0.
    // In range, 2.9 gives 2 and -2.9 gives -2.
    if (!(v > -2147483648.0 && v < 2147483648.0)) // NaN as well
        return 0;
    return qint32(v); // toward zero
}

// Points are stored as whole numbers, so fractions are lost: (10.7, 20.2) reads back as (10, 20).
void putPt(char *p, const QPointF &pt)
{
    putI32(p, trunc32(pt.x()));
    putI32(p + 4, trunc32(pt.y()));
}

// Red sits in the lowest byte: (255, 128, 0) becomes 0x0080FF. Alpha is not stored, and
// fieldColour returns an opaque colour.
qint32 colourField(const QColor &c)
{
    return qint32(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QColor fieldColour(qint32 v)
{
    return QColor(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, 255);
}

// The name is cut to what the header holds, never inside a surrogate pair.
void putShapeProps(char *record, const WxShape *s)
{
    // Must run after setObjHeader, which clears the whole header.
    std::memcpy(record + kPropsAt, kPropsTag, 4);
    record[kPropsFlags] = char((s->isVisible() ? 0 : 1) | (s->isLocked() ? 2 : 0));
    putI32(record + kPropsPenStyle, s->getPenStyle());
    putI32(record + kPropsLabels, qint32(s->labelShow_.flags));
    const QString &name = s->getName();
    int units = std::min(int(name.size()), kMaxNameUnits);
    // If unit 57 of a longer name is the first half of a pair, 56 units are stored. The test for
    // units above 0 guards the index.
    if (units > 0 && units < name.size() && name.at(units - 1).isHighSurrogate())
        --units;
    record[kPropsNameUnits] = char(units);
    for (int i = 0; i < units; ++i) {
        const ushort u = name.at(i).unicode();
        record[kPropsName + 2 * i] = char(u & 0xff);
        record[kPropsName + 2 * i + 1] = char(u >> 8);
    }
}

// Only a record that carries the tag changes the shape; a count beyond the header is refused.
void takeShapeProps(const char *record, WxShape *s)
{
    if (std::memcmp(record + kPropsAt, kPropsTag, 4) != 0)
        return;
    // Checked before the first setter runs, so a refused record leaves the shape with all its
    // defaults.
    const int units = quint8(record[kPropsNameUnits]);
    if (units > kMaxNameUnits)
        return;
    const quint8 flags = quint8(record[kPropsFlags]);
    s->setVisible(!(flags & 1));
    s->setLocked((flags & 2) != 0);
    s->setPenStyle(getI32(record + kPropsPenStyle));
    // A kind shows only the labels it has.
    s->labelShow_.flags = quint32(getI32(record + kPropsLabels)) & s->labelSupport_.flags;
    QString name(""); // an empty name stays empty: it is the user's, not a missing one
    for (int i = 0; i < units; ++i)
        name.append(QChar(ushort(quint8(record[kPropsName + 2 * i]) |
                                 (quint8(record[kPropsName + 2 * i + 1]) << 8))));
    s->setName(name);
}

// The pair that stands for a type in a record: object at offset 4, sub at offset 60.
struct Kind {
    int object;
    int sub;
};

// Several types can share a pair: 3 to 6 all give {3, 2} and differ only in their tails. An object
// of -1 marks a type that has no record.
Kind kindOf(int type)
{
    switch (type) {
    case 0: return {3, 3};
    case 1: return {3, 5};
    case 2: return {6, 3};
    case 3: case 4: case 5: case 6: return {3, 2};
    case 7: return {0, 1};
    case 8: case 9: return {1, 8};
    case 10: case 11: case 12: case 13: return {8, 4};
    case 14: case 15: case 16: return {10, 7};
    case 17: return {16, 2};
    case 18: return {12, 7};
    case 19: case 20: return {13, 4};
    case 21: return {11, 2};
    case 22: return {7, 0};
    case 23: return {15, 0};
    default: return {-1, 0};
    }
}

bool stored(const WxShape *s)
{
    return s && kindOf(s->getType()).object >= 0;
}

// Must match the size that setObjHeader writes into the record and the tail that getMeasureData
// fills. Type 2 with 5 points takes 201 + 40 = 241 bytes; a text of 3 units takes 303 + 6 = 309,
// its terminating zero being part of the 303.
qint64 recordSize(const WxShape *s)
{
    switch (s->getType()) {
    case 0: case 1: case 3: case 4: case 5: case 6: return 225;
    case 2: case 17: return 201 + 8 * qint64(s->getPts().size());
    case 7: return 201;
    case 8: return 221;
    case 9: return 230;
    case 10: case 11: case 12: case 13: return 297;
    case 22: return 303 + 2 * qint64(s->getText().size());
    case 23: return 229;
    default: return 269;
    }
}

// Reads a record's fields within the record only.
struct Record {
    // ok starts true and is only ever cleared, so the reader can fetch many fields and test once
    // at the end whether all of them were good.
    const char *p;
    qint64 size;
    bool ok = true;
    qint32 i32(qint64 off)
    {
        // Four bytes must fit: in a record of 201 bytes, offset 197 is the last one allowed. A
        // failed read returns 0 and clears ok.
        if (off < 0 || off + 4 > size) {
            ok = false;
            return 0;
        }
        return getI32(p + off);
    }
    QPointF pt(qint64 off)
    {
        const qint32 x = i32(off), y = i32(off + 4);
        // Widened to 64 bits first, because the absolute value of the smallest 32-bit number does
        // not fit in 32 bits.
        if (qAbs(qint64(x)) > kMaxCoord || qAbs(qint64(y)) > kMaxCoord)
            ok = false;
        return QPointF(x, y);
    }
};

} // namespace

WxExiv2Manager *WxExiv2Manager::sharedInstance()
{
    static WxExiv2Manager *instance = new WxExiv2Manager; // lives for the process
    return instance;
}

void WxExiv2Manager::burnWatermark(const QString &text, QImage &image)
{
    if (text.isEmpty() || image.isNull())
        return;
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::darkGreen);
    QFont font = painter.font();
    font.setWeight(75);
    font.setPixelSize(20);
    painter.setFont(font);
    // The rectangle stops 20 pixels short of the right and bottom edges, and the text is aligned
    // to that corner.
    painter.drawText(QRect(0, 0, image.width() - 20, image.height() - 20),
                     Qt::AlignRight | Qt::AlignBottom, text);
}

void WxExiv2Manager::burn(QList<WxShape *> shapes, QImage &image)
{
    if (shapes.isEmpty() || image.isNull())
        return;
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // This offset is shared by all shapes and stays at zero after the call. The shapes likewise
    // stay unfocused, so a caller that needs either state has to restore it.
    WxShape::m_offset = QPointF(0, 0);
    for (WxShape *s : shapes) {
        if (!s)
            continue;
        s->setFocused(false);
        if (s->getType() != kCalibrationShape)
            s->paintShape(painter);
    }
}


int WxExiv2Manager::getMeasureSize(const QList<WxShape *> &shapes)
{
    // The fixed part after the outer header: 192 - 36 = 156 bytes. getMeasureData adds the 36
    // again.
    qint64 size = 156;
    for (const WxShape *s : shapes)
        if (stored(s))
            size += recordSize(s);
    return int(size);
}

void WxExiv2Manager::setObjHeader(char **cursor, int type, const QList<QPointF> &points,
                                  const QColor &colour, const QPointF &label, int penWidth,
                                  int textUnits)
{
    char *p = *cursor;
    // Clears all fields, so the offsets not set below hold zero, and the cursor moves by the
    // header only; the caller finds the next record itself.
    std::memset(p, 0, kHeader);
    const Kind k = kindOf(type);
    const QPointF a = points.value(0);
    // These types keep two points in the header; for the others the first point is written twice.
    // value() yields (0, 0) where a point is absent.
    const bool twoPoint = type == 0 || type == 1 || (type >= 3 && type <= 6) || type == 22;
    qint64 size = 0;
    switch (type) {
    case 2: case 17: size = 201 + 8 * qint64(points.size()); break;
    // textUnits includes the terminating zero, which 303 already covers: 3 characters arrive as 4
    // and give 309, as in recordSize.
    case 22: size = 303 + 2 * qint64(textUnits - 1); break;
    default: {
        // Indexed by type and equal to recordSize. The zeros at 2, 17 and 22 are placeholders,
        // since those sizes are computed above.
        static const int fixed[] = {225, 225, 0, 225, 225, 225, 225, 201, 221, 230, 297, 297,
                                    297, 297, 269, 269, 269, 0, 269, 269, 269, 269, 0, 229};
        size = type >= 0 && type < 24 ? fixed[type] : 0;
    }
    }
    putI32(p, qint32(size));
    putI32(p + 4, k.object);
    putPt(p + 8, a);
    putPt(p + 16, twoPoint ? points.value(1) : a);
    putI32(p + 24, type == 22 ? 0 : 1);
    putI32(p + 32, penWidth);
    putI32(p + 36, 1);
    putI32(p + 40, colourField(colour));
    p[60] = char(k.sub);
    putPt(p + 61, type == 22 ? a : label);
    *cursor = p + kHeader;
}

void WxExiv2Manager::getMeasureData(void **block, int &size, const QList<WxShape *> &all,
                                    double resolution)
{
    // Cross lines and a calibration segment have no record.
    QList<WxShape *> shapes;
    // Filtering first keeps the stored count equal to the number of records written.
    for (WxShape *s : all)
        if (stored(s))
            shapes.append(s);
    const int count = shapes.size();
    const int inner = getMeasureSize(shapes);
    size = inner + kOuter;
    // Zeroed memory supplies the tail bytes that are not written below, such as the end of a text.
    // The block passes to the caller, who releases it with free; if the allocation fails, the
    // caller gets null and size 0.
    char *b = static_cast<char *>(std::calloc(size_t(size), 1));
    *block = b;
    if (!b) {
        size = 0;
        return;
    }
    std::memcpy(b, kBlockId, 16);
    putI32(b + 32, size);
    putI32(b + 36, 1);
    putI32(b + 40, -1);
    putI32(b + 44, 0);
    putF64(b + 48, resolution);
    putI32(b + 56, count);
    putI32(b + 60, 1);
    char *c = b + kRecords;
    for (WxShape *s : shapes) {
        const int t = s->getType();
        const QList<QPointF> &pts = s->getPts();
        const QString text = s->getText();
        // setObjHeader moves c past the header, so the start of the record is kept for the
        // absolute offsets below.
        char *r = c;
        setObjHeader(&c, t, pts, s->getColor(), s->labelOffset_, s->getPenWidth(),
                     t == 22 ? int(text.size()) + 1 : 0);
        putShapeProps(r, s);
        char *tail = r + kHeader;
        switch (t) {
        case 0: case 1: case 3: case 4: case 5: case 6: {
            // Indexed by type; entry 2 is unused. Types 5 and 6 share selector 3 and are told
            // apart by the flag at 205.
            static const int sel[] = {0, 2, 0, 5, 4, 3, 3};
            putI32(tail, sel[t]);
            putI32(r + 205, t == 6 ? 1 : 0);
            break;
        }
        case 2: case 17:
            putI32(tail, int(pts.size()));
            for (int i = 0; i < pts.size(); ++i)
                putPt(r + 201 + 8 * i, pts[i]);
            break;
        case 7:
            putI32(tail, 12);
            break;
        case 8: case 9:
            for (int i = 0; i < 3; ++i)
                putPt(r + 197 + 8 * i, pts.value(i));
            // Type 9 is laid out like type 8 plus a flag byte at 221 and a fourth point at 222,
            // which makes 230 bytes. The reader separates the two by their length.
            if (t == 9) {
                r[221] = 1;
                putPt(r + 222, pts.value(3));
            }
            break;
        case 10: case 11: case 12: case 13: {
            // Indexed by type - 10: types 10, 11, 12 and 13 store selectors 0, 3, 2 and 1.
            static const int sel[] = {0, 3, 2, 1};
            putI32(tail, sel[t - 10]);
            putI32(r + 201, t == 11 ? 8 : 4);
            for (int i = 0; i < pts.size() && i < 8; ++i)
                putPt(r + 205 + 8 * i, pts[i]);
            // The fourth slot, at 205 + 24 = 229, holds a point derived from the shape. The count
            // stays 4, and the reader takes one point fewer for this type.
            if (t == 12)
                putPt(r + 205 + 24, s->getDistPt(0));
            putI32(r + 269, t == 10 ? 0 : 1);
            putI32(r + 273, 2);
            putI32(r + 277, s->getPenWidth());
            putI32(r + 285, colourField(s->getColor()));
            break;
        }
        case 14: case 15: case 16: case 18: {
            putI32(tail, t == 14 ? 0 : t == 15 ? 1 : t == 16 ? 2 : 4);
            // There are three slots, at 201, 209 and 217; a fourth point would run into the field
            // at 225.
            for (int i = 0; i < pts.size() && i < 3; ++i)
                putPt(r + 201 + 8 * i, pts[i]);
            putI32(r + 225, t == 14 ? 0 : t == 15 ? 2 : 3);
            break;
        }
        case 19:
            putI32(tail, 5);
            // Two groups of points with a field between them: points 0 and 1 at 201, points 2 and
            // 3 at 229. The reader collects them in the same order.
            putPt(r + 201, pts.value(0));
            putPt(r + 209, pts.value(1));
            putI32(r + 225, 4);
            putPt(r + 229, pts.value(2));
            putPt(r + 237, pts.value(3));
            break;
        case 20:
            putI32(tail, 6);
            for (int i = 0; i < 3; ++i)
                putPt(r + 201 + 8 * i, pts.value(i));
            putI32(r + 225, 6);
            for (int i = 0; i < 3; ++i)
                putPt(r + 229 + 8 * i, pts.value(3 + i));
            // Two derived points fill the record up to its end at 269. The reader skips them, as
            // they are not among the shape's own points.
            putPt(r + 253, s->getDistPt(0));
            putPt(r + 261, s->getDistPt(1));
            break;
        case 21:
            putI32(tail, 3);
            for (int i = 0; i < 3; ++i)
                putPt(r + 201 + 8 * i, pts.value(i));
            putI32(r + 225, 3);
            break;
        case 22:
            putI32(r + 289, colourField(s->getColor()));
            putI32(r + 293, 1);
            // The count includes the terminating zero that the cleared memory provides: "ab"
            // stores 3 in a record of 307 bytes.
            putI32(r + 297, int(text.size()) + 1);
            for (int i = 0; i < text.size(); ++i) {
                const ushort u = text.at(i).unicode();
                r[301 + 2 * i] = char(u & 0xff);
                r[302 + 2 * i] = char(u >> 8);
            }
            break;
        case 23: {
            putI32(tail, 20);
            putI32(r + 201, colourField(s->getColor()));
            putI32(r + 205, 0x00FFFFFF);
            const double len = s->getLength();
            // With a resolution the length is stored divided by it and the pixel field is -1: 500
            // pixels at 250000 give 0.002, which the reader multiplies back. Without one the pixel
            // field carries the length, cut to a whole number.
            putF64(r + 209, resolution != 0 ? len / resolution : 0.0);
            putI32(r + 217, resolution != 0 ? -1 : trunc32(len));
            putI32(r + 221, 3);
            break;
        }
        default:
            break;
        }
        c = r + recordSize(s);
    }
    // The digest covers the total size field and everything after the outer header.
    QCryptographicHash md5(QCryptographicHash::Md5);
    // Taken once all records are written, since any later change to these bytes would no longer
    // match the digest. Bytes 0 to 31, which hold the id and the digest itself, are left out.
    md5.addData(b + 32, 4);
    md5.addData(b + kOuter, size - kOuter);
    const QByteArray digest = md5.result();
    std::memcpy(b + 16, digest.constData(), 16);
}

QList<WxShape *> WxExiv2Manager::extractShapesFromExiv2Info(const Exiv2Info &info,
                                                           double &resolution)
{
    QList<WxShape *> out;
    // Data too short for the fixed part gives an empty list and leaves the caller's resolution as
    // it was.
    if (!info.data || info.size < kRecords)
        return out;
    const char *b = info.data;
    const qint64 total = info.size;
    resolution = getF64(b + 48);
    const qint32 count = getI32(b + 56);
    qint64 off = kRecords;
    // The count is only an upper limit: the checks on off end the loop when the data runs out, and
    // a negative count reads nothing.
    for (qint64 k = 0; k < count; ++k) {
        if (off + kHeader > total)
            break;
        const qint64 size = getI32(b + off);
        // A bad size ends the reading instead of skipping one record, because the start of the
        // next record is known only from this size.
        if (size < kHeader || off + size > total)
            break;
        Record r{b + off, size};
        const qint64 tailLen = size - kHeader;
        const qint32 kind = r.i32(4);
        const QPointF a = r.pt(8), bp = r.pt(16);
        const QPointF label = r.pt(61);
        const qint32 penWidth = r.i32(32);
        QColor colour = fieldColour(r.i32(40));
        // Stays -1 until an object number and its exact tail length match; such a record is passed
        // over further down.
        int type = -1;
        QList<QPointF> pts;
        QString text;
        double barLength = 0;
        auto ptsAt = [&](qint64 at, int n) {
            for (int i = 0; i < n; ++i)
                pts << r.pt(at + 8 * i);
        };
        switch (kind) {
        case 0:
            if (tailLen == 4) {
                type = 7;
                pts << a;
            }
            break;
        case 1:
            if (tailLen == 24) {
                type = 8;
                ptsAt(197, 3);
            } else if (tailLen == 33) {
                type = 9;
                ptsAt(197, 3);
                pts << r.pt(222);
            }
            break;
        case 3:
            if (tailLen == 28) {
                switch (r.i32(197)) {
                case 0: type = 0; break;
                case 2: type = 1; break;
                case 3: type = r.i32(205) == 1 ? 6 : 5; break;
                case 4: type = 4; break;
                case 5: type = 3; break;
                default: break;
                }
                pts << a << bp;
            }
            break;
        case 6:
        case 16: {
            const qint64 n = tailLen >= 4 ? r.i32(197) : -1;
            // The equality ties the count to the bytes really present: 5 points need a tail of 4 +
            // 40 = 44. With n in 64 bits, a huge count cannot overflow the product.
            if (n >= 0 && tailLen == 4 + 8 * n) {
                type = kind == 6 ? 2 : 17;
                ptsAt(201, int(n));
            }
            break;
        }
        case 7: {
            const qint64 u = tailLen >= 104 ? qint64(quint32(r.i32(297))) : -1;
            // 104 is the distance from the end of the header at 197 to the text at 301. Once the
            // lengths agree, the loop can read the units directly without leaving the record.
            if (u >= 0 && tailLen == 104 + 2 * u) {
                type = 22;
                pts << a << bp;
                colour = fieldColour(r.i32(289));
                const char *t = r.p + 301;
                for (qint64 i = 0; i < u; ++i) {
                    const ushort unit = ushort(quint8(t[2 * i]) | (quint8(t[2 * i + 1]) << 8));
                    if (unit == 0)
                        break;
                    text.append(QChar(unit));
                }
            }
            break;
        }
        case 8:
            if (tailLen == 100) {
                const qint32 sel = r.i32(197);
                const qint32 c = r.i32(201);
                type = sel == 0 ? 10 : sel == 3 ? 11 : sel == 2 ? 12 : sel == 1 ? 13 : -1;
                // For type 12 the last stored point is the derived one, so a count of 4 yields 3
                // points. Counts above 8 are refused, as there are only eight slots.
                const int n = type == 12 ? c - 1 : c;
                if (type >= 0 && c >= 0 && c <= 8 && n >= 0)
                    ptsAt(205, n);
                else
                    type = -1;
            }
            break;
        case 10:
            if (tailLen == 72) {
                const qint32 sel = r.i32(197);
                type = sel == 0 ? 14 : sel == 1 ? 15 : sel == 2 ? 16 : -1;
                // Type 16 has three points; types 14 and 15 use only the first two slots.
                if (type >= 0)
                    ptsAt(201, type == 16 ? 3 : 2);
            }
            break;
        case 11:
        case 12:
            if (tailLen == 72) {
                type = kind == 11 ? 21 : 18;
                ptsAt(201, 3);
            }
            break;
        case 13:
            if (tailLen == 72) {
                const qint32 sel = r.i32(197);
                if (sel == 5) {
                    type = 19;
                    ptsAt(201, 2);
                    ptsAt(229, 2);
                } else if (sel == 6) {
                    type = 20;
                    ptsAt(201, 3);
                    ptsAt(229, 3);
                }
            }
            break;
        case 15:
            if (tailLen == 32) {
                type = 23;
                pts << a;
                const qint32 px = r.i32(217);
                // A positive pixel length is used as it is; otherwise the stored length is
                // multiplied by the block's resolution, the reverse of what getMeasureData does.
                barLength = px > 0 ? double(px) : getF64(r.p + 209) * resolution;
            }
            break;
        default:
            break;
        }
        // Moves on before the record is judged, so an unknown type or a failed field costs one
        // shape and the next record is still read.
        off += size;
        if (type < 0 || !r.ok)
            continue;
        WxShape *s = WxShapeFactory::createShape(type);
        if (!s)
            continue;
        if (type == 23)
            static_cast<WxScaleBar *>(s)->m_fLength = barLength;
        for (int i = 0; i < pts.size(); ++i)
            s->setPt(i, pts[i]);
        if (type == 22)
            s->setText(text);
        s->labelOffset_ = label;
        s->setColor(colour);
        s->setPenWidth(penWidth);
        // Comes after the factory has set up the shape, because the label flags are limited to
        // those the shape supports.
        takeShapeProps(r.p, s);
        out.append(s);
    }
    // The shapes are handed over to the caller; this class keeps no pointer to them.
    return out;
}
