/*
 * Translates between structures and the byte layouts exchanged with a camera, and counts relevant
 * changes in a netlink buffer, without touching a socket or keeping state between calls. Outgoing
 * packets start with the bytes 'X' and 'W', a session byte and a type letter; requests add a
 * sequence number and a code, 12 bytes in all. Incoming packets are first split by ParsePacket,
 * and ExtractGetAnswer then cuts the useful bytes out of an answer according to its code.
 * Descriptor blobs carry no field offsets, so they are read strictly in order through a bounded
 * cursor whose failure is checked once at the end.
 */
#include "camlib/gige/gige_packet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace calvex::gige
{

namespace
{

constexpr uint32_t kCoalescable[] = {9,  10, 11, 12, 15, 4112, 4113, 18, 19, 20, 21,
                                     22, 23, 24, 25, 26, 27, 4124, 4125, 4126, 32, 33,
                                     38, 43, 44, 45, 46, 47, 48, 49, 50, 53, 54,
                                     55, 56, 60, 63, 67, 71, 72, 81, 83, 85, 86};
constexpr uint32_t kCached[] = {34, 0x1023, 0x1024, 0x1025, 0x1034, 0x101F};

// A bounded cursor over the blob: every read checks what is left first.
class Reader
{
public:
    Reader(const uint8_t *p, size_t len) : p_(p), len_(len) {}

    size_t pos() const { return pos_; }
    // Cannot wrap below zero: pos_ moves only after a check that the bytes are there, so it stays
    // at or below len_.
    size_t left() const { return len_ - pos_; }
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

    bool bytes(void *out, size_t n)
    {
        // Failure is sticky. After one short read every later read fails too, copies nothing and
        // leaves the position alone, so the integer and float readers return 0 and a parser can
        // run straight through and test ok() once.
        if (!ok_ || left() < n)
            return ok_ = false;
        std::memcpy(out, p_ + pos_, n);
        pos_ += n;
        return true;
    }
    uint8_t u8()
    {
        uint8_t v = 0;
        bytes(&v, 1);
        return v;
    }
    uint16_t u16()
    {
        uint8_t b[2] = {};
        bytes(b, 2);
        return rd16(b);
    }
    uint32_t u32()
    {
        uint8_t b[4] = {};
        bytes(b, 4);
        return rd32(b);
    }
    uint64_t u64()
    {
        uint8_t b[8] = {};
        bytes(b, 8);
        return rd64(b);
    }
    float f32()
    {
        const uint32_t v = u32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    double f64()
    {
        const uint64_t v = u64();
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }

    // Capacity c, length l, c bytes; l = 0xFF leaves the text empty ("not set").
    void text(std::string &out)
    {
        out.clear();
        if (!ok_ || left() < 2)
            return fail();
        // Example: bytes 4, 2, 'A', 'B', 0, 0 give "AB" and move the cursor by 6. The capacity,
        // not the length, decides where the next field starts.
        const uint8_t c = p_[pos_], l = p_[pos_ + 1];
        if (left() - 2 < c)
            return fail();
        const uint8_t *d = p_ + pos_ + 2;
        if (l == 0xFF) {
            // An unset text with room for data must also have 0xFF as its first data byte;
            // otherwise the blob is rejected.
            if (c > 0 && d[0] != 0xFF)
                return fail();
        } else if (l > c) {
            return fail();
        } else {
            out.assign(reinterpret_cast<const char *>(d), l);
        }
        pos_ += 2 + size_t(c);
    }

    // A counted list: u16 L, u8 n, L body bytes. The n items are read from the body start
    // as far as the blob allows (a short body lends the following bytes); an item cut short
    // ends the reading and the rest stay default. readItem reads one item through a sub
    // reader and returns false when it was cut short.
    template <class T, class Fn>
    void list(std::vector<T> &out, Fn readItem)
    {
        out.clear();
        if (!ok_ || left() < 3)
            return fail();
        const uint16_t bodyLen = rd16(p_ + pos_);
        const uint8_t n = p_[pos_ + 2];
        if (left() - 3 < bodyLen)
            return fail();
        const size_t body = pos_ + 3;
        out.resize(n);
        // The sub reader runs to the end of the blob rather than the end of the body, and has its
        // own failure flag, so a cut-short item does not fail the outer parse.
        Reader items(p_ + body, len_ - body);
        for (uint8_t i = 0; i < n; ++i) {
            T item{};
            // The partly read item is dropped. The list keeps its n entries, with this one and
            // those after it at their defaults.
            if (!readItem(items, item) || !items.ok())
                break;
            out[i] = std::move(item);
        }
        // The declared body length alone sets the next field's position, however many bytes the
        // items used. With L = 4 and two 4-byte items, the second item borrows the following
        // bytes, yet the cursor still moves on by only 4.
        pos_ = body + bodyLen;
    }

private:
    const uint8_t *p_;
    size_t len_;
    size_t pos_ = 0;
    bool ok_ = true;
};

void address16(Reader &r, std::string &out)
{
    uint8_t b[16] = {};
    if (!r.bytes(b, 16))
        return;
    out.clear();
    for (uint8_t v : b) {
        if (v) {
            out = DottedIp(b);
            break;
        }
    }
}

bool readU8(Reader &r, uint8_t &v)
{
    v = r.u8();
    return r.ok();
}
bool readU16(Reader &r, uint16_t &v)
{
    v = r.u16();
    return r.ok();
}
bool readU32(Reader &r, uint32_t &v)
{
    v = r.u32();
    return r.ok();
}

// The common start of a descriptor, shared by the short and the full parse, so a change here
// affects both.
void identity(Reader &r, GDesc &d)
{
    d.version = r.u8();
    r.text(d.id);
    r.text(d.sn);
    r.text(d.name);
    r.text(d.pdate);
    r.bytes(d.mac, 6);
}

} // namespace

bool isCoalescable(uint32_t code)
{
    return std::find(std::begin(kCoalescable), std::end(kCoalescable), code) !=
           std::end(kCoalescable);
}

bool isCachedCode(uint32_t code)
{
    return std::find(std::begin(kCached), std::end(kCached), code) != std::end(kCached);
}

std::string DottedIp(const uint8_t *b)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

bool ParseIdentity(const uint8_t *blob, size_t len, GDesc &desc)
{
    // Reads only the leading fields and accepts any version byte. On false, desc may already hold
    // the fields read before the blob ran out.
    Reader r(blob, len);
    identity(r, desc);
    return r.ok();
}

int ParseDescriptor(const uint8_t *blob, size_t len, GDesc &d)
{
    // The version decides which optional fields follow, so an unknown one is refused before d is
    // touched.
    if (!blob || len < 1 || blob[0] < 1 || blob[0] > 3)
        return -1;
    // The order of the reads below is the format itself. Adding, removing or swapping one shifts
    // every later field.
    Reader r(blob, len);
    identity(r, d);
    d.ipmode = r.u8();
    uint8_t cfgip[16];
    r.bytes(cfgip, 16); // not kept
    address16(r, d.addr2);
    address16(r, d.addr3);
    d.flags = r.u64();
    d.featureflags = r.u32();
    d.xpixsz = r.f32();
    d.ypixsz = r.f32();
    d.ioctrol = r.u8();
    d.bayer = r.u8();
    d.hdroffset = r.u8();
    d.defres = r.u8();
    d.deffmt = r.u8();
    for (uint16_t &v : d.wbgain)
        v = r.u16();
    for (double &v : d.matrix)
        v = r.f64();
    d.ctrlport = r.u16();
    d.streamport = r.u16();
    r.list(d.flashzones, readU32);
    d.flashblock = r.u32();
    d.eepromsize = r.u32();
    r.text(d.model);
    r.text(d.oem);
    r.text(d.fwver);
    r.text(d.hwver);
    r.text(d.fpgaver);
    for (uint16_t &v : d.roifactor)
        v = r.u16();
    for (uint16_t &v : d.roimin)
        v = r.u16();
    r.list(d.ispoffset, readU16);
    d.vminmargin = r.u32();
    d.sensorclock = r.u32();
    d.vminmax = r.u32();
    d.trigtimeout = r.u64();
    d.trigtimeout3 = r.u32();
    d.extrabytes = int32_t(r.u32());
    d.aeinterval = int32_t(r.u32());
    d.tsclock = r.f64();
    r.list(d.frameinfo, [](Reader &s, GFrameInfo &f) {
        f.id = s.u16();
        // The cast restores the sign: 0xFFFE on the wire becomes -2.
        f.offset = int16_t(s.u16());
        return s.ok();
    });
    const uint8_t version = d.version;
    r.list(d.res, [version](Reader &s, GResEntry &e) {
        e.width = s.u32();
        e.height = s.u32();
        e.fps = s.u32();
        e.binNum = s.u32();
        e.binDen = s.u32();
        e.linetime[0] = s.u32();
        e.linetime[1] = s.u32();
        e.framelines = s.u32();
        e.framepixels = s.u32();
        s.list(e.timingfactor, readU32);
        // Entries follow one another without a length of their own, so reading this list for
        // version 1, which lacks it, would misplace all later entries.
        if (version >= 2)
            s.list(e.formats, readU8);
        return s.ok();
    });
    r.list(d.para, [](Reader &s, GParaEntry &e) {
        e.code = s.u32();
        e.min = int32_t(s.u32());
        e.max = int32_t(s.u32());
        e.def = int32_t(s.u32());
        return s.ok();
    });
    // Version 1 goes straight to the closing two bytes, version 2 adds these two fields, and
    // version 3 adds the pixel format list as well.
    if (version >= 2) {
        r.list(d.roin, readU16);
        r.text(d.mcuver);
    }
    if (version == 3)
        r.list(d.pixelformats, readU8);
    r.bytes(d.magic, 2);
    // Returns the number of bytes consumed, so trailing bytes are allowed. On -1, d can be partly
    // filled and should not be used.
    return r.ok() ? int(r.pos()) : -1;
}

// The first matching branch decides the layout, so the special codes must stay ahead of the
// general forms. The text and 1300-byte block layouts apply only to type 'P'; the same codes with
// another type fall through to the later branches. The EEPROM and zone writes are sent as 'P'
// whatever type was passed.
std::vector<uint8_t> BuildRequest(uint8_t type, uint8_t session, uint32_t seq, uint32_t code,
                                  const uint32_t val[4], const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> p;
    const size_t n = payload.size();
    // Sizes and zeroes the whole packet, so it has to run before other fields are written. The
    // zeroes also pad a payload shorter than its fixed area.
    auto header = [&](size_t size, uint8_t t) {
        p.assign(size, 0);
        p[0] = 'X';
        p[1] = 'W';
        p[2] = session;
        p[3] = t;
        wr32(&p[4], seq);
        wr32(&p[8], code);
    };
    if (type == 'P' && isTextCode(code)) {
        header(1300, 'P');
        wr32(&p[12], val[0]);
        wr32(&p[16], val[1]);
        p[20] = uint8_t(n);
        std::memcpy(&p[21], payload.data(), std::min<size_t>(n, 1279));
    } else if (type == 'P' && (code == kCodeBlock1300 || code == kCodeEepromBlock)) {
        header(1300, 'P');
        wr32(&p[12], val[0]);
        wr32(&p[16], val[1]);
        // The limit is what the fixed packet has left: 1300 - 20 = 1280. The other fixed layouts
        // follow the same sum, such as 1040 - 16 = 1024.
        std::memcpy(&p[20], payload.data(), std::min<size_t>(n, 1280));
    } else if (code == kCodeEepromWrite) {
        header(1040, 'P');
        wr32(&p[12], val[0]);
        std::memcpy(&p[16], payload.data(), std::min<size_t>(n, 1024));
    } else if (isZoneWrite(code)) {
        header(1044, 'P');
        wr32(&p[12], val[0]);
        wr32(&p[16], val[1]);
        std::memcpy(&p[20], payload.data(), std::min<size_t>(n, 1024));
    } else if (n == 0) {
        // Without payload all four values travel as words: 12 + 4 * 4 = 28 bytes.
        header(28, type);
        for (int i = 0; i < 4; ++i)
            wr32(&p[12 + 4 * i], val[i]);
    } else if (val[1] != 0) {
        // A non-zero second value selects a form with both values squeezed into one byte each
        // before the payload. Values 3 and 2 with 5 payload bytes make a 19-byte packet with 3 at
        // offset 12 and 2 at 13.
        header(14 + n, type);
        p[12] = uint8_t(val[0]);
        p[13] = uint8_t(val[1]);
        std::memcpy(&p[14], payload.data(), n);
    } else {
        // The plain form sends none of the values, and a payload above the limit is cut without
        // notice.
        const size_t m = std::min(n, kMaxPlainPayload);
        header(12 + m, type);
        std::memcpy(&p[12], payload.data(), m);
    }
    return p;
}

std::vector<uint8_t> BuildOpenClose(uint8_t session, bool open)
{
    std::vector<uint8_t> p(kMinWire, 0);
    p[0] = 'X';
    p[1] = 'W';
    p[2] = session;
    p[3] = open ? 'O' : 'C';
    return p;
}

std::vector<uint8_t> BuildHeartbeat(uint8_t session)
{
    // Only the header: the sequence number stays 0 and no payload follows.
    std::vector<uint8_t> p(12, 0);
    p[0] = 'X';
    p[1] = 'W';
    p[2] = session;
    p[3] = 'P';
    wr32(&p[8], kCodeHeartbeat);
    return p;
}

std::vector<uint8_t> BuildDiscovery()
{
    // The session byte stays 0, a value that NextSessionByte does not hand out.
    std::vector<uint8_t> p(kMinWire, 0);
    p[0] = 'X';
    p[1] = 'W';
    p[3] = 'B';
    return p;
}

std::vector<uint8_t> BuildAck(const uint8_t *packet, size_t len)
{
    if (len < 12)
        return {};
    // Copying the header returns the session, sequence number and code exactly as received; only
    // the type letter changes. Input shorter than a header gives an empty vector.
    std::vector<uint8_t> p(packet, packet + 12);
    p[3] = 'A';
    return p;
}

std::vector<uint8_t> BuildNetCfgRequest(uint32_t seq, uint32_t code,
                                        const std::vector<uint8_t> &payload)
{
    const size_t m = std::min(payload.size(), kMaxPlainPayload);
    // Laid out like the plain request form, except that the session byte stays 0.
    std::vector<uint8_t> p(12 + m, 0);
    p[0] = 'X';
    p[1] = 'W';
    p[3] = 'P';
    wr32(&p[4], seq);
    wr32(&p[8], code);
    std::memcpy(&p[12], payload.data(), m);
    return p;
}

std::vector<uint8_t> NetCfgMacPayload(const uint8_t newMac[6], const uint8_t curMac[6])
{
    std::vector<uint8_t> p(12);
    // The new address goes first and the current one second; swapping them would still give a
    // well-formed packet.
    std::memcpy(&p[0], newMac, 6);
    std::memcpy(&p[6], curMac, 6);
    return p;
}

std::vector<uint8_t> NetCfgIpPayload(const uint8_t cfg[kNetCfgSize], const uint8_t curMac[6])
{
    // The record holds host-order words; the wire wants network order.
    auto netOrder = [](const uint8_t *hostWord, uint8_t *out) {
        uint32_t v;
        // The words sit at odd offsets in the record, so they are copied out rather than read
        // through a pointer. The shifts then work on any host: 0xC0A8010A goes out as C0 A8 01 0A,
        // that is 192.168.1.10.
        std::memcpy(&v, hostWord, 4);
        for (int i = 0; i < 4; ++i)
            out[i] = uint8_t(v >> (24 - 8 * i));
    };
    std::vector<uint8_t> p(15);
    netOrder(cfg + 1, &p[0]);
    std::memcpy(&p[4], curMac, 6);
    netOrder(cfg + 33, &p[10]);
    p[14] = cfg[0];
    return p;
}

PacketCheck ParsePacket(const uint8_t *p, size_t len, GPacket &out)
{
    // Resetting first means no field survives from an earlier packet. On success out.data points
    // into the caller's buffer, so it is valid only as long as that buffer is.
    out = GPacket{};
    if (!p || len < 4 || p[0] != 'X' || p[1] != 'W')
        return PacketCheck::NotOurs;
    out.type = char(p[3]);
    out.session = p[2];
    switch (out.type) {
    case 'O':
    case 'C':
        out.openStatus = out.type == 'O' && len > 4 ? p[4] : 0;
        return PacketCheck::Ok;
    case 'R':
    case 'r':
    case 'E':
    case 'N': {
        // The minimum also protects the subtraction below: it is never less than dataAt, so
        // dataLen cannot wrap. An 'R' of exactly 12 bytes is valid with no data.
        const size_t minimum = out.type == 'r' ? 16 : out.type == 'N' ? 28 : 12;
        if (len < minimum)
            return PacketCheck::Malformed;
        out.seq = rd32(p + 4);
        out.code = rd32(p + 8);
        size_t dataAt = 12;
        if (out.type == 'r') {
            out.result = int32_t(rd32(p + 12));
            dataAt = 16;
        } else if (out.type == 'N') {
            // dataAt stays 12 for 'N', so the data still begins with this value, unlike 'r', whose
            // result word is skipped.
            out.value = int32_t(rd32(p + 12));
        }
        out.data = p + dataAt;
        out.dataLen = len - dataAt;
        return PacketCheck::Ok;
    }
    // An unknown type is reported as Ok with only type and session filled in, leaving the caller
    // to decide by the type.
    default:
        return PacketCheck::Ok;
    }
}

bool ExtractGetAnswer(uint32_t code, uint32_t val0, const std::vector<uint8_t> &a,
                      std::vector<uint8_t> &out)
{
    out.clear();
    // Does no bounds check of its own, so every caller must first have verified the size of the
    // answer.
    auto take = [&](size_t at, size_t n) {
        out.assign(a.begin() + long(at), a.begin() + long(at + n));
        return true;
    };
    if (isTextCode(code)) {
        if (a.size() != 1288)
            return false;
        // Read as signed, a length byte of 128 or more turns negative and is refused along with 0.
        // The largest accepted text ends at 9 + 127 = 136, well inside the answer.
        const int n = int8_t(a[8]);
        return n >= 1 && n <= 127 ? take(9, size_t(n)) : false;
    }
    if (code == kCodeEepromRead)
        return a.size() == 1028 ? take(4, 1024) : false;
    if (isZoneRead(code))
        return a.size() == 1032 ? take(8, 1024) : false;
    if (code == kCodeBlockRead)
        return a.size() == 1288 ? take(8, 1280) : false;
    if (code == kCodeCountedRead) {
        if (a.size() != 1288)
            return false;
        const int32_t n = int32_t(rd32(a.data()));
        // The count must be positive, at most what was asked for, and fit behind the 8-byte
        // prefix. With val0 = 100, a count of 60 returns 60 bytes and 101 is refused. The 64-bit
        // sum keeps a huge count from overflowing.
        if (n >= 1 && uint32_t(n) <= val0 && int64_t(n) + 8 <= 1288)
            return take(8, size_t(n));
        return false;
    }
    // Other codes have no fixed answer layout here, so the bytes pass unchanged, even when there
    // are none.
    out = a;
    return true;
}

NetlinkCount WalkNetlink(const uint8_t *buf, size_t len)
{
    NetlinkCount c;
    size_t at = 0;
    while (buf && len - at >= 16) {
        const uint32_t msgLen = rd32(buf + at);
        const uint16_t type = rd16(buf + at + 4);
        // A length below the 16-byte header must end the walk: a length of 0 would otherwise never
        // advance.
        if (msgLen < 16 || msgLen > len - at)
            break;
        // Error and end-of-dump messages finish the buffer; what was counted before them is kept.
        if (type == 2 || type == 3)
            break;
        const uint8_t *body = buf + at + 16;
        const size_t bodyLen = msgLen - 16;
        // Counts only new or removed links of Ethernet type, and below only new or removed IPv4
        // addresses.
        if ((type == 16 || type == 17) && bodyLen >= 4 && rd16(body + 2) == 1)
            ++c.links;
        else if ((type == 20 || type == 21) && bodyLen >= 1 && body[0] == 2)
            ++c.addrs;
        // Messages start on 4-byte boundaries, so a length of 30 advances by 32. A last message
        // without its padding has already been counted when the walk stops.
        const size_t next = (size_t(msgLen) + 3) & ~size_t(3);
        if (next > len - at)
            break;
        at += next;
    }
    return c;
}

int ChoosePayload(int mtu, int hsize, uint64_t flags)
{
    // Bit 45 of the flags swaps the 8800 step for an 8000 one. With hsize 100, an MTU of 9000
    // exceeds 8927 and gives 8800, or 8000 when the bit is set. An MTU of 8500 gives 4000 without
    // the bit, because the 8000 step is not open to it, and 8000 with it.
    const bool gige1 = (flags >> 45) & 1;
    if (!gige1 && mtu > hsize + 8827)
        return 8800;
    if (gige1 && mtu > hsize + 8027)
        return 8000;
    // The comparison is strict: with hsize 100, an MTU of 4128 gives 4000, while 4127 falls to
    // 1408.
    if (mtu > hsize + 4027)
        return 4000;
    return 1408;
}

} // namespace calvex::gige
