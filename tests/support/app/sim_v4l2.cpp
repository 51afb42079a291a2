/*
 * Plays video capture devices inside the process: while an object lives, it is installed through
 * setV4l2Sys() and answers open, ioctl, mmap, poll and close itself. Each open descriptor has its
 * own format, buffers and two queues of buffer indices. QBUF puts an index in the queued list, the
 * producer thread fills that buffer and moves the index to the done list, poll() reports it and
 * DQBUF hands it back. One mutex guards all of this, and changed_ wakes waiting polls. A client
 * sets the format first, then requests buffers, and only then can start the stream.
 */
#include "tests/support/app/sim_v4l2.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <sys/mman.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "tests/support/imagepro/colour_bars.h"

namespace calvex::test
{

namespace
{

// Gives the names used in the log; ioctl() adds "!" to the name when a scripted error or a lost
// node makes the request fail.
std::string requestName(unsigned long r)
{
    switch (r) {
    case VIDIOC_QUERYCAP:
        return "QUERYCAP";
    case VIDIOC_ENUM_FMT:
        return "ENUM_FMT";
    case VIDIOC_ENUM_FRAMESIZES:
        return "ENUM_FRAMESIZES";
    case VIDIOC_ENUM_FRAMEINTERVALS:
        return "ENUM_FRAMEINTERVALS";
    case VIDIOC_CROPCAP:
        return "CROPCAP";
    case VIDIOC_S_CROP:
        return "S_CROP";
    case VIDIOC_S_FMT:
        return "S_FMT";
    case VIDIOC_REQBUFS:
        return "REQBUFS";
    case VIDIOC_QUERYBUF:
        return "QUERYBUF";
    case VIDIOC_QBUF:
        return "QBUF";
    case VIDIOC_DQBUF:
        return "DQBUF";
    case VIDIOC_STREAMON:
        return "STREAMON";
    case VIDIOC_STREAMOFF:
        return "STREAMOFF";
    case VIDIOC_QUERYCTRL:
        return "QUERYCTRL";
    case VIDIOC_G_CTRL:
        return "G_CTRL";
    case VIDIOC_S_CTRL:
        return "S_CTRL";
    default:
        return "ioctl";
    }
}

} // namespace

// The thread starts in the body, not in the initialiser list, so that it finds every member
// constructed.
SimV4l2::SimV4l2()
{
    setV4l2Sys(this);
    producer_ = std::thread([this] { produce(); });
}

// The flag is set under the mutex so that the producer cannot miss it between its check and its
// wait. The join comes before the members it uses are destroyed.
SimV4l2::~SimV4l2()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    producer_.join();
    setV4l2Sys(nullptr);
}

const uint8_t *SimV4l2::barYuv(int i)
{
    return colourBarYuv(i);
}

int SimV4l2::barAt(int x, int width, unsigned n, int step)
{
    // The frame number is reduced before the multiplication, which keeps the shift small however
    // long the stream runs: width 640, step 4 and frame 642 give 4 * 2 = 8. A width of 0 or less
    // counts as 1, which avoids a division by zero.
    return colourBarAt(x, width, long(step) * long(n % unsigned(width > 0 ? width : 1)));
}

const char *SimV4l2::controlName(uint32_t id)
{
    switch (id) {
    case V4L2_CID_EXPOSURE_AUTO:
        return "EXPOSURE_AUTO";
    case V4L2_CID_EXPOSURE_ABSOLUTE:
        return "EXPOSURE_ABSOLUTE";
    case V4L2_CID_GAIN:
        return "GAIN";
    case V4L2_CID_AUTO_WHITE_BALANCE:
        return "AUTO_WHITE_BALANCE";
    case V4L2_CID_RED_BALANCE:
        return "RED_BALANCE";
    case V4L2_CID_BLUE_BALANCE:
        return "BLUE_BALANCE";
    case V4L2_CID_WHITE_BALANCE_TEMPERATURE:
        return "WHITE_BALANCE_TEMPERATURE";
    case V4L2_CID_HUE:
        return "HUE";
    case V4L2_CID_SATURATION:
        return "SATURATION";
    case V4L2_CID_BRIGHTNESS:
        return "BRIGHTNESS";
    case V4L2_CID_CONTRAST:
        return "CONTRAST";
    case V4L2_CID_GAMMA:
        return "GAMMA";
    case V4L2_CID_SHARPNESS:
        return "SHARPNESS";
    case V4L2_CID_BACKLIGHT_COMPENSATION:
        return "BACKLIGHT_COMPENSATION";
    case V4L2_CID_POWER_LINE_FREQUENCY:
        return "POWER_LINE_FREQUENCY";
    case V4L2_CID_HFLIP:
        return "HFLIP";
    case V4L2_CID_VFLIP:
        return "VFLIP";
    default:
        return "CID";
    }
}

