#include "imagepro/liveedf/edfpro.h"

#include <algorithm>
#include <cstring>

CEdfPro::CEdfPro(eImageproEdfMethod, EdfCallback callback, EdfEventCallback eventCallback,
                 void *user, eImageproFormat format)
    : callback_(callback), eventCallback_(eventCallback), user_(user), format_(format)
{
}

CEdfPro::~CEdfPro()
{
    stopProcess();
}

void CEdfPro::startProcess()
{
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
}

void CEdfPro::stopProcess()
{
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
}

void CEdfPro::pushBack(void *buffer, int width, int height, int, int)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || !buffer || width <= 0 || height <= 0)
        return;
    ++pushed_;
    if (queued_ < kQueueLength)
        ++queued_;
}

int CEdfPro::readData(void *dst, int rowLength, int maxRows)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dst || rowLength <= 0 || maxRows <= 0 || resultRow_ <= 0)
        return 0;
    const int have = int(result_.size() / size_t(resultRow_));
    const int rows = std::min(have, maxRows);
    const int len = std::min(rowLength, resultRow_);
    for (int y = 0; y < rows; ++y)
        std::memcpy(static_cast<unsigned char *>(dst) + size_t(y) * size_t(rowLength),
                    result_.data() + size_t(y) * size_t(resultRow_), size_t(len));
    return rows;
}

int CEdfPro::pushed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pushed_;
}

int CEdfPro::queued() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queued_;
}

void CEdfPro::setResult(std::vector<unsigned char> bytes, int rowLength)
{
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = std::move(bytes);
    resultRow_ = rowLength;
}
