#pragma once
// A processing object on the 12-bit colour test model whose pipelines are made neutral (no
// white balance on the mosaic, no tone curve, no colour matrix), driven frame by frame on a
// small ROI, with the stage probe attached.

#include <cstdint>
#include <vector>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/front_buffer.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{

struct DriverRig {
    explicit DriverRig(uint8_t format, uint64_t addFlags = 0, int32_t w = 16, int32_t h = 8)
        : w(w), h(h), roi{0, 0, w, h}
    {
        rig.model.entry.model.flag |= addFlags;
        PlBase &b = rig.build();
        b.PixelFormat = format;
        b.PlbNew(nullptr);
        base = &b;
        pl = calvexPixelFormatDepth(format) > 8 ? b.Pl16 : b.Pl8;
        lib->pipelineWB = false;
        pl->Settings.PLFlags &= ~(kPlfBuiltinCurve | kPlfComputedCurve);
        pl->MatrixActive = 0;
    }

    ScopedLibConfig lib;
    PlRig rig{PlModelKind::Colour12};
    PlBase *base = nullptr;
    PLPipeline *pl = nullptr;
    StageProbe probe;
    int32_t w, h;
    Rect roi;
    WexocamFrameInfoExt record{};

    size_t fullPixels() const { return size_t(pl->Width) * size_t(pl->Height); }
};

} // namespace calvex::test
