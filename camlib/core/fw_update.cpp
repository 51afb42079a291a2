/*
 * Takes an update file from disk to the camera's flash. FwLoadUpdateFile turns the file into a
 * checked, parsed payload in FwUpdateInfo; UpdateFromFile then opens the camera, and
 * FwUpdateCamera matches it against the file and runs a Pass. A Pass writes the sensor, firmware
 * and FPGA images in that order and stops at the first failure. Negative HRESULTs carry failures
 * up, while some camera calls return a byte count on success. The payload must stay unchanged
 * until the passes end, because the images are read straight from it.
 */
#include "camlib/core/fw_update.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nettle/md5.h>

#include "camlib/core/base_impl.h"
#include "camlib/core/clock.h"
#include "camlib/core/fw_scramble.h"
#include "camlib/core/trace_log.h"
#include "camlib/usb/cusb.h"
#include "camlib/usb/flash_writer.h"
#include "camlib/usb/fw_update_file.h"

namespace calvex
{
namespace
{

constexpr size_t kDigestBytes = 16;
constexpr size_t kMinFileBytes = 1041;
// The shares add up to 100, and a part without an image adds its whole share at once, so the bar
// doesn't stall when the file leaves an image out.
constexpr double kSensorShare = 10, kFirmwareShare = 20, kFpgaShare = 68, kEndShare = 2;
constexpr uint32_t kRetryPauseMs = 5000;
constexpr uint32_t kSettleMs = 2000;
constexpr uint32_t kStepMs = 10;

void eraseAll(std::string &s, const char *what)
{
    // The search starts over after each removal, so a match formed by the joined ends goes too.
    // what must not be empty, or find would match at 0 forever.
    for (size_t p; (p = s.find(what)) != std::string::npos;)
        s.erase(p, std::strlen(what));
}

bool modelAdmitted(BaseImpl &camera, const FwUpdateInfo &info)
{
    char name[256] = {};
    if (camera.get_ModelName(name) < 0)
        return false;
    // Spaces go first, so "AB 100 (USB3.0)" becomes "AB100(USB3.0)" and then "AB100". The names in
    // the file have to be spelled without spaces to match.
    std::string model(name);
    eraseAll(model, " ");
    eraseAll(model, "(USB2.0)");
    eraseAll(model, "(USB3.0)");
    for (const std::string &item : info.models)
        if (item == "*" || item == model)
            return true;
    return false;
}

bool versionAdmitted(BaseImpl &camera, const FwUpdateInfo &info)
{
    if (!info.hwMinMajor && !info.hwMinMinor && !info.hwMaxMajor && !info.hwMaxMinor)
        return true;
    char text[256] = {};
    unsigned major = 0, minor = 0;
    if (camera.get_FwVersion(text) < 0 || std::sscanf(text, "%u.%u", &major, &minor) != 2)
        return false;
    // Major and minor are packed into one number so that they compare numerically: 1.10 ranks
    // above 1.9, which a text comparison would reverse. Both limits are inclusive.
    const uint64_t v = uint64_t(major) << 32 | minor;
    const uint64_t lo = uint64_t(info.hwMinMajor) << 32 | info.hwMinMinor;
    const uint64_t hi = uint64_t(info.hwMaxMajor) << 32 | info.hwMaxMinor;
    return v >= lo && v <= hi;
}

// The update's progress callback seen through the programmer's four-argument form.
struct McuRelay {
    CalvexcamProgressCallback callback;
    void *context;
};

void relayMcuProgress(int percent, void *ctx, unsigned /*remainder*/, unsigned /*total*/)
{
    const auto *relay = static_cast<const McuRelay *>(ctx);
    if (relay->callback)
        relay->callback(percent, relay->context);
}

// Holds references to the camera, the file info and the clock, which must outlive it. progress_
// points at the object's own value_, so a copy would report into the original.
class Pass
{
public:
    Pass(BaseImpl &camera, const FwUpdateInfo &info, CalvexcamProgressCallback cb, void *ctx,
         Clock &clock)
        : camera_(camera), info_(info), flash_(flashCameraOf(camera, clock)), clock_(clock)
    {
        progress_ = {&value_, cb, ctx};
    }

