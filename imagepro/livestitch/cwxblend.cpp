#include "imagepro/livestitch/cwxblend.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "imagepro/livestitch/cwxmultibandblend.h"

namespace
{

// Event codes the canvas sends to its engine.
const eImageproStitchEvent kEventBlended = static_cast<eImageproStitchEvent>(0);
const eImageproStitchEvent kEventNoMem = static_cast<eImageproStitchEvent>(2);

constexpr int kQueueLimit = 10;
constexpr int kSquare = 128;
constexpr uchar kSquareValue = 204;
// Canvas and mask together never take more than this, whatever the machine has: past it a
// live panorama of a steadily moving scene grows without bound while the user watches.
constexpr size_t kBudgetCap = size_t(2) << 30;

std::atomic<size_t> g_budgetOverride{0};

std::mutex g_buildHookMutex;
std::function<void()> g_buildHook;
// Guards g_readOutHook.
std::mutex g_readOutHookMutex;
std::function<void()> g_readOutHook;

int bytesPerPixel(eImageproFormat format) { return format == IMAGEPRO_FORMAT_RGB24 ? 3 : 4; }

size_t rowBytes(eImageproFormat format, long width)
{
    // Three-channel rows are padded to 4 bytes like every RGB24 buffer of the system.
    return format == IMAGEPRO_FORMAT_RGB24 ? size_t((width * 24 + 31) / 32) * 4
                                           : size_t(width) * 4;
}

int levelsFor(int d, int limit, int &minW)
{
    int levels = d > 0 ? int(std::log2(double(d)) - 2) : 0;
    levels = std::min(levels, limit);
    if (levels <= 0) {
        minW = 8;
        return 1;
    }
    minW = int(std::pow(2.0, levels + 2));
    return levels;
}

// Gives the whole pages of [from, to) back to the system; reading them later yields zeros.
void releasePages(uchar *from, uchar *to)
{
    const long page = sysconf(_SC_PAGE_SIZE);
    if (page <= 0)
        return;
    const uintptr_t size = uintptr_t(page);
    const uintptr_t first = (uintptr_t(from) + size - 1) / size * size;
    const uintptr_t last = uintptr_t(to) / size * size;
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
}

// Moves the rows of rect (pixelBytes bytes a pixel) of the continuous image to the start of
// its memory, newStep bytes apart with zeroed padding, and returns a view of them that shares
// the image's memory. Every row lands at or before where it was read and after every row not
// read yet, so no pixel is overwritten before it moved. [unusedFrom, unusedTo) is the memory
// beyond the crop.
cv::Mat cropInPlace(const cv::Mat &image, const cv::Rect &rect, int pixelBytes, size_t newStep,
                    uchar *&unusedFrom, uchar *&unusedTo)
{
    uchar *base = image.data;
    const size_t oldStep = image.step[0], used = size_t(rect.width) * size_t(pixelBytes);
    for (int r = 0; r < rect.height; ++r) {
        uchar *dst = base + size_t(r) * newStep;
        std::memmove(dst, base + size_t(rect.y + r) * oldStep + size_t(rect.x) * pixelBytes, used);
        std::fill(dst + used, dst + newStep, uchar(0));
    }
    unusedFrom = base + size_t(rect.height) * newStep;
    unusedTo = base + size_t(image.rows) * oldStep;
    return image.reshape(1, 1)
        .colRange(0, int(size_t(rect.height) * newStep))
        .reshape(1, rect.height)
        .colRange(0, int(used))
        .reshape(pixelBytes);
}

} // namespace

size_t CWxBlend::canvasBytes(eImageproFormat format, long canvasWidth, long canvasHeight)
{
    if (canvasWidth <= 0 || canvasHeight <= 0)
        return 0;
    return (rowBytes(format, canvasWidth) + size_t(canvasWidth)) * size_t(canvasHeight);
}

size_t CWxBlend::budgetFor(size_t physicalBytes)
{
    // A growth gives the old canvas back while it builds the new one: the budget bounds the
    // peak too.
    if (physicalBytes == 0)
        return kBudgetCap;
    return std::min(physicalBytes / 4, kBudgetCap);
}

size_t CWxBlend::memoryBudget()
{
    const size_t forced = g_budgetOverride.load();
    if (forced)
        return forced;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return budgetFor(0);
    return budgetFor(size_t(pages) * size_t(pageSize));
}

void CWxBlend::setMemoryBudget(size_t bytes) { g_budgetOverride = bytes; }

void CWxBlend::setBuildBandHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(g_buildHookMutex);
    g_buildHook = std::move(hook);
}

