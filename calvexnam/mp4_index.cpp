#include "calvexnam/mp4_index.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "calvexnam/video_writer.h"

namespace calvex::mp4
{

namespace
{

constexpr uint32_t fourcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
           uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint64_t be64(const uint8_t *p)
{
    return uint64_t(be32(p)) << 32 | be32(p + 4);
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}

void put64(std::vector<uint8_t> &out, uint64_t v)
{
    put32(out, uint32_t(v >> 32));
    put32(out, uint32_t(v));
}

void set32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (24 - 8 * i));
}

void set64(uint8_t *p, uint64_t v)
{
    set32(p, uint32_t(v >> 32));
    set32(p + 4, uint32_t(v));
}

bool readAt(int fd, void *buf, size_t n, int64_t at)
{
    auto *p = static_cast<uint8_t *>(buf);
    while (n > 0) {
        const ssize_t got = pread(fd, p, n, off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
        at += got;
    }
    return true;
}

int64_t fileSize(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

// A box: where it starts, its whole size and the size of its header.
struct Box {
    int64_t pos = 0;
    int64_t size = 0;
    uint32_t type = 0;
    int header = 8;
};

// The top-level box at pos, when its header is whole; its size may reach past the end.
bool topBox(int fd, int64_t pos, int64_t end, Box &b)
{
    uint8_t h[16];
    if (end - pos < 8 || !readAt(fd, h, 8, pos))
        return false;
    b.pos = pos;
    b.type = be32(h + 4);
    b.size = be32(h);
    b.header = 8;
    if (b.size == 1) {
        if (end - pos < 16 || !readAt(fd, h + 8, 8, pos + 8))
            return false;
        b.size = int64_t(be64(h + 8));
        b.header = 16;
    } else if (b.size == 0) {
        b.size = end - pos;
    }
    return b.size >= b.header;
}

// The child boxes of a box held in memory.
struct Child {
    const uint8_t *box; // the whole child, header included
    size_t size;
    uint32_t type;
    size_t header;
};

std::vector<Child> children(const uint8_t *p, size_t n)
{
    std::vector<Child> out;
    while (n >= 8) {
        uint64_t size = be32(p);
        size_t header = 8;
        if (size == 1) {
            if (n < 16)
                break;
            size = be64(p + 8);
            header = 16;
        } else if (size == 0) {
            size = n;
        }
        if (size < header || size > n)
            break;
        out.push_back({p, size_t(size), be32(p + 4), header});
        p += size;
        n -= size_t(size);
    }
    return out;
}

const Child *find(const std::vector<Child> &kids, uint32_t type)
{
    for (const Child &c : kids)
        if (c.type == type)
            return &c;
    return nullptr;
}

std::vector<Child> inside(const Child &c)
{
    return children(c.box + c.header, c.size - c.header);
}

// One sample of the fragments.
struct Sample {
    int64_t pos;
    uint32_t size;
    uint32_t duration;
    int32_t ctsOffset;
    bool sync;
};

constexpr uint32_t kNonSync = 0x10000; // sample_is_non_sync_sample

struct TrackDefaults {
    uint32_t duration = 0, size = 0, flags = 0;
};

// Reads the samples of one moof at moofPos; false for a box this writer does not write.
bool moofSamples(const std::vector<uint8_t> &moof, int64_t moofPos, uint32_t trackId,
                 const TrackDefaults &trex, std::vector<Sample> &out)
{
    const auto kids = children(moof.data(), moof.size());
    for (const Child &traf : kids) {
        if (traf.type != fourcc("traf"))
            continue;
        const auto parts = inside(traf);
        const Child *tfhd = find(parts, fourcc("tfhd"));
        if (!tfhd || tfhd->size < tfhd->header + 8)
            return false;
        const uint8_t *h = tfhd->box + tfhd->header;
        const uint8_t *hEnd = tfhd->box + tfhd->size;
        const uint32_t hFlags = be32(h) & 0xFFFFFF;
        if (be32(h + 4) != trackId)
            continue;
        h += 8;
        auto take32 = [&](uint32_t &v) {
            if (hEnd - h < 4)
                return false;
            v = be32(h);
            h += 4;
            return true;
        };
        int64_t base = moofPos;
        TrackDefaults def = trex;
        uint32_t skip = 0;
        if (hFlags & 0x01) {
            if (hEnd - h < 8)
                return false;
            base = int64_t(be64(h));
            h += 8;
        }
        if (((hFlags & 0x02) && !take32(skip)) || ((hFlags & 0x08) && !take32(def.duration)) ||
            ((hFlags & 0x10) && !take32(def.size)) || ((hFlags & 0x20) && !take32(def.flags)))
            return false;
        int64_t next = base;
        for (const Child &trun : parts) {
            if (trun.type != fourcc("trun"))
                continue;
            const uint8_t *r = trun.box + trun.header;
            const uint8_t *rEnd = trun.box + trun.size;
            if (rEnd - r < 8)
                return false;
            const uint32_t version = r[0];
            const uint32_t rFlags = be32(r) & 0xFFFFFF;
            const uint32_t count = be32(r + 4);
            r += 8;
            int64_t pos = next;
            if (rFlags & 0x01) {
                if (rEnd - r < 4)
                    return false;
                pos = base + int32_t(be32(r));
                r += 4;
            }
            uint32_t firstFlags = 0;
            if (rFlags & 0x04) {
                if (rEnd - r < 4)
                    return false;
                firstFlags = be32(r);
                r += 4;
            }
            const int perSample = 4 * (!!(rFlags & 0x100) + !!(rFlags & 0x200) +
                                       !!(rFlags & 0x400) + !!(rFlags & 0x800));
            if (uint64_t(rEnd - r) < uint64_t(count) * uint64_t(perSample))
                return false;
            auto next32 = [&r] {
                const uint32_t v = be32(r);
                r += 4;
                return v;
            };
            for (uint32_t i = 0; i < count; ++i) {
                Sample s{pos, def.size, def.duration, 0, false};
                uint32_t flags = def.flags;
                if (rFlags & 0x100)
                    s.duration = next32();
                if (rFlags & 0x200)
                    s.size = next32();
                if (rFlags & 0x400)
                    flags = next32();
                if (rFlags & 0x800) {
                    const uint32_t v = next32();
                    s.ctsOffset =
                        version == 0 ? int32_t(v > INT32_MAX ? INT32_MAX : v) : int32_t(v);
                }
                if (i == 0 && (rFlags & 0x04))
                    flags = firstFlags; // it stands for the first sample's own flags
                s.sync = !(flags & kNonSync);
                out.push_back(s);
                pos += s.size;
            }
            next = pos;
        }
    }
    return true;
}

// Appends a box of the given type whose body fill() writes.
template <typename Fill> void box(std::vector<uint8_t> &out, uint32_t type, Fill fill)
{
    const size_t at = out.size();
    put32(out, 0);
    put32(out, type);
    fill();
    set32(out.data() + at, uint32_t(out.size() - at));
}

void copy(std::vector<uint8_t> &out, const Child &c)
{
    out.insert(out.end(), c.box, c.box + c.size);
}

// Copies a full box whose duration field (32 bits in version 0, 64 in version 1) sits after
// the given number of bytes past the version and flags, with that field set to duration.
bool copyWithDuration(std::vector<uint8_t> &out, const Child &c, size_t v0Skip, size_t v1Skip,
                      uint64_t duration)
{
    const size_t at = out.size();
    copy(out, c);
    uint8_t *p = out.data() + at + c.header;
    if (c.size < c.header + 4)
        return false;
    const bool v1 = p[0] == 1;
    const size_t field = 4 + (v1 ? v1Skip : v0Skip);
    if (c.size < c.header + field + (v1 ? 8 : 4))
        return false;
    if (v1)
        set64(p + field, duration);
    else
        set32(p + field, duration > UINT32_MAX ? UINT32_MAX : uint32_t(duration));
    return true;
}

// A table of (count, value) runs of one field of the samples, as stts and ctts are.
template <typename Field>
void runTable(std::vector<uint8_t> &out, uint32_t type, uint32_t versionFlags,
              const std::vector<Sample> &samples, Field field)
{
    box(out, type, [&] {
        put32(out, versionFlags);
        const size_t countAt = out.size();
        put32(out, 0);
        uint32_t runs = 0;
        for (size_t i = 0; i < samples.size();) {
            size_t j = i;
            while (j < samples.size() && field(samples[j]) == field(samples[i]))
                ++j;
            put32(out, uint32_t(j - i));
            put32(out, field(samples[i]));
            ++runs;
            i = j;
        }
        set32(out.data() + countAt, runs);
    });
}

// The sample tables of the whole file.
void sampleTables(std::vector<uint8_t> &out, const std::vector<Sample> &samples)
{
    runTable(out, fourcc("stts"), 0, samples, [](const Sample &s) { return s.duration; });
    bool anyCts = false, negativeCts = false;
    for (const Sample &s : samples) {
        anyCts |= s.ctsOffset != 0;
        negativeCts |= s.ctsOffset < 0;
    }
    // Version 1 takes signed offsets.
    if (anyCts)
        runTable(out, fourcc("ctts"), negativeCts ? 0x01000000 : 0, samples,
                 [](const Sample &s) { return uint32_t(s.ctsOffset); });
    size_t syncs = 0;
    for (const Sample &s : samples)
        syncs += s.sync;
    if (syncs != samples.size()) // without the box every sample is a sync sample
        box(out, fourcc("stss"), [&] {
            put32(out, 0);
            put32(out, uint32_t(syncs));
            for (size_t i = 0; i < samples.size(); ++i)
                if (samples[i].sync)
                    put32(out, uint32_t(i + 1));
        });
    box(out, fourcc("stsz"), [&] {
        put32(out, 0);
        put32(out, 0); // sizes one by one
        put32(out, uint32_t(samples.size()));
        for (const Sample &s : samples)
            put32(out, s.size);
    });
    // A chunk is a run of samples that follow each other in the file.
    std::vector<int64_t> chunkPos;
    std::vector<uint32_t> chunkSamples;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (i == 0 || samples[i].pos != samples[i - 1].pos + samples[i - 1].size) {
            chunkPos.push_back(samples[i].pos);
            chunkSamples.push_back(0);
        }
        ++chunkSamples.back();
    }
    box(out, fourcc("stsc"), [&] {
        put32(out, 0);
        const size_t countAt = out.size();
        put32(out, 0);
        uint32_t runs = 0;
        for (size_t i = 0; i < chunkSamples.size(); ++i)
            if (i == 0 || chunkSamples[i] != chunkSamples[i - 1]) {
                put32(out, uint32_t(i + 1));
                put32(out, chunkSamples[i]);
                put32(out, 1);
                ++runs;
            }
        set32(out.data() + countAt, runs);
    });
    const bool wide = !chunkPos.empty() && chunkPos.back() > int64_t(UINT32_MAX);
    box(out, wide ? fourcc("co64") : fourcc("stco"), [&] {
        put32(out, 0);
        put32(out, uint32_t(chunkPos.size()));
        for (int64_t p : chunkPos) {
            if (wide)
                put64(out, uint64_t(p));
            else
                put32(out, uint32_t(p));
        }
    });
}

// What the start's index says of the one track.
struct Track {
    uint32_t id = 0;
    uint32_t movieScale = 0;
    uint32_t mediaScale = 0;
    TrackDefaults trex;
};

// The 32-bit field that follows the creation and modification times of a full box: the time
// scale of mvhd and mdhd, the track id of tkhd.
bool versionedField(const Child &c, uint32_t &v)
{
    if (c.size < c.header + 4)
        return false;
    const uint8_t *p = c.box + c.header;
    const size_t at = p[0] == 1 ? 20 : 12;
    if (c.size < c.header + at + 4)
        return false;
    v = be32(p + at);
    return true;
}

bool readTrack(const std::vector<uint8_t> &moov, Track &t)
{
    const auto kids = children(moov.data(), moov.size());
    const Child *mvhd = find(kids, fourcc("mvhd"));
    const Child *trak = find(kids, fourcc("trak"));
    if (!mvhd || !trak)
        return false;
    for (const Child &c : kids)
        if (c.type == fourcc("trak") && &c != trak)
            return false; // the writer records one track
    if (!versionedField(*mvhd, t.movieScale))
        return false;
    const auto trakKids = inside(*trak);
    const Child *tkhd = find(trakKids, fourcc("tkhd"));
    const Child *mdia = find(trakKids, fourcc("mdia"));
    if (!tkhd || !mdia || !versionedField(*tkhd, t.id))
        return false;
    const auto mdiaKids = inside(*mdia);
    const Child *mdhd = find(mdiaKids, fourcc("mdhd"));
    if (!mdhd || !versionedField(*mdhd, t.mediaScale))
        return false;
    if (const Child *mvex = find(kids, fourcc("mvex")))
        for (const Child &c : inside(*mvex))
            if (c.type == fourcc("trex") && c.size >= c.header + 24 &&
                be32(c.box + c.header + 4) == t.id) {
                const uint8_t *x = c.box + c.header;
                t.trex = {be32(x + 12), be32(x + 16), be32(x + 20)};
            }
    return t.movieScale != 0 && t.mediaScale != 0;
}

// The start's index with its durations set and its empty sample tables replaced; the boxes
// that make it a fragmented file's index (mvex, and the edit list of an empty track) dropped.
bool wholeIndex(const std::vector<uint8_t> &moov, const Track &t,
                const std::vector<Sample> &samples, std::vector<uint8_t> &out)
{
    uint64_t mediaDuration = 0;
    for (const Sample &s : samples)
        mediaDuration += s.duration;
    const uint64_t movieDuration = (mediaDuration * t.movieScale + t.mediaScale / 2) / t.mediaScale;
    bool ok = true;
    box(out, fourcc("moov"), [&] {
        for (const Child &c : children(moov.data(), moov.size())) {
            if (c.type == fourcc("mvhd")) {
                ok &= copyWithDuration(out, c, 12, 20, movieDuration);
            } else if (c.type == fourcc("trak")) {
                box(out, c.type, [&] {
                    for (const Child &tc : inside(c)) {
                        if (tc.type == fourcc("tkhd")) {
                            ok &= copyWithDuration(out, tc, 16, 24, movieDuration);
                        } else if (tc.type == fourcc("mdia")) {
                            box(out, tc.type, [&] {
                                for (const Child &mc : inside(tc)) {
                                    if (mc.type == fourcc("mdhd")) {
                                        ok &= copyWithDuration(out, mc, 12, 20, mediaDuration);
                                    } else if (mc.type == fourcc("minf")) {
                                        box(out, mc.type, [&] {
                                            for (const Child &ic : inside(mc)) {
                                                if (ic.type != fourcc("stbl")) {
                                                    copy(out, ic);
                                                    continue;
                                                }
                                                box(out, ic.type, [&] {
                                                    const auto st = inside(ic);
                                                    const Child *stsd = find(st, fourcc("stsd"));
                                                    ok &= stsd != nullptr;
                                                    if (stsd)
                                                        copy(out, *stsd);
                                                    sampleTables(out, samples);
                                                });
                                            }
                                        });
                                    } else {
                                        copy(out, mc);
                                    }
                                }
                            });
                        } else if (tc.type != fourcc("edts")) {
                            copy(out, tc);
                        }
                    }
                });
            } else if (c.type != fourcc("mvex")) {
                copy(out, c);
            }
        }
    });
    return ok;
}

// The boxes that make the file a fragmented one: the fragments' indexes and what points at
// them. The start's empty index is handled apart.
bool fragmentBox(uint32_t type)
{
    return type == fourcc("moof") || type == fourcc("mfra") || type == fourcc("sidx") ||
           type == fourcc("styp");
}

// Reads the start's index at b and its one track; 0 or the errno value of the cause.
int readStartIndex(int fd, const Box &b, std::vector<uint8_t> &moov, Track &track)
{
    if (b.size < 16)
        return EIO;
    moov.resize(size_t(b.size - b.header));
    if (!readAt(fd, moov.data(), moov.size(), b.pos + b.header))
        return errno ? errno : EIO;
    return readTrack(moov, track) ? 0 : EIO;
}

// Appends the samples of the moof boxes to samples; 0 or the errno value of the cause.
int readFragmentSamples(int fd, const std::vector<Box> &moofs, const Track &track,
                        std::vector<Sample> &samples)
{
    std::vector<uint8_t> moof;
    for (const Box &m : moofs) {
        moof.resize(size_t(m.size - m.header));
        if (!readAt(fd, moof.data(), moof.size(), m.pos + m.header))
            return errno ? errno : EIO;
        if (!moofSamples(moof, m.pos, track.id, track.trex, samples))
            return EIO;
    }
    return 0;
}

} // namespace

