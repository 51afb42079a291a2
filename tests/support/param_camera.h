#pragma once
// A camera object for parameter-operation tests: a test model slot (edited before the
// camera is built), a streaming test camera with its pipeline built, its device open and
// ready, and a JSON settings tree in a fresh directory.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/pipeline/pl_base.h"
#include "tests/support/stream_test_camera.h"
#include "tests/support/stream_test_engine.h"

namespace calvex::test
{

struct ParamCamera {
    using Edit = void (*)(PlTestModel &);

    explicit ParamCamera(PlModelKind kind = PlModelKind::Colour12, Edit edit = nullptr,
                         bool tempTint = true)
        : model(kind)
    {
        if (edit)
            edit(model);
        char tmpl[] = "/tmp/param_cam_XXXXXX";
        if (const char *made = mkdtemp(tmpl))
            dir = made;
        auto *cfg = new CamCfg;
        Implcfg(cfg, "Test", ("json=" + dir + "/s.json").c_str());
        cfg->temptint = tempTint ? 1 : 0;
        camera = new StreamTestCamera(model.model(), cfg);
        camera->PlbNew(nullptr);
        camera->sim().open = true;
        camera->DeviceReady = 1;
    }
    ~ParamCamera()
    {
        camera->handle()->Stop();
        delete static_cast<BaseImpl *>(camera);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    ParamCamera(const ParamCamera &) = delete;
    ParamCamera &operator=(const ParamCamera &) = delete;

    ICam *h() { return camera->handle(); }
    PLPipeline &pipe() { return *camera->ActivePipeline(); }
    PlBase &plb() { return *camera; }
    Cam &dev() { return camera->sim(); }
    // Text of a settings key, "" when absent.
    std::string key(const std::string &name) const
    {
        return camera->cfg->tree->get<std::string>(name, "");
    }
    // Starts in pull mode with events going to ev.
    HRESULT startPull(EventLog &ev)
    {
        return h()->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &EventLog::callback,
                          nullptr, &ev);
    }

    PlTestModel model;
    std::string dir;
    StreamTestCamera *camera = nullptr;
};

} // namespace calvex::test
