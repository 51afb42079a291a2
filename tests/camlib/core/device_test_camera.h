#pragma once
// A camera object on a test model with its processing part, device open, settings tree in a
// temporary JSON file, and fakes for the I/O part and the autofocus adapter. Shared by the
// device-service and cooling tests.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "camlib/core/cam_cfg.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/accessory_interfaces.h"
#include "camlib/usb/cio.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{

// Records every call as "IoCtrl line type value"; reads answer readValue.
class RecordingIo final : public CIo
{
public:
    int32_t IoCtrl(uint32_t line, uint32_t type, int32_t value, int32_t *out) override
    {
        calls.push_back("IoCtrl " + std::to_string(line) + " " + std::to_string(type) + " " +
                        std::to_string(value));
        if ((type & 1) && out && result >= 0)
            *out = readValue;
        return result;
    }
    int32_t UARTWrite(const uint8_t *, uint16_t length) override
    {
        calls.push_back("UARTWrite " + std::to_string(length));
        return length;
    }
    int32_t UARTRead(uint8_t *, uint16_t length) override
    {
        calls.push_back("UARTRead " + std::to_string(length));
        return 2;
    }
    std::vector<std::string> calls;
    int32_t readValue = 42;
    int32_t result = 0;
};

class RecordingZqr final : public IZQR
{
public:
    int32_t ZQR(uint32_t action, uint32_t value, int32_t *out) override
    {
        calls.push_back("ZQR " + std::to_string(action) + " " + std::to_string(value));
        if (out)
            *out = 7;
        return 0;
    }
    std::vector<std::string> calls;
};

struct DeviceCamera {
    // cfgText: the camera's configuration string; empty: a JSON file in the temporary
    // directory, or no storage at all without withTree.
    explicit DeviceCamera(void (*edit)(PlTestModel &) = nullptr, bool withTree = true,
                          const std::string &cfgText = "")
        : model(PlModelKind::Colour12)
    {
        model.res[0] = {640, 480, 30, 1, 1};
        model.entry.model.res[0] = {640, 480};
        if (edit)
            edit(model);
        char tmpl[] = "/tmp/device_api_XXXXXX";
        if (const char *made = mkdtemp(tmpl))
            dir = made;
        auto *cfg = new CamCfg;
        const std::string text = !cfgText.empty() ? cfgText
                                 : withTree       ? "json=" + dir + "/s.json"
                                                  : std::string();
        Implcfg(cfg, "Test", text.c_str());
        camera.reset(new PlTestCamera(model.model(), cfg));
        camera->PlbNew(nullptr);
        sim().open = true;
        sim().openResult_ = S_OK;
        camera->DeviceReady = 1;
        for (size_t i = 0; i < sim().eeprom.size(); ++i)
            sim().eeprom[i] = static_cast<uint8_t>(i);
        savedFlags = g_privateFlags.load();
        g_privateFlags.store(PRIVFLAG_LOG_DEBUG);
        sink.install();
    }
    ~DeviceCamera()
    {
        camera->io = nullptr;
        camera->zqr = nullptr;
        camera->af = nullptr;
        camera.reset();
        g_privateFlags.store(savedFlags);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    ICam *h() { return camera->handle(); }
    // The camera object's side where its names meet the device's (ResetDefect, ST4PlusGuide).
    BaseImpl &b() { return *camera; }
    SimCam &sim() { return camera->sim(); }
    // Log texts containing part.
    bool logged(const std::string &part) const
    {
        for (const std::string &t : sink.texts())
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }

    PlTestModel model;
    std::string dir;
    std::unique_ptr<PlTestCamera> camera;
    CaptureLogSink sink;
    uint32_t savedFlags = 0;
};

} // namespace calvex::test
