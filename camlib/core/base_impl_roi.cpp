// ROI, binning, speed and frame rates: what part of the sensor is read and how.
//
// Rectangles are kept as left, top, right, bottom (exclusive) in pixels of the frame the camera
// delivers at the current resolution: a camera that bins on the device (GenTL) counts them in
// binned pixels, as its device's offset and size are programmed and its frames arrive. An
// upside-down camera keeps them mirrored vertically. A changed ROI reaches the sensor when
// the next frame record is prepared on the grab thread (the device's ROI-changed flag); while
// streaming runs the setters restart the stream, which is why they refuse to run on one of
// the streaming threads.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/front_buffer.h"
#include "camlib/core/stream_engine.h"
#include "camlib/core/stream_geometry.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"

using namespace calvex;

namespace
{

constexpr int kDefaultFrameRate = 25;

// The frame the ROI is counted in: the current resolution, divided by the device's binning.
void deliveredFrame(const BaseImpl &c, uint32_t &w, uint32_t &h)
{
    streamFrameSize(c.model, c.pl ? c.pl->ResolutionIndex : 0, c.cam->hwBinX_, c.cam->hwBinY_, w,
                    h);
}

bool streaming(BaseImpl &c)
{
    return c.started || (c.streamParts && c.stream().started.load());
}

bool isEmpty(const Rect &r)
{
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

bool sameRect(const Rect &a, const Rect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

Rect mirrored(const Rect &r, int32_t height)
{
    return Rect{r.left, height - r.bottom, r.right, height - r.top};
}

void putKey(CamCfg *cfg, const char *name, uint32_t res, int32_t value)
{
    char key[32];
    std::snprintf(key, sizeof key, "%s%u", name, res);
    CfgPutInt(cfg, key, value);
}

// The second half of the restart of a changed ROI (the three corrections no longer fit the new
// window). The stream is stopped before the device's fields change, so the grab thread never
// reads a rectangle half written.
HRESULT resume(BaseImpl &c, const char *tag)
{
    c.pl->SetFfcStatus(-1);
    c.pl->SetDfcStatus(-1);
    c.pl->SetFpncStatus(-1);
    const HRESULT hr = c.startStep(false);
    if (hr < 0)
        return hr;
    logInfo("%s: ok", tag);
    return S_OK;
}

HRESULT checkThread(BaseImpl &c)
{
    if (!streaming(c))
        return S_OK;
    return c.CheckWrongThread();
}

int frameRateOf(const BaseImpl &c, unsigned index)
{
    const ModelEntry *e = EntryOf(c.model);
    if (index >= c.model->preview)
        index = 0;
    const uint32_t fps = e->resList ? e->resList[index].fps : 0;
    return fps ? static_cast<int>(fps) : kDefaultFrameRate;
}

// Column and row ranges of a grid list: the columns are the (left, right) pairs of the first
// rectangles until one starts a new row; every rectangle must sit on its column and row.
bool gridOf(const std::vector<Rect> &list, std::vector<Rect> &columns, std::vector<Rect> &rows)
{
    const Rect &first = list[0];
    for (const Rect &r : list) {
        if (&r != &first && r.top != first.top && r.bottom != first.bottom)
            break;
        columns.push_back(Rect{r.left, 0, r.right, 0});
    }
    const size_t n = columns.size();
    if (list.size() % n != 0)
        return false;
    for (size_t i = 0; i < list.size(); i += n)
        rows.push_back(Rect{0, list[i].top, 0, list[i].bottom});
    for (size_t i = 0; i < list.size(); ++i) {
        const Rect &col = columns[i % n];
        const Rect &row = rows[i / n];
        if (list[i].left != col.left || list[i].right != col.right || list[i].top != row.top ||
            list[i].bottom != row.bottom)
            return false;
    }
    return true;
}

bool sameList(const std::vector<Rect> &a, const std::vector<Rect> &b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Rect)) == 0);
}

} // namespace

