#include "imagepro/liveedf/wxprocess.h"

#include <algorithm>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imagepro/liveedf/edfpro.h"
#include "imagepro/liveedf/pyrfuser.h"
#include "imagepro/liveedf/stackfuser.h"

namespace
{

// Coarse levels must stay above this size on both axes to be worth searching.
constexpr int kMinLevelSide = 32;

void checkPair(const cv::Mat &frame, const cv::Mat &previous)
{
    if (frame.type() != CV_8UC3 || previous.type() != CV_8UC3)
        CV_Error(cv::Error::StsUnsupportedFormat, "CWxProcess: images are not 8-bit 3-channel");
    if (frame.size() != previous.size())
        CV_Error(cv::Error::StsUnmatchedSizes, "CWxProcess: frame and composite differ in size");
}

} // namespace

CWxProcess::CWxProcess(eImageproEdfMethod method)
{
    if (method == 0 || method == 1)
        fuser_ = std::make_unique<CPyrFuser>(method);
    else if (method == 2)
        fuser_ = std::make_unique<CStackFuser>();
}

CWxProcess::~CWxProcess() = default;

void CWxProcess::init(const cv::Mat &frame)
{
    if (fuser_)
        fuser_->init(frame);
}

void CWxProcess::process(cv::Mat &frame, cv::Mat &output)
{
    if (!previous_.empty()) {
        checkPair(frame, previous_);
        balanceBrightness(frame, previous_);
        alignment(frame, previous_);
    }
    if (fuser_) {
        fuser_->doFuse(frame, output);
        output.copyTo(previous_);
    }
}

void CWxProcess::balanceBrightness(cv::Mat &frame, cv::Mat &previous)
{
    if (frame.empty() || previous.empty())
        return;
    checkPair(frame, previous);
    const int w = frame.cols;
    const int h = frame.rows;
    // At least 1: below 100 px a step of 0 would never advance.
    const int sx = std::max(1, w / 100);
    const int sy = std::max(1, h / 100);
    int32_t frameSum = 1;
    int32_t previousSum = 1;
    for (int y = 0; y < h - sy; y += sy) {
        const uint8_t *f = frame.ptr<uint8_t>(y);
        const uint8_t *p = previous.ptr<uint8_t>(y);
        for (int x = 0; x < w - sx; x += sx) {
            frameSum += f[3 * x] + f[3 * x + 1] + f[3 * x + 2];
            previousSum += p[3 * x] + p[3 * x + 1] + p[3 * x + 2];
        }
    }
    const int64_t target = (int64_t(frameSum) + previousSum) / 2;
    cv::Mat frameLut(1, 256, CV_8U);
    cv::Mat previousLut(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i) {
        // 64-bit products: i x target exceeds 32 bits on a bright full-HD frame.
        frameLut.at<uint8_t>(i) = uint8_t(std::min<int64_t>(255, i * target / frameSum));
        previousLut.at<uint8_t>(i) = uint8_t(std::min<int64_t>(255, i * target / previousSum));
    }
    cv::LUT(frame, frameLut, frame);
    cv::LUT(previous, previousLut, previous);
}

void CWxProcess::alignment(cv::Mat &frame, cv::Mat &previous)
{
    if (frame.empty() || previous.empty())
        return;
    int dx = 0;
    int dy = 0;
    float scale = 1.0f;
    calTransParams(frame, previous, dx, dy, scale);
    lastDx_ = dx;
    lastDy_ = dy;
    lastScale_ = scale;
    transImg(frame, -dx, -dy, 1.0f / scale);
}

int64_t CWxProcess::calcL1Norm(const cv::Mat &previous, const cv::Mat &frame, const int &dx,
                               const int &dy, const float &scale)
{
    const int w = previous.cols;
    const int h = previous.rows;
    const int gx = w < 300 ? 2 : w / 100;
    const int gy = h < 300 ? 2 : h / 100;
    if (h - gy < 1)
        return 0;
    const float cx = float(w / 2);
    const float cy = float(h / 2);
    // The grid columns and their source columns are the same on every row: pairs of
    // (frame column, source column) for the usable ones, computed once per call.
    gridColumns_.clear();
    for (int k = 0; k < w - gx; k += gx) {
        const int sc = int((float(k - dx) - cx) * scale + cx);
        if (sc >= 0 && sc < w) {
            gridColumns_.push_back(k);
            gridColumns_.push_back(sc);
        }
    }
    const size_t pairs = gridColumns_.size();
    const int *cols = gridColumns_.data();
    int64_t error = 0;
    for (int l = 0; l < h - gy; l += gy) {
        // Truncation toward zero: a position just above -1 still counts as row 0.
        const int sr = int((float(l - dy) - cy) * scale + cy);
        if (sr < 0 || sr >= h)
            continue;
        const uint8_t *f = frame.ptr<uint8_t>(l);
        const uint8_t *p = previous.ptr<uint8_t>(sr);
        int64_t rowError = 0;
        for (size_t i = 0; i < pairs; i += 2) {
            const int d = int(f[cols[i]]) - int(p[cols[i + 1]]);
            rowError += d * d;
        }
        error += rowError;
    }
    return error;
}