    HRESULT run()
    {
        // run is called again for the retry, so what a failed attempt left behind is reset first.
        value_ = 0;
        firmwareWritten_ = false;
        HRESULT hr = sensor();
        if (hr >= 0)
            hr = firmware();
        if (hr >= 0)
            hr = fpga();
        if (hr < 0)
            return hr;
        clock_.SleepMs(kSettleMs);
        if (firmwareWritten_) {
            clock_.SleepMs(kStepMs);
            camera_.ResetDevice();
        }
        progress_.add(kEndShare);
        return S_OK;
    }

private:
    const uint8_t *image(uint32_t offset) const
    {
        return info_.payload.data() + kFwHeaderBytes + offset;
    }

    HRESULT eraseAndProgram(uint32_t zone, bool reload, const uint8_t *data, uint32_t length,
                            double eraseStep, double programStep)
    {
        HRESULT hr = FlashWriter::EraseRegion(flash_, zone, length, progress_, eraseStep);
        if (hr < 0)
            return hr;
        clock_.SleepMs(kStepMs);
        if (zone == 255)
            camera_.put_LEDState(0, 2, 500);
        return FlashWriter::Program(flash_, reload, zone, data, length, progress_, programStep);
    }

    HRESULT sensor()
    {
        const uint32_t length = info_.sensorLength;
        if (!length) {
            progress_.add(kSensorShare);
            return S_OK;
        }
        // One share serves the erase and the program: each gets half.
        const double step = kSensorShare / length / 2;
        return eraseAndProgram(0, false, image(info_.sensorOffset), length, step, step);
    }

    HRESULT firmware()
    {
        const uint32_t length = info_.fwLength;
        if (!length) {
            progress_.add(kFirmwareShare);
            return S_OK;
        }
        const uint8_t *data = image(info_.fwOffset);
        const double half = kFirmwareShare / 2;
        HRESULT hr;
        if (info_.gige || info_.iic) {
            std::vector<uint8_t> readBack(length, 0);
            if (info_.gige) {
                camera_.put_LEDState(0, 2, 500);
                hr = camera_.set_Name("enum", data, length);
                if (hr < 0)
                    return hr;
                progress_.add(half);
                hr = camera_.query_Name("enum", readBack.data(), length);
            } else {
                hr = camera_.bFWWrite(length, data);
                if (hr < 0)
                    return hr;
                if (uint32_t(hr) < length)
                    return E_FAIL;
                progress_.add(half);
                hr = camera_.bFWRead(length, readBack.data());
            }
            if (hr < 0)
                return hr;
            // A non-negative result is the number of bytes read, so it needs its own test: 4000
            // for a length of 4096 is a failure although it isn't negative.
            if (uint32_t(hr) < length)
                return E_FAIL;
            if (std::memcmp(readBack.data(), data, length) != 0)
                return E_CRC;
            progress_.add(half);
        } else {
            // Firmware and FPGA images both go to zone 255, so the mode must be set before the
            // erase: 0 here, 1 in fpga().
            camera_.put_UpdateMode(0);
            clock_.SleepMs(kStepMs);
            // The step is a share per byte, and length can't be 0 here. For 200000 bytes it is 20
            // / 200000 / 2 = 0.00005, which makes 10 for the erase and 10 for the program.
            const double step = kFirmwareShare / length / 2;
            hr = eraseAndProgram(255, false, data, length, step, step);
            if (hr < 0)
                return hr;
        }
        firmwareWritten_ = true;
        return S_OK;
    }