void CWxBlend::setReadOutHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(g_readOutHookMutex);
    g_readOutHook = std::move(hook);
}

void CWxBlend::fitInitialCanvas(eImageproFormat format, int width, int height, long &canvasWidth,
                                long &canvasHeight)
{
    const size_t budget = memoryBudget();
    if (canvasBytes(format, canvasWidth, canvasHeight) <= budget)
        return;
    for (int k = 8; k >= 2; --k) {
        if (canvasBytes(format, long(k) * width, long(k) * height) <= budget) {
            canvasWidth = long(k) * width;
            canvasHeight = long(k) * height;
            return;
        }
    }
    CV_Error(cv::Error::StsNoMem, "stitch canvas exceeds the memory budget");
}

CWxBlend::CWxBlend(eImageproFormat format, const int &width, const int &height,
                   const int &canvasWidth, const int &canvasHeight, cv::Point start,
                   int background, BlendCallback callback, void *user)
    : format_(format), w_(width), h_(height), startX_(start.x), startY_(start.y),
      background_(background), halfW_(width / 2), halfH_(height / 2), prevX_(start.x),
      prevY_(start.y), contentRight_(start.x + width), contentLeft_(start.x),
      contentBottom_(start.y + height), contentTop_(start.y), canvasW_(canvasWidth),
      canvasH_(canvasHeight), callback_(callback), user_(user)
{
    if (canvasBytes(format_, canvasW_, canvasH_) > memoryBudget())
        CV_Error(cv::Error::StsNoMem, "stitch canvas exceeds the memory budget");
    const int side = std::max(1, std::min(width, height));
    pyramidLimit_ = std::min(7, int(std::log(double(side)) / std::log(2.0) - 4));
    // The thread builds the canvas first.
    thread_ = std::thread(&CWxBlend::threadProcess, this);
}

void CWxBlend::buildCanvas()
{
    int width, height;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        width = canvasW_;
        height = canvasH_;
    }
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(g_buildHookMutex);
        hook = g_buildHook;
    }
    try {
        cv::Mat mask(height, width, CV_8UC1), storage, canvas;
        allocateBackground(storage, canvas, width, height);
        // In bands: a run stopped right after its start (closed) leaves its canvas here
        // instead of filling hundreds of megabytes that nobody will paint.
        const int bandRows = int(std::max<size_t>(1, kGrowthBand / storage.step[0]));
        for (int y0 = 0; y0 < height; y0 += bandRows) {
            const int y1 = std::min(height, y0 + bandRows);
            fillBackground(storage, width, height, y0, y1);
            mask.rowRange(y0, y1).setTo(0);
            if (hook)
                hook();
            if (abandon_) {
                std::lock_guard<std::mutex> lock(mutex_);
                canvasState_ = kCanvasAbandoned;
                break;
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (canvasState_ == kCanvasBuilding) {
            storage_ = storage;
            canvas_ = canvas;
            mask_ = mask;
            canvasState_ = kCanvasReady;
        }
    } catch (...) {
        // The engine ends the run for lack of memory when it sees this.
        std::lock_guard<std::mutex> lock(mutex_);
        canvasState_ = kCanvasFailed;
    }
    grown_.notify_all();
}

void CWxBlend::close()
{
    std::unique_lock<std::mutex> lock(mutex_);
    grown_.wait(lock, [this] { return !growing_; });
    closed_ = true;
    abandon_ = true;
    running_ = false;
    queue_.clear();
}

CWxBlend::~CWxBlend()
{
    abandon_ = true;
    stopBlendThread();
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
    for (const GiveBack &g : giveBack_)
        releasePages(g.from, g.to);
    giveBack_.clear();
}

void CWxBlend::stopBlendThread()
{
    running_ = false;
    if (thread_.joinable())
        thread_.join();
}

eImageproFormat CWxBlend::canvasLayout() const
{
    // The canvas stays 8-bit: the 16-bit formats keep the four-channel 8-bit layout.
    return format_ == IMAGEPRO_FORMAT_RGB24 ? IMAGEPRO_FORMAT_RGB24 : IMAGEPRO_FORMAT_RGBA32;
}

void CWxBlend::backgroundRow(uchar *row, int height, int y, int from, int to) const
{
    if (from >= to)
        return;
    const size_t b = size_t(bytesPerPixel(format_));
    const uchar fill = background_ == 2 ? 0 : 255;
    std::fill(row + size_t(from) * b, row + size_t(to) * b, fill);
    if (background_ != 0)
        return;
    // Squares counted from the bottom-left corner, which holds a grey one.
    const int band = (height - 1 - y) / kSquare;
    for (int x0 = (band % 2) * kSquare; x0 < to; x0 += 2 * kSquare) {
        const int x1 = std::min(to, x0 + kSquare);
        const int a = std::max(from, x0);
        if (a < x1)
            std::fill(row + size_t(a) * b, row + size_t(x1) * b, kSquareValue);
    }
}

void CWxBlend::allocateBackground(cv::Mat &storage, cv::Mat &canvas, int width,
                                  int height) const
{
    const int b = bytesPerPixel(format_);
    storage.create(height, int(rowBytes(format_, width)), CV_8UC1);
    canvas = storage.colRange(0, width * b).reshape(b);
}

void CWxBlend::fillBackground(cv::Mat &storage, int width, int height, int from, int to) const
{
    const size_t used = size_t(width) * size_t(bytesPerPixel(format_)), step = storage.step[0];
    for (int y = from; y < to; ++y) {
        uchar *row = storage.ptr<uchar>(y);
        backgroundRow(row, height, y, 0, width);
        std::fill(row + used, row + step, uchar(0));
    }
}

bool CWxBlend::offsetToView(int &x, int &y, bool &far, bool &outside)
{
    x += startX_;
    y += startY_;
    calTexSize(x, y);
    const bool candidate = isValidFrame(x, y);
    std::lock_guard<std::mutex> lock(mutex_);
    if (lastPushedX_ == -1 && lastPushedY_ == -1) {
        // The first frame counts as moved.
        lastPushedX_ = x + w_ / 10 + 1;
        lastPushedY_ = y + h_ / 10 + 1;
    }
    x += shiftX_;
    y += shiftY_;
    far = std::abs(lastPushedX_ - x) / float(w_) > 1.0f ||
          std::abs(lastPushedY_ - y) / float(h_) > 1.0f;
    if (x < 0 || x + w_ > canvasW_ || y < 0 || y + h_ > canvasH_)
        outside = true;
    return candidate;
}

void CWxBlend::offsetFromView(int &x, int &y)
{
    std::lock_guard<std::mutex> lock(mutex_);
    x -= shiftX_ + startX_;
    y -= shiftY_ + startY_;
}

void CWxBlend::calTexSize(int x, int y)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_)
        return;
    contentLeft_ = std::min(contentLeft_, x);
    contentRight_ = std::max(contentRight_, x + w_);
    contentTop_ = std::min(contentTop_, y);
    contentBottom_ = std::max(contentBottom_, y + h_);
}

