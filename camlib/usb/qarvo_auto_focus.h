#pragma once
// The lens autofocus controller of a camera whose model has a lens mount (model flag bit 23):
// one per open camera, with a thread of its own that drives the lens through the camera's
// IAF register access. The thread initialises the lens, holds a manual focus position and
// aperture, and runs a contrast search once or continuously.
//
// Threads: the controller's thread alone talks to the lens. Callers (mode, region, target,
// aperture) and the camera's event thread (status records) meet it only under stateLock_;
// the thread copies what it needs under the lock at each poll. Every wait of the thread is a
// timed wait on its own condition variable through the Clock it was given, so fini wakes it
// at once and tests run it on virtual time.
//
// The camera object creates controllers through createAutoFocus, so that tests can put a
// recording factory in its place.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "camlib/api/calvexcam.h"
#include "camlib/core/clock.h"
#include "camlib/usb/af_search.h"

struct IAF;
struct LensEntry;

class QarvoAutoFocus
{
public:
    // device: the camera's lens register access (not owned). networked: the camera is on a
    // network transport (its motion records carry a moving indicator). clock: every wait and
    // time reading of the thread.
    QarvoAutoFocus(IAF *device, bool networked, calvex::Clock &clock = calvex::systemClock());
    virtual ~QarvoAutoFocus();
    QarvoAutoFocus(const QarvoAutoFocus &) = delete;
    QarvoAutoFocus &operator=(const QarvoAutoFocus &) = delete;

    // Sets the running flag and starts the controller's thread (once). False, logged, when the
    // system gives no thread: nothing runs then, and the controller may be destroyed.
    virtual bool init();
    // Clears the running flag, joins the thread and frees the history. Safe to call twice.
    virtual void fini();

    IAF *device() const { return device_; }
    bool networked() const { return networked_; }

    // A device status record: type 3 (motion, 6 bytes) or 4 (focus statistics, 17 bytes).
    // Shorter records and other types are ignored. Virtual for tests that watch the records.
    virtual void AfUpdateStatus(const uint8_t *record, uint32_t length);

    // --- What the camera object reads and writes (all under the state lock) -------------
    struct Window {
        uint16_t x = 0;
        uint16_t bottom = 0; // distance of the window's lower edge from the frame's bottom
        uint16_t width = 0;
        uint16_t height = 0;
    };
    struct Mode {
        uint32_t mode = 5;
        bool fixedWd = false;
        uint32_t nearPos = 0;
        uint32_t farPos = 0;
    };
    // Sets request and mode; the thread notices at its next check.
    void AF_Set_Mode(uint32_t mode, bool fixedWd, uint32_t nearPos, uint32_t farPos);
    Mode mode() const;
    // On: the region is cleared (region state 1); off: a new region was set (state 0).
    void setAutoWindow(bool on);
    bool autoWindow() const;
    void setWindow(const Window &window);
    Window window() const;
    // The requested aperture index into the aperture list.
    void setAperture(uint8_t aperture);
    uint8_t aperture() const;
    // The near end of the travel: requested positions are relative to it.
    void setMotorBase(int32_t base);
    int32_t motorBase() const;
    // The target position of manual mode (absolute).
    void setMotorTarget(int32_t position);
    int32_t motorTarget() const;
    // Mode, status and lens-ready flag.
    void setState(int32_t mode, int32_t status, uint8_t lensReady);
    AFState state() const;
    uint32_t status() const;
    int32_t monitorState() const;
    bool manualLoop() const;
    // The lens block, aperture list and lens name as the caller's record.
    void setLensInfo(const LensInfo &info);
    LensInfo lensInfo() const;
    // The lens's focus-motor position as last reported.
    int32_t motorPosition() const;
    // The curve chosen at initialisation: its focal length, 0 when there is none.
    uint16_t curveFocalLength() const;

protected:
    // --- Thread -------------------------------------------------------------------------
    void Run();
    void InitLens();
    void ManualLoop();
    void ContinuousSearch();
    void Search();
    void SearchBody(uint32_t searchMode);
    // Moves by steps in the current direction, or to the end it points at; true when an end
    // of the travel was reached.
    bool Move(bool toEnd, int32_t steps);
    void RecordSample();
    void WaitFocusValue();
    void WaitMotion();
    void WaitReady();
    void BuildApertureTable();
    bool FocusValueChanged() const;
    int32_t CurvePosition(double x) const;
    // Settles after a search: status from here on stands unless a mode change ends it.
    void Settle(uint32_t searchMode);