    HRESULT fpga()
    {
        const uint32_t length = info_.fpgaLength;
        if (!length) {
            progress_.add(kFpgaShare);
            return S_OK;
        }
        const uint8_t *data = image(info_.fpgaOffset);
        if (info_.mpfspi) {
            camera_.put_LEDState(0, 2, 500);
            // relay is a local, so the pointer passed on is valid only until this function
            // returns.
            McuRelay relay{progress_.callback, progress_.context};
            return camera_.ProgramMcuImage(4, data, length, relayMcuProgress, &relay);
        }
        camera_.put_UpdateMode(1);
        camera_.put_LEDState(0, 2, 1500);
        // The split is uneven: 10 for the erase and 58 for the program, which together make
        // kFpgaShare and must change with it.
        const HRESULT hr = eraseAndProgram(255, info_.spi != 0, data, length, 10.0 / length,
                                           58.0 / length);
        if (hr < 0)
            return hr;
        camera_.put_UpdateMode(0);
        clock_.SleepMs(kStepMs);
        camera_.Reboot();
        return S_OK;
    }

    BaseImpl &camera_;
    const FwUpdateInfo &info_;
    FlashCamera flash_;
    Clock &clock_;
    double value_ = 0;
    FlashProgress progress_;
    bool firmwareWritten_ = false;
};

} // namespace

HRESULT FwLoadUpdateFile(const char *path, FwUpdateInfo &info)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return E_INVALIDARG;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    std::rewind(f);
    uint8_t digest[kDigestBytes];
    // A failed seek leaves size at -1, which this test rejects too. The payload is the file less
    // its 16 digest bytes, so the smallest accepted file gives 1041 - 16 = 1025.
    bool ok = size >= long(kMinFileBytes) && std::fread(digest, 1, kDigestBytes, f) == kDigestBytes;
    if (ok) {
        info.payload.resize(size_t(size) - kDigestBytes);
        ok = std::fread(info.payload.data(), 1, info.payload.size(), f) == info.payload.size();
    }
    std::fclose(f);
    if (!ok)
        return E_INVALIDARG;
    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, info.payload.size(), info.payload.data());
    uint8_t computed[MD5_DIGEST_SIZE];
    md5_digest(&md5, MD5_DIGEST_SIZE, computed);
    // The digest covers the payload as stored, so it has to be compared before FwScramble changes
    // the bytes in place.
    if (std::memcmp(computed, digest, kDigestBytes) != 0)
        return E_INVALIDARG;
    FwScramble(info.payload.data(), info.payload.size());
    if (!FwParseUpdateFile(info, reinterpret_cast<const char *>(info.payload.data()),
                           info.payload.size()))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT FwUpdateCamera(BaseImpl &camera, const FwUpdateInfo &info,
                       CalvexcamProgressCallback progress, void *ctx, Clock &clock)
{
    if (!modelAdmitted(camera, info) || !versionAdmitted(camera, info))
        return E_INVALIDARG;
    Pass pass(camera, info, progress, ctx, clock);
    HRESULT hr = pass.run();
    // The retry repeats the whole pass, including parts already written, and progress starts again
    // from 0. The second result stands.
    if (hr < 0) {
        clock.SleepMs(kRetryPauseMs);
        hr = pass.run();
    }
    camera.put_LEDState(0, 0, 0);
    return hr;
}

HRESULT UpdateFromFile(const char *id, const char *path, CalvexcamProgressCallback progress,
                       void *ctx)
{
    FwUpdateInfo info;
    HRESULT hr = FwLoadUpdateFile(path, info);
    if (hr < 0)
        return hr;
    char cfg[4096];
    std::snprintf(cfg, sizeof cfg, "%s;updatefw=", id);
    ICam *cam = camOf(DllOpen(cfg));
    if (!cam)
        return E_INVALIDARG;
    auto *camera = static_cast<BaseImpl *>(cam);
    int openResult = 0;
    // DllOpen can return a camera object although the open failed; the status then holds the
    // negative result, and the object still has to be closed.
    if (camera->get_Option(OPT_OPEN_STATUS, &openResult) >= 0 && openResult < 0) {
        logError("%s: hr = 0x%08x", "update", unsigned(openResult));
        camera->Close();
        return openResult;
    }
    Clock &clock = camera->usb ? camera->usb->clock() : systemClock();
    hr = FwUpdateCamera(*camera, info, progress, ctx, clock);
    camera->Close();
    return hr;
}

} // namespace calvex
