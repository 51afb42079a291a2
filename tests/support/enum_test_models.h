#pragma once
// Fixtures for the enumeration, open, name and replug tests: a few test models in the
// library's model table whose factory records what the open path handed it, a USB
// environment over SimUsb and a VirtualClock with a user-name store, and the GigE and GenTL
// registries emptied around each test.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "camlib/core/cam_cfg.h"
#include "camlib/core/first_open.h"
#include "camlib/core/trace_log.h"
#include "camlib/gentl/tl_registry.h"
#include "camlib/gige/gige_interface.h"
#include "camlib/models/model_table.h"
#include "camlib/usb/usb_env.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/pl_test_camera.h"
#include "tests/support/sim_usb.h"
#include "tests/support/test_models.h"
#include "tests/support/virtual_clock.h"

namespace calvex::test
{

// Product ids of the enumeration test models (vendor 0x0547).
constexpr uint16_t kEnumPidA = 0x1A2B;        // colour camera "Enum test A"
constexpr uint16_t kEnumPidB = 0x1A2C;        // colour camera "Enum test B"
constexpr uint16_t kEnumPidWheel = 0x1A2D;    // filter wheel (accessory)
constexpr uint16_t kEnumPidNoOpen = 0x1A2E;   // a camera whose device never opens
constexpr uint16_t kEnumPidUnlisted = 0x1A2F; // listed by no model

// What the test factory was given by the last open.
struct FactoryRecord {
    int calls = 0;
    std::string id;
    const WexocamModelV2 *model = nullptr;
    uint8_t temptint = 0;
    uint8_t ae = 0;
    uint8_t disableaf = 0;
    uint32_t usbblocksize = 0;
};

inline FactoryRecord &lastFactoryCall()
{
    static FactoryRecord record;
    return record;
}

inline void recordFactoryCall(const char *id, CamCfg *cfg, const WexocamModelV2 *model)
{
    FactoryRecord &r = lastFactoryCall();
    ++r.calls;
    r.id = id ? id : "";
    r.model = model;
    r.temptint = cfg->temptint;
    r.ae = cfg->ae;
    r.disableaf = cfg->disableaf;
    r.usbblocksize = cfg->usbblocksize;
}

inline BaseImpl *enumTestFactory(const char *id, CamCfg *cfg, const WexocamModelV2 *model)
{
    recordFactoryCall(id, cfg, model);
    auto *camera = new TestCamera(model, cfg);
    camera->cam = &camera->sim();
    return camera;
}

// Builds the camera with its processing part and runs the first open, as model factories
// do; the simulated device has no open of its own, so the open fails.
inline BaseImpl *enumNoOpenFactory(const char *id, CamCfg *cfg, const WexocamModelV2 *model)
{
    recordFactoryCall(id, cfg, model);
    auto *camera = new PlTestCamera(model, cfg);
    camera->cam = &camera->sim();
    FirstOpen(*camera);
    return camera;
}

namespace detail
{

inline const WexocamResEntry *enumTestRes()
{
    static const WexocamResEntry res[2] = {{1600, 1200, 30, 1, 1}, {800, 600, 60, 2, 1}};
    return res;
}

inline const ModelEntry *addEnumModel(const char *name, const char *code, uint16_t pid,
                                      uint64_t flags, ModelFactory factory = enumTestFactory)
{
    // Built-in models must not own the test product ids.
    if (FindModelEntry(kUsbVendorId, pid))
        return nullptr;
    ModelEntry *entry = AddModel(name, false, false, flags, 2, true);
    if (!entry)
        return nullptr;
    entry->factory = factory;
    entry->pid = pid;
    entry->resList = enumTestRes();
    entry->gainMin = 100;
    entry->gainMax = 1000;
    entry->gainDef = 100;
    entry->expoMin = 100;
    entry->expoMax = 1000000;
    entry->expoDef = 10000;
    CompleteModel(&entry->model, false);
    publishModelCode(*entry, code);
    return entry;
}

} // namespace detail

struct EnumTestModels {
    const ModelEntry *a;
    const ModelEntry *b;
    const ModelEntry *wheel;
    const ModelEntry *noOpen;
};

// Registers the built-in models and then the test models, once per process.
inline const EnumTestModels &enumTestModels()
{
    static const EnumTestModels models = [] {
        RegisterModels();
        const uint64_t colour = MODEL_FLAG_CMOS | MODEL_FLAG_RAW8;
        return EnumTestModels{detail::addEnumModel("Enum test A", "ENUM-A", kEnumPidA, colour),
                              detail::addEnumModel("Enum test B", "ENUM-B", kEnumPidB, colour),
                              detail::addEnumModel("Enum test wheel", "ENUM-W", kEnumPidWheel,
                                                   MODEL_FLAG_FILTERWHEEL),
                              detail::addEnumModel("Enum test no open", "ENUM-N", kEnumPidNoOpen,
                                                   colour, enumNoOpenFactory)};
    }();
    return models;
}

// A network model record outside the model table (as the GigE layer's records are to the
// older enumeration).
inline const WexocamModelV2 *enumNetModel()
{
    static const WexocamModelV2 model = [] {
        WexocamModelV2 m{};
        m.name = "Enum test net";
        m.flag = MODEL_FLAG_CMOS | MODEL_FLAG_RAW8 | MODEL_FLAG_GIGE1;
        return m;
    }();
    return &model;
}

inline UsbDeviceInfo usbDevice(uint8_t bus, uint8_t address, uint16_t pid,
                               uint16_t vid = kUsbVendorId)
{
    return UsbDeviceInfo{bus, address, vid, pid, 0x0100};
}

// User-name records by camera id: up to 64 bytes each, stored without a terminating NUL
// when they fill all 64.
class NameStore
{
public:
    static NameStore &instance()
    {
        static NameStore store;
        return store;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        names_.clear();
    }
    void set(const std::string &id, const std::string &name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        names_[id] = name.substr(0, 64);
    }
    static HRESULT get(UsbBackend &, const char *id, char name[64])
    {
        NameStore &s = instance();
        std::lock_guard<std::mutex> lock(s.mutex_);
        auto it = s.names_.find(id ? id : "");
        if (it == s.names_.end())
            return E_FAIL;
        std::memset(name, 0, 64);
        std::memcpy(name, it->second.data(), it->second.size());
        return S_OK;
    }
    static HRESULT put(UsbBackend &, const char *id, const char *name)
    {
        NameStore &s = instance();
        std::lock_guard<std::mutex> lock(s.mutex_);
        s.names_[id ? id : ""] = name ? name : "";
        return S_OK;
    }

private:
    std::mutex mutex_; // protects names_
    std::map<std::string, std::string> names_;
};

// The environment of one test: SimUsb on a VirtualClock, the name store, no GigE or GenTL
// manager, and a captured trace log with the given flag word. Installed as the current
// USB environment for the fixture's lifetime.
class EnumTestEnv
{
public:
    explicit EnumTestEnv(uint32_t logFlags = PRIVFLAG_LOG_VERBOSE | PRIVFLAG_LOG_DEBUG |
                                             PRIVFLAG_LOG_ERROR)
        : savedFlags_(g_privateFlags.load())
    {
        models = &enumTestModels();
        env.usb = &usb;
        env.clock = &clock;
        env.getName = &NameStore::get;
        env.putName = &NameStore::put;
        NameStore::instance().clear();
        lastFactoryCall() = FactoryRecord{};
        setGigeManager(nullptr);
        setGentlManager(nullptr);
        setCurrentUsbEnv(&env);
        g_privateFlags.store(logFlags);
        log.install();
    }
    ~EnumTestEnv()
    {
        setCurrentUsbEnv(nullptr);
        setGigeManager(nullptr);
        setGentlManager(nullptr);
        g_privateFlags.store(savedFlags_);
    }
    EnumTestEnv(const EnumTestEnv &) = delete;
    EnumTestEnv &operator=(const EnumTestEnv &) = delete;

