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

protected:
    void threadBody();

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