bool CWxBlend::isValidFrame(int x, int y)
{
    const int stepX = x - prevX_, stepY = y - prevY_;
    prevX_ = x;
    prevY_ = y;
    travelledX_ += std::abs(stepX);
    travelledY_ += std::abs(stepY);
    bool candidate;
    if (travelledX_ >= halfW_) {
        travelledX_ = 0;
        if (travelledY_ >= halfH_)
            travelledY_ = 0;
        candidate = true;
    } else if (travelledY_ >= halfH_) {
        travelledY_ = 0;
        candidate = true;
    } else if (stepX == 0 && stepY == 0 && !(lastStepX_ == 0 && lastStepY_ == 0)) {
        candidate = true; // coming to rest
    } else if (forceNext_) {
        candidate = true;
    } else {
        candidate = !sharpEnough_;
    }
    lastStepX_ = stepX;
    lastStepY_ = stepY;
    return candidate;
}

bool CWxBlend::pushFrameToBlend(const cv::Mat &frame, int &x, int &y)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_)
        return false;
    if (int(queue_.size()) > kQueueLimit)
        queue_.pop_front();
    if (!forceNext_ && std::abs(x - lastPushedX_) <= w_ / 10 &&
        std::abs(y - lastPushedY_) <= h_ / 10)
        return false;
    forceNext_ = false;
    queue_.push_back(BlendFrame{frame, x, y});
    lastPushedX_ = x;
    lastPushedY_ = y;
    return true;
}

int CWxBlend::calExtraOffset(int pos, int size, int &canvasSize, int grow)
{
    if (pos < 0) {
        canvasSize += grow;
        return grow;
    }
    if (pos + size > canvasSize)
        canvasSize += grow;
    return 0;
}