// The node is recorded before its file appears, so whoever notices the file can already open it.
void SimV4l2::addNode(const SimV4l2Node &node)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        nodes_.push_back(node);
    }
    QFile f(path(node.name));
    f.open(QIODevice::WriteOnly);
}

void SimV4l2::removeNode(const std::string &name)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(),
                                    [&](const SimV4l2Node &n) { return n.name == name; }),
                     nodes_.end());
    }
    QFile::remove(path(name));
}

// Unlike removeNode(), this keeps the record and only flags it. Open descriptors then get ENODEV
// from ioctl() and POLLERR from poll(), and the notification makes a waiting poll see that at
// once.
void SimV4l2::unplug(const std::string &name)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (SimV4l2Node *n = findNode(name))
            n->unplugged = true;
    }
    changed_.notify_all();
    QFile::remove(path(name));
}

// The change runs with the mutex held, so it must not call other locking methods of this object,
// or it deadlocks. For an unknown name it is not run.
void SimV4l2::script(const std::string &name, const std::function<void(SimV4l2Node &)> &change)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (SimV4l2Node *n = findNode(name))
        change(*n);
}

// Streams stay on and buffers stay queued while paused; no new frames are filled, so a poll with
// nothing done runs into its timeout.
void SimV4l2::pause(bool paused)
{
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = paused;
}

QString SimV4l2::path(const std::string &name) const
{
    return dir_.filePath(QString::fromStdString(name));
}

int SimV4l2::openFds() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(fds_.size());
}

int SimV4l2::mappings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(maps_.size());
}

// Counts attempts, failed ones included. Two keys are not ioctl requests: 0 counts open() and
// kMmap counts mmap().
int SimV4l2::calls(unsigned long request) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = calls_.find(request);
    return it == calls_.end() ? 0 : it->second;
}

int SimV4l2::polls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return polls_;
}

int SimV4l2::framesProduced() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return produced_;
}

std::vector<std::string> SimV4l2::log() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

void SimV4l2::clearLog()
{
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

// Gives -1 for an unknown node or control, which looks the same as a control whose value is -1.
int SimV4l2::control(const std::string &node, uint32_t id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const SimV4l2Node &n : nodes_)
        if (n.name == node) {
            auto it = n.controls.find(id);
            return it == n.controls.end() ? -1 : it->second.value;
        }
    return -1;
}

// The caller must hold the mutex and use the pointer only while holding it, as it points into
// nodes_.
SimV4l2Node *SimV4l2::findNode(const std::string &name)
{
    for (SimV4l2Node &n : nodes_)
        if (n.name == name)
            return &n;
    return nullptr;
}

// Follows the system call convention: the reason goes into errno and the result is -1.
int SimV4l2::fail(int err)
{
    errno = err;
    return -1;
}

QStringList SimV4l2::nodes()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<int, QString>> list;
    // Sorts by the number after the first five characters, so "video2" comes before "video10",
    // which a sort by text would reverse.
    for (const SimV4l2Node &n : nodes_)
        if (!n.unplugged)
            list.push_back({QString::fromStdString(n.name).mid(5).toInt(), path(n.name)});
    std::sort(list.begin(), list.end());
    QStringList out;
    for (const auto &e : list)
        out << e.second;
    return out;
}

QString SimV4l2::watchDir()
{
    return dir_.path();
}

int SimV4l2::open(const char *p, int)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_[0];
    const std::string name = QFileInfo(QString::fromLocal8Bit(p)).fileName().toStdString();
    SimV4l2Node *n = findNode(name);
    // The directory is compared as well, so a file of the same name elsewhere is not taken for a
    // node.
    if (!n || n->unplugged || QDir(dir_.path()) != QFileInfo(QString::fromLocal8Bit(p)).dir())
        return fail(ENOENT);
    if (!n->openable)
        return fail(EACCES);
    // The descriptor is just a counter value, not one from the system: it means something only to
    // the methods here, and closed numbers are not handed out again.
    const int fd = nextFd_++;
    fds_[fd].node = name;
    return fd;
}

