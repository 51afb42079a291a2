#pragma once
// The Video4Linux2 device record, its enumeration and configuration, the YUYV to RGB
// conversion, and the capture thread that streams a configured device through memory-mapped
// buffers. Every device call goes through v4l2Sys().

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <linux/videodev2.h>

#include <QImage>
#include <QString>
#include <QThread>

constexpr int kV4l2MaxEntries = 10;

struct v4l2_size_entry {
    v4l2_frmsizeenum size;
    uint64_t intervalCount;
    v4l2_frmivalenum intervals[kV4l2MaxEntries];
};

struct v4l2_format_entry {
    v4l2_fmtdesc desc;
    uint64_t sizeCount;
    v4l2_size_entry sizes[kV4l2MaxEntries];
};

struct v4l2_buffer_entry {
    void *start;
    uint32_t length;
};

struct v4l2_device {
    char path[48];
    int fd;
    v4l2_format_entry formats[kV4l2MaxEntries];
    int formatCount;
    // The capture format: what was requested, replaced by the driver's answer once set.
    v4l2_format format;
    v4l2_buffer_entry buffers[kV4l2MaxEntries];
    int bufferCount;
};

// A zeroed record for path (cut to 47 bytes), with no descriptor.
void initDeviceRecord(v4l2_device *dev, const char *path);
// Fills the format table (at most 10 formats, 10 sizes each, 10 intervals each); -1 when the
// node does not open.
int enum_device(v4l2_device *dev);
// The index of the YUYV entry of the format table, -1 when there is none.
int yuyvFormatIndex(const v4l2_device *dev);
// Opens and configures the device for format (cropping, S_FMT, at most 10 mapped buffers); 0
// on success. On failure everything mapped is unmapped and the descriptor closed: -1.
int setup_device(v4l2_device *dev, const v4l2_format &format);
// Unmaps every buffer and closes the descriptor.
void release_device(v4l2_device *dev);

// One YUYV frame (rows of bytesPerLine bytes) into RGB888 rows of dstStride bytes, with the
// widest vector path the CPU offers.
void yuyvToRgb(const uint8_t *src, int bytesPerLine, int width, int height, uint8_t *dst,
               int dstStride);
// The same conversion pixel by pixel from tables: the vector paths give exactly its bytes.
void yuyvToRgbRef(const uint8_t *src, int bytesPerLine, int width, int height, uint8_t *dst,
                  int dstStride);
// The conversion's code paths, so tests can hold each vector path to the plain one.
enum class YuyvPath { Plain, Ssse3, Avx2 };
// Converts with path; false, writing nothing, when this CPU cannot run it.
bool yuyvToRgbWith(YuyvPath path, const uint8_t *src, int bytesPerLine, int width, int height,
                   uint8_t *dst, int dstStride);

// Threads: the capture thread (run) dequeues, converts and hands each frame over; everything
// else runs on the GUI thread. The converted frame crosses in a slot of this object under
// frameMutex_, never inside a queued signal, so that its hand-over and its release are ordered
// by a lock both threads take.
class SCamLinux : public QThread
{
    Q_OBJECT
public:
    explicit SCamLinux(v4l2_device *dev, QObject *parent = nullptr);
    ~SCamLinux() override;

    // Configures the device when it is not, starts the thread and waits (at most 2 s) until
    // streaming has started; false when configuration or streaming failed.
    bool startRunning();
    void stopRunning();
    bool isStreaming() const { return state_.load() == kStreaming; }
    // Releases the device and configures it for w x h (the capture format's pixel format).
    int setPreviewResolution(int w, int h);
    void getPreviewResolution(int *w, int *h) const;
    // The frame frameReady announced (null when there is none), handed to the caller.
    QImage takeFrame();
    // The receiver is done with the frame it took: the next one may go.
    void frameDone() { inFlight_.store(false); }
    int droppedFrames() const { return dropped_.load(); }

signals:
    // A converted frame (RGB888, rows padded to 4 bytes) waits for takeFrame. At most one is in
    // flight: until frameDone, the capture thread drops what it receives.
    void frameReady();
    // The device went away while streaming; the run has ended.
    void deviceLost(const QString &path);

protected:
    void run() override;

private:
    enum State { kIdle, kStarting, kStreaming, kFailed };
    void setState(State s);

    v4l2_device *dev_;
    int index_ = 0;
    void *address_ = nullptr;
    uint32_t length_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> inFlight_{false};
    std::atomic<int> dropped_{0};
    std::atomic<int> state_{kIdle};
    // Guards the changes of state_ that stateChanged_ announces. The capture thread's last act
    // is a state change under it, and stopRunning takes it once the thread has ended, so that
    // everything the thread did is ordered before what follows (Qt's own wait on the thread is
    // not visible to the thread checker).
    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    // Guards frame_, the converted frame waiting for takeFrame.
    std::mutex frameMutex_;
    QImage frame_;
};