HRESULT BaseImpl::put_Roi(unsigned x, unsigned y, unsigned width, unsigned height)
{
    logInfo("%s: %u, %u, %u, %u", "put_Roi", x, y, width, height);
    if ((x | y | width | height) & 1)
        return E_INVALIDARG;
    if ((width == 0 || height == 0) && (width || height))
        return E_INVALIDARG;
    if (!pl || !cam)
        return E_UNEXPECTED;
    const auto config = lockConfig();
    uint32_t w = 0, h = 0;
    deliveredFrame(*this, w, h);
    // Under device binning the whole frame is also named by the unbinned resolution, the size
    // get_Size reports: a caller that clears with the size it reads keeps clearing.
    uint32_t resW = 0, resH = 0;
    streamResolution(model, pl->ResolutionIndex, resW, resH);
    const bool whole = x == 0 && y == 0 &&
                       ((width == 0 && height == 0) || (width == w && height == h) ||
                        (width == resW && height == resH));
    if (!whole) {
        // 64-bit sums: a caller's x near 2^32 must not wrap past the check.
        if (width < 8 || height < 8 || x >= w || y >= h || width > w || height > h ||
            uint64_t{x} + width > w || uint64_t{y} + height > h)
            return E_INVALIDARG;
    }
    if (const HRESULT hr = checkThread(*this); hr < 0)
        return hr;

    const uint32_t res = pl->ResolutionIndex;
    Rect rect{};
    if (whole) {
        putKey(cfg, "roi", res, -1);
    } else {
        rect = Rect{static_cast<int32_t>(x), static_cast<int32_t>(y),
                    static_cast<int32_t>(x + width), static_cast<int32_t>(y + height)};
        if (pl->UpsideDown)
            rect = mirrored(rect, static_cast<int32_t>(h));
        putKey(cfg, "roi", res, static_cast<int32_t>(res));
        putKey(cfg, "xOffset", res, static_cast<int32_t>(x));
        putKey(cfg, "xWidth", res, static_cast<int32_t>(width));
        putKey(cfg, "yOffset", res, static_cast<int32_t>(y));
        putKey(cfg, "yHeight", res, static_cast<int32_t>(height));
    }
    if (sameRect(rect, cam->roiRequested_))
        return S_FALSE;
    const bool live = streaming(*this);
    if (live)
        stopStep();
    cam->roiRequested_ = rect;
    // All zero means the whole sensor; there is nothing for the device to align.
    cam->roi_ = isEmpty(rect) ? rect : cam->AlignRoi(rect);
    cam->roiPending_ = 1;
    if (live)
        return resume(*this, "put_Roi");
    return S_OK;
}

HRESULT BaseImpl::get_Roi(unsigned *x, unsigned *y, unsigned *width, unsigned *height)
{
    if (!pl || !cam)
        return E_UNEXPECTED;
    uint32_t w = 0, h = 0;
    deliveredFrame(*this, w, h);
    Rect r = cam->roiRequested_;
    if (isEmpty(r))
        r = Rect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    else if (pl->UpsideDown)
        r = mirrored(r, static_cast<int32_t>(h));
    if (x)
        *x = static_cast<unsigned>(r.left);
    if (y)
        *y = static_cast<unsigned>(r.top);
    if (width)
        *width = static_cast<unsigned>(r.right - r.left);
    if (height)
        *height = static_cast<unsigned>(r.bottom - r.top);
    return S_OK;
}

