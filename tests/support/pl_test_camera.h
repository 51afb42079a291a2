#pragma once
// Fixtures for the processing-object and pipeline tests: model slots a test owns, a device
// that records every call the pipeline code makes, and a rig that ties them to a PlBase with
// a per-camera settings tree.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camlib/core/cam_cfg.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cam.h"
#include "tests/support/sim_cam.h"
#include "tests/support/test_models.h"

namespace calvex::test
{

enum class PlModelKind {
    Colour12,     // RAW8 + RAW12, black level 10, gain 100..5000, 1920x1080, 12-bit
    Mono8,        // monochrome, RAW8 only
    Bandwidth,    // colour 12-bit with model flag bit 38 and maxspeed 3
    Isp,          // colour 12-bit with the camera-side ISP (bit 18)
    CgLowNoise,   // colour 12-bit with conversion gain and low noise (bits 26, 40)
    OneFormat,    // RAW8 only, colour
    ThreeFormats, // RAW8, RAW10, RAW12
    ZeroWidth,    // its only resolution is 0 x 1080
};

// A model-table slot owned by a test; fields may be changed before a PlBase is built on it.
struct PlTestModel {
    explicit PlTestModel(PlModelKind kind);
    PlTestModel(const PlTestModel &) = delete;
    PlTestModel &operator=(const PlTestModel &) = delete;

    ModelEntry entry{};
    WexocamResEntry res[4]{};
    WexocamExpoRange expoRanges[4]{};
    std::string name;

    const WexocamModelV2 *model() const { return &entry.model; }
    // Switches the per-resolution exposure table on (three resolutions).
    void usePerResolutionExposure();
};

// The simulated device with the operations the processing object uses recorded as well.
// Setters answer nextResult; the HDR writes answer E_UNEXPECTED while closed, as a closed
// device does.
class PlTestDevice : public SimCam
{
public:
    PlTestDevice(const WexocamModelV2 *model, CamCfg *cfg);

    int32_t openCamResult = 0; // answer of OpenCam
    int32_t nextResult = 0;    // answer of the recorded setters
    uint32_t lastValue = 0;    // argument of the last recorded setter

    size_t count(const std::string &op) const;

    int32_t OpenCam(FrontBufferGetFn getFront, FrontBufferPutFn handBack) override;
    int32_t SetSpeedInternal(uint16_t level) override;
    int32_t SetBitDepth(uint8_t deep) override;
    int32_t OnPixelFormatChanged(uint8_t oldFormat) override;
    int32_t SetDenoise(uint8_t level) override;
    int32_t SetHdrKb(uint16_t k, uint16_t b) override;
    int32_t SetHdrThreshold(uint16_t threshold) override;
    uint32_t GetActualExpoTime(uint32_t timeUs) override;

private:
    int32_t record(const char *op, uint32_t value);
};

// The test camera object extended by its processing part, wired as a model factory wires
// it: the camera object reaches PlBase through `pl`, PlBase the device through `Device`.
class PlTestCamera : public TestCamera, public PlBase
{
public:
    PlTestCamera(const WexocamModelV2 *model, CamCfg *cfg);
};

// Options of a rig's per-camera configuration.
struct PlRigOptions {
    PlRigOptions(bool tempTintMode = true, bool withTree = true)
        : tempTint(tempTintMode), tree(withTree)
    {
    }
    bool tempTint; // false: RGB-gain white balance
    bool tree;     // false: no settings storage at all
};

// A PlBase on a test model with its device and configuration. The settings tree starts empty
// (a JSON storage in a fresh temporary directory) unless the options say otherwise.
struct PlRig {
    explicit PlRig(PlModelKind kind, PlRigOptions options = {});
    PlRig(const PlRig &) = delete;
    PlRig &operator=(const PlRig &) = delete;
    ~PlRig();

    // Builds the PlBase (call after changing the model slot); the device is attached.
    PlBase &build();
    // Tree text of a key, or "" when absent.
    std::string key(const std::string &name) const;
    bool has(const std::string &name) const;
    void put(const std::string &name, const std::string &value);
    void clearTree();
    // Keys of the tree in insertion order.
    std::vector<std::string> keys() const;

    PlTestModel model;
    std::unique_ptr<CamCfg> cfg;
    std::unique_ptr<PlTestDevice> device;
    std::unique_ptr<PlBase> pl;
    std::string dir;
};

} // namespace calvex::test