    VirtualClock clock;
    SimUsb usb{clock};
    UsbEnv env;
    CaptureLogSink log;
    const EnumTestModels *models;

private:
    uint32_t savedFlags_;
};

// A GigE manager with the given cameras (key, serial number, name, address), installed. The
// records are socket-less and point at the test network model; the manager runs no thread.
struct GigeCamSpec {
    std::string key;
    std::string sid;
    std::string name;
    std::string address;
};
inline std::shared_ptr<GMngr> installGige(std::initializer_list<GigeCamSpec> cams)
{
    // No adapter and a process-local session counter.
    struct NoNetwork : GigeNetEnv {
        std::vector<GigeIfFacts> interfaces() const override { return {}; }
        std::string shmName() const override { return {}; }
    };
    static const NoNetwork noAdapters;
    auto mngr = std::make_shared<GMngr>(std::function<void()>(), noAdapters);
    for (const GigeCamSpec &spec : cams) {
        gige::GDesc desc;
        desc.id = spec.key;
        desc.sn = spec.sid;
        desc.name = spec.name;
        desc.ip = spec.address;
        GCamLink link;
        link.ctx = mngr->ctx;
        auto cam = std::make_shared<GCam>(link, 16, 1408, desc, enumNetModel());
        // Enumeration tests name network cameras after their model.
        std::snprintf(cam->device.displayname, sizeof cam->device.displayname, "%s",
                      enumNetModel()->name);
        mngr->cams[spec.key] = cam;
    }
    setGigeManager(mngr);
    return mngr;
}

} // namespace calvex::test
