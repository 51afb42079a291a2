#pragma once
// A pipeline object on a test model for the colour-stage and table tests, with the camera-side
// ISP upcalls replaced by recorders.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_colour.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{

struct ColourPipeline {
    explicit ColourPipeline(PlModelKind kind, uint8_t format = RAW12, PlRigOptions options = {},
                            const std::function<void(PlTestModel &)> &tweak = nullptr)
        : rig(kind, options)
    {
        if (tweak)
            tweak(rig.model);
        PlBase &b = rig.build();
        b.PixelFormat = format;
        b.PlbNew(nullptr);
        pl = b.ActivePipeline();
        // The test model carries a colour matrix of its own; the tests start from the identity.
        const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::copy(id, id + 9, pl->UserMatrix);
        pl->MatrixActive = 0;
        if (pl->Wide)
            PL_BuildHsMatrix16(pl);
        else
            PL_BuildHsMatrix8(pl);
    }

    // Replaces the ISP upcalls by recorders: each call appends its name and arguments.
    void recordIsp()
    {
        pl->Upcalls.SetIspWB = [this](const int32_t *g) {
            calls.push_back("WB " + std::to_string(g[0]) + " " + std::to_string(g[1]) + " " +
                            std::to_string(g[2]));
            return 0;
        };
        pl->Upcalls.SetIspMatrix = [this](const double *m) {
            calls.push_back("Matrix");
            matrix.assign(m, m + 9);
            return 0;
        };
        // The table has 2^(the model's deepest depth) entries and lives only for the call.
        pl->Upcalls.SetIspGamma = [this](const uint16_t *t) {
            calls.push_back("Gamma");
            gamma.assign(t, t + (size_t{1} << EntryOf(pl->Model)->maxBitDepth));
            return 0;
        };
        pl->Upcalls.SetIspBB = [this](const uint16_t *o) {
            calls.push_back("BB " + std::to_string(o[0]) + " " + std::to_string(o[1]) + " " +
                            std::to_string(o[2]));
            return 0;
        };
    }

    PlRig rig;
    PLPipeline *pl = nullptr;
    std::vector<std::string> calls;
    std::vector<double> matrix;
    std::vector<uint16_t> gamma;
};

} // namespace calvex::test