// Drops the descriptor's buffers and queues. Memory still mapped survives, because maps_ shares
// its ownership. A poll waiting on the descriptor wakes and reports POLLNVAL.
int SimV4l2::close(int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fds_.erase(fd))
        return fail(EBADF);
    changed_.notify_all();
    return 0;
}

// The checks run in a fixed order: unknown descriptor, lost node, scripted error, and only then
// the request itself. The call is counted before all of them. The lock is held throughout, so the
// producer never sees a request half done.
int SimV4l2::ioctl(int fd, unsigned long request, void *arg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_[request];
    auto it = fds_.find(fd);
    if (it == fds_.end())
        return fail(EBADF);
    SimV4l2Node *n = findNode(it->second.node);
    if (!n || n->unplugged) {
        log_.push_back(requestName(request) + "!");
        return fail(ENODEV);
    }
    auto f = n->fail.find(request);
    if (f != n->fail.end()) {
        log_.push_back(requestName(request) + "!");
        return fail(f->second);
    }
    return doIoctl(it->second, *n, request, arg);
}

// Runs under the lock taken by ioctl(). Only format, stream and control requests are logged here,
// which keeps the per-frame QBUF and DQBUF out of the log.
int SimV4l2::doIoctl(Open &o, SimV4l2Node &n, unsigned long request, void *arg)
{
    const std::string name = requestName(request);
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto *c = static_cast<v4l2_capability *>(arg);
        std::memset(c, 0, sizeof(*c));
        std::memcpy(c->card, n.card.data(), std::min(n.card.size(), sizeof(c->card)));
        c->capabilities = n.caps;
        c->device_caps = n.deviceCaps;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto *d = static_cast<v4l2_fmtdesc *>(arg);
        // EINVAL past the last index is how a V4L2 enumeration ends, so callers count up until
        // they get it.
        if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= n.formats.size())
            return fail(EINVAL);
        d->pixelformat = n.formats[d->index].pixfmt;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto *s = static_cast<v4l2_frmsizeenum *>(arg);
        for (const SimV4l2Format &f : n.formats) {
            if (f.pixfmt != s->pixel_format)
                continue;
            if (s->index < f.sizes.size()) {
                s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                s->discrete.width = f.sizes[s->index].first;
                s->discrete.height = f.sizes[s->index].second;
                return 0;
            }
            // The stepwise range follows the discrete sizes as one more entry: with two sizes,
            // indices 0 and 1 are discrete, 2 is the range and 3 ends the list.
            if (f.stepwiseSize && s->index == f.sizes.size()) {
                s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
                s->stepwise = {160, 1920, 16, 120, 1080, 8};
                return 0;
            }
        }
        return fail(EINVAL);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto *iv = static_cast<v4l2_frmivalenum *>(arg);
        for (const SimV4l2Format &f : n.formats) {
            if (f.pixfmt != iv->pixel_format)
                continue;
            if (int(iv->index) < f.intervals) {
                iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
                // Index 0 is 1/30 s, index 2 is 1/28 s. A node's interval count must stay at 30 or
                // below, since index 30 would give a denominator of 0.
                iv->discrete = {1, 30 - iv->index};
                return 0;
            }
            if (f.stepwiseInterval && int(iv->index) == f.intervals) {
                iv->type = V4L2_FRMIVAL_TYPE_STEPWISE;
                iv->stepwise = {{1, 30}, {1, 5}, {1, 1}};
                return 0;
            }
        }
        return fail(EINVAL);
    }
    case VIDIOC_CROPCAP: {
        auto *c = static_cast<v4l2_cropcap *>(arg);
        c->bounds = {0, 0, 1920, 1080};
        c->defrect = c->bounds;
        c->pixelaspect = {1, 1};
        return 0;
    }
    case VIDIOC_S_CROP:
        return 0;
    case VIDIOC_S_FMT: {
        auto *f = static_cast<v4l2_format *>(arg);
        // Buffers are sized from the format, so it cannot change while any exist; REQBUFS with a
        // count of 0 releases them first.
        if (o.streaming || !o.buffers.empty())
            return fail(EBUSY);
        log_.push_back(name + "(" + std::to_string(f->fmt.pix.width) + "," +
                       std::to_string(f->fmt.pix.height) + ")");
        // A driver may answer with another size than the one asked for. answerW of 0 accepts the
        // request, and answerH counts only together with answerW.
        if (n.answerW) {
            f->fmt.pix.width = n.answerW;
            f->fmt.pix.height = n.answerH;
        }
        f->fmt.pix.field = V4L2_FIELD_NONE;
        // Two bytes a pixel plus the row padding: 640 x 480 without padding gives 1280 bytes a row
        // and 614400 in all.
        f->fmt.pix.bytesperline = f->fmt.pix.width * 2 + n.padBytes;
        f->fmt.pix.sizeimage = f->fmt.pix.bytesperline * f->fmt.pix.height;
        o.format = *f;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto *r = static_cast<v4l2_requestbuffers *>(arg);
        if (o.streaming)
            return fail(EBUSY);
        // Both queues hold indices into the old buffers, so they are emptied with them.
        o.buffers.clear();
        o.queued.clear();
        o.done.clear();
        if (r->count == 0)
            return 0;
        // A non-zero grant overrides the requested count, as a driver may give more or fewer
        // buffers; the caller has to read the count back.
        r->count = n.grant ? n.grant : r->count;
        for (uint32_t i = 0; i < r->count; ++i)
            o.buffers.push_back(
                {std::make_shared<std::vector<uint8_t>>(o.format.fmt.pix.sizeimage), 0});
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto *b = static_cast<v4l2_buffer *>(arg);
        if (b->index >= o.buffers.size())
            return fail(EINVAL);
        b->length = uint32_t(o.buffers[b->index].mem->size());
        // The offset is a token for mmap(), which shifts it back to the index, not a byte
        // position: buffer 2 gets 131072.
        b->m.offset = b->index << 16;
        return 0;
    }
    case VIDIOC_QBUF: {
        auto *b = static_cast<v4l2_buffer *>(arg);
        if (b->index >= o.buffers.size())
            return fail(EINVAL);
        o.queued.push_back(b->index);
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto *b = static_cast<v4l2_buffer *>(arg);
        // Never blocks, even with nothing filled: waiting is the job of poll(). Buffers come back
        // in the order they were filled.
        if (o.done.empty())
            return fail(EAGAIN);
        b->index = o.done.front();
        o.done.pop_front();
        b->bytesused = o.buffers[b->index].bytesUsed;
        return 0;
    }
    case VIDIOC_STREAMON:
        log_.push_back(name);
        if (o.buffers.empty())
            return fail(EINVAL);
        o.streaming = true;
        return 0;
    case VIDIOC_STREAMOFF:
        log_.push_back(name);
        // The buffers stay allocated but both queues are emptied, so a client must queue them
        // again before a restarted stream gives frames. The frame counter carries on from where it
        // was.
        o.streaming = false;
        o.queued.clear();
        o.done.clear();
        changed_.notify_all();
        return 0;
    case VIDIOC_QUERYCTRL: {
        auto *q = static_cast<v4l2_queryctrl *>(arg);
        log_.push_back(name + "(" + controlName(q->id) + ")");
        auto it = n.controls.find(q->id);
        if (it == n.controls.end())
            return fail(EINVAL);
        q->minimum = it->second.min;
        q->maximum = it->second.max;
        q->step = it->second.step;
        q->default_value = it->second.def;
        return 0;
    }
    case VIDIOC_G_CTRL: {
        auto *c = static_cast<v4l2_control *>(arg);
        log_.push_back(name + "(" + controlName(c->id) + ")");
        auto it = n.controls.find(c->id);
        if (it == n.controls.end())
            return fail(EINVAL);
        c->value = it->second.value;
        return 0;
    }
    case VIDIOC_S_CTRL: {
        auto *c = static_cast<v4l2_control *>(arg);
        log_.push_back(name + "(" + controlName(c->id) + "," + std::to_string(c->value) + ")");
        auto it = n.controls.find(c->id);
        if (it == n.controls.end())
            return fail(EINVAL);
        // Stored as given, without a check against min and max, so a test can read back exactly
        // what the client sent.
        it->second.value = c->value;
        return 0;
    }
    default:
        return fail(ENOTTY);
    }
}