void CWxBlend::expandImg(int &x, int &y)
{
    int oldW, newW, newH, shiftX, shiftY;
    cv::Mat oldStorage, oldMask;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        grown_.wait(lock, [this] { return canvasState_ != kCanvasBuilding; });
        if (closed_ || storage_.empty() || mask_.empty())
            return;
        oldW = canvasW_;
        newW = canvasW_;
        newH = canvasH_;
        shiftX = calExtraOffset(x, w_, newW, 4 * w_);
        shiftY = calExtraOffset(y, h_, newH, 4 * h_);
        if (newW == canvasW_ && newH == canvasH_)
            return;
        // The old pair goes back while the new one is built: the budget holds for the peak.
        if (canvasBytes(format_, newW, newH) > memoryBudget())
            CV_Error(cv::Error::StsNoMem, "stitch canvas growth exceeds the memory budget");
        // From here on the blend thread, the read-outs and the crop keep out (tested under the
        // mutex), so the old pixels can be moved without it.
        growing_ = true;
        oldStorage = storage_;
        oldMask = mask_;
    }
    cv::Mat newStorage, newMask;
    try {
        // Both allocations come first: only they can fail, and the old canvas is whole then.
        newStorage.create(newH, int(rowBytes(format_, newW)), CV_8UC1);
        newMask.create(newH, newW, CV_8UC1);
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            growing_ = false;
        }
        grown_.notify_all();
        throw;
    }
    {
        // The old memory is given back as it is copied: the old canvas and mask stop being
        // whole from here on, which nothing sees while growing is set.
        std::lock_guard<std::mutex> lock(mutex_);
        canvas_.release();
        storage_.release();
        mask_.release();
    }
    cv::Mat newCanvas;
    growStorage(oldStorage, oldW, newStorage, newW, newH, shiftX, shiftY, newCanvas);
    growMask(oldMask, newMask, shiftX, shiftY);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        storage_ = newStorage;
        canvas_ = newCanvas;
        mask_ = newMask;
        canvasW_ = newW;
        canvasH_ = newH;
        shiftX_ += shiftX;
        shiftY_ += shiftY;
        lastPushedX_ += shiftX;
        lastPushedY_ += shiftY;
        // Waiting frames move with the content they were placed against.
        for (BlendFrame &f : queue_) {
            f.x += shiftX;
            f.y += shiftY;
        }
        growing_ = false;
    }
    grown_.notify_all();
    x += shiftX;
    y += shiftY;
}

namespace
{

// Gives back the old rows [released, upTo) once they make up a band, or at the end.
void releaseBand(uchar *base, size_t &released, size_t upTo, bool last,
                 const std::function<void()> &hook)
{
    if (upTo - released < CWxBlend::kGrowthBand && !last)
        return;
    // The most the growth holds: the band is copied and not given back yet.
    if (hook)
        hook();
    releasePages(base + released, base + upTo);
    released = upTo;
}

// Copies the old rows (oldW pixels of b bytes) into the grown rows of newRows (newW pixels)
// shifted by shiftX, shiftY, and fills the rest with fill(row, y, fromPixel, toPixel); the
// bytes past a row's pixels are zeroed. Top to bottom: the old rows copied are given back in
// bands of kGrowthBand bytes as the copy passes them, and a new row is never shorter, so the
// memory held stays within a band of the grown image's. The old rows are released at the end.
template <typename Fill>
void growRows(cv::Mat &oldRows, int oldW, cv::Mat &newRows, int newW, int b, int shiftX,
              int shiftY, const std::function<void()> &hook, Fill fill)
{
    const size_t oldStep = oldRows.step[0], newStep = newRows.step[0];
    const size_t used = size_t(newW) * size_t(b), oldUsed = size_t(oldW) * size_t(b);
    const int oldH = oldRows.rows;
    uchar *const oldBase = oldRows.data;
    size_t released = 0;
    for (int y = 0; y < newRows.rows; ++y) {
        uchar *row = newRows.ptr<uchar>(y);
        const int oy = y - shiftY;
        if (oy >= 0 && oy < oldH) {
            fill(row, y, 0, shiftX);
            std::memcpy(row + size_t(shiftX) * size_t(b), oldBase + size_t(oy) * oldStep, oldUsed);
            fill(row, y, shiftX + oldW, newW);
            releaseBand(oldBase, released, size_t(oy + 1) * oldStep, oy == oldH - 1, hook);
        } else {
            fill(row, y, 0, newW);
        }
        std::fill(row + used, row + newStep, uchar(0));
    }
    oldRows.release();
}

} // namespace

