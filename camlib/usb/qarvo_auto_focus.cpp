#include "camlib/usb/qarvo_auto_focus.h"

#include <atomic>

QarvoAutoFocus::QarvoAutoFocus(IAF *device, bool networked) : device_(device), networked_(networked)
{
}

QarvoAutoFocus::~QarvoAutoFocus()
{
    fini();
}

void QarvoAutoFocus::init()
{
    if (thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        run_ = true;
    }
    thread_ = std::thread([this] { threadBody(); });
}

void QarvoAutoFocus::fini()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        run_ = false;
    }
    runChanged_.notify_all();
    if (thread_.joinable())
        thread_.join();
    work_.clear();
    work_.shrink_to_fit();
}

void QarvoAutoFocus::threadBody()
{
    std::unique_lock<std::mutex> lock(mutex_);
    runChanged_.wait(lock, [this] { return !run_; });
}

void QarvoAutoFocus::AF_Set_Mode(uint32_t mode, bool fixedWd, uint32_t nearPos, uint32_t farPos)
{
    std::lock_guard<std::mutex> lock(stateLock_);
    mode_ = Mode{mode, fixedWd, nearPos, farPos};
}

QarvoAutoFocus::Mode QarvoAutoFocus::mode() const
{
    std::lock_guard<std::mutex> lock(stateLock_);
    return mode_;
}

void QarvoAutoFocus::setAutoWindow(bool on)
{
    std::lock_guard<std::mutex> lock(stateLock_);
    autoWindow_ = on;
}

bool QarvoAutoFocus::autoWindow() const
{
    std::lock_guard<std::mutex> lock(stateLock_);
    return autoWindow_;
}

void QarvoAutoFocus::setWindow(const Window &window)
{
    std::lock_guard<std::mutex> lock(stateLock_);
    window_ = window;
}

QarvoAutoFocus::Window QarvoAutoFocus::window() const
{
    std::lock_guard<std::mutex> lock(stateLock_);
    return window_;
}

void QarvoAutoFocus::setAperture(uint8_t aperture)
{
    std::lock_guard<std::mutex> lock(stateLock_);
    lens_.apertureBytes[3] = aperture;
}

uint8_t QarvoAutoFocus::aperture() const
{
    std::lock_guard<std::mutex> lock(stateLock_);
    return lens_.apertureBytes[3];
}

void QarvoAutoFocus::setMotorBase(int32_t base)
{
    std::lock_guard<std::mutex> lock(stateLock_);
    motorBase_ = base;
}

int32_t QarvoAutoFocus::motorBase() const
{
    std::lock_guard<std::mutex> lock(stateLock_);
    return motorBase_;
}

void QarvoAutoFocus::setMotorTarget(int32_t position)
{
    std::lock_guard<std::mutex> lock(stateLock_);
    lens_.focusMotorPos = position;
}

int32_t QarvoAutoFocus::motorTarget() const
{
    std::lock_guard<std::mutex> lock(stateLock_);
    return lens_.focusMotorPos;
}

void QarvoAutoFocus::setState(int32_t state, int32_t position, uint8_t status)
{
    std::lock_guard<std::mutex> lock(stateLock_);
    state_.state = state;
    state_.position = position;
    state_.status = status;
}

AFState QarvoAutoFocus::state() const
{
    std::lock_guard<std::mutex> lock(stateLock_);
    return state_;
}

void QarvoAutoFocus::setLensInfo(const LensInfo &info)
{
    std::lock_guard<std::mutex> lock(stateLock_);
    lens_ = info;
}

LensInfo QarvoAutoFocus::lensInfo() const
{
    std::lock_guard<std::mutex> lock(stateLock_);
    return lens_;
}

namespace calvex
{

namespace
{

QarvoAutoFocus *realFactory(IAF *device, bool networked)
{
    return new QarvoAutoFocus(device, networked);
}

std::atomic<AutoFocusFactory> g_factory{nullptr};

} // namespace

QarvoAutoFocus *createAutoFocus(IAF *device, bool networked)
{
    const AutoFocusFactory factory = g_factory.load();
    return (factory ? factory : realFactory)(device, networked);
}

void setAutoFocusFactory(AutoFocusFactory factory)
{
    g_factory.store(factory);
}

} // namespace calvex