HRESULT BaseImpl::put_RoiN(const unsigned *x, const unsigned *y, const unsigned *width,
                           const unsigned *height, unsigned count)
{
    const uint16_t maxCount = EntryOf(model)->maxRoiN;
    if (maxCount == 0) {
        logInfo("%s: notimpl", "put_RoiN");
        return E_NOTIMPL;
    }
    logInfo("%s: Num = %u", "put_RoiN", count);
    if (!pl || !cam)
        return E_UNEXPECTED;
    const auto config = lockConfig();
    uint32_t w = 0, h = 0;
    deliveredFrame(*this, w, h);
    std::vector<Rect> list;
    if (count > 0) {
        if (!x || !y || !width || !height)
            return E_POINTER;
        if (count > maxCount) {
            logInfo("%s: num too big, %u > %hu", "put_RoiN", count, maxCount);
            return E_INVALIDARG;
        }
        for (unsigned i = 0; i < count; ++i) {
            logInfo("%s: %u = [%u, %u, %u, %u]", "put_RoiN", i, x[i], y[i], width[i], height[i]);
            if (!width[i] || !height[i] || uint64_t{x[i]} + width[i] > w ||
                uint64_t{y[i]} + height[i] > h)
                return E_INVALIDARG;
            Rect r{static_cast<int32_t>(x[i]), static_cast<int32_t>(y[i]),
                   static_cast<int32_t>(x[i] + width[i]), static_cast<int32_t>(y[i] + height[i])};
            list.push_back(pl->UpsideDown ? mirrored(r, static_cast<int32_t>(h)) : r);
        }
    }
    Rect merged{};
    if (const int32_t hr = cam->SetMultiRoi(&merged, list.data(), count); hr < 0)
        return hr;
    const bool grid = (model->flag & MODEL_FLAGS_ROI_GRID) != 0;
    std::vector<Rect> columns, rows;
    if (grid && count > 0 && !gridOf(list, columns, rows))
        return E_INVALIDARG;
    if (const HRESULT hr = checkThread(*this); hr < 0)
        return hr;

    if (grid ? sameList(columns, cam->coreList1_) && sameList(rows, cam->coreList2_)
             : sameList(list, cam->multiRoi_))
        return S_FALSE;
    const bool live = streaming(*this);
    if (live)
        stopStep();
    if (grid) {
        cam->roiRequested_ = merged;
        cam->roi_ = merged;
        cam->coreList1_ = std::move(columns);
        cam->coreList2_ = std::move(rows);
    } else {
        cam->multiRoi_ = std::move(list);
        cam->roiRequested_ = merged;
        cam->roi_ = merged;
    }
    cam->roiPending_ = 1;
    if (live)
        return resume(*this, "put_RoiN");
    return S_OK;
}

HRESULT BaseImpl::put_RoiMode(int /*mode*/, unsigned /*xOffset*/, unsigned /*yOffset*/)
{
    return E_NOTIMPL;
}

HRESULT BaseImpl::get_RoiMode(int * /*mode*/, unsigned * /*xOffset*/, unsigned * /*yOffset*/)
{
    return E_NOTIMPL;
}

HRESULT BaseImpl::put_XY(int x, int y)
{
    if (!cam)
        return E_UNEXPECTED;
    return cam->PutXY(x, y);
}