void CWxBlend::growStorage(cv::Mat &oldStorage, int oldW, cv::Mat &newStorage, int newW, int newH,
                           int shiftX, int shiftY, cv::Mat &newCanvas)
{
    const int b = bytesPerPixel(format_);
    growRows(oldStorage, oldW, newStorage, newW, b, shiftX, shiftY, growthHook_,
             [&](uchar *row, int y, int from, int to) { backgroundRow(row, newH, y, from, to); });
    newCanvas = newStorage.colRange(0, newW * b).reshape(b);
}

void CWxBlend::growMask(cv::Mat &oldMask, cv::Mat &newMask, int shiftX, int shiftY)
{
    growRows(oldMask, oldMask.cols, newMask, newMask.cols, 1, shiftX, shiftY, growthHook_,
             [](uchar *row, int, int from, int to) { std::fill(row + from, row + to, uchar(0)); });
}

void CWxBlend::threadProcess()
{
    buildCanvas();
    while (running_) {
        BlendFrame frame;
        int shiftX = 0, shiftY = 0;
        bool have = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!queue_.empty()) {
                frame = queue_.front();
                queue_.pop_front();
                shiftX = shiftX_;
                shiftY = shiftY_;
                have = true;
            }
        }
        if (!have) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        bool ok = false;
        try {
            ok = blend(frame.image, frame.x, frame.y, shiftX, shiftY);
        } catch (const cv::Exception &e) {
            if (e.code == cv::Error::StsNoMem && callback_)
                callback_(user_, kEventNoMem);
        } catch (const std::bad_alloc &) {
            if (callback_)
                callback_(user_, kEventNoMem);
        } catch (const std::exception &) {
            // The frame is dropped; the next one is forced instead.
        }
        forceNext_ = !ok;
        if (callback_)
            callback_(user_, kEventBlended);
    }
}

bool CWxBlend::isOffsetInValid(int x, int y)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return x < 0 || y < 0 || x + w_ >= canvas_.cols || y + h_ >= canvas_.rows;
}

bool CWxBlend::readAndWrite(cv::Mat &image, cv::Mat &mask, int &x, int &y, int &shiftX,
                            int &shiftY, bool read)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (growing_ || closed_ || canvas_.empty() || mask_.empty())
        return false;
    // A growth since the place was taken moved the content: follow it.
    x += shiftX_ - shiftX;
    y += shiftY_ - shiftY;
    shiftX = shiftX_;
    shiftY = shiftY_;
    const cv::Rect rect(x, y, w_, h_);
    if ((rect & cv::Rect(0, 0, canvas_.cols, canvas_.rows)) != rect)
        return false;
    if (read) {
        if (canvas_.channels() == 4)
            cv::cvtColor(canvas_(rect), image, cv::COLOR_RGBA2RGB);
        else
            canvas_(rect).copyTo(image);
        mask_(rect).copyTo(mask);
        return true;
    }
    cv::Mat converted = outfmtmat(canvasLayout(), image, true);
    if (converted.type() != canvas_.type() || mask.type() != mask_.type() ||
        converted.size() != rect.size() || mask.size() != rect.size())
        return false;
    converted.copyTo(canvas_(rect));
    mask.copyTo(mask_(rect));
    const cv::Rect start = rect - cv::Point(shiftX_, shiftY_);
    painted_ = painted_.empty() ? start : (painted_ | start);
    return true;
}

bool CWxBlend::blend(const cv::Mat &image, int x, int y, int shiftX, int shiftY)
{
    if (image.empty() || image.cols != w_ || image.rows != h_ || image.type() != CV_8UC3)
        return false;
    {
        // The place as it is now, after any growth since it was taken.
        std::lock_guard<std::mutex> lock(mutex_);
        x += shiftX_ - shiftX;
        y += shiftY_ - shiftY;
        shiftX = shiftX_;
        shiftY = shiftY_;
    }
    if (isOffsetInValid(x, y))
        return false;
    cv::Mat region, regionMask;
    if (!readAndWrite(region, regionMask, x, y, shiftX, shiftY, true))
        return false;
    bool moved = true;
    const bool corrected = reCheck(region, image, regionMask, x, y, moved);
    if (corrected && !moved)
        return false;
    if (corrected) {
        if (isOffsetInValid(x, y))
            return false;
        if (!readAndWrite(region, regionMask, x, y, shiftX, shiftY, true))
            return false;
    }
    cv::Mat out = region.clone();
    fillOverlapArea(region, regionMask, image, out);
    regionMask.setTo(255);
    return readAndWrite(out, regionMask, x, y, shiftX, shiftY, false);
}

