/*
 * Turns a GDesc into the byte string a camera would send, one field after another through an
 * append-only, low-byte-first writer. The order of the writes is the wire format, so moving,
 * adding or dropping one shifts what a parser reads after it. Texts and lists carry their own
 * lengths, and the descriptor version decides which of the later parts appear. Separate functions
 * put the four-byte answer header in front of a blob and supply a filled-in descriptor that a test
 * can alter before building.
 */
#include "tests/support/gige_emu/desc_builder.h"

#include "camlib/api/calvexcam_types.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace calvex::test
{

namespace
{

// Holds the options by reference, so they must outlive the writer.
class Writer
{
public:
    explicit Writer(const BlobOptions &opt) : opt_(opt) {}
    std::vector<uint8_t> out;

    void u8(uint8_t v) { out.push_back(v); }
    // Low byte first: 0x1234 goes out as 34 12. The wider integers are built from this one and so
    // keep the same order on any host.
    void u16(uint16_t v)
    {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v)
    {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void u64(uint64_t v)
    {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    void f32(float f)
    {
        // The bit pattern is copied, as a cast would convert the value: 1.0f is 0x3F800000 and
        // goes out as 00 00 80 3F.
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    void f64(double d)
    {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        u64(v);
    }
    // Writes a capacity byte, a length byte and then as many bytes as the capacity says,
    // zero-padded. "1.0" with a slack of 2 gives 5, 3, the three characters and two zeros; the
    // same text unset gives 5, 0xFF and five bytes of 0xFF.
    void text(const char *field, const std::string &s)
    {
        const bool unset = std::find(opt_.unsetTexts.begin(), opt_.unsetTexts.end(), field) !=
                           opt_.unsetTexts.end();
        // The limit of 254 keeps a real length from being read as the 0xFF marker; longer text is
        // cut.
        const size_t cap = std::min<size_t>(s.size() + opt_.textSlack, 254);
        u8(uint8_t(cap));
        u8(unset ? 0xFF : uint8_t(std::min(s.size(), cap)));
        for (size_t i = 0; i < cap; ++i)
            u8(unset ? 0xFF : i < s.size() ? uint8_t(s[i]) : 0);
    }
    void addr16(const std::string &dotted)
    {
        uint8_t b[16] = {};
        unsigned a[4];
        if (std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3]) == 4) {
            for (int i = 0; i < 4; ++i)
                b[i] = uint8_t(a[i]);
        }
        for (uint8_t v : b)
            u8(v);
    }
    // A counted list: the body built by fill, its length and the item count in front.
    template <class Fn>
    void list(size_t n, Fn fill)
    {
        // Kept as an index, since the vector may reallocate while fill runs; this also lets lists
        // nest. The length is patched in afterwards and covers the body only: three 32-bit items
        // give length 12 and count 3.
        const size_t head = out.size();
        u16(0);
        u8(uint8_t(n));
        const size_t body = out.size();
        fill();
        const size_t len = out.size() - body;
        out[head] = uint8_t(len);
        out[head + 1] = uint8_t(len >> 8);
    }

private:
    const BlobOptions &opt_;
};

} // namespace

std::vector<uint8_t> BuildDescriptorBlob(const gige::GDesc &d, const BlobOptions &opt)
{
    Writer w(opt);
    w.u8(d.version);
    w.text("id", d.id);
    w.text("sn", d.sn);
    w.text("name", d.name);
    w.text("pdate", d.pdate);
    for (uint8_t b : d.mac)
        w.u8(b);
    w.u8(d.ipmode);
    w.addr16(d.ip);
    w.addr16(d.addr2);
    w.addr16(d.addr3);
    w.u64(d.flags);
    w.u32(d.featureflags);
    w.f32(d.xpixsz);
    w.f32(d.ypixsz);
    for (uint8_t v : {d.ioctrol, d.bayer, d.hdroffset, d.defres, d.deffmt})
        w.u8(v);
    for (uint16_t v : d.wbgain)
        w.u16(v);
    for (double v : d.matrix)
        w.f64(v);
    w.u16(d.ctrlport);
    w.u16(d.streamport);
    w.list(d.flashzones.size(), [&] {
        for (uint32_t z : d.flashzones)
            w.u32(z);
    });
    w.u32(d.flashblock);
    w.u32(d.eepromsize);
    w.text("model", d.model);
    w.text("oem", d.oem);
    w.text("fwver", d.fwver);
    w.text("hwver", d.hwver);
    w.text("fpgaver", d.fpgaver);
    for (uint16_t v : d.roifactor)
        w.u16(v);
    for (uint16_t v : d.roimin)
        w.u16(v);
    w.list(d.ispoffset.size(), [&] {
        for (uint16_t v : d.ispoffset)
            w.u16(v);
    });
    w.u32(d.vminmargin);
    w.u32(d.sensorclock);
    w.u32(d.vminmax);
    w.u64(d.trigtimeout);
    w.u32(d.trigtimeout3);
    w.u32(uint32_t(d.extrabytes));
    w.u32(uint32_t(d.aeinterval));
    w.f64(d.tsclock);
    w.list(d.frameinfo.size(), [&] {
        for (const gige::GFrameInfo &f : d.frameinfo) {
            w.u16(f.id);
            w.u16(uint16_t(f.offset));
        }
    });
    w.list(d.res.size(), [&] {
        for (const gige::GResEntry &r : d.res) {
            for (uint32_t v : {r.width, r.height, r.fps, r.binNum, r.binDen, r.linetime[0],
                               r.linetime[1], r.framelines, r.framepixels})
                w.u32(v);
            w.list(r.timingfactor.size(), [&] {
                for (uint32_t v : r.timingfactor)
                    w.u32(v);
            });
            // The version changes the layout inside each entry too, so a version 1 blob has no
            // format list here even when formats is filled.
            if (d.version >= 2)
                w.list(r.formats.size(), [&] {
                    for (uint8_t v : r.formats)
                        w.u8(v);
                });
        }
    });
    w.list(d.para.size(), [&] {
        for (const gige::GParaEntry &p : d.para) {
            w.u32(p.code);
            w.u32(uint32_t(p.min));
            w.u32(uint32_t(p.max));
            w.u32(uint32_t(p.def));
        }
    });
    if (d.version >= 2) {
        w.list(d.roin.size(), [&] {
            for (uint16_t v : d.roin)
                w.u16(v);
        });
        w.text("mcuver", d.mcuver);
    }
    if (d.version == 3)
        w.list(d.pixelformats.size(), [&] {
            for (uint8_t v : d.pixelformats)
                w.u8(v);
        });
    // The magic closes the blob, behind whichever parts the version let through.
    w.u8(uint8_t(opt.magic[0]));
    w.u8(uint8_t(opt.magic[1]));
    return w.out;
}

std::vector<uint8_t> BuildDiscoveryAnswer(const std::vector<uint8_t> &blob)
{
    std::vector<uint8_t> p(4 + blob.size());
    p[0] = 'X';
    p[1] = 'W';
    p[3] = 'B';
    std::copy(blob.begin(), blob.end(), p.begin() + 4);
    return p;
}

gige::GDesc ValidDesc(const std::string &id, const std::string &model)
{
    gige::GDesc d;
    d.version = 3;
    d.id = id;
    d.sn = "SN-" + id;
    d.name = "";
    d.pdate = "20240131";
    const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30};
    std::memcpy(d.mac, mac, 6);
    d.ipmode = 1;
    d.addr2 = "255.0.0.0";
    d.addr3 = "127.0.0.254";
    d.flags = MODEL_FLAG_CMOS | MODEL_FLAG_RAW8 | MODEL_FLAG_ROI_HARDWARE | MODEL_FLAG_GIGE2;
    d.xpixsz = 2.4f;
    d.ypixsz = 2.4f;
    d.bayer = 1;
    d.deffmt = RAW8;
    d.wbgain[0] = d.wbgain[1] = d.wbgain[2] = 256;
    // Indexes 0, 4 and 8 are the diagonal of the 3 by 3 matrix, so this is the identity.
    for (int i = 0; i < 9; ++i)
        d.matrix[i] = i % 4 == 0 ? 1.0 : 0.0;
    d.flashzones = {65536, 65536, 131072};
    d.flashblock = 65536;
    d.eepromsize = 4096;
    d.model = model;
    d.oem = "";
    d.fwver = "1.0";
    d.hwver = "2.0";
    d.fpgaver = "3.0";
    d.roifactor[0] = d.roifactor[1] = d.roifactor[2] = d.roifactor[3] = 2;
    d.roimin[0] = d.roimin[1] = 16;
    d.trigtimeout = 102 | uint64_t(4000) << 32; // 102 % of the exposure plus 4000 ms
    d.trigtimeout3 = 8000;
    d.tsclock = 1000.0;
    // The emulator counts these offsets back from the end of the frame: item 1 takes 8 bytes from
    // 16 before the end, and item 0 starts right after it at 8.
    d.frameinfo = {{0, 8}, {1, 16}};
    gige::GResEntry full;
    full.width = 1920;
    full.height = 1080;
    full.fps = 60;
    full.binNum = full.binDen = 1;
    full.timingfactor = {1, 2};
    full.formats = {RAW8};
    // Copied once full is complete, so the half-size entry inherits its rate, timing factors and
    // formats; only the size and binNum differ.
    gige::GResEntry half = full;
    half.width = 960;
    half.height = 540;
    half.binNum = 2;
    d.res = {full, half};
    d.para = {{11, 10, 1000000, 10000}, {12, 100, 1600, 100}, {15, 0, 3, 1}};
    d.roin = {4, 2, 2, 2, 2};
    d.mcuver = "4.0";
    d.pixelformats = {RAW8, RAW10};
    return d;
}

} // namespace calvex::test
