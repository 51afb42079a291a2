#pragma once
// Software dark-frame correction of live 24-bit frames (rows padded to 4 bytes): averages n
// frames into a dark frame, lists its hot pixels, then subtracts the dark frame from each frame
// and repairs the hot pixels from their four neighbours. GUI thread only.

#include <vector>

typedef unsigned char uchar;

class WxDfc
{
public:
    // Progress (dark null: a = frames summed, b = frames wanted) and completion (a, b = width,
    // height, dark = the averaged frame, width * 3 bytes per row).
    typedef void (*Callback)(void *user, int a, int b, void *dark);

    // The most frames a 16-bit sum of bytes can hold.
    static constexpr int kMaxFrames = 257;

    WxDfc() = default;
    virtual ~WxDfc();
    WxDfc(const WxDfc &) = delete;
    WxDfc &operator=(const WxDfc &) = delete;

    // 0: accumulation started. 1: a running one was finished instead, or the size is empty.
    int initDfc(long width, long height, int frames, Callback callback, void *user);
    // While accumulating, adds the frame and returns false; true when the frame is to be
    // corrected.
    bool dfcRender(const uchar *frame);
    void dfc(uchar *frame);
    // The correction itself, with this corrector's hot pixels.
    void dfc(uchar *frame, const uchar *dark, long width, long height);
    void enableDfc(bool on) { enabled_ = on; }
    bool isDfcEnabled() const { return enabled_; }
    bool isDfcReady() const { return dark_ != nullptr; }
    // Takes ownership of data (width * height * 3 bytes from new[]) as the dark frame.
    void setDfcData(uchar *data);
    void dfcData(uchar *data) { setDfcData(data); }
    const std::vector<long> &hotPixels() const { return hot_; }
    const uchar *darkFrame() const { return dark_; }

private:
    void calcDeadPixel();
    void finishDfcSum();

    int wanted_ = 0;
    void *user_ = nullptr;
    long width_ = 0;
    long height_ = 0;
    bool enabled_ = false;
    unsigned short summed_ = 0;
    unsigned short *sums_ = nullptr;
    uchar *dark_ = nullptr;
    Callback callback_ = nullptr;
    std::vector<long> hot_;
};