cv::Rect CWxBlend::findSearchErea(const cv::Mat &gray, const cv::Mat &mask) const
{
    const int w = gray.cols, h = gray.rows;
    cv::Mat small, lap, energy;
    cv::resize(gray, small, cv::Size(w / 10, h / 10), 0, 0, cv::INTER_LINEAR);
    cv::Laplacian(small, lap, CV_32F, 1, 1, 0, cv::BORDER_REFLECT_101);
    cv::integral(lap.mul(lap), energy, CV_64F);
    // Blocks of ten pixels that are painted throughout. The step from painted pixels to the
    // zeros beside them is the strongest edge of the image but not in the frame: a window
    // across it would make the flow follow that edge and move the frame off its place.
    cv::Mat blocks, unpainted;
    cv::resize(mask, blocks, small.size(), 0, 0, cv::INTER_AREA);
    cv::integral(blocks < 255, unpainted, CV_32S);
    const int S = 10 * int(std::lround(0.5 * std::pow(double(w) * double(h), 0.25)));
    const int s = S / 10;
    int bestX = 1, bestY = 1;
    long long best = -1;
    for (int x = 1; x <= energy.cols - 2 - s; ++x) {
        for (int y = 1; y <= energy.rows - 2 - s; ++y) {
            const int holes = unpainted.at<int>(y + s, x + s) + unpainted.at<int>(y, x) -
                              unpainted.at<int>(y, x + s) - unpainted.at<int>(y + s, x);
            if (holes != 0)
                continue;
            const double e = energy.at<double>(y + s, x + s) + energy.at<double>(y, x) -
                             energy.at<double>(y, x + s) - energy.at<double>(y + s, x);
            const long long v = std::llabs((long long)e);
            if (v > best) {
                best = v;
                bestX = x;
                bestY = y;
            }
        }
    }
    // No window painted throughout: nothing to check against.
    if (best < 0)
        return cv::Rect(-1, -1, 0, 0);
    const int X = std::min(std::max(10 * bestX, 10), 10 * small.cols - 6 - S);
    const int Y = std::min(std::max(10 * bestY, 10), 10 * small.rows - 6 - S);
    return cv::Rect(X, Y, S, S);
}

bool CWxBlend::reCheck(const cv::Mat &region, const cv::Mat &image, const cv::Mat &mask, int &x,
                       int &y, bool &moved)
{
    cv::Mat painted = cv::Mat::zeros(region.size(), CV_8UC1), regionGray;
    cv::cvtColor(region, regionGray, cv::COLOR_RGB2GRAY);
    regionGray.copyTo(painted, mask);
    const cv::Rect area = findSearchErea(painted, mask);
    if (area.x < 0 || area.y < 0 || area.width > image.cols || area.height > image.rows ||
        area.x + area.width > image.cols || area.y + area.height > image.rows ||
        area.width <= 0 || area.height <= 0)
        return false;
    cv::Mat frameGray;
    cv::cvtColor(image, frameGray, cv::COLOR_RGB2GRAY);
    const cv::Mat a = painted(area), b = frameGray(area);
    std::vector<cv::Point2f> corners, tracked;
    cv::goodFeaturesToTrack(a, corners, 30, 0.01, 10, cv::noArray(), 3, false, 0.04);
    if (corners.size() < 11)
        return false;
    std::vector<uchar> status;
    std::vector<float> errors;
    cv::calcOpticalFlowPyrLK(
        a, b, corners, tracked, status, errors, cv::Size(21, 21), 0,
        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01), 0, 1e-4);
    double meanError = 0;
    for (float e : errors)
        meanError += e;
    meanError /= double(errors.size());
    if (meanError > 35) {
        moved = false;
        return true;
    }
    double sx = 0, sy = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        sx += tracked[i].x - corners[i].x;
        sy += tracked[i].y - corners[i].y;
    }
    const int dx = int(std::lround(sx / double(corners.size())));
    const int dy = int(std::lround(sy / double(corners.size())));
    x -= dx;
    y -= dy;
    return dx != 0 || dy != 0;
}

int CWxBlend::diffBrightness(const cv::Mat &region, const cv::Mat &frame,
                             const cv::Mat &mask) const
{
    // The HSV value of an 8-bit pixel is its largest channel: summed directly, without two
    // frame-sized colour conversions. The means are taken as cv::mean takes them.
    int64_t regionSum = 0, frameSum = 0, count = 0;
    for (int y = 0; y < mask.rows; ++y) {
        const uchar *m = mask.ptr<uchar>(y);
        const uchar *r = region.ptr<uchar>(y), *f = frame.ptr<uchar>(y);
        for (int x = 0; x < mask.cols; ++x, r += 3, f += 3) {
            if (!m[x])
                continue;
            regionSum += std::max(r[0], std::max(r[1], r[2]));
            frameSum += std::max(f[0], std::max(f[1], f[2]));
            ++count;
        }
    }
    const double scale = count ? 1.0 / double(count) : 0.0;
    return int(double(frameSum) * scale - double(regionSum) * scale);
}

