#pragma once
// The GigE camera object's test rig: the emulator with a "full" camera (every parameter and
// flag the camera object gates on) and a "bare" one (the mandatory parameters only), a
// manager on the loopback network, and GImpl objects over the records it finds.

#include <chrono>
#include <memory>
#include <thread>

#include "camlib/core/cam_cfg.h"
#include "camlib/gige/gige_impl.h"
#include "camlib/gige/gige_interface.h"
#include "camlib/gige/gige_stream.h"
#include "tests/camlib/gige/gige_test_env.h"
#include "tests/support/gige_emu/gige_emu.h"
#include "tests/support/gige_emu/loopback_gige_net.h"
#include "tests/support/poll.h"

namespace calvex::test
{

constexpr uint64_t kFlagBit22 = 1ull << 22;
constexpr uint64_t kFlagBit38 = 1ull << 38;
constexpr uint64_t kFlagBit40 = 1ull << 40;
constexpr uint64_t kFlagBit42 = 1ull << 42;

// Every parameter and flag the camera object gates on.
inline gige::GDesc FullDesc(const std::string &id = "full")
{
    gige::GDesc d = ValidDesc(id, "GXFULL");
    d.flags |= MODEL_FLAG_RAW12 | kFlagBit22 | MODEL_FLAG_TEC_ONOFF | MODEL_FLAG_CG |
               MODEL_FLAG_LIGHTSOURCE | 0x400 | 0x8 | kFlagBit38 | kFlagBit40 | kFlagBit42;
    d.pixelformats = {RAW8, RAW12};
    d.featureflags = 0x40; // bit 6: defect correction
    for (uint32_t code : {18u, 20u, 21u, 23u, 24u, 26u, 27u, 32u, 33u, 38u, 54u, 64u, 65u, 67u,
                          71u, 72u, 74u, 81u, 84u, 85u, 86u, 87u, 88u, 4124u, 4126u, 4127u,
                          8272u, 8273u, 8275u, 8276u, 8300u, 0x1024u, 0x1025u}) {
        gige::GParaEntry p{code, 0, 1000, 0};
        if (code == 18)
            p.def = 10;
        if (code == 33)
            p.def = 77;
        d.para.push_back(p);
    }
    d.para.push_back({19, 0, 3, 0});
    d.para.push_back({63, 0, 5, 0});
    d.extrabytes = 64;
    d.eepromsize = 2048;
    d.pdate = "240131";
    d.vminmargin = 20;
    d.sensorclock = 72000000;
    d.vminmax = 100;
    for (gige::GResEntry &r : d.res)
        r.linetime[0] = r.linetime[1] = 2000;
    d.frameinfo = {{0, 8}, {1, 16}, {8, 28}, {9, 32}};
    return d;
}

class GigeImplRig
{
public:
    explicit GigeImplRig(std::vector<gige::GDesc> descs = {FullDesc(), ValidDesc("bare")})
    {
        for (const gige::GDesc &d : descs)
            emu.addCamera(d);
        emu.start();
        net = std::make_unique<LoopbackGigeNet>(emu.host(), emu.discoveryPort(), 1);
        mngr = std::make_shared<GMngr>([] {}, *net);
        setGigeManager(mngr);
        mngr->Start();
        const size_t want = descs.size();
        ok = eventually([&] {
            std::lock_guard<std::mutex> lock(mngr->lock);
            return mngr->cams.size() == want;
        });
    }
    ~GigeImplRig()
    {
        impls.clear();
        setGigeManager(nullptr);
        mngr->Stop();
    }
    std::shared_ptr<GCam> record(const char *id)
    {
        std::shared_ptr<GCam> cam = GigeFindCam(id);
        if (cam)
            cam->timeout = 2000; // exchanges that must succeed on a loaded machine
        return cam;
    }
    // A GImpl over the record of id; not opened.
    GImpl &impl(const char *id)
    {
        std::shared_ptr<GCam> cam = record(id);
        impls.push_back(std::make_unique<GImpl>(cam->model, &cfg, cam));
        return *impls.back();
    }
    // The requests ('P' and 'G') camera index cam received since the last call.
    std::vector<GigeEmu::Received> takeRequests(int cam)
    {
        std::vector<GigeEmu::Received> out;
        for (const GigeEmu::Received &r : emu.log())
            if (r.socket == 1 + cam && (r.type == 'P' || r.type == 'G') && r.code != 62)
                out.push_back(r);
        emu.clearLog();
        return out;
    }

    GigeLogEnv env;
    GigeEmu emu;
    std::unique_ptr<LoopbackGigeNet> net;
    std::shared_ptr<GMngr> mngr;
    CamCfg cfg;
    std::vector<std::unique_ptr<GImpl>> impls;
    bool ok = false;
};

} // namespace calvex::test