int64_t samplesInWholeFragments(int fd)
{
    const int64_t end = fileSize(fd);
    if (end < 0)
        return -1;
    Box startIndex;
    bool haveIndex = false;
    std::vector<Box> whole; // moofs whose mdat follows whole
    Box open;
    bool moofOpen = false;
    Box b;
    for (int64_t pos = 0; topBox(fd, pos, end, b) && b.size <= end - pos; pos += b.size) {
        if (b.type == fourcc("moov")) {
            startIndex = b;
            haveIndex = true;
        } else if (b.type == fourcc("moof")) {
            open = b;
            moofOpen = true;
        } else if (b.type == fourcc("mdat") && moofOpen) {
            whole.push_back(open);
            moofOpen = false;
        }
    }
    if (whole.empty())
        return 0;
    std::vector<uint8_t> moov;
    Track track;
    std::vector<Sample> samples;
    int err = haveIndex ? readStartIndex(fd, startIndex, moov, track) : EIO;
    if (err == 0)
        err = readFragmentSamples(fd, whole, track, samples);
    if (err != 0) {
        errno = err;
        return -1;
    }
    return int64_t(samples.size());
}

int64_t trimToWholeFragments(int fd)
{
    const int64_t end = fileSize(fd);
    if (end < 0)
        return -1;
    int64_t whole = 0; // end of the last box that reads
    int64_t pos = 0;
    bool moofOpen = false; // a moof whose mdat is still to come
    Box b;
    while (topBox(fd, pos, end, b) && b.size <= end - pos) {
        pos += b.size;
        if (b.type == fourcc("moof")) {
            moofOpen = true;
            continue;
        }
        if (b.type == fourcc("mdat"))
            moofOpen = false;
        if (!moofOpen)
            whole = pos;
    }
    if (whole < end && ftruncate(fd, off_t(whole)) != 0)
        return -1;
    return whole;
}

