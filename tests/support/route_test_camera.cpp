/*
 * Registers one camera model for each entry of kVariants and serves frames in that model's pixel
 * format. The table drives everything: product id, format and flags come from it, and a variant's
 * position in it is also its position in the list of registered slots. A single factory builds the
 * cameras for all variants and remembers the latest in g_last. From then on a test grants frames
 * with allow(), ReadFrame spends them one by one, and produced tells how many were completed.
 */
#include "tests/support/route_test_camera.h"

#include <chrono>
#include <cstring>

#include "camlib/core/first_open.h"
#include "camlib/core/front_buffer.h"
#include "camlib/models/model_table.h"

namespace calvex::test
{

namespace
{

struct VariantSpec {
    RouteVariant variant;
    const char *name;
    const char *code;
    uint16_t pid;
    uint64_t flags;
    uint8_t format;
    uint8_t maxBitDepth;
};

// A new variant needs only an enumerator and a row here, with a product id of its own. Rows may
// stand in any order, since lookups compare the variant field.
constexpr VariantSpec kVariants[] = {
    {RouteVariant::Raw12Pack, "Route test RAW12PACK", "ROUTE-P12", 0x1A32,
     MODEL_FLAG_CMOS | MODEL_FLAG_RAW12PACK, RAW12PACK, 12},
    {RouteVariant::Gmcy8, "Route test GMCY8", "ROUTE-G8", 0x1A33,
     MODEL_FLAG_CMOS | MODEL_FLAG_GMCY8, GMCY8, 8},
    {RouteVariant::Gmcy12, "Route test GMCY12", "ROUTE-G12", 0x1A34,
     MODEL_FLAG_CMOS | MODEL_FLAG_GMCY12, GMCY12, 12},
    {RouteVariant::Mono8, "Route test mono 8", "ROUTE-M8", 0x1A35,
     MODEL_FLAG_CMOS | MODEL_FLAG_MONO | MODEL_FLAG_RAW8, RAW8, 8},
    {RouteVariant::Mono12, "Route test mono 12", "ROUTE-M12", 0x1A36,
     MODEL_FLAG_CMOS | MODEL_FLAG_MONO | MODEL_FLAG_RAW12, RAW12, 12},
    {RouteVariant::Bayer8, "Route test Bayer 8", "ROUTE-B8", 0x1A37,
     MODEL_FLAG_CMOS | MODEL_FLAG_RAW8, RAW8, 8},
    {RouteVariant::Raw12Colour, "Route test RAW12", "ROUTE-C12", 0x1A38,
     MODEL_FLAG_CMOS | MODEL_FLAG_RAW12, RAW12, 12},
};

const VariantSpec &specOf(RouteVariant variant)
{
    for (const VariantSpec &s : kVariants)
        if (s.variant == variant)
            return s;
    // A value without a row falls back to the first entry, so the returned reference is always
    // into kVariants, which routeTestModel relies on.
    return kVariants[0];
}

const WexocamResEntry kRes[1] = {{kRouteTestWidth, kRouteTestHeight, 30, 1, 1}};

std::atomic<RouteTestCamera *> g_last{nullptr};

BaseImpl *routeTestFactory(const char *, CamCfg *cfg, const WexocamModelV2 *model)
{
    // The pixel format is read back from the slot, where routeTestModel stored it, so one factory
    // can serve every variant.
    auto *camera = new RouteTestCamera(model, cfg, EntryOf(model)->defPixelFormat);
    g_last.store(camera);
    FirstOpen(*camera);
    return camera;
}

// Bytes of one frame of the format (its trailer is empty).
size_t frameBytes(uint8_t format, uint32_t width, uint32_t height)
{
    // Widened before multiplying, so the product is not computed in 32 bits. A 64 x 48 frame has
    // 3072 pixels: 4608 bytes packed, 6144 in the two-byte formats and 3072 in the rest.
    const size_t pixels = size_t{width} * height;
    switch (format) {
    case RAW12PACK:
        return pixels * 3 / 2;
    case GMCY12:
    case RAW12:
        return pixels * 2;
    default:
        return pixels;
    }
}

} // namespace

uint16_t routeTestSample(uint32_t n, uint32_t x, uint32_t y)
{
    // The modulo applies to x * y before the factor 29, which breaks up the plain slope. For n =
    // 1, x = 10, y = 20 the sum is 370 + 2020 + 41 * 29 + 7 = 3586. The mask wraps larger sums
    // into 12 bits, and the next frame differs by 7 at every position.
    return static_cast<uint16_t>((x * 37 + y * 101 + (x * y) % 53 * 29 + n * 7) & 0xFFF);
}

uint16_t routeTestPid(RouteVariant variant)
{
    return specOf(variant).pid;
}

uint8_t routeTestFormat(RouteVariant variant)
{
    return specOf(variant).format;
}

const ModelEntry *routeTestModel(RouteVariant variant)
{
    static const ModelEntry *const *entries = [] {
        // Static, because the pointer returned from the lambda is used for the rest of the
        // process.
        static const ModelEntry *list[sizeof(kVariants) / sizeof(kVariants[0])] = {};
        RegisterModels();
        size_t i = 0;
        for (const VariantSpec &s : kVariants) {
            ModelEntry *e = AddModel(s.name, false, false, s.flags, 1, true);
            if (!e) {
                // A variant that got no slot keeps its null entry. The index still advances, so
                // list and kVariants stay in step and later variants are found at their own place.
                ++i;
                continue;
            }
            e->factory = routeTestFactory;
            e->pid = s.pid;
            e->resList = kRes;
            e->defPixelFormat = s.format;
            e->maxBitDepth = s.maxBitDepth;
            e->gainMin = 100;
            e->gainMax = 1000;
            e->gainDef = 100;
            e->expoMin = 100;
            e->expoMax = 1000000;
            e->expoDef = 10000;
            CompleteModel(&e->model, false);
            publishModelCode(*e, s.code);
            list[i++] = e;
        }
        return list;
    }();
    // The address of the spec minus the start of the table is its index, which is valid for list
    // as well.
    return entries[static_cast<size_t>(&specOf(variant) - kVariants)];
}

RouteTestCamera::RouteTestCamera(const WexocamModelV2 *model, CamCfg *cfg, uint8_t format)
    : PlTestCamera(model, cfg), format_(format),
      patterned_(format == RAW12 && !(model->flag & MODEL_FLAG_MONO))
{
}

int32_t RouteTestCamera::OpenCam(FrontBufferGetFn, FrontBufferPutFn)
{
    return S_OK;
}

int32_t RouteTestCamera::ReadFrame(FrontBuffer *frame, uint32_t width, uint32_t height,
                                   std::atomic<uint8_t> *run)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (allowed_ == 0) {
            // A short real-time wait keeps an idle grab loop cheap; the stop clears *run.
            cond_.wait_for(lock, std::chrono::milliseconds(2),
                           [&] { return allowed_ != 0 || (run && !run->load()); });
            if (allowed_ == 0)
                return 0;
        }
        // Taken under the lock and before the size check, so a read refused with -1 has used its
        // grant. Frame numbers don't skip, because produced moves only on success.
        --allowed_;
    }
    const uint32_t n = produced.load() + 1;
    const size_t bytes = frameBytes(format_, width, height);
    if (!frame->data || bytes > frame->size)
        return -1;
    // 0x1111 stays within 12 bits for the deep formats.
    if (patterned_) {
        // patterned_ implies RAW12, for which frameBytes counted two bytes per pixel, so these
        // writes stay within the size just checked.
        auto *px = reinterpret_cast<uint16_t *>(frame->data);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                *px++ = routeTestSample(n, x, y);
    } else {
        std::memset(frame->data, 0x11, bytes);
    }
    frame->pixelFormat = format_;
    frame->trailerBytes = 0;
    frame->frame.flag = FRAMEINFO_FLAG_SEQ | FRAMEINFO_FLAG_TIMESTAMP;
    frame->frame.seq = n;
    frame->frame.timestamp = 1000ull * n;
    // Comes after all the writes to the frame, so a test polling produced never counts an
    // unfinished one.
    produced.store(n);
    return 2;
}

void RouteTestCamera::allow(uint32_t n)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        allowed_ += n;
    }
    // Wakes a ReadFrame waiting for a grant, so it need not sit out its 2 ms.
    cond_.notify_all();
}

RouteTestCamera *lastRouteTestCamera()
{
    // Null until a route model has been opened through the factory; after that, whichever variant
    // was built last.
    return g_last.load();
}

} // namespace calvex::test