bool CWxBlend::calMinWidth(const cv::Mat &mask, int &minW, int &levels, int diff) const
{
    const int W = mask.cols, H = mask.rows;
    cv::Mat eroded, edge;
    cv::erode(mask, eroded, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)),
              cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    edge = mask - eroded;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(edge, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    if (contours.empty()) {
        levels = levelsFor(std::min(W, H), pyramidLimit_, minW);
        return false;
    }
    int dX = W, dY = H, leftmost = W, rightmost = 0, topmost = H, bottommost = 0;
    bool leftFound = false, topFound = false, border = false;
    for (const auto &contour : contours) {
        for (const cv::Point &p : contour) {
            const int px = p.x, py = p.y;
            dX = std::min(dX, px);
            if (W - 1 - px < dX)
                dX = W - px;
            dY = std::min(dY, py);
            if (H - 1 - py < dY)
                dY = H - py;
            if ((py == 0 || py == H - 1) && px > 0 && px < W - 1) {
                border = true;
                if (px < leftmost && mask.at<uchar>(py, px - 1) == 255) {
                    leftmost = px;
                    leftFound = true;
                }
                if (px > rightmost && mask.at<uchar>(py, px + 1) == 255)
                    rightmost = px;
            }
            if ((px == 0 || px == W - 1) && py > 0 && py < H - 1) {
                border = true;
                if (py < topmost && mask.at<uchar>(py - 1, px) == 255) {
                    topmost = py;
                    topFound = true;
                }
                if (py > bottommost && mask.at<uchar>(py + 1, px) == 255)
                    bottommost = py;
            }
        }
    }
    if (!border) {
        levels = levelsFor(std::min(dX, dY), pyramidLimit_, minW);
        return false;
    }
    const int Wp = leftFound ? leftmost : W;
    const int Hp = topFound ? topmost : H;
    const int m = std::min(std::min(H - bottommost + 1, Hp), std::min(W - rightmost + 1, Wp));
    levels = m > 0 ? int(std::log2(double(m)) - 2) : 0;
    if (diff < -1)
        levels -= 1;
    const int cap = (diff >= -1 && diff <= 1) ? pyramidLimit_ - 1 : pyramidLimit_;
    levels = std::min(levels, cap);
    if (levels <= 0) {
        levels = 1;
        minW = 8;
    } else {
        minW = int(std::pow(2.0, levels + 2));
    }
    return true;
}

void CWxBlend::fillOverlapArea(cv::Mat &region, cv::Mat &mask, const cv::Mat &frame,
                               cv::Mat &out)
{
    const int diff = diffBrightness(region, frame, mask);
    int minW = 8, levels = 1;
    const bool ok = calMinWidth(mask, minW, levels, diff);
    if (ok) {
        region.setTo(cv::Scalar::all(0), mask != 255);
        cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(minW, minW)),
                  cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    } else {
        const int r = mask.rows - 1, c = mask.cols - 1;
        if (!mask.at<uchar>(0, 0) && !mask.at<uchar>(0, c) && !mask.at<uchar>(r, 0) &&
            !mask.at<uchar>(r, c)) {
            out = frame.clone();
            return;
        }
        const cv::Rect interior(minW / 2, minW / 2, mask.cols - minW, mask.rows - minW);
        if (interior.width > 0 && interior.height > 0)
            mask(interior).setTo(0);
    }
    cv::Mat blended = CWxMultiBandBlend(region, frame, mask, levels).blend();
    blended.convertTo(out, CV_8UC3);
}