void CWxProcess::calTransParams(const cv::Mat &frame, const cv::Mat &previous, int &dx, int &dy,
                                float &scale)
{
    checkPair(frame, previous);
    // The pyramids keep their levels from frame to frame; only the used ones are rewritten.
    if (previousPyr_.empty()) {
        previousPyr_.resize(1);
        framePyr_.resize(1);
    }
    cv::cvtColor(previous, previousPyr_[0], cv::COLOR_RGB2GRAY);
    cv::cvtColor(frame, framePyr_[0], cv::COLOR_RGB2GRAY);
    int top = 0;
    for (;;) {
        if (previousPyr_.size() < size_t(top + 2)) {
            previousPyr_.resize(size_t(top + 2));
            framePyr_.resize(size_t(top + 2));
        }
        cv::pyrDown(previousPyr_[top], previousPyr_[top + 1]);
        if (previousPyr_[top + 1].cols <= kMinLevelSide ||
            previousPyr_[top + 1].rows <= kMinLevelSide)
            break;
        cv::pyrDown(framePyr_[top], framePyr_[top + 1]);
        ++top;
    }

    for (int level = top; level >= 0; --level) {
        const cv::Mat &p = previousPyr_[level];
        const cv::Mat &f = framePyr_[level];
        const float step = std::max(0.01f, 1.0f / float(p.cols));
        for (;;) {
            int64_t best = calcL1Norm(p, f, dx, dy, scale);
            bool changed = false;
            // The candidate s = scale itself repeats best and can never win, so each search
            // starts one step away from it.
            float bestScale = scale;
            const float hi = std::min(1.1f, scale + 0.1f);
            for (float s = scale + step; s < hi; s += step) {
                const int64_t e = calcL1Norm(p, f, dx, dy, s);
                if (e < best) {
                    best = e;
                    bestScale = s;
                    changed = true;
                }
            }
            scale = bestScale;
            const float lo = std::max(0.9f, scale - 0.1f);
            for (float s = scale - step; s > lo; s -= step) {
                const int64_t e = calcL1Norm(p, f, dx, dy, s);
                if (e < best) {
                    best = e;
                    bestScale = s;
                    changed = true;
                }
            }
            scale = bestScale;
            // All eight neighbours are measured around the same centre.
            int bx = dx;
            int by = dy;
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j) {
                    if (i == 0 && j == 0)
                        continue;
                    const int64_t e = calcL1Norm(p, f, dx + i, dy + j, scale);
                    if (e < best) {
                        best = e;
                        bx = dx + i;
                        by = dy + j;
                        changed = true;
                    }
                }
            dx = bx;
            dy = by;
            if (!changed)
                break;
        }
        if (level > 0) {
            dx *= 2;
            dy *= 2;
        }
    }
}

void CWxProcess::transImg(cv::Mat &image, const int &dx, const int &dy, const float &scale)
{
    if (dx == 0 && dy == 0 && scale == 1.0f)
        return; // every pixel would be its own source
    CV_Assert(image.type() == CV_8UC3);
    const int w = image.cols;
    const int h = image.rows;
    if (scale == 1.0f) {
        // A pure shift: source (x - dx, y - dy) exactly. Rows are moved in place, in the order
        // that reads every source row before it is overwritten, so no copy of the image is made.
        const int x0 = std::max(0, dx);
        const int x1 = std::min(w, w + dx);
        if (x0 >= x1)
            return;
        const size_t bytes = size_t(x1 - x0) * 3;
        auto moveRow = [&](int y) {
            const int sr = y - dy;
            if (sr >= 0 && sr < h)
                std::memmove(image.ptr<uint8_t>(y) + 3 * x0, image.ptr<uint8_t>(sr) + 3 * (x0 - dx),
                             bytes);
        };
        if (dy > 0)
            for (int y = h - 1; y >= 0; --y)
                moveRow(y);
        else
            for (int y = 0; y < h; ++y)
                moveRow(y);
        return;
    }
    image.copyTo(transSource_);
    const float cx = float(w / 2);
    const float cy = float(h / 2);
    // The source column depends only on x: one table for all rows, -1 where there is none.
    std::vector<int> columns(size_t(w), -1);
    for (int x = 0; x < w; ++x) {
        const int sc = int(float(x - dx - w / 2) * scale + cx);
        if (sc >= 0 && sc < w)
            columns[size_t(x)] = sc;
    }
    for (int y = 0; y < h; ++y) {
        const int sr = int(float(y - dy - h / 2) * scale + cy);
        if (sr < 0 || sr >= h)
            continue; // no source row: the row keeps the unaligned frame's content
        const uint8_t *src = transSource_.ptr<uint8_t>(sr);
        uint8_t *dst = image.ptr<uint8_t>(y);
        for (int x = 0; x < w; ++x) {
            const int sc = columns[size_t(x)];
            if (sc < 0)
                continue;
            dst[3 * x] = src[3 * sc];
            dst[3 * x + 1] = src[3 * sc + 1];
            dst[3 * x + 2] = src[3 * sc + 2];
        }
    }
}
