#pragma once
// A simulated Video4Linux2 system behind V4l2Sys: scripted capture nodes whose files live in a
// temporary watch directory, their formats, sizes, intervals and controls, cropping, S_FMT,
// REQBUFS with real mappable memory, queueing, streaming and poll, a producer thread filling
// queued buffers at 30 frames/s with eight vertical YUYV bars shifted 8 px per frame (or as the
// node says), faults by script, a call log and counters. Constructing one installs it;
// destroying it restores the real system.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <linux/videodev2.h>

#include <QTemporaryDir>

#include "app/camera/v4l2_sys.h"

namespace calvex::test
{

struct SimV4l2Control {
    int32_t min = 0, max = 255, step = 1, def = 128, value = 128;
};

struct SimV4l2Format {
    uint32_t pixfmt = V4L2_PIX_FMT_YUYV;
    std::vector<std::pair<uint32_t, uint32_t>> sizes = {{640, 480}, {1280, 720}};
    // A stepwise entry follows the discrete sizes.
    bool stepwiseSize = false;
    // Discrete intervals per size, then a stepwise one when stepwiseInterval is set.
    int intervals = 2;
    bool stepwiseInterval = false;
};

struct SimV4l2Node {
    std::string name = "video0";
    std::string card = "USB Cam";
    uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
    uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::vector<SimV4l2Format> formats = {SimV4l2Format{}};
    std::map<uint32_t, SimV4l2Control> controls;
    bool openable = true;
    // S_FMT answers this size instead of the requested one when not zero.
    uint32_t answerW = 0, answerH = 0;
    // Bytes S_FMT adds to each row.
    uint32_t padBytes = 0;
    // Buffers REQBUFS grants (0: as many as asked).
    uint32_t grant = 0;
    // Requests that fail, with their errno; VIDIOC_* codes, plus kMmap for mmap.
    std::map<unsigned long, int> fail;
    // bytesused of dequeued frames when not zero.
    uint32_t bytesUsed = 0;
    // Pixels the bars move right from one frame to the next (0: they stand still).
    int barStep = 8;
    bool unplugged = false;
};

class SimV4l2 : public V4l2Sys
{
public:
    static constexpr unsigned long kMmap = 0xFFFF0001UL;

    SimV4l2();
    ~SimV4l2() override;

    // Adds a node and creates its file in the watch directory.
    void addNode(const SimV4l2Node &node);
    // Removes the node's file and the node (no fault: as if it never streamed).
    void removeNode(const std::string &name);
    // The device goes away: POLLERR, ENODEV from DQBUF, and the node leaves nodes() and the
    // directory.
    void unplug(const std::string &name);
    // Changes a node under the simulator's lock.
    void script(const std::string &name, const std::function<void(SimV4l2Node &)> &change);
    // Stops or resumes the producer.
    void pause(bool paused);
    QString path(const std::string &name) const;

    // Counters.
    int openFds() const;
    int mappings() const;
    int calls(unsigned long request) const;
    int polls() const;
    int framesProduced() const;
    // The ioctl log ("S_CTRL(EXPOSURE_ABSOLUTE,100)", "S_FMT(640,480)", ...), in order.
    std::vector<std::string> log() const;
    void clearLog();
    int control(const std::string &node, uint32_t id) const;

    // The (Y, U, V) of bar i (0..7), and the bar a pixel column shows in frame n when the bars
    // move step pixels a frame.
    static const uint8_t *barYuv(int i);
    static int barAt(int x, int width, unsigned n, int step);
    static const char *controlName(uint32_t id);

    // V4l2Sys.
    QStringList nodes() override;
    QString watchDir() override;
    int open(const char *path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void *arg) override;
    void *mmap(size_t length, int prot, int flags, int fd, off_t offset) override;
    int munmap(void *addr, size_t length) override;
    int poll(struct pollfd *fds, nfds_t count, int timeoutMs) override;

private:
    struct Buffer {
        std::shared_ptr<std::vector<uint8_t>> mem;
        uint32_t bytesUsed = 0;
    };
    struct Open {
        std::string node;
        v4l2_format format{};
        std::vector<Buffer> buffers;
        std::deque<uint32_t> queued, done;
        bool streaming = false;
        unsigned frame = 0;
    };

    SimV4l2Node *findNode(const std::string &name);
    int fail(int err);
    int doIoctl(Open &o, SimV4l2Node &n, unsigned long request, void *arg);
    void produce();
    void fill(uint8_t *dst, const v4l2_format &f, unsigned n, int step) const;

    QTemporaryDir dir_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SimV4l2Node> nodes_;
    std::map<int, Open> fds_;
    std::map<void *, std::shared_ptr<std::vector<uint8_t>>> maps_;
    std::map<unsigned long, int> calls_;
    std::vector<std::string> log_;
    int nextFd_ = 100;
    int polls_ = 0;
    int produced_ = 0;
    bool paused_ = false;
    bool stop_ = false;
    std::thread producer_;
};

} // namespace calvex::test
