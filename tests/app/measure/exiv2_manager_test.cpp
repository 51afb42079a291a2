// The maker-note block: its exact bytes, one record per stored kind, the round trip through
// image files, oversized notes, and decoding of damaged or hostile blocks at a guard page.

#include "app/measure/wxexiv2manager.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/measure/scale_shapes.h"
#include "app/measure/shape_factory.h"
#include "app/measure/wxshape.h"
#include "tests/app/measure/shape_test_util.h"
#include "tests/app/support/guard_buffer.h"

namespace calvex::test
{
namespace
{

// Builds shapes, has the shared WxExiv2Manager turn them into a maker-note block or store them in
// an image file, and compares the bytes and the shapes that come back. The in-memory tests go
// through block and decode; the file tests go through save and load on images in a temporary
// directory, two of them with the exiv2 command-line tool as a second reader or writer. The
// damaged blocks are built by editing such a block at fixed offsets, so those tests depend on the
// layout that the byte-exact tests pin down: a header of 192 bytes, then the records. Decoded
// shapes belong to the caller and go into a Shapes holder.
WxExiv2Manager &em()
{
    return *WxExiv2Manager::sharedInstance();
}

// The points are set one by one by index, so pts must suit the kind that the factory builds for
// type. The caller owns the result; the tests put it into a Shapes list.
WxShape *shape(int type, const QList<QPointF> &pts)
{
    WxShape *s = WxShapeFactory::createShape(type);
    for (int i = 0; i < pts.size(); ++i)
        s->setPt(i, pts[i]);
    return s;
}

// Owns a list of shapes.
struct Shapes {
    // Runs also when an ASSERT leaves the test early, so the shapes are freed on that path too.
    // Hand on the list, not the holder: a copied holder would delete the same pointers a second
    // time.
    ~Shapes() { qDeleteAll(list); }
    QList<WxShape *> list;
};

// getMeasureData hands back a buffer that is released with free, so the bytes are copied into the
// QByteArray first and the raw pointer does not leave this function.
QByteArray block(const QList<WxShape *> &shapes, double res)
{
    void *b = nullptr;
    int size = 0;
    em().getMeasureData(&b, size, shapes, res);
    QByteArray out(static_cast<const char *>(b), size);
    std::free(b);
    return out;
}

// Reads in the byte order of the host. Offsets such as 192 + 197 = 389 are not multiples of four,
// hence memcpy instead of a cast pointer. The offset is not checked: off + 4 must not exceed the
// size of b.
qint32 i32(const QByteArray &b, int off)
{
    qint32 v;
    std::memcpy(&v, b.constData() + off, 4);
    return v;
}

double f64(const QByteArray &b, int off)
{
    double v;
    std::memcpy(&v, b.constData() + off, 8);
    return v;
}

// data() detaches the array from its copies, so a test can copy one good record, damage the copy
// here and go on using the original.
void setI32(QByteArray &b, int off, qint32 v)
{
    std::memcpy(b.data() + off, &v, 4);
}

// res goes in as well as out. Tests preset it to a value the block does not hold, and a block too
// short for its header must leave that value standing.
QList<WxShape *> decode(const QByteArray &bytes, double &res)
{
    GuardBuffer g(bytes);
    Exiv2Info info;
    info.data = g.data();
    info.size = g.size();
    return em().extractShapesFromExiv2Info(info, res);
}

// The host member is built before SetUp runs and lives until the test object is destroyed. A test
// that needs another image size calls imageSize again itself, as the burn test does.
class MakerNote : public ::testing::Test
{
protected:
    void SetUp() override
    {
        labelIds();
        imageSize(640, 480);
    }
    FakeMeasureHost host;
};

// The values are picked to expose conversions. The label offset (5.9, -2.2) must be stored as 5
// and -2: rounding would give 6, and rounding down would give -3. The three colour channels
// differ, so a swapped order shows. The first corner is the lower right one, so sorting the
// corners would show as well.
WxShape *goldenRect()
{
    WxShape *r = shape(0, {{100, 50}, {20, 10}});
    r->setPenWidth(3);
    r->setColor(QColor(0x12, 0x34, 0x56));
    r->labelOffset_ = QPointF(5.9, -2.2);
    return r;
}

TEST_F(MakerNote, GoldenBlock)
{
    Shapes s;
    s.list << goldenRect();
    const QByteArray b = block(s.list, 2e6);
    // 192 bytes of header and one rectangle record of 225 bytes make 417.
    ASSERT_EQ(417, b.size());
    const QByteArray id = QByteArray::fromHex("e102a12ecf6bae4f90a77208805eade6");
    EXPECT_EQ(id, b.left(16));
    // The digest sits in bytes 16 to 31 and covers what follows it, here 417 - 32 = 385 bytes. The
    // identifier and the digest itself stay outside the sum.
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(b.mid(32));
    EXPECT_EQ(md5.result(), b.mid(16, 16));
    EXPECT_EQ(417, i32(b, 32));
    EXPECT_EQ(1, i32(b, 36));
    EXPECT_EQ(-1, i32(b, 40));
    EXPECT_EQ(0, i32(b, 44));
    EXPECT_EQ(2e6, f64(b, 48));
    EXPECT_EQ(1, i32(b, 56));
    EXPECT_EQ(1, i32(b, 60));
    // The record at 192; every byte not named is zero.
    QByteArray expect(417, 0);
    expect.replace(0, 16, id);
    // The digest and the resolution are copied from the block because the checks above have
    // already proved them; the comparison at the end is there for the remaining bytes.
    expect.replace(16, 16, b.mid(16, 16));
    setI32(expect, 32, 417);
    setI32(expect, 36, 1);
    setI32(expect, 40, -1);
    expect.replace(48, 8, b.mid(48, 8));
    setI32(expect, 56, 1);
    setI32(expect, 60, 1);
    const int r = 192;
    // Offsets count from the start of the record. The colour has red in its lowest byte: 0x12,
    // 0x34, 0x56 becomes 0x00563412. The label offset starts at the odd positions 61 and 65.
    for (auto [off, v] : std::initializer_list<std::pair<int, qint32>>{
             {0, 225}, {4, 3}, {8, 100}, {12, 50}, {16, 20}, {20, 10}, {24, 1}, {32, 3},
             {36, 1}, {40, 0x00563412}, {61, 5}, {65, -2}, {197, 0}, {205, 0}})
        setI32(expect, r + off, v);
    // This field is a single byte. A 32-bit write here would run into the label offset that begins
    // at 61.
    expect[r + 60] = 3;
    // The table's other fields in the header's free bytes: tag, flags (shown, unlocked), pen
    // style 0, the labels shown (the rectangle's default), a name of 0 code units.
    expect.replace(r + 69, 4, "SHP1");
    setI32(expect, r + 74, 0);
    setI32(expect, r + 78, 0x100);
    // Compared as hex text, so a failure prints both blocks in readable form.
    EXPECT_EQ(expect.toHex().toStdString(), b.toHex().toStdString());
}

// What the table shows of a shape beyond its geometry (name, visibility, lock, pen style, the
// labels shown) comes back from the block; a block without those fields (an older file) gives
// the defaults of a new shape, and its geometry reads as before.
TEST_F(MakerNote, TableFieldsBesideTheGeometryComeBack)
{
    // The labels field ends at 81 and the next fixed field starts at 197, which leaves 115 bytes.
    // 57 UTF-16 units need 114 of them, so 57 of the 70 letters come back.
    const QString longName(70, QChar('n'));
    // One character but two UTF-16 units. After 56 letters it would fill units 57 and 58; cutting
    // at 57 would keep half of it, so the whole pair has to go and 56 letters come back.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // nameBack and labelsBack hold what must return where storing loses something. For the
    // rectangle, the label flags 0xFFFF come back as 0x103.
    const struct Case {
        const char *what;
        QString name;
        QString nameBack;
        bool visible, locked;
        int penStyle;
        quint32 labels, labelsBack;
    } cases[] = {
        {"plain", "R1", "R1", true, false, 0, 0x100, 0x100},
        {"hidden, locked, dotted, every label", QStringLiteral("Fl\u00e4che \"a,b\""),
         QStringLiteral("Fl\u00e4che \"a,b\""), false, true, 3, 0x103, 0x103},
        {"empty name, no labels", "", "", true, true, 1, 0, 0},
        {"labels the kind lacks are dropped", "x", "x", true, false, 0, 0xFFFF, 0x103},
        {"a long name keeps what fits", longName, longName.left(57), true, false, 0, 0x1, 0x1},
        {"never half a surrogate pair", QString(56, QChar('e')) + emoji, QString(56, QChar('e')),
         true, false, 0, 0x1, 0x1},
    };
    for (const Case &c : cases) {
        Shapes s;
        s.list << goldenRect();
        WxShape *r = s.list[0];
        r->setName(c.name);
        r->setVisible(c.visible);
        r->setLocked(c.locked);
        r->setPenStyle(c.penStyle);
        r->labelShow_.flags = c.labels;
        const QByteArray b = block(s.list, 2e6);
        EXPECT_EQ(417, b.size()) << c.what << ": the record keeps its size";
        double res = 0;
        Shapes back;
        back.list = decode(b, res);
        ASSERT_EQ(1, back.list.size()) << c.what;
        const WxShape *t = back.list[0];
        EXPECT_EQ(c.nameBack, t->getName()) << c.what;
        // An empty name must return empty but not null. Null is what a block without these fields
        // gives, as the second half of this test checks, so the two stay distinguishable.
        EXPECT_FALSE(t->getName().isNull()) << c.what;
        EXPECT_EQ(c.visible, t->isVisible()) << c.what;
        EXPECT_EQ(c.locked, t->isLocked()) << c.what;
        EXPECT_EQ(c.penStyle, t->getPenStyle()) << c.what;
        EXPECT_EQ(c.labelsBack, t->labelShow_.flags) << c.what;
        EXPECT_EQ(QList<QPointF>({{100, 50}, {20, 10}}), t->getPts()) << c.what;
    }

    // An older block: the header's free bytes are zero.
    Shapes s;
    s.list << goldenRect();
    s.list[0]->setName("R7");
    s.list[0]->setLocked(true);
    QByteArray old = block(s.list, 2e6);
    // Clears the 128 bytes from 69 up to 196 and leaves the field at 197 alone. The digest at 16
    // is not renewed, so the test also requires that a stale digest does not stop the decoding.
    old.replace(192 + 69, 128, QByteArray(128, 0));
    double res = 0;
    Shapes back;
    back.list = decode(old, res);
    ASSERT_EQ(1, back.list.size());
    const WxShape *t = back.list[0];
    EXPECT_TRUE(t->getName().isNull());
    EXPECT_TRUE(t->isVisible());
    EXPECT_FALSE(t->isLocked());
    EXPECT_EQ(0x100u, t->labelShow_.flags);
    EXPECT_EQ(QList<QPointF>({{100, 50}, {20, 10}}), t->getPts());
    EXPECT_EQ(QColor(0x12, 0x34, 0x56), t->getColor());
    EXPECT_EQ(2e6, res);
}

TEST_F(MakerNote, OneRecordPerKind)
{
    struct Case {
        int type;
        QList<QPointF> pts;
        int kind;
        int sub;
        int size;
        // Spot checks rather than whole records. Offsets count from the start of the record, so
        // 192 is added when they are read.
        QList<std::pair<int, qint32>> tail; // int32 at record offset
    };
    const QList<QPointF> two = {{10, 20}, {60, 80}};
    // The sizes follow from the points at 8 bytes each. Type 17 has its count at 197 and its
    // points from 201, so four points end at 201 + 32 = 233, and the x of the last one is at 225.
    // Type 12 is given three points but stores four: the last, at 229 and 233, is (50, 10), the
    // third point (50, 60) dropped onto the line through the first two.
    const QList<Case> cases = {
        {0, two, 3, 3, 225, {{197, 0}, {205, 0}}},
        {1, two, 3, 5, 225, {{197, 2}}},
        {3, {{10, 20}, {60, 20}}, 3, 2, 225, {{197, 5}}},
        {4, {{10, 20}, {10, 80}}, 3, 2, 225, {{197, 4}}},
        {5, two, 3, 2, 225, {{197, 3}, {205, 0}}},
        {6, two, 3, 2, 225, {{197, 3}, {205, 1}}},
        {2, {{1, 1}, {50, 1}, {20, 30}}, 6, 3, 225, {{197, 3}, {201, 1}, {217, 20}}},
        {17, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, 16, 2, 233, {{197, 4}, {225, 4}}},
        {7, {{7, 8}}, 0, 1, 201, {{197, 12}}},
        {8, {{10, 10}, {50, 10}, {10, 50}}, 1, 8, 221, {{197, 10}, {213, 10}, {217, 50}}},
        {10, {{10, 10}, {100, 10}, {10, 50}, {100, 50}}, 8, 4, 297, {{197, 0}, {201, 4}}},
        {11, {{10, 10}, {100, 10}, {10, 50}, {100, 50}, {10, 90}, {100, 90}, {10, 120}, {90, 120}},
         8, 4, 297, {{197, 3}, {201, 8}}},
        {12, {{10, 10}, {100, 10}, {50, 60}}, 8, 4, 297, {{197, 2}, {201, 4}, {229, 50}, {233, 10}}},
        {13, {{10, 10}, {100, 10}, {10, 50}, {100, 50}}, 8, 4, 297, {{197, 1}, {201, 4}}},
        {14, two, 10, 7, 269, {{197, 0}, {225, 0}}},
        {15, two, 10, 7, 269, {{197, 1}, {225, 2}}},
        {16, {{10, 10}, {50, 10}, {30, 40}}, 10, 7, 269, {{197, 2}, {225, 3}}},
        {18, {{100, 100}, {120, 100}, {140, 100}}, 12, 7, 269, {{197, 4}, {225, 3}}},
        {19, {{10, 10}, {30, 10}, {100, 100}, {120, 100}}, 13, 4, 269, {{197, 5}, {225, 4}, {229, 100}}},
        {21, {{10, 10}, {50, 30}, {90, 10}}, 11, 2, 269, {{197, 3}, {225, 3}}},
        {23, {{5, 5}}, 15, 0, 229, {{197, 20}, {205, 0x00FFFFFF}, {217, -1}, {221, 3}, {225, 0}}},
    };
    for (const Case &c : cases) {
        Shapes s;
        s.list << shape(c.type, c.pts);
        // The scale bar's length is set directly on the member. With a resolution in the block the
        // record has -1 at 217; with resolution 0 the same place holds the length in whole units,
        // as BarLengthAndEmptyLists shows.
        if (c.type == 23)
            static_cast<WxScaleBar *>(s.list[0])->m_fLength = 100;
        const QByteArray b = block(s.list, 2e6);
        const int r = 192;
        ASSERT_EQ(r + c.size, b.size()) << c.type;
        EXPECT_EQ(c.size, i32(b, r)) << c.type;
        EXPECT_EQ(c.kind, i32(b, r + 4)) << c.type;
        // The cast to quint8 keeps a byte above 127 from turning negative where char is signed.
        EXPECT_EQ(c.sub, int(quint8(b[r + 60]))) << c.type;
        for (auto [off, v] : c.tail)
            EXPECT_EQ(v, i32(b, r + off)) << c.type << " at " << off;
    }

    // The text: units with the terminating zero at 297, its colour at 289.
    Shapes t;
    t.list << shape(22, {{10, 10}, {60, 40}});
    t.list[0]->setText("abc");
    t.list[0]->setColor(QColor(1, 2, 3));
    const QByteArray b = block(t.list, 0);
    // The count at 297 takes four bytes, so the units start at 301. "abc" with its zero is 4 units
    // of 2 bytes, and 301 + 8 = 309.
    EXPECT_EQ(309, i32(b, 192));
    EXPECT_EQ(7, i32(b, 196));
    EXPECT_EQ(4, i32(b, 192 + 297));
    EXPECT_EQ(0x030201, i32(b, 192 + 289));
    EXPECT_EQ(0, i32(b, 192 + 24));
}

// The line the exiv2 tool prints for the maker note of a file, empty when there is none.
QString toolLine(const QString &path)
{
    QProcess p;
    p.start("exiv2", {"-pa", path});
    // A tool that is absent, crashes, hangs or reports an error gives this text instead of an
    // empty string, so it cannot pass for a file without a note. It has two words, so the callers'
    // comparisons fail on it.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return "exit failed";
    // simplified() reduces the padding between the tool's columns to single spaces, which lets the
    // callers split the line at a space.
    for (const QString &line : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith("Exif.Photo.MakerNote"))
            return line.simplified();
    return QString();
}

TEST_F(MakerNote, TheToolSeesTheGoldenNote)
{
    QTemporaryDir dir;
    for (const char *ext : {"png", "jpg", "tif"}) {
        const QString path = dir.filePath(QString("g.") + ext);
        ASSERT_TRUE(QImage(64, 48, QImage::Format_RGB32).save(path));
        Shapes s;
        s.list << goldenRect();
        ASSERT_TRUE(em().save(path, 2e6, s.list));
        const QStringList fields = toolLine(path).split(' ');
        ASSERT_GE(fields.size(), 3) << ext;
        EXPECT_EQ("Exif.Photo.MakerNote", fields[0].toStdString());
        EXPECT_EQ("Undefined", fields[1].toStdString());
        // The note in the file is longer than the block by the 16-byte marker in front of it: 16 +
        // 417 = 433.
        EXPECT_EQ("433", fields[2].toStdString());
    }
}

TEST_F(MakerNote, ShortAndForeignValuesWrittenByTheTool)
{
    const QByteArray marker = QByteArray::fromHex("0d78f9549a0ac04988881fe8e570874a");
    struct Case {
        const char *what;
        QByteArray value;
    };
    // The first value ends right after the marker, the second has one byte of a block, and the
    // third is long enough for a marker but does not start with it. Each must load as no shapes.
    const Case cases[] = {
        {"marker only", marker},
        {"marker and one byte", marker + QByteArray(1, 1)},
        {"56 foreign bytes", QByteArray(56, 'N')},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        const QString path = dir.filePath("v.jpg");
        ASSERT_TRUE(QImage(16, 16, QImage::Format_RGB32).save(path));
        QStringList bytes;
        // The tool takes the value as decimal numbers from 0 to 255. Without the cast, a byte such
        // as 0xf9 would be written as -7 where char is signed.
        for (char b : c.value)
            bytes << QString::number(quint8(b));
        QProcess p;
        p.start("exiv2", {"-M", "set Exif.Photo.MakerNote Undefined " + bytes.join(' '), path});
        ASSERT_TRUE(p.waitForFinished(30000)) << c.what;
        ASSERT_EQ(0, p.exitCode()) << c.what;
        // Proves that the note really is in the file at its full size. Without this, an empty
        // result from load could simply mean that nothing had been written.
        ASSERT_EQ(QString("Exif.Photo.MakerNote Undefined %1").arg(c.value.size()),
                  toolLine(path).section(' ', 0, 2)) << c.what;
        double res = 7;
        EXPECT_TRUE(em().load(path, res).isEmpty()) << c.what;
        EXPECT_EQ(7, res) << c.what;
    }
}

TEST_F(MakerNote, RoundTripThroughImageFiles)
{
    QTemporaryDir dir;
    for (const char *ext : {"png", "jpg", "tif"}) {
        const QString path = dir.filePath(QString("still.") + ext);
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(QColor(10, 200, 30));
        ASSERT_TRUE(img.save(path, nullptr, 100)) << ext;
        // The picture is read back from the file before the note is added. JPEG loses detail on
        // saving, so comparing with img would fail even if save left the pixels alone.
        const QImage before(path);

        Shapes s;
        s.list << goldenRect();
        // Coordinates lose their fraction towards zero: (10.7, -3.2) returns as (10, -3). The
        // alpha of 40 set below is not kept either; the colour comes back opaque.
        s.list << shape(5, {{10.7, -3.2}, {40, 30}});
        s.list.last()->setColor(QColor(1, 2, 3, 40));
        s.list.last()->labelOffset_ = QPointF(-4.8, 7.9);
        s.list << shape(12, {{10, 10}, {100, 10}, {50, 60}});
        // This text shape gets no text and must come back with an empty one. The next has a
        // character of two UTF-16 units, which would show a count taken in characters instead of
        // units.
        s.list << shape(22, {{10, 10}, {60, 40}});
        s.list << shape(22, {{10, 10}, {60, 40}});
        s.list.last()->setText(QString::fromUtf8("a\xF0\x9F\x98\x80"));
        s.list << shape(23, {{30, 30}});
        static_cast<WxScaleBar *>(s.list.last())->m_fLength = 123.25;
        ASSERT_TRUE(em().save(path, 2e6, s.list)) << ext;
        EXPECT_EQ(before, QImage(path)) << ext;

        double res = 0;
        Shapes back;
        back.list = em().load(path, res);
        EXPECT_EQ(2e6, res);
        ASSERT_EQ(6, back.list.size()) << ext;
        EXPECT_EQ(0, back.list[0]->getType());
        EXPECT_EQ(QList<QPointF>({{100, 50}, {20, 10}}), back.list[0]->getPts());
        EXPECT_EQ(QColor(0x12, 0x34, 0x56), back.list[0]->getColor());
        EXPECT_EQ(3, back.list[0]->getPenWidth());
        EXPECT_EQ(QPointF(5, -2), back.list[0]->labelOffset_);
        EXPECT_EQ(QPointF(10, -3), back.list[1]->getPt(0));
        EXPECT_EQ(QColor(1, 2, 3), back.list[1]->getColor());
        EXPECT_EQ(QPointF(-4, 7), back.list[1]->labelOffset_);
        // The record of this kind stores a fourth, computed point; the decoder must give back only
        // the three that define the shape.
        EXPECT_EQ(3, back.list[2]->getPts().size());
        EXPECT_EQ("", back.list[3]->getText().toStdString());
        EXPECT_EQ(QString::fromUtf8("a\xF0\x9F\x98\x80"), back.list[4]->getText());
        // With a resolution in the block the fraction of the length survives. With resolution 0 it
        // is cut off, as the next test shows.
        EXPECT_NEAR(123.25, back.list[5]->getLength(), 123.25 * 1e-9);
    }
}

TEST_F(MakerNote, BarLengthAndEmptyLists)
{
    Shapes bar;
    bar.list << shape(23, {{30, 30}});
    static_cast<WxScaleBar *>(bar.list[0])->m_fLength = 77.9;
    QByteArray b = block(bar.list, 0);
    EXPECT_EQ(77, i32(b, 192 + 217));
    // Preset to 5 so that the 0 read afterwards must come from the block: a stored resolution of 0
    // is handed out like another value.
    double res = 5;
    Shapes back;
    back.list = decode(b, res);
    EXPECT_EQ(0, res);
    ASSERT_EQ(1, back.list.size());
    EXPECT_DOUBLE_EQ(77, back.list[0]->getLength());

    // An empty list: nothing at resolution 0; a record-less block at a resolution.
    QTemporaryDir dir;
    const QString path = dir.filePath("e.png");
    QImage(8, 8, QImage::Format_RGB32).save(path);
    EXPECT_TRUE(em().save(path, 0, {}));
    res = 9;
    EXPECT_TRUE(em().load(path, res).isEmpty());
    // The save at resolution 0 left no block to read, so res keeps its 9. The save after it writes
    // a header without records, and load then delivers 2e6 with an empty list.
    EXPECT_EQ(9, res);
    EXPECT_TRUE(em().save(path, 2e6, {}));
    EXPECT_TRUE(em().load(path, res).isEmpty());
    EXPECT_EQ(2e6, res);

    // These two kinds are not stored. The block is the bare header of 192 bytes, and the record
    // count at 56 is 0 although the list has two shapes.
    Shapes cross;
    cross.list << shape(25, {{1, 1}, {5, 1}}) << shape(26, {{1, 1}, {1, 5}});
    b = block(cross.list, 0);
    EXPECT_EQ(192, b.size());
    EXPECT_EQ(0, i32(b, 56));
}

TEST_F(MakerNote, OversizedNoteIsReportedNotLost)
{
    QTemporaryDir dir;
    Shapes curve;
    QList<QPointF> pts;
    // The remainders keep the points inside the 640 by 480 image while giving 9000 of them. At 8
    // bytes each after the first 201 bytes, the record takes 201 + 72000 = 72201 bytes, more than
    // the 65535 that the 16-bit length of a JPEG segment can express.
    for (int i = 0; i < 9000; ++i)
        pts << QPointF(i % 600, i % 400);
    curve.list << WxShapeFactory::createShape(17);
    curve.list[0]->setPts(pts);
    for (const char *ext : {"png", "jpg", "tif"}) {
        const QString path = dir.filePath(QString("big.") + ext);
        ASSERT_TRUE(QImage(64, 48, QImage::Format_RGB32).save(path));
        const bool tiff = QString(ext) == "tif";
        // save must answer false for PNG and JPEG and true for TIFF, where the curve is then read
        // back with its full number of points.
        EXPECT_EQ(tiff, em().save(path, 0, curve.list)) << ext;
        if (tiff) {
            double res = 0;
            Shapes back;
            back.list = em().load(path, res);
            ASSERT_EQ(1, back.list.size());
            EXPECT_EQ(9000, back.list[0]->getPts().size());
        }
    }
}

TEST_F(MakerNote, ForeignAndMissingNotes)
{
    QTemporaryDir dir;
    // One value of res serves the failing calls on the missing file and the bitmap: none of them
    // may touch it, and the foreign note at the end must not either.
    double res = 7;
    EXPECT_TRUE(em().load(dir.filePath("missing.png"), res).isEmpty());
    const QString bmp = dir.filePath("x.bmp");
    QImage(8, 8, QImage::Format_RGB32).save(bmp);
    EXPECT_TRUE(em().load(bmp, res).isEmpty());
    EXPECT_FALSE(em().save(bmp, 2e6, {}));
    EXPECT_EQ(7, res);

    // A maker note that does not start with our marker (another maker's): TIFF keeps no
    // checksum, so the marker can be changed in place.
    const QString tif = dir.filePath("foreign.tif");
    QImage(8, 8, QImage::Format_RGB32).save(tif);
    Shapes s;
    s.list << goldenRect();
    ASSERT_TRUE(em().save(tif, 2e6, s.list));
    QFile f(tif);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // Eight bytes of the marker are enough to find the note. Only one byte is changed, so the file
    // keeps its length and its offsets stay valid.
    const int at = bytes.indexOf(QByteArray::fromHex("0d78f9549a0ac049"));
    ASSERT_GE(at, 0);
    bytes[at] = 0x0e;
    // readAll leaves the position at the end of the file, so without this step the bytes would be
    // appended instead of replacing the old ones.
    f.seek(0);
    f.write(bytes);
    f.close();
    EXPECT_TRUE(em().load(tif, res).isEmpty());
    EXPECT_EQ(7, res);
}

// A block holding one golden rectangle followed by the given extra record bytes.
QByteArray withRecords(const QList<QByteArray> &records, qint32 count)
{
    Shapes none;
    // Starts from a block without records, so it holds just the records passed in. count is
    // written independently of them, which lets a test claim more or fewer than there are. The
    // digest and the total at 32 stay those of the bare header.
    QByteArray b = block(none.list, 2e6);
    for (const QByteArray &r : records)
        b += r;
    setI32(b, 56, count);
    return b;
}

// Cutting off the 192 header bytes leaves the 225 bytes of the record.
QByteArray rectRecord()
{
    Shapes s;
    s.list << goldenRect();
    return block(s.list, 0).mid(192);
}

// size is what the record claims and bytes is what it really has, so the two can be made to
// disagree. The rest is zero.
QByteArray record(qint32 size, qint32 kind, int bytes)
{
    QByteArray r(bytes, 0);
    setI32(r, 0, size);
    setI32(r, 4, kind);
    return r;
}

TEST_F(MakerNote, HostileBlocksDecodeSafely)
{
    const QByteArray rect = rectRecord();
    QByteArray polyHuge = record(201, 6, 201);
    // At 8 bytes a point, 0x20000000 points need exactly 2^32 bytes. Calculated in 32 bits that is
    // 0, so a bounds check done that way would let the count through.
    setI32(polyHuge, 197, 0x20000000);
    QByteArray polyNeg = record(201, 6, 201);
    setI32(polyNeg, 197, -1);
    QByteArray textHuge = record(305, 7, 305);
    setI32(textHuge, 297, qint32(0xFFFFFFFF));
    QByteArray lineSel = rect;
    setI32(lineSel, 197, 9);
    QByteArray par = record(297, 8, 297);
    setI32(par, 197, 7);
    QByteArray shortRect = rect.left(224);
    // One byte less than a rectangle record needs. The claimed size matches the bytes present, so
    // the decoder has to compare it with what the kind requires.
    setI32(shortRect, 0, 224);
    QByteArray farPoint = record(201, 0, 201);
    setI32(farPoint, 8, 2147483647);
    // u = 3 units and no terminating zero: 197 + 104 + 6 bytes.
    QByteArray textAbc = record(307, 7, 307);
    setI32(textAbc, 297, 3);
    // The literal has a seventh byte, its own terminator, which is left out on purpose. The text
    // then ends exactly where the block ends, so a decoder looking for a zero would read beyond
    // it.
    std::memcpy(textAbc.data() + 301, "a\0b\0c\0", 6);

    struct Case {
        const char *what;
        QByteArray bytes;
        int shapes;
        // Tells whether the header was accepted. Only the block of 191 bytes, one short of a
        // header, leaves res at its preset 5; in the other cases the resolution is taken even if
        // no shape is.
        bool resTaken;
    };
    const QByteArray golden = withRecords({rect}, 1);
    // A damaged record must not cost the good one before it: with a second record of size 0, -225
    // or the maximum, the first rectangle still comes back. An unknown kind with a usable size is
    // stepped over, so the rectangle behind it is found. A count beyond the data ends with the
    // data.
    const QList<Case> cases = {
        {"191 bytes", golden.left(191), 0, false},
        {"count 0", withRecords({rect}, 0), 0, true},
        {"count -1", withRecords({rect}, -1), 0, true},
        {"count max", withRecords({rect}, 0x7FFFFFFF), 1, true},
        {"size 0 after", withRecords({rect, record(0, 3, 225)}, 2), 1, true},
        {"size -225 after", withRecords({rect, record(-225, 3, 225)}, 2), 1, true},
        {"size max after", withRecords({rect, record(0x7FFFFFFF, 3, 225)}, 2), 1, true},
        {"cut in record", golden.left(192 + 100), 0, true},
        {"unknown kind first", withRecords({record(225, 99, 225), rect}, 2), 1, true},
        {"size 224", withRecords({shortRect}, 1), 0, true},
        {"line selector 9", withRecords({lineSel}, 1), 0, true},
        {"parallel selector 7", withRecords({par}, 1), 0, true},
        {"polygon n huge", withRecords({polyHuge}, 1), 0, true},
        {"polygon n -1", withRecords({polyNeg}, 1), 0, true},
        {"text u max", withRecords({textHuge}, 1), 0, true},
        {"point far away", withRecords({farPoint}, 1), 0, true},
        {"text without zero", withRecords({textAbc}, 1), 1, true},
    };
    for (const Case &c : cases) {
        double res = 5;
        Shapes back;
        back.list = decode(c.bytes, res);
        EXPECT_EQ(c.shapes, back.list.size()) << c.what;
        EXPECT_EQ(c.resTaken ? 2e6 : 5, res) << c.what;
        if (QString(c.what) == "text without zero" && back.list.size() == 1) {
            EXPECT_EQ("abc", back.list[0]->getText().toStdString());
        }
    }
}

TEST_F(MakerNote, SeededMutationsNeverCrash)
{
    Shapes all;
    const QList<QPointF> pts = {{10, 10}, {60, 20}, {30, 50}, {80, 60},
                                {15, 70}, {90, 90}, {40, 100}, {70, 110}};
    for (int t = 0; t <= 23; ++t) {
        WxShape *s = WxShapeFactory::createShape(t);
        // Gives each kind a suitable number of points: one for types 7 and 23, eight for 11, six
        // for 20 and four for the rest. pts has eight entries, so more than eight would run past
        // it.
        const int n = t == 7 || t == 23 ? 1 : t == 11 ? 8 : t == 20 ? 6 : 4;
        for (int i = 0; i < n; ++i)
            s->setPt(i, pts[i]);
        if (t == 22)
            s->setText("text");
        all.list << s;
    }
    const QByteArray base = block(all.list, 2e6);
    // The seed is fixed and the output of mt19937 is laid down by the C++ standard, so a failing
    // round can be repeated.
    std::mt19937 rng(40);
    const qint32 specials[] = {0, -1, 0x7FFFFFFF, qint32(0x80000000)};
    for (int round = 0; round < 20000; ++round) {
        // Each round damages a fresh copy, so changes do not pile up over the rounds.
        QByteArray b = base;
        switch (rng() % 3) {
        case 0:
            for (int k = 0; k < 4; ++k)
                b[int(rng() % b.size())] = char(rng());
            break;
        case 1:
            b.truncate(int(rng() % b.size()));
            break;
        default:
            // The remainder is at most size - 5, and clearing the two low bits only lowers it, so
            // the four bytes stay inside the block. Multiples of four hit the header fields from
            // 32 to 60 squarely, among them the record count at 56.
            setI32(b, int(rng() % (b.size() - 4)) & ~3, specials[rng() % 4]);
            break;
        }
        double res = 0;
        Shapes back;
        back.list = decode(b, res);
    }
    // There is nothing to compare: the test passes when the 20000 decodings return. A read past
    // the end of the bytes would hit the guard in decode.
    SUCCEED();
}

TEST_F(MakerNote, BurnDrawsOnlyVisibleShapesWithoutFocusMarks)
{
    // Matches the size of the picture below instead of the 640 by 480 set by the fixture.
    imageSize(100, 50);
    QImage img(100, 50, QImage::Format_RGB32);
    img.fill(Qt::white);
    Shapes s;
    s.list << shape(0, {{10, 10}, {90, 40}});
    s.list[0]->setColor(Qt::blue);
    s.list[0]->setPenWidth(3);
    s.list[0]->labelShow_.flags = 0;
    s.list[0]->setFocused(true);
    s.list << shape(5, {{0, 25}, {99, 25}});
    s.list[1]->setVisible(false);
    s.list << shape(24, {{50, 0}, {50, 49}});
    // A view offset left over from the screen would move the drawing by 7 pixels. burn has to draw
    // without it, and the test expects it to be zero afterwards, not restored.
    WxShape::m_offset = QPointF(7, 7);
    em().burn(s.list, img);
    EXPECT_EQ(QPointF(0, 0), WxShape::m_offset);
    EXPECT_FALSE(s.list[0]->isFocused());
    // On the top edge of the rectangle, which runs from (10, 10) to (90, 40), so the shape really
    // was drawn.
    EXPECT_EQ(QColor(Qt::blue), img.pixelColor(50, 10));
    // No handle around the corner, no hidden line, no segment.
    EXPECT_EQ(QColor(Qt::white), img.pixelColor(5, 5));
    // Here the invisible line and the type 24 shape cross inside the rectangle, so one pixel tests
    // both.
    EXPECT_EQ(QColor(Qt::white), img.pixelColor(50, 25));
    // Above the rectangle only the type 24 shape could have left a mark; at (95, 25), right of the
    // rectangle, only the invisible line could.
    EXPECT_EQ(QColor(Qt::white), img.pixelColor(50, 3));
    EXPECT_EQ(QColor(Qt::white), img.pixelColor(95, 25));

    QImage untouched = img;
    em().burn({}, img);
    EXPECT_EQ(untouched, img);
}

} // namespace
} // namespace calvex::test
