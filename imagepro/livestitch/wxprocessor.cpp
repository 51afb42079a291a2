#include "imagepro/livestitch/wxprocessor.h"

CWxProcessor::CWxProcessor(int width, int height, long canvasWidth, long canvasHeight, int,
                           StitchCallback callback, StitchEventCallback eventCallback, void *user,
                           eImageproFormat format)
    : canvas_(new unsigned char[size_t(canvasWidth) * size_t(canvasHeight) * 3]), width_(width),
      height_(height), callback_(callback), eventCallback_(eventCallback), user_(user),
      format_(format)
{
}

CWxProcessor::~CWxProcessor()
{
    stopProcess();
}

void CWxProcessor::startProcess()
{
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
}

void CWxProcessor::stopProcess()
{
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
}

void CWxProcessor::pushBack(void *buffer, int width, int height, int, int)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || !buffer || width <= 0 || height <= 0)
        return;
    ++pushed_;
    if (queued_ < kQueueLength)
        ++queued_;
}

int CWxProcessor::pushed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pushed_;
}

int CWxProcessor::queued() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queued_;
}

bool CWxProcessor::running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}