    void CL_Get_Focus_Motor_Cur();
    void ReadApertureRange();
    void OpenAperture();
    void ReadFocalLength();
    void ReadManualSwitch();

    // Command write and ready wait; register read (0 when it fails).
    void Command(uint16_t reg, uint16_t value);
    // A motor drive (no ready wait; WaitMotion follows). An unconsumed motion status is
    // dropped first: it belongs to an earlier drive whose wait gave up on it.
    void Drive(uint16_t reg, uint16_t value);
    uint16_t Read(uint16_t reg);
    // A timed wait on the controller's own condition variable; false once stopped.
    bool SleepMs(uint32_t ms);
    bool running() const { return running_.load(); }
    bool modeChanged(uint32_t searchMode) const;
    // True once the motor has not moved for five checks running.
    bool stalled();
    void reverse() { direction_ ^= 1; }
    void restartHistory();

    // --- Shared with callers and the event thread: stateLock_ -----------------------------
    mutable std::mutex stateLock_;
    Mode mode_;
    uint32_t request_ = 5;
    Window window_;
    int32_t regionState_ = 2;
    uint8_t motion_[6] = {}; // byte 0 == 3: not yet consumed
    double latestValue_ = 0, latestLevel_ = 0;
    uint32_t latestFrame_ = 0, consumedFrame_ = 0;
    int32_t target_ = 0;
    uint8_t apertureIndex_ = 0;
    uint32_t status_ = 0;
    int32_t monitor_ = 0;
    uint8_t lensReady_ = 0;
    uint8_t manualLoop_ = 0;
    // Lens block, as the lens reported it.
    uint16_t lensId_ = 0;
    uint8_t lensType_ = 0;
    uint8_t manualSwitch_ = 0;
    uint16_t maxFocal_ = 0, curFocal_ = 0, minFocal_ = 0;
    int32_t nearEnd_ = 0, farEnd_ = 0, motorPos_ = 0;
    uint16_t reg3118_ = 0, reg3119_ = 0;
    uint8_t curCode_ = 0, minCode_ = 0, maxCode_ = 0;
    calvex::ApertureList apertures_;
    const char *lensName_ = nullptr;

    // --- The thread's own -----------------------------------------------------------------
    int32_t lower_ = 0, upper_ = 0, position_ = 0;
    uint32_t direction_ = 0;
    calvex::AfSteps steps_;
    int32_t step_ = 20;
    int32_t reversals_ = 0;
    int32_t stallPosition_ = 0, stallCount_ = 0;
    bool pass_ = false;
    calvex::AfSample window5_[5] = {};
    std::unique_ptr<double[]> history_;
    uint32_t count_ = 0, bestIndex_ = 0;
    int32_t bestPosition_ = 0;
    double bestValue_ = 0;
    double curValue_ = 0, curLevel_ = 0, prevLevel_ = 0;
    double refValue_ = 0, refLevel_ = 0;
    double fNumber_ = 0;
    uint32_t phase_ = 0;
    uint8_t handshake_ = 0;
    uint8_t moving_ = 0, endReached_ = 0;
    const LensEntry *lens_ = nullptr;
    uint16_t curveFocal_ = 0;
    double curve_[7] = {};

    std::atomic<bool> running_{false};

private:
    void stop();

    IAF *device_;
    bool networked_;
    calvex::Clock &clock_;
    std::mutex sleepLock_; // the thread's waits; fini notifies under it
    std::condition_variable wake_;
    std::thread thread_;
};

namespace calvex
{

using AutoFocusFactory = QarvoAutoFocus *(*)(IAF *device, bool networked, Clock &clock);

// Builds a controller through the installed factory (the real controller by default).
QarvoAutoFocus *createAutoFocus(IAF *device, bool networked, Clock &clock);
// Installs a factory; null restores the real one. Tests only.
void setAutoFocusFactory(AutoFocusFactory factory);

} // namespace calvex