HRESULT BaseImpl::get_FinalSize(int *width, int *height)
{
    if (!width || !height)
        return E_POINTER;
    unsigned w = 0, h = 0;
    if (const HRESULT hr = get_Roi(nullptr, nullptr, &w, &h); hr < 0)
        return hr;
    // The ROI is already counted in the device's binned pixels; only software binning is left.
    const unsigned factor = cam->binning_ & 0x0F;
    if (factor >= 1) {
        w = (w / factor) & ~1u;
        h = (h / factor) & ~1u;
    }
    if (pl->PlbIsRotated90()) {
        const unsigned t = w;
        w = h;
        h = t;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return S_OK;
}

HRESULT BaseImpl::get_BinningNumber()
{
    if (!cam)
        return 0;
    BinningList list;
    cam->GetBinningList(list);
    return list.count;
}

HRESULT BaseImpl::get_BinningValue(unsigned index, const char **name)
{
    if (!cam)
        return E_NOTIMPL;
    BinningList list;
    cam->GetBinningList(list);
    if (list.count == 0)
        return E_NOTIMPL;
    if (index >= list.count)
        return E_INVALIDARG;
    if (name)
        *name = list.names[index];
    return S_OK;
}

HRESULT BaseImpl::get_Binning(const char **name, const char **mode)
{
    if (!cam)
        return E_NOTIMPL;
    BinningList list;
    cam->GetBinningList(list);
    if (list.count == 0)
        return E_NOTIMPL;
    if (name)
        *name = cam->hwBinIndex_ < list.count ? list.names[cam->hwBinIndex_] : "";
    if (mode)
        *mode = cam->binMode_ ? "Add" : "Average";
    return S_OK;
}

HRESULT BaseImpl::put_Binning(const char *name, const char *mode)
{
    if (!cam)
        return E_NOTIMPL;
    const auto config = lockConfig();
    BinningList list;
    cam->GetBinningList(list);
    if (list.count == 0)
        return E_NOTIMPL;
    logInfo("%s: %s, %s", "put_Binning", name ? name : "(null)", mode ? mode : "(null)");
    if (!name && !mode)
        return S_FALSE;
    uint8_t index = cam->hwBinIndex_;
    if (name) {
        if (name[0] == '\0') {
            index = 0;
        } else {
            unsigned found = list.count;
            for (unsigned i = 0; i < list.count; ++i) {
                if (list.names[i] && std::strcmp(list.names[i], name) == 0) {
                    found = i;
                    break;
                }
            }
            if (found >= list.count || found >= 255) {
                logInfo("%s: bad, %s", "put_Binning", name);
                return E_INVALIDARG;
            }
            index = static_cast<uint8_t>(found);
        }
    }
    uint8_t binMode = cam->binMode_;
    if (mode) {
        if (mode[0] == '\0' || std::strcmp(mode, "Average") == 0) {
            binMode = 0;
        } else if (std::strcmp(mode, "Add") == 0) {
            binMode = 1;
        } else {
            logInfo("%s: bad, %s", "put_Binning", mode);
            return E_INVALIDARG;
        }
    }
    if (index == cam->hwBinIndex_ && binMode == cam->binMode_) {
        logInfo("%s: sfalse, %hhu, %hhu", "put_Binning", index, binMode);
        return S_FALSE;
    }
    if (streaming(*this)) {
        logInfo("%s: unexpected", "put_Binning");
        return E_UNEXPECTED;
    }
    uint8_t bx = 1, by = 1;
    if (std::sscanf(list.names[index], "%hhux%hhu", &bx, &by) != 2 || bx == 0 || by == 0)
        bx = by = 1;
    if (bx != cam->hwBinX_ || by != cam->hwBinY_) {
        // The ROI counts in pixels of the binned frame, which the new factors resize: like a
        // new resolution, the new binning starts without one.
        cam->roi_ = {};
        cam->roiRequested_ = {};
        cam->multiRoi_.clear();
        cam->coreList1_.clear();
        cam->coreList2_.clear();
        cam->roiPending_ = 1;
    }
    cam->hwBinIndex_ = index;
    cam->hwBinX_ = bx;
    cam->hwBinY_ = by;
    cam->binMode_ = binMode;
    logInfo("%s: ok, %s, %s", "put_Binning", list.names[index], binMode ? "Add" : "Average");
    return S_OK;
}

HRESULT BaseImpl::put_Mode(int skip)
{
    if (!(model->flag & MODEL_FLAG_BINSKIP))
        return E_NOTIMPL;
    if (!pl)
        return E_UNEXPECTED;
    const HRESULT hr = pl->SetBinSkipMode(skip);
    if (hr >= 0 && cfg && cfg->tree)
        CfgPutUint(cfg, "Skip", pl->Skip);
    return hr;
}

HRESULT BaseImpl::get_Mode(int *skip)
{
    if (!(model->flag & MODEL_FLAG_BINSKIP))
        return E_NOTIMPL;
    if (!skip)
        return E_POINTER;
    if (!pl)
        return E_UNEXPECTED;
    *skip = static_cast<int>(pl->Skip);
    return S_OK;
}

HRESULT BaseImpl::put_Speed(unsigned short speed)
{
    if (model->maxspeed < 1)
        return E_NOTIMPL;
    if (!pl)
        return E_UNEXPECTED;
    const auto maxSpeed = static_cast<unsigned short>(model->maxspeed);
    if (speed > maxSpeed) {
        logInfo("%s: %hu, too large, force to %hu", "put_Speed", speed, maxSpeed);
        speed = maxSpeed;
    }
    if (cfg && cfg->tree)
        cfg->PutU16("FrameRate", speed);
    const HRESULT hr = pl->SetSpeed(speed, false);
    if (hr < 0)
        return hr;
    // A speed chosen by level replaces a bandwidth chosen explicitly.
    pl->BandwidthExplicit = 0;
    return S_OK;
}

HRESULT BaseImpl::get_Speed(unsigned short *speed)
{
    if (model->maxspeed < 1)
        return E_UNEXPECTED;
    if (!speed)
        return E_POINTER;
    if (!pl)
        return E_UNEXPECTED;
    *speed = pl->Speed;
    return S_OK;
}

int BaseImpl::get_MaxSpeed()
{
    return static_cast<int>(model->maxspeed);
}

HRESULT BaseImpl::get_CurMaxFrameRate()
{
    return frameRateOf(*this, pl ? pl->ResolutionIndex : 0);
}

HRESULT BaseImpl::get_MaxFrameRate(unsigned index)
{
    return frameRateOf(*this, index);
}