void *SimV4l2::mmap(size_t length, int, int, int fd, off_t offset)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_[kMmap];
    auto it = fds_.find(fd);
    if (it == fds_.end()) {
        errno = EBADF;
        return MAP_FAILED;
    }
    SimV4l2Node *n = findNode(it->second.node);
    // Scripted mmap failures share the node's table of ioctl errors, under the key kMmap.
    if (n && n->fail.count(kMmap)) {
        errno = n->fail[kMmap];
        return MAP_FAILED;
    }
    const size_t index = size_t(offset) >> 16;
    // A shorter length than the buffer is accepted, a longer one is not.
    if (index >= it->second.buffers.size() || length > it->second.buffers[index].mem->size()) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    auto mem = it->second.buffers[index].mem;
    // Shared ownership keeps the memory valid after REQBUFS or close() drops the buffer, until
    // munmap(). The key is the address, so mapping one buffer twice leaves a single entry.
    maps_[mem->data()] = mem;
    return mem->data();
}

// Only an address that mmap() returned, and that is still mapped, is accepted. The length is
// ignored.
int SimV4l2::munmap(void *addr, size_t)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!maps_.erase(addr))
        return fail(EINVAL);
    return 0;
}

int SimV4l2::poll(struct pollfd *fds, nfds_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    ++polls_;
    // Fixed once, before the loop, so that wake-ups for other descriptors do not lengthen the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int ready = 0;
        for (nfds_t i = 0; i < count; ++i) {
            fds[i].revents = 0;
            auto it = fds_.find(fds[i].fd);
            if (it == fds_.end()) {
                fds[i].revents = POLLNVAL;
            } else {
                SimV4l2Node *n = findNode(it->second.node);
                // Errors come before data: after an unplug, buffers already filled are no longer
                // announced.
                if (!n || n->unplugged || !it->second.streaming)
                    fds[i].revents = POLLERR;
                else if (!it->second.done.empty())
                    fds[i].revents = POLLIN;
            }
            ready += fds[i].revents != 0;
        }
        if (ready)
            return ready;
        // Waiting releases the mutex, which lets the producer fill buffers meanwhile. Each wake-up
        // scans all descriptors again, since changed_ does not say what changed.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout)
            return 0;
    }
}