int writeWholeIndex(int fd)
{
    const int64_t end = fileSize(fd);
    if (end < 0)
        return errno;
    Box startIndex;
    bool haveIndex = false;
    std::vector<Box> fragments;
    std::vector<Box> moofs;
    Box b;
    for (int64_t pos = 0; pos < end; pos += b.size) {
        if (!topBox(fd, pos, end, b) || b.size > end - pos)
            return EIO;
        if (b.type == fourcc("moov")) {
            if (haveIndex)
                return EIO;
            startIndex = b;
            haveIndex = true;
        } else if (fragmentBox(b.type)) {
            fragments.push_back(b);
            if (b.type == fourcc("moof"))
                moofs.push_back(b);
        }
    }
    if (!haveIndex)
        return EIO;
    std::vector<uint8_t> moov;
    Track track;
    if (const int err = readStartIndex(fd, startIndex, moov, track))
        return err;
    std::vector<Sample> samples;
    if (const int err = readFragmentSamples(fd, moofs, track, samples))
        return err;
    for (const Sample &s : samples)
        if (s.pos < 0 || s.pos + int64_t(s.size) > end)
            return EIO;
    std::vector<uint8_t> index;
    if (!wholeIndex(moov, track, samples, index))
        return EIO;
    if (const int err = writeFully(fd, index.data(), index.size(), end)) {
        if (ftruncate(fd, off_t(end)) != 0) {
        }
        return err;
    }
    // Hide the fragmented file's boxes so that a reader sees the appended index at every
    // step, even when the process is killed between two of them: one free box from the
    // start's index up to the appended one first (the samples stay where they are), then the
    // fragments' indexes turned into free boxes inside it, then the free box shrunk back to
    // the start's index, which leaves every mdat a box of its own again.
    static const uint8_t kFree[4] = {'f', 'r', 'e', 'e'};
    std::vector<uint8_t> cover;
    const int64_t span = end - startIndex.pos;
    if (span <= int64_t(UINT32_MAX)) {
        put32(cover, uint32_t(span));
        cover.insert(cover.end(), kFree, kFree + 4);
    } else {
        put32(cover, 1);
        cover.insert(cover.end(), kFree, kFree + 4);
        put64(cover, uint64_t(span));
    }
    if (const int err = writeFully(fd, cover.data(), cover.size(), startIndex.pos))
        return err;
    for (const Box &f : fragments)
        if (const int err = writeFully(fd, kFree, 4, f.pos + 4))
            return err;
    std::vector<uint8_t> shrink;
    put32(shrink, uint32_t(startIndex.size)); // an index of the start is small
    shrink.insert(shrink.end(), kFree, kFree + 4);
    return writeFully(fd, shrink.data(), shrink.size(), startIndex.pos);
}

} // namespace calvex::mp4
