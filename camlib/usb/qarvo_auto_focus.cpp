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