bool CWxBlend::getData(void *dst, int dstW, int dstH, int x, int y, int w, int h, bool *noMemory)
{
    if (noMemory)
        *noMemory = false;
    if (!dst || dstW <= 0 || dstH <= 0)
        return false;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(g_readOutHookMutex);
        hook = g_readOutHook;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (growing_ || canvas_.empty())
        return false;
    const cv::Rect whole(0, 0, canvas_.cols, canvas_.rows);
    const cv::Rect rect = w == 0 ? whole : cv::Rect(x, y, w, h);
    if (rect.width <= 0 || rect.height <= 0 || (rect & whole) != rect)
        return false;
    const bool three = canvas_.channels() == 3;
    cv::Mat out(dstH, dstW, canvas_.type(), dst,
                three ? rowBytes(IMAGEPRO_FORMAT_RGB24, dstW) : size_t(dstW) * 4);
    // The choice compares with the whole canvas, not the rectangle.
    const bool area = double(dstW) * double(dstH) >= double(canvas_.cols) * double(canvas_.rows);
    try {
        if (hook)
            hook();
        cv::resize(canvas_(rect), out, out.size(), 0, 0, area ? cv::INTER_AREA : cv::INTER_CUBIC);
    } catch (const std::exception &e) {
        // The resize's own buffers got no memory: OpenCV's allocator throws cv::Exception, its
        // row buffers std::bad_alloc (from a worker of the loop, passed on here). The caller,
        // on the frame road, keeps what it shows; the next read-out tries again. Only a lack
        // of memory is told as one.
        const auto *cvError = dynamic_cast<const cv::Exception *>(&e);
        if (noMemory)
            *noMemory = dynamic_cast<const std::bad_alloc *>(&e) ||
                        (cvError && cvError->code == cv::Error::StsNoMem);
        return false;
    }
    return true;
}

void CWxBlend::getCropParams(int &x, int &y, int &w, int &h)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const cv::Rect content(contentLeft_ + shiftX_, contentTop_ + shiftY_,
                           contentRight_ - contentLeft_, contentBottom_ - contentTop_);
    const cv::Rect cut = content & cv::Rect(0, 0, canvasW_, canvasH_);
    x = cut.x;
    y = cut.y;
    w = cut.width;
    h = cut.height;
}

void CWxBlend::getPaintedRect(int &x, int &y, int &w, int &h)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const cv::Rect cut =
        (painted_ + cv::Point(shiftX_, shiftY_)) & cv::Rect(0, 0, canvasW_, canvasH_);
    x = cut.x;
    y = cut.y;
    w = cut.width;
    h = cut.height;
}

bool CWxBlend::getMask(void *dst, int dstStep, int x, int y, int w, int h)
{
    if (!dst || w <= 0 || h <= 0 || dstStep < w)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (growing_ || mask_.empty())
        return false;
    const cv::Rect rect(x, y, w, h);
    if ((rect & cv::Rect(0, 0, mask_.cols, mask_.rows)) != rect)
        return false;
    mask_(rect).copyTo(cv::Mat(h, w, CV_8UC1, dst, size_t(dstStep)));
    return true;
}

bool CWxBlend::takeCrop(int x, int y, int w, int h, cv::Mat &image, cv::Mat &painted)
{
    // Closed, nothing writes the canvas any more: the blend thread may go on with the frame in
    // hand meanwhile, its write refuses.
    close();
    cv::Mat storage, mask;
    const cv::Rect rect(x, y, w, h);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Stopped right after the start: closed, the build stops at its next band.
        grown_.wait(lock, [this] { return canvasState_ != kCanvasBuilding; });
        if (storage_.empty() || mask_.empty() || w <= 0 || h <= 0 ||
            (rect & cv::Rect(0, 0, canvas_.cols, canvas_.rows)) != rect)
            return false;
        // Both are moved whole as one row of bytes, which their sizes must allow.
        if (!storage_.isContinuous() || !mask_.isContinuous() ||
            storage_.total() > size_t(INT_MAX) || mask_.total() > size_t(INT_MAX))
            return false;
        storage = storage_;
        mask = mask_;
        storage_.release();
        canvas_.release();
        mask_.release();
        queue_.clear();
        painted_ = cv::Rect(); // nothing is left to take
    }
    const eImageproFormat layout = canvasLayout();
    GiveBack canvasRest{storage, nullptr, nullptr}, maskRest{mask, nullptr, nullptr};
    image = cropInPlace(storage, rect, bytesPerPixel(layout), rowBytes(layout, w), canvasRest.from,
                        canvasRest.to);
    painted = cropInPlace(mask, rect, 1, size_t(w), maskRest.from, maskRest.to);
    // Giving hundreds of megabytes back takes a while: the destructor does it, on the thread
    // that destroys the engine.
    std::lock_guard<std::mutex> lock(mutex_);
    giveBack_.push_back(canvasRest);
    giveBack_.push_back(maskRest);
    return true;
}

void *CWxBlend::canvasData()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return canvas_.data;
}

int CWxBlend::canvasStep()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(canvas_.step[0]);
}

int CWxBlend::canvasWidth()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return canvasW_;
}

int CWxBlend::canvasHeight()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return canvasH_;
}
