#pragma once
// The lens autofocus controller of a camera whose model has a lens mount (model flag bit 23):
// one per open camera, with a thread of its own that drives the lens through the camera's
// IAF register access.
//
// \todo The lens protocol (initialisation, manual focus and aperture, contrast search) joins
// later; until then the thread only waits for its run flag to clear.
//
// The camera object creates controllers through createAutoFocus, so that tests can put a
// recording factory in its place.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "camlib/api/calvexcam.h"

struct IAF;

class QarvoAutoFocus
{
public:
    // device: the camera's lens register access (not owned). networked: the camera is on a
    // network transport (its motion records carry a moving indicator).
    QarvoAutoFocus(IAF *device, bool networked);
    virtual ~QarvoAutoFocus();
    QarvoAutoFocus(const QarvoAutoFocus &) = delete;
    QarvoAutoFocus &operator=(const QarvoAutoFocus &) = delete;

    // Sets the run flag and starts the controller's thread.
    virtual void init();
    // Clears the run flag, joins the thread and frees the work buffer. Safe to call twice.
    virtual void fini();

    IAF *device() const { return device_; }
    bool networked() const { return networked_; }

    // Lens state shared between the caller's thread and the controller's thread. Every
    // accessor takes the state lock, so a request never reaches the thread half written.
    struct Window {
        uint16_t x = 0;
        uint16_t bottom = 0; // distance of the window's lower edge from the frame's bottom
        uint16_t width = 0;
        uint16_t height = 0;
    };
    struct Mode {
        uint32_t mode = 0;
        bool fixedWd = false;
        uint32_t nearPos = 0;
        uint32_t farPos = 0;
    };
    void AF_Set_Mode(uint32_t mode, bool fixedWd, uint32_t nearPos, uint32_t farPos);
    Mode mode() const;
    void setAutoWindow(bool on);
    bool autoWindow() const;
    void setWindow(const Window &window);
    Window window() const;
    // The aperture the thread applies next (also the last aperture byte of the lens record).
    void setAperture(uint8_t aperture);
    uint8_t aperture() const;
    // The focus-motor base position; requested positions are relative to it.
    void setMotorBase(int32_t base);
    int32_t motorBase() const;
    // Requests an absolute focus-motor position (the base already added).
    void setMotorTarget(int32_t position);
    int32_t motorTarget() const;
    // The controller's state, current motor position and status byte.
    void setState(int32_t state, int32_t position, uint8_t status);
    AFState state() const;
    // The lens record as the controller knows it, with the requested aperture and motor
    // position in place.
    void setLensInfo(const LensInfo &info);
    LensInfo lensInfo() const;

protected:
    void threadBody();

    mutable std::mutex stateLock_; // protects everything below
    Mode mode_;
    bool autoWindow_ = true;
    Window window_;
    int32_t motorBase_ = 0;
    AFState state_ = {};
    LensInfo lens_ = {};

    IAF *device_;
    bool networked_;
    std::mutex mutex_; // protects run_
    std::condition_variable runChanged_;
    bool run_ = false;
    std::thread thread_;
    std::vector<uint8_t> work_; // the search's work buffer
};

namespace calvex
{

using AutoFocusFactory = QarvoAutoFocus *(*)(IAF *device, bool networked);

// Builds a controller through the installed factory (the real controller by default).
QarvoAutoFocus *createAutoFocus(IAF *device, bool networked);
// Installs a factory; null restores the real one. Tests only.
void setAutoFocusFactory(AutoFocusFactory factory);

} // namespace calvex