void SimV4l2::fill(uint8_t *dst, const v4l2_format &f, unsigned n, int step) const
{
    const int w = int(f.fmt.pix.width), h = int(f.fmt.pix.height);
    const size_t bpl = f.fmt.pix.bytesperline;
    // Each pair of pixels takes four bytes, with its colour from the bar under the first pixel:
    // the pair at x = 2 fills bytes 4 to 7. Only the top row is computed; the others are copies of
    // it, and the padding after each row is left untouched.
    for (int x = 0; x + 1 < w; x += 2) {
        const uint8_t *c = colourBarYuv(barAt(x, w, n, step));
        uint8_t *p = dst + 2 * x;
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[0];
        p[3] = c[2];
    }
    for (int y = 1; y < h; ++y)
        std::memcpy(dst + size_t(y) * bpl, dst, size_t(2 * w));
}

void SimV4l2::produce()
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
        // Steps from the previous due time, not from now, so delays do not add up: about 30 frames
        // a second on average. It advances during a pause too, so resuming brings no burst of late
        // frames.
        next += std::chrono::microseconds(33333);
        // The predicate looks at stop_ alone, so notifications meant for poll() do not bring a
        // frame early.
        changed_.wait_until(lock, next, [this] { return stop_; });
        if (stop_ || paused_)
            continue;
        bool any = false;
        for (auto &entry : fds_) {
            Open &o = entry.second;
            SimV4l2Node *n = findNode(o.node);
            // With no buffer queued the tick passes without a frame, and the frame number does not
            // advance either.
            if (!o.streaming || !n || n->unplugged || o.queued.empty())
                continue;
            const uint32_t index = o.queued.front();
            o.queued.pop_front();
            Buffer &b = o.buffers[index];
            fill(b.mem->data(), o.format, o.frame++, n->barStep);
            // A scripted bytesUsed makes DQBUF report that length, although the buffer is filled
            // whole; 0 reports the full image size.
            b.bytesUsed = n->bytesUsed ? n->bytesUsed : o.format.fmt.pix.sizeimage;
            o.done.push_back(index);
            ++produced_;
            any = true;
        }
        if (any)
            changed_.notify_all();
    }
}

} // namespace calvex::test
